// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "demo_profile.h"
#include "firmware/base64.h"
#include "firmware/sha256.h"

namespace sysmender {
namespace {

using testing::demoHfe;
using testing::demoSystem;
using testing::TempDir;

// The full message a refusal of unknown bytes carries; it is compared by equality, so it must
// match whatever the build puts in front of the refusal.
const std::string kUnsupported = testing::unsupportedSentence();
// Thrown when the bytes belong to a known profile but not to the direction or profile id that was
// asked for.
const std::string kVersionChanged = "The firmware version changed. Select the location again.";

// Members are built in declaration order, so the temp folder exists before the engine that is
// built in it from the demo profile text.
class Identification : public ::testing::Test {
 protected:
  TempDir dir;
  FirmwareEngine engine = testing::engineFor(dir, testing::demoProfileText());

  // Turns the outcome into a string so a test can compare messages directly; success gives a
  // marker that no failure message equals.
  std::string classifyFailure(ByteView bytes) {
    try {
      FirmwareEngineInternals::profiles(engine).classify(bytes);
      return "<identified>";
    } catch (const UpdateFailure& f) {
      return f.message();
    }
  }
  // The same for patched, where restore true asks for the output to be turned back into the input.
  std::string patchedFailure(ByteView bytes, std::string_view id, bool restore) {
    try {
      FirmwareEngineInternals::profiles(engine).patched(bytes, id, restore);
      return "<patched>";
    } catch (const UpdateFailure& f) {
      return f.message();
    }
  }
};

// Known digests of "abc" and of empty input, in lower-case hex, the form a profile must use (see
// the upper-case test below).
TEST(Hash, FipsAbcDigestInLowerCase) {
  const Bytes abc{'a', 'b', 'c'};
  EXPECT_EQ(sha256Hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Each demo file must name its own profile and direction, and the profile id doubles as the file
// extension.
TEST_F(Identification, ClassifiesEachIdentityOfBothProfiles) {
  struct Case {
    const Bytes* bytes;
    const char* id;
    FirmwareState state;
  } cases[] = {
      {&demoSystem().original, "sys", FirmwareState::original},
      {&demoSystem().updated, "sys", FirmwareState::updated},
      {&demoHfe().original, "hfe", FirmwareState::original},
      {&demoHfe().updated, "hfe", FirmwareState::updated},
  };
  for (const Case& c : cases) {
    const Selection s = FirmwareEngineInternals::profiles(engine).classify(*c.bytes);
    EXPECT_EQ(s.profileID(), c.id);
    EXPECT_EQ(s.fileExtension(), c.id);
    EXPECT_EQ(s.label(), std::string(c.id) == "sys" ? "MPC2000.SYS system file" : "HFE floppy image");
    EXPECT_EQ(s.sha256(), sha256Hex(*c.bytes));
    EXPECT_EQ(s.state(), c.state);
    // With its second argument false, selection must report the same digest as classify for these
    // plain files.
    EXPECT_EQ(FirmwareEngineInternals::profiles(engine).selection(*c.bytes, false).sha256(), s.sha256());
  }
}

// One flipped bit keeps the length, and one cut byte keeps every other byte, so neither length nor
// content alone is enough to be identified.
TEST_F(Identification, UnknownBytesAreUnsupported) {
  Bytes oneByteOff = demoSystem().original;
  oneByteOff[1000] ^= 1;
  Bytes truncated(demoSystem().original.begin(), demoSystem().original.end() - 1);
  EXPECT_EQ(classifyFailure({}), kUnsupported);
  EXPECT_EQ(classifyFailure(oneByteOff), kUnsupported);
  EXPECT_EQ(classifyFailure(truncated), kUnsupported);
}

// The owner of a genuine system file meets this refusal in a demonstration build: the
// build's limit and what they can do come first, and only then the sentence that would
// otherwise have them doubt their file. Its kind stays the one scripts test.
TEST_F(Identification, ADemonstrationBuildNamesItsLimitBeforeTheRefusal) {
  // The kind starts as unexpected, so a classify that throws nothing fails the kind check rather
  // than passing by default.
  std::string message;
  FailureKind kind = FailureKind::unexpected;
  try {
    FirmwareEngineInternals::profiles(engine).classify(Bytes(4096, 0x5A));
  } catch (const UpdateFailure& f) {
    message = f.message();
    kind = f.kind();
  }
  EXPECT_EQ(kind, FailureKind::unsupported);
  // In a demonstration build the message is the limit, a space, then the refusal; rfind at
  // position 0 tests only the prefix.
  if (ProfileNote::demonstration) {
    EXPECT_EQ(message.rfind(testing::kDemonstrationLimit + " ", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(" " + testing::kUnsupportedRefusal)) << message;
  } else {
    EXPECT_EQ(message, testing::kUnsupportedRefusal);
  }
}

// Only the case of the profile's digest changes, so a refusal shows the digest is matched as
// case-sensitive text.
TEST_F(Identification, UpperCaseDigestInTheProfileNeverMatches) {
  auto doc = nlohmann::ordered_json::parse(testing::demoProfileText());
  std::string digest = doc["profiles"][0]["input"]["sha256"];
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  doc["profiles"][0]["input"]["sha256"] = digest;
  TempDir other;
  const FirmwareEngine upper = testing::engineFor(other, doc.dump());
  EXPECT_THROW(FirmwareEngineInternals::profiles(upper).classify(demoSystem().original), UpdateFailure);
}

// For both profiles, applying and then restoring must round-trip byte for byte.
TEST_F(Identification, ApplyThenRestoreGivesBackTheExactInput) {
  for (const auto* pair : {&demoSystem(), &demoHfe()}) {
    const std::string id = pair == &demoSystem() ? "sys" : "hfe";
    const Bytes updated = FirmwareEngineInternals::profiles(engine).patched(pair->original, id, false);
    EXPECT_EQ(updated, pair->updated) << id;
    const Bytes restored = FirmwareEngineInternals::profiles(engine).patched(updated, id, true);
    EXPECT_EQ(restored, pair->original) << id;
  }
  // The system profile grows the file: the zero tail is cut again on restore.
  EXPECT_GT(demoSystem().updated.size(), demoSystem().original.size());
}

// An updated file asked to apply, an original asked to restore, or a known file under another
// profile id all read as a version change; only bytes that match no profile are unsupported.
TEST_F(Identification, WrongDirectionOrProfileIsAVersionChange) {
  EXPECT_EQ(patchedFailure(demoSystem().updated, "sys", false), kVersionChanged);
  EXPECT_EQ(patchedFailure(demoSystem().original, "sys", true), kVersionChanged);
  EXPECT_EQ(patchedFailure(demoSystem().original, "hfe", false), kVersionChanged);
  EXPECT_EQ(patchedFailure(demoSystem().original, "img", false), kVersionChanged);
  EXPECT_EQ(patchedFailure(Bytes{1, 2, 3}, "sys", false), kUnsupported);
}

// A profile whose output identity is not what its patches make of the input: restoring
// that output leaves bytes beyond the original size, and applying cannot reach it.
TEST(PatchedVerification, InconsistentProfileIsRefusedBeforeAnythingIsWritten) {
  // Applying XORs FF,0,0,0,10,20 over 1,2,3,4 and gives FE,02,03,04,10,20, not six nines, so
  // verification fails. Restoring six nines gives F6,09,09,09,19,29, whose tail is not zero and so
  // cannot be cut back to 4 bytes.
  const Bytes original{1, 2, 3, 4};
  const Bytes patch{0xFF, 0, 0, 0, 0x10, 0x20};
  Bytes claimedOutput{9, 9, 9, 9, 9, 9};
  auto doc = nlohmann::ordered_json::parse(testing::demoProfileText());
  auto& sys = doc["profiles"][0];
  sys["input"] = {{"size", 4}, {"sha256", sha256Hex(original)}};
  sys["output"] = {{"size", 6}, {"sha256", sha256Hex(claimedOutput)}};
  sys["patches"] = nlohmann::ordered_json::array({{{"offset", 0}, {"xor", encodeBase64(patch)}}});
  TempDir dir;
  const FirmwareEngine engine = testing::engineFor(dir, doc.dump());

  const auto failure = [&](ByteView bytes, bool restore) {
    try {
      FirmwareEngineInternals::profiles(engine).patched(bytes, "sys", restore);
      return std::string("<patched>");
    } catch (const UpdateFailure& f) {
      return f.message();
    }
  };
  EXPECT_EQ(failure(claimedOutput, true), "Invalid restored file length. Nothing was written.");
  EXPECT_EQ(failure(original, false), "The prepared system failed verification. Nothing was written.");

  // With a zero tail the restore reaches the length check's far side and fails on digest.
  Bytes zeroTailOutput{9, 9, 9, 9, 0x10, 0x20};
  // Restoring 9,9,9,9,10,20 gives F6,09,09,09,00,00; the zero tail is cut to 4 bytes, but
  // F6,09,09,09 is not the input's digest.
  sys["output"] = {{"size", 6}, {"sha256", sha256Hex(zeroTailOutput)}};
  TempDir dir2;
  const FirmwareEngine engine2 = testing::engineFor(dir2, doc.dump());
  try {
    FirmwareEngineInternals::profiles(engine2).patched(zeroTailOutput, "sys", true);
    FAIL();
  } catch (const UpdateFailure& f) {
    EXPECT_EQ(f.message(), "The prepared system failed verification. Nothing was written.");
  }
}

// The image is identified by the system file inside it, but its digest is that of the whole image.
TEST_F(Identification, ImageIsIdentifiedByTheSystemInside) {
  const Bytes image = testing::floppyHolding(demoSystem().original);
  const Selection s = FirmwareEngineInternals::profiles(engine).selection(image, true);
  EXPECT_EQ(s.profileID(), "img");
  EXPECT_EQ(s.label(), "IMG disk image");
  EXPECT_EQ(s.fileExtension(), "img");
  EXPECT_EQ(s.sha256(), sha256Hex(image));
  EXPECT_EQ(s.state(), FirmwareState::original);
  EXPECT_EQ(FirmwareEngineInternals::profiles(engine).selection(testing::floppyHolding(demoSystem().updated), true).state(),
            FirmwareState::updated);

  const auto failure = [&](ByteView bytes) {
    try {
      FirmwareEngineInternals::profiles(engine).selection(bytes, true);
      return std::string("<identified>");
    } catch (const UpdateFailure& f) {
      return f.message();
    }
  };
  // A FAT volume holding a known non-system file, one holding unknown bytes, and one too small to
  // read each fail with their own sentence.
  EXPECT_EQ(failure(testing::floppyHolding(demoHfe().original)), "Invalid system in IMG.");
  EXPECT_EQ(failure(testing::floppyHolding(Bytes{1, 2, 3})), kUnsupported);
  // Not a FAT volume at all: the image's own sentence, not the unsupported-file one.
  EXPECT_EQ(failure(demoSystem().original),
            "Use an unpartitioned FAT12/FAT16 IMG. Partitioned images and FAT32 are not supported.");
  EXPECT_EQ(failure(Bytes(100, 0)), "IMG is too small.");
}

// failureId gives a kind's text form, and recoveryCopy is empty when the failure was built without
// one.
TEST(Values, FailureAndState) {
  const UpdateFailure failure(FailureKind::updateData, "Invalid patch range.");
  EXPECT_STREQ(failure.what(), "Invalid patch range.");
  EXPECT_EQ(failure.message(), "Invalid patch range.");
  EXPECT_STREQ(failureId(failure.kind()), "update-data");
  EXPECT_EQ(failure.recoveryCopy(), "");
  EXPECT_NE(FirmwareState::original, FirmwareState::updated);
}

}  // namespace
}  // namespace sysmender
