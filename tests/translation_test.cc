// SPDX-License-Identifier: GPL-3.0-or-later
// The program in the user's language: the placeholders every translation must keep, the
// command's sentences in German and Japanese and, under C, exactly in English, and the
// order in which the environment chooses the language.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "base/terminal_columns.h"
#include "base/translation.h"
#include "run_process.h"
#include "temp_dir.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;
using testing::binDir;
using testing::runProcess;
using testing::TempDir;

TEST(Fill, PutsEachValueWhereItsNumberStands) {
  struct Case {
    const char* why;
    const char* pattern;
    std::string expected;
  };
  const Case cases[] = {
      {"in order", "%1$s and %2$s", "one and two"},
      {"moved by a translation", "%2$s, then %1$s", "two, then one"},
      {"twice", "%1$s%1$s", "oneone"},
      {"a percent sign", "100%% of %1$s", "100% of one"},
      {"a number without a value is kept", "%3$s", "%3$s"},
      {"a stray percent sign is kept", "50% %1$s %", "50% one %"},
      {"no placeholders", "plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill(c.pattern, {"one", "two"}), c.expected) << c.why;
}

// One message of a catalogue: its English and its translations (one per plural form).
struct Message {
  std::string id;
  std::string plural;
  std::vector<std::string> translations;
  bool fuzzy = false;
};

std::string unquoted(const std::string& line) {
  const auto first = line.find('"');
  const auto last = line.rfind('"');
  std::string out;
  for (auto i = first + 1; i < last; ++i) {
    if (line[i] == '\\' && i + 1 < last) {
      const char c = line[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += line[i];
    }
  }
  return out;
}

std::vector<Message> readCatalogue(const fs::path& path) {
  std::ifstream in(path);
  std::vector<Message> messages;
  Message current;
  std::string* field = nullptr;
  bool fuzzy = false;
  auto finish = [&] {
    if (!current.id.empty()) messages.push_back(current);
    current = Message{};
    field = nullptr;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#,", 0) == 0 && line.find("fuzzy") != std::string::npos) fuzzy = true;
    if (line.rfind("msgid ", 0) == 0) {
      finish();
      current.fuzzy = fuzzy;
      fuzzy = false;
      current.id = unquoted(line);
      field = &current.id;
    } else if (line.rfind("msgid_plural ", 0) == 0) {
      current.plural = unquoted(line);
      field = &current.plural;
    } else if (line.rfind("msgstr", 0) == 0) {
      current.translations.push_back(unquoted(line));
      field = &current.translations.back();
    } else if (line.rfind('"', 0) == 0 && field != nullptr) {
      *field += unquoted(line);
      // The header's msgid is empty until its msgstr; nothing else starts that way.
    } else if (line.empty()) {
      finish();
    }
  }
  finish();
  return messages;
}

std::multiset<std::string> placeholders(const std::string& text) {
  static const std::regex placeholder(R"(%[0-9]+\$s|%%)");
  std::multiset<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

// Names that stay as they are in every language: files, formats, the command and its
// options. Whatever English names, the translation names too.
const char* const kKeptNames[] = {"MPC2000.SYS", "MPC2000.EXE", "IMG",     "HFE",     "FAT12",
                                  "FAT16",       "FAT32",       "SHA-256", "--json",  "--help",
                                  "--version",   "sysmender-cli", "ZAZ2000 Adadozo", "Classic 1.72", "LC_ALL=C"};

// A recovery copy that is no system is described by its failure sentence less the
// closing that speaks of writing; in every language that closing must be the one the
// catalogue names, or the description would claim that nothing was written.
TEST(Catalogues, EndEveryFailureWithTheClosingTheyName) {
  const fs::path po = fs::path(SYSMENDER_SOURCE_DIR) / "po";
  std::ifstream linguas(po / "LINGUAS");
  for (std::string language; linguas >> language;) {
    const auto messages = readCatalogue(po / (language + ".po"));
    for (const std::string english : {" Nothing was written.", " The source is unchanged."}) {
      const auto closing = std::find_if(messages.begin(), messages.end(),
                                        [&](const Message& m) { return m.id == english; });
      ASSERT_NE(closing, messages.end()) << language << ": no translation of \"" << english << "\"";
      const std::string translated = closing->translations.at(0);
      int sentences = 0;
      for (const Message& m : messages) {
        if (m.id == english || m.id.size() <= english.size() || !m.id.ends_with(english)) continue;
        ++sentences;
        for (const std::string& translation : m.translations) {
          EXPECT_TRUE(translation.ends_with(translated)) << language << ": " << translation;
        }
      }
      EXPECT_GT(sentences, 0) << english;
    }
  }
}

TEST(Catalogues, KeepThePlaceholdersAndNamesOfTheirEnglish) {
  const fs::path po = fs::path(SYSMENDER_SOURCE_DIR) / "po";
  std::ifstream linguas(po / "LINGUAS");
  int catalogues = 0;
  for (std::string language; linguas >> language;) {
    ++catalogues;
    const auto messages = readCatalogue(po / (language + ".po"));
    EXPECT_GT(messages.size(), 100u) << language;
    for (const Message& m : messages) {
      EXPECT_FALSE(m.fuzzy) << language << ": " << m.id;
      for (std::size_t form = 0; form < m.translations.size(); ++form) {
        const std::string& english = form > 0 && !m.plural.empty() ? m.plural : m.id;
        const std::string& translation = m.translations[form];
        EXPECT_FALSE(translation.empty()) << language << ": untranslated: " << m.id;
        EXPECT_EQ(placeholders(translation), placeholders(english)) << language << ": " << m.id << "\n-> " << translation;
        for (const char* name : kKeptNames) {
          if (english.find(name) != std::string::npos) {
            EXPECT_NE(translation.find(name), std::string::npos) << language << " drops " << name << ": " << translation;
          }
        }
        // The help is read in a terminal: no line wider than 80 columns, or than the
        // widest line of its English.
        if (english.find('\n') != std::string::npos) {
          std::size_t widest = 80;
          std::istringstream englishLines(english);
          for (std::string line; std::getline(englishLines, line);) widest = std::max(widest, terminalColumns(line));
          std::istringstream lines(translation);
          for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(terminalColumns(line), widest) << language << ": " << line;
          }
        }
      }
    }
  }
  EXPECT_EQ(catalogues, 6);
}

// The command with exactly this environment (and nothing else from the test's own).
testing::ProcessResult cliIn(const std::vector<std::string>& environment, const std::vector<std::string>& args) {
  std::vector<std::string> command{"/usr/bin/env", "-i"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.push_back((binDir() / "sysmender-cli").string());
  command.insert(command.end(), args.begin(), args.end());
  return runProcess(command);
}

class Languages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(runProcess({binDir() / "sysmender-samples", dir.path()}).status, 0); }
  TempDir dir;
};

// What the command says for a system already updated, and for a failure, in each
// language: the engine's sentence and the command's own.
struct Said {
  const char* alreadyUpdated;
  const char* missing;  // for a path that does not exist; the reason is the C library's
  const char* updated;  // the start of the sentence after an apply
};
const std::map<std::string, Said> kSaid = {
    {"en", {"The system is already updated. Nothing was written.\n", "\u201Cnowhere\u201D cannot be read: ",
            "Updated in place and verified. Recovery copy: MPC2000.SYS.backup-"}},
    {"de", {"Das System ist bereits aktualisiert. Es wurde nichts geschrieben.\n", "\u201Enowhere\u201C ist nicht lesbar: ",
            "An Ort und Stelle aktualisiert und geprüft. Sicherungskopie: MPC2000.SYS.backup-"}},
    {"ja", {"システムはすでにアップデート済みです。何も書き込まれていません。\n", "「nowhere」を読み込めません: ",
            "その場でアップデートして検証しました。復元用コピー: MPC2000.SYS.backup-"}},
    {"pt", {"O sistema já está atualizado. Nada foi gravado.\n", "Não é possível ler “nowhere”: ",
            "Atualizado no próprio local e verificado. Cópia de recuperação: MPC2000.SYS.backup-"}},
};

TEST_F(Languages, TheCommandSpeaksGermanJapaneseAndUnderCExactlyEnglish) {
  for (const auto& [environment, language] : std::vector<std::pair<std::string, std::string>>{
           {"LANG=de_DE.UTF-8", "de"}, {"LANG=ja_JP.UTF-8", "ja"}, {"LANG=C", "en"}, {"LANG=C.UTF-8", "en"}}) {
    const Said& said = kSaid.at(language);
    const auto already = cliIn({environment}, {"apply", dir / "updated"});
    EXPECT_EQ(already.status, 0);
    EXPECT_EQ(already.out, said.alreadyUpdated) << environment;

    const auto missing = cliIn({environment}, {"inspect", dir / "nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind(said.missing, 0), 0u) << environment << ": " << missing.err;

    // A whole write: its result, and the JSON whose names stay while its sentence follows.
    TempDir copy;
    fs::copy(dir / "original", copy.path(), fs::copy_options::recursive);
    const auto applied = cliIn({environment}, {"--json", "apply", copy.path()});
    ASSERT_EQ(applied.status, 0) << applied.err;
    const std::string message = "\"message\":\"" + std::string(said.updated);
    EXPECT_NE(applied.out.find(message), std::string::npos) << environment << ": " << applied.out;
    EXPECT_NE(applied.out.find("{\"target\":"), std::string::npos) << applied.out;
    const auto inspected = cliIn({environment}, {"--json", "inspect", copy.path()});
    EXPECT_NE(inspected.out.find("\"state\":\"updated\""), std::string::npos) << inspected.out;
    EXPECT_NE(inspected.out.find("\"label\":\"MPC2000.SYS system file\""), std::string::npos) << inspected.out;
  }

  // Under C every line of the text form is the English one, labels lined up as ever.
  const auto text = cliIn({"LANG=C"}, {"inspect", dir / "original/FLOPPY.HFE"});
  EXPECT_NE(text.out.find("\nprofile: hfe\nlabel:   HFE floppy image\nstate:   original\n"), std::string::npos)
      << text.out;
  const auto german = cliIn({"LANG=de_DE.UTF-8"}, {"inspect", dir / "original/FLOPPY.HFE"});
  EXPECT_NE(german.out.find("\nProfil:      hfe\nBezeichnung: HFE-Disketten-Image\nZustand:     Original\n"),
            std::string::npos)
      << german.out;
  const auto help = cliIn({"LANG=C"}, {"--help"});
  EXPECT_EQ(help.out.rfind("usage: sysmender-cli [--json] inspect PATH...\n", 0), 0u);
  EXPECT_NE(help.out.find("\n\nExit status: 0 when every path"), std::string::npos);
  EXPECT_EQ(cliIn({"LANG=ja_JP.UTF-8"}, {"--help"}).out.rfind("使い方: sysmender-cli", 0), 0u);
}

// The language GNU gettext chooses, row by row: LANGUAGE (a list, skipped entries
// without a catalogue) unless the messages locale is C or POSIX, then LC_ALL,
// LC_MESSAGES, LANG; a region falls back to its language; Portuguese other than
// Brazilian falls back to the Brazilian catalogue; a locale without a translation, or
// one not installed, is English.
TEST_F(Languages, TheEnvironmentChoosesTheLanguageAsGettextDoes) {
  struct Row {
    std::vector<std::string> environment;
    const char* language;
  };
  const Row rows[] = {
      {{"LANG=C"}, "en"},
      {{"LANG=C.UTF-8"}, "en"},
      {{"LANG=POSIX"}, "en"},
      {{"LANG=en_US.UTF-8"}, "en"},
      {{"LANG=en_GB.UTF-8"}, "en"},
      {{"LANG=sv_SE.UTF-8"}, "en"},
      {{}, "en"},
      {{"LANG=de_DE.UTF-8"}, "de"},
      {{"LANG=de_AT.UTF-8"}, "de"},
      {{"LANG=ja_JP.UTF-8"}, "ja"},
      {{"LANG=pt_BR.UTF-8"}, "pt"},
      {{"LANG=pt_PT.UTF-8"}, "pt"},
      {{"LC_MESSAGES=de_DE.UTF-8", "LANG=ja_JP.UTF-8"}, "de"},
      {{"LC_ALL=ja_JP.UTF-8", "LC_MESSAGES=de_DE.UTF-8", "LANG=de_DE.UTF-8"}, "ja"},
      {{"LC_ALL=C", "LANG=de_DE.UTF-8"}, "en"},
      {{"LANGUAGE=ja", "LANG=de_DE.UTF-8"}, "ja"},
      {{"LANGUAGE=sv:ja:de", "LANG=de_DE.UTF-8"}, "ja"},
      {{"LANGUAGE=de_CH:pt", "LANG=en_US.UTF-8"}, "de"},
      {{"LANGUAGE=sv", "LANG=de_DE.UTF-8"}, "en"},
      {{"LANGUAGE=de", "LANG=C"}, "en"},
      {{"LANGUAGE=de", "LC_ALL=C", "LANG=ja_JP.UTF-8"}, "en"},
      {{"LANGUAGE=de", "LANG=C.UTF-8"}, "de"},
      {{"LANGUAGE=de", "LANG=en_US.UTF-8"}, "de"},
      {{"LANGUAGE=", "LANG=ja_JP.UTF-8"}, "ja"},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const auto& variable : row.environment) shown += variable + " ";
    const auto result = cliIn(row.environment, {"apply", dir / "updated"});
    EXPECT_EQ(result.out, kSaid.at(row.language).alreadyUpdated) << shown;
  }
}

}  // namespace
}  // namespace sysmender
