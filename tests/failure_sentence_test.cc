// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/failure_sentence.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "demo_profile.h"

namespace sysmender {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Each case provokes its failure the way the program meets it wherever it can, so the
// sentence is checked against the text the library really produces, and the kind that
// scripts read against the error the system really gave.
TEST(FailureSentence, EachKindOfFailureBecomesOneSentenceAndOneKind) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string sentence;
    FailureKind kind;
  } cases[] = {
      {"a sentence of our own", [] { throw UpdateFailure(FailureKind::updateData, "Invalid patch range."); }, "Invalid patch range.", FailureKind::updateData},
      {"a missing folder", [&] { FirmwareEngine::resolve(dir / "no such folder"); },
       "\u201Cno such folder\u201D cannot be read: No such file or directory.", FailureKind::notFound},
      {"a missing folder named with a trailing separator",
       [&] { FirmwareEngine::resolve(dir.path() / "no such folder" / ""); },
       "\u201Cno such folder\u201D cannot be read: No such file or directory.", FailureKind::notFound},
      {"missing update data", [&] { FirmwareEngine engine(dir / "firmware_patch.json"); },
       "\u201C" "firmware_patch.json\u201D cannot be read: No such file or directory.", FailureKind::notFound},
      {"a folder that may not be listed",
       [] {
         throw fs::filesystem_error("directory iterator cannot open directory", fs::path("/media/stick/DISKS"),
                                    std::make_error_code(std::errc::permission_denied));
       },
       "\u201C" "DISKS\u201D cannot be read: Permission denied.", FailureKind::permissionDenied},
      {"a file-system error without an item",
       [] { throw fs::filesystem_error("cannot get current path", std::make_error_code(std::errc::io_error)); },
       "The selected item cannot be read: Input/output error.", FailureKind::readError},
      {"a system error",
       [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread"); },
       "The system refused the operation: Resource temporarily unavailable.", FailureKind::inUse},
      {"memory exhausted", [] { throw std::bad_alloc(); }, "There is not enough memory for this work.", FailureKind::noMemory},
      {"anything else", [] { throw std::runtime_error("SHA-256 is unavailable in libcrypto"); },
       "An unexpected error stopped the work: SHA-256 is unavailable in libcrypto.", FailureKind::unexpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::exception& error) {
      EXPECT_EQ(failureSentence(error), c.sentence);
      EXPECT_STREQ(failureId(failureKind(error)), failureId(c.kind));
    }
  }
}

// The library's wording of a decoding error is its own; what is ours is that the tag for
// programmers goes, the reason stays, and the sentence says what to do.
TEST(FailureSentence, UpdateDataThatCannotBeDecodedKeepsTheReason) {
  TempDir dir;
  for (const std::string text : {"{\"format\": ", "{\"format\": \"mpc2000-classic-xor\"}"}) {
    SCOPED_TRACE(text);
    try {
      testing::engineFor(dir, text);
      ADD_FAILURE() << "the document was accepted";
    } catch (const nlohmann::json::exception& error) {
      const std::string sentence = failureSentence(error);
      const std::string what = error.what();
      const std::string reason = what.substr(what.find("] ") + 2);
      EXPECT_EQ(sentence, "The update data cannot be decoded: " + reason +
                              (reason.back() == '.' ? "" : ".") + " Extract the application again.");
      EXPECT_EQ(sentence.find("json.exception"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace sysmender
