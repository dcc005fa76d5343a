// SPDX-License-Identifier: GPL-3.0-or-later
// The program in the user's language: the placeholders every translation must keep, the
// command's sentences in German and Japanese and, under C, exactly in English, and the
// order in which the environment chooses the language.

#include <gtest/gtest.h>
#include <libintl.h>

#include <algorithm>
#include <clocale>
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
        // The help is read in a terminal: no line of it, English or translated, wider
        // than 80 columns.
        if (english.find('\n') != std::string::npos) {
          for (const std::string* text : {&english, &translation}) {
            std::istringstream lines(*text);
            for (std::string line; std::getline(lines, line);) {
              EXPECT_LE(terminalColumns(line), 80u) << language << ": " << line;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(catalogues, 6);
}

// Every translation of each language's catalogue, by its English.
std::map<std::string, std::map<std::string, std::string>> translations() {
  const fs::path po = fs::path(SYSMENDER_SOURCE_DIR) / "po";
  std::map<std::string, std::map<std::string, std::string>> all;
  std::ifstream linguas(po / "LINGUAS");
  for (std::string language; linguas >> language;) {
    for (const Message& m : readCatalogue(po / (language + ".po"))) all[language][m.id] = m.translations.at(0);
  }
  return all;
}

// The usage lines' continuations start under the program's name, in every language.
TEST(Catalogues, LineUpTheUsageUnderTheProgramsName) {
  int synopses = 0;
  for (const auto& [language, messages] : translations()) {
    for (const auto& [english, translation] : messages) {
      if (english.rfind("usage: ", 0) != 0) continue;
      ++synopses;
      std::istringstream lines(translation);
      std::string first;
      std::getline(lines, first);
      const std::size_t column = terminalColumns(first.substr(0, first.find("sysmender")));
      for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(terminalColumns(line.substr(0, line.find("sysmender"))), column) << language << ": " << line;
        EXPECT_EQ(line.find_first_not_of(' '), line.find("sysmender")) << language << ": " << line;
      }
    }
  }
  EXPECT_EQ(synopses, 42) << "the synopses of the window, the command and its five verbs, in six languages";
}

// Progress is shown before the step it names has happened, and a step that then fails
// must not have been announced as done: each language says what is being done. The
// entries as reviewed; a change to any of them is a change to review again.
TEST(Catalogues, SayWhatIsBeingDoneWhileItIsDone) {
  const struct {
    const char* english;
    const char* de;
    const char* es;
    const char* fr;
    const char* it;
    const char* ja;
    const char* pt_BR;
  } progress[] = {
      {"Checking file", "Datei wird geprüft", "Comprobando el archivo", "Vérification du fichier",
       "Controllo del file", "ファイルを確認中", "Verificando o arquivo"},
      {"Checking the firmware version…", "Die Firmware-Version wird geprüft …", "Comprobando la versión del firmware…",
       "Vérification de la version du firmware…", "Controllo della versione del firmware…",
       "ファームウェアのバージョンを確認しています…", "Verificando a versão do firmware…"},
      {"Checking the source before writing…", "Die Quelle wird vor dem Schreiben geprüft …",
       "Comprobando el origen antes de escribir…", "Vérification de la source avant l'écriture…",
       "Controllo dell'origine prima della scrittura…", "書き込む前に元のファイルを確認しています…",
       "Verificando a origem antes de gravar…"},
      {"Updating system", "System wird aktualisiert", "Actualizando el sistema", "Mise à jour du système",
       "Aggiornamento del sistema", "システムをアップデート中", "Atualizando o sistema"},
      {"Restoring original", "Original wird wiederhergestellt", "Restaurando el original", "Restauration de l'original",
       "Ripristino dell'originale", "オリジナルに戻しています", "Restaurando o original"},
      {"Recovering from a copy", "Datei wird aus einer Kopie wiederhergestellt", "Recuperando desde una copia",
       "Récupération depuis une copie", "Recupero da una copia", "コピーから復元しています", "Recuperando de uma cópia"},
      {"Reading the recovery copies…", "Die Sicherungskopien werden gelesen …", "Leyendo las copias de recuperación…",
       "Lecture des copies de secours…", "Lettura delle copie di recupero…", "復元用コピーを読み込んでいます…",
       "Lendo as cópias de recuperação…"},
      {"putting back: %1$s", "wird zurückgelegt: %1$s", "devolviendo: %1$s", "récupération en cours\u202F: %1$s",
       "recupero in corso: %1$s", "戻しています: %1$s", "colocando de volta: %1$s"},
      {"Rechecking the selected location…", "Der gewählte Speicherort wird erneut geprüft …",
       "Volviendo a comprobar la ubicación elegida…", "Nouvelle vérification de l'emplacement choisi…",
       "Nuovo controllo della posizione scelta…", "選んだ場所をもう一度確認しています…",
       "Verificando de novo o local escolhido…"},
      {"Preparing the update…", "Das Update wird vorbereitet …", "Preparando la actualización…",
       "Préparation de la mise à jour…", "Preparazione dell'aggiornamento…", "アップデートを準備しています…",
       "Preparando a atualização…"},
      {"Preparing the original system…", "Das originale System wird vorbereitet …", "Preparando el sistema original…",
       "Préparation du système d'origine…", "Preparazione del sistema originale…",
       "オリジナルのシステムを準備しています…", "Preparando o sistema original…"},
      {"Reading the recovery copy…", "Die Sicherungskopie wird gelesen …", "Leyendo la copia de recuperación…",
       "Lecture de la copie de secours…", "Lettura della copia di recupero…", "復元用コピーを読み込んでいます…",
       "Lendo a cópia de recuperação…"},
      {"Creating a recovery copy…", "Eine Sicherungskopie wird angelegt …", "Creando una copia de recuperación…",
       "Création d'une copie de secours…", "Creazione di una copia di recupero…", "復元用コピーを作成しています…",
       "Criando uma cópia de recuperação…"},
      {"Preparing and verifying the replacement…", "Der Ersatz wird vorbereitet und geprüft …",
       "Preparando y verificando el reemplazo…", "Préparation et vérification du remplacement…",
       "Preparazione e verifica della sostituzione…", "置き換えるデータを準備して検証しています…",
       "Preparando e verificando a substituição…"},
  };
  const auto all = translations();
  for (const auto& p : progress) {
    SCOPED_TRACE(p.english);
    const std::pair<const char*, const char*> entries[] = {{"de", p.de}, {"es", p.es}, {"fr", p.fr},
                                                           {"it", p.it}, {"ja", p.ja}, {"pt_BR", p.pt_BR}};
    for (const auto& [language, expected] : entries) {
      const auto& messages = all.at(language);
      ASSERT_TRUE(messages.count(p.english)) << language << ": the program no longer says this";
      EXPECT_EQ(messages.at(p.english), expected) << language;
    }
  }
}

// Recover puts a recovery copy back; restore puts the original system back. The two must
// not read alike: every text about recovering uses the language's verb for it, never
// the one of Restore Original. (German uses one verb for both, as its desktops do.)
TEST(Catalogues, RecoverIsNeverSaidWithTheVerbOfRestore) {
  const struct {
    const char* language;
    const char* recover;  // a stem every text about recovering holds
    const char* restore;  // the stem of Restore Original, which none of them may hold
  } terms[] = {
      {"es", "ecuper", "estaur"}, {"fr", "écupér", "estaur"}, {"it", "ecuper", "ipristin"},
      {"ja", "復元", "戻"},       {"pt_BR", "ecuper", "estaur"},
  };
  const char* const recovering[] = {
      "Recover from a Copy…",
      "Recover from a Copy",
      "Recover",
      "Copy recovered",
      "Recovering from a copy",
      "Recovered and verified: %1$s.",
      "Recovered and verified: %1$s. Recovery copy kept in the same folder.",
      "Recovered in place and verified. Recovery copy: %1$s",
      "Recovered in place and verified. There was nothing to keep, so no recovery copy was made.",
      "Final verification failed. Recover the original from %1$s.",
  };
  const auto all = translations();
  for (const auto& term : terms) {
    for (const char* english : recovering) {
      const std::string& translation = all.at(term.language).at(english);
      EXPECT_NE(translation.find(term.recover), std::string::npos) << term.language << ": " << translation;
      EXPECT_EQ(translation.find(term.restore), std::string::npos) << term.language << ": " << translation;
    }
  }
}

// Japanese writes sentences one after the other with no space after 「。」, and ends a
// sentence with 「。」 also after a reason the system gave.
TEST(Catalogues, JapaneseJoinsSentencesWithoutASpace) {
  const auto all = translations();  // kept: a range over a part of a temporary dangles
  for (const auto& [english, translation] : all.at("ja")) {
    EXPECT_EQ(translation.find("。 "), std::string::npos) << translation;
    if (english.ends_with("%1$s.") || english.ends_with("%2$s.")) {
      EXPECT_TRUE(translation.ends_with("。")) << translation;
    }
  }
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
    const std::string named = "sysmender-cli: " + (dir / "nowhere").string() + ": ";
    EXPECT_EQ(missing.err.rfind(named + said.missing, 0), 0u) << environment << ": " << missing.err;

    // A whole write: its result, and the JSON whose names stay while its sentence follows.
    TempDir copy;
    fs::copy(dir / "original", copy.path(), fs::copy_options::recursive);
    const auto applied = cliIn({environment}, {"--json", "apply", copy.path()});
    ASSERT_EQ(applied.status, 0) << applied.err;
    const std::string message = "\"message\":\"" + std::string(said.updated);
    EXPECT_NE(applied.out.find(message), std::string::npos) << environment << ": " << applied.out;
    EXPECT_EQ(applied.out.rfind("{\"path\":", 0), 0u) << applied.out;
    EXPECT_NE(applied.out.find(",\"outcome\":\"updated\","), std::string::npos) << applied.out;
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
  EXPECT_EQ(help.out.rfind("usage: sysmender-cli [--json] [-q | --progress] VERB PATH...\n", 0), 0u);
  EXPECT_NE(cliIn({"LANG=C"}, {"help", "json"}).out.find("\n\nExit status: 0 when every path"), std::string::npos);
  EXPECT_EQ(cliIn({"LANG=ja_JP.UTF-8"}, {"--help"}).out.rfind("使い方: sysmender-cli", 0), 0u);
}

const char* const kLocales[] = {"LANG=C",           "LANG=de_DE.UTF-8", "LANG=es_ES.UTF-8", "LANG=fr_FR.UTF-8",
                                "LANG=it_IT.UTF-8", "LANG=ja_JP.UTF-8", "LANG=pt_BR.UTF-8"};

// The help as each language prints it, the demonstration note included: no line wider
// than a terminal's 80 columns, counting a wide character as two.
TEST_F(Languages, HelpFitsEightyColumnsInEveryLanguage) {
  std::vector<std::string> programs{"sysmender-cli", "sysmender-samples"};
  if (fs::exists(binDir() / "sysmender")) programs.push_back("sysmender");
  for (const std::string& program : programs) {
    for (const char* locale : kLocales) {
      SCOPED_TRACE(program + " " + locale);
      const auto help = runProcess({"/usr/bin/env", "-i", locale, (binDir() / program).string(), "--help"});
      EXPECT_EQ(help.status, 0);
      std::istringstream lines(help.out);
      int count = 0;
      for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(terminalColumns(line), 80u) << line;
      EXPECT_GT(count, 5) << help.out;
      // The command's help fits one 80×24 terminal with the prompt that follows it, and
      // points to the rest.
      if (program == "sysmender-cli") {
        EXPECT_LE(count, 23) << help.out;
        EXPECT_NE(help.out.find("man sysmender-cli"), std::string::npos) << help.out;
      }
      if (std::string(locale) == "LANG=C" && program != "sysmender-samples") {
        EXPECT_NE(help.out.find("\nThis build recognises only the demonstration files that the command\n"),
                  std::string::npos)
            << help.out;
      }
    }
  }
}

// Japanese: a failure with the system's reason ends with 「。」, and two sentences joined
// by the program follow each other without a space.
TEST_F(Languages, JapaneseSentencesAreJoinedAndClosedTheJapaneseWay) {
  const auto missing = cliIn({"LANG=ja_JP.UTF-8"}, {"inspect", dir / "nowhere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.ends_with("。\n")) << missing.err;
  EXPECT_EQ(missing.err.find(". "), std::string::npos) << missing.err;
  EXPECT_EQ(cliIn({"LANG=C"}, {"inspect", dir / "nowhere"}).err,
            "sysmender-cli: " + (dir / "nowhere").string() + ": \u201Cnowhere\u201D cannot be read: No such file or directory.\n");

  ::bindtextdomain(kTextDomain, (binDir().parent_path() / "share/locale").c_str());
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
  const struct {
    const char* locale;
    const char* first;
    const char* second;
    const char* joined;
  } cases[] = {
      {"ja_JP.UTF-8", "ファイルを確認しました。", "コピーが 2 個あります。", "ファイルを確認しました。コピーが 2 個あります。"},
      {"de_DE.UTF-8", "Eins.", "Zwei.", "Eins. Zwei."},
      {"C", "One.", "Two.", "One. Two."},
  };
  for (const auto& c : cases) {
    ASSERT_NE(::setlocale(LC_ALL, c.locale), nullptr) << c.locale << " is not installed";
    EXPECT_EQ(joinedSentences(c.first, c.second), c.joined) << c.locale;
    EXPECT_EQ(joinedSentences(c.first, ""), c.first) << c.locale;
  }
  ::setlocale(LC_ALL, "C");
}

// The desktop entry and the metadata name the program in every language of the
// catalogues, and in plain Portuguese too, as the programs speak it to every Portuguese
// locale: a desktop set to pt_PT would otherwise show English names.
TEST(DesktopFiles, NameTheProgramInEveryLanguageAndPlainPortuguese) {
  const fs::path share = binDir().parent_path() / "share";
  const auto read = [](const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string desktop = read(share / "applications/sysmender.desktop");
  const std::string metainfo = read(share / "metainfo/org.sysmender.Sysmender.metainfo.xml");
  ASSERT_FALSE(desktop.empty());
  ASSERT_FALSE(metainfo.empty());
  std::ifstream linguas(fs::path(SYSMENDER_SOURCE_DIR) / "po/LINGUAS");
  std::vector<std::string> languages{"pt"};
  for (std::string language; linguas >> language;) languages.push_back(language);
  for (const std::string& language : languages) {
    for (const std::string key : {"\nGenericName[", "\nComment["}) {
      EXPECT_NE(desktop.find(key + language + "]="), std::string::npos) << key << language;
    }
    EXPECT_NE(metainfo.find("<summary xml:lang=\"" + language + "\">"), std::string::npos) << language;
  }
  const auto line = [](const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    return at == std::string::npos ? std::string() : text.substr(at + key.size(), text.find('\n', at + key.size()) - at - key.size());
  };
  EXPECT_EQ(line(desktop, "\nComment[pt]="), line(desktop, "\nComment[pt_BR]="));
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
