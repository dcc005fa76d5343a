// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "demo_profile.h"
#include "firmware/payload_identity.h"
#include "firmware/sha256.h"
#include "run_process.h"

namespace sysmender {
namespace {

using nlohmann::ordered_json;
using testing::TempDir;

// Markers that no failure sentence can equal, so outcome can return three distinguishable kinds of
// result as one string.
constexpr const char* kDecoderError = "<decoder error>";
constexpr const char* kAccepted = "<accepted>";

// ordered_json keeps object members in document order when the edited document is dumped back to
// text.
ordered_json demoDocument() { return ordered_json::parse(testing::demoProfileText()); }
// Assumes the sys profile is the first entry of the demo document; after the swap in
// KeepsDocumentOrder, index 0 holds "hfe" instead.
ordered_json& sysProfile(ordered_json& doc) { return doc["profiles"][0]; }

// What loading a profile file with this text gives: kAccepted, kDecoderError, or the
// sentence of the UpdateFailure.
std::string outcome(const std::string& text) {
  // A fresh folder for each call, so no profile file from one case remains for the next.
  TempDir dir;
  try {
    testing::engineFor(dir, text);
    return kAccepted;
  } catch (const UpdateFailure& failure) {
    return failure.message();
  } catch (const nlohmann::json::exception&) {
    // Missing members, wrong types and numbers that do not fit surface as nlohmann's own
    // exceptions, not as UpdateFailure.
    return kDecoderError;
  }
}

// One edit to the demo document and the outcome loading must give; expected points into strings
// declared in the test, which outlive the array.
struct Mutation {
  const char* name;
  std::function<void(ordered_json&)> change;
  const char* expected;
};

TEST(ProfileLoading, EachRuleOfTheDocument) {
  const std::string unsupported = "Unsupported update profile.";
  const std::string identity = "Invalid firmware identity.";
  const std::string range = "Invalid patch range.";
  // Builds an edit that replaces the sys profile's patches with the given offset/xor pairs.
  const auto patches = [](std::vector<std::pair<std::int64_t, std::string>> list) {
    return [list](ordered_json& doc) {
      ordered_json array = ordered_json::array();
      for (const auto& [offset, x] : list) array.push_back({{"offset", offset}, {"xor", x}});
      sysProfile(doc)["patches"] = array;
    };
  };
  // Boundary for patch ends: "Zm9v" decodes to 3 bytes, so with out = 1000 a patch at 997 covers
  // 997..999 and ends exactly at the output size, while one at 998 needs byte 1000, one past it.
  const std::int64_t out = testing::demoSystem().updated.size();

  // Grouped by rule: document-level mismatches give the unsupported sentence, type and
  // representability errors the decoder's, value limits the identity sentence, and patch layout
  // the range sentence. 8,388,608 is 8 × 1024 × 1024, the largest output size accepted; an
  // integral 1.0 passes as schema_version where 1.5 does not. Touching patches (0..2 and 3..5) are
  // accepted; starting at 2 overlaps by one byte.
  const Mutation mutations[] = {
      {"unchanged", [](ordered_json&) {}, kAccepted},
      {"format in capitals", [](ordered_json& d) { d["format"] = "MPC2000-CLASSIC-XOR"; }, unsupported.c_str()},
      {"schema_version 2", [](ordered_json& d) { d["schema_version"] = 2; }, unsupported.c_str()},
      {"release 1.1", [](ordered_json& d) { d["release"] = "1.1"; }, unsupported.c_str()},
      {"one profile", [](ordered_json& d) { d["profiles"].erase(1); }, unsupported.c_str()},
      {"three profiles", [](ordered_json& d) { d["profiles"].push_back(d["profiles"][1]); }, unsupported.c_str()},
      {"two sys profiles", [](ordered_json& d) { d["profiles"][1] = d["profiles"][0]; }, unsupported.c_str()},
      {"unknown id", [](ordered_json& d) { d["profiles"][1]["id"] = "img"; d["profiles"][1]["extension"] = "img"; },
       unsupported.c_str()},
      {"extra members", [](ordered_json& d) { d["note"] = 1; sysProfile(d)["comment"] = nullptr; }, kAccepted},
      {"schema_version written 1.0", [](ordered_json& d) { d["schema_version"] = 1.0; }, kAccepted},
      {"missing label", [](ordered_json& d) { sysProfile(d).erase("label"); }, kDecoderError},
      {"null format", [](ordered_json& d) { d["format"] = nullptr; }, kDecoderError},
      {"null size", [](ordered_json& d) { sysProfile(d)["input"]["size"] = nullptr; }, kDecoderError},
      {"schema_version as text", [](ordered_json& d) { d["schema_version"] = "1"; }, kDecoderError},
      {"schema_version 1.5", [](ordered_json& d) { d["schema_version"] = 1.5; }, kDecoderError},
      {"size beyond 64 bits", [](ordered_json& d) { sysProfile(d)["input"]["size"] = 18446744073709551615ULL; },
       kDecoderError},
      {"size 1e30", [](ordered_json& d) { sysProfile(d)["input"]["size"] = 1e30; }, kDecoderError},
      {"profiles not an array", [](ordered_json& d) { d["profiles"] = "sys,hfe"; }, kDecoderError},
      {"patch offset as text", [](ordered_json& d) { sysProfile(d)["patches"][0]["offset"] = "0"; }, kDecoderError},
      {"input size 0", [](ordered_json& d) { sysProfile(d)["input"]["size"] = 0; }, identity.c_str()},
      {"output smaller than input",
       [](ordered_json& d) { sysProfile(d)["output"]["size"] = sysProfile(d)["input"]["size"].get<int>() - 1; },
       identity.c_str()},
      {"output 8,388,608", [](ordered_json& d) { sysProfile(d)["output"]["size"] = 8388608; }, kAccepted},
      {"output 8,388,609", [](ordered_json& d) { sysProfile(d)["output"]["size"] = 8388609; }, identity.c_str()},
      {"63-character digest", [](ordered_json& d) { sysProfile(d)["input"]["sha256"] = std::string(63, 'a'); },
       identity.c_str()},
      {"65-character digest", [](ordered_json& d) { sysProfile(d)["output"]["sha256"] = std::string(65, 'a'); },
       identity.c_str()},
      {"upper-case digest", [](ordered_json& d) { sysProfile(d)["input"]["sha256"] = std::string(64, 'A'); },
       kAccepted},
      {"extension in capitals", [](ordered_json& d) { sysProfile(d)["extension"] = "SYS"; }, identity.c_str()},
      {"no patches", [](ordered_json& d) { sysProfile(d)["patches"] = ordered_json::array(); }, identity.c_str()},
      {"empty xor", patches({{0, ""}}), range.c_str()},
      {"xor with a line break", patches({{0, "Zm9v\nYmFy"}}), range.c_str()},
      {"xor without padding", patches({{0, "Zm8"}}), range.c_str()},
      {"touching patches", patches({{0, "Zm9v"}, {3, "Zm9v"}}), kAccepted},
      {"overlapping by one byte", patches({{0, "Zm9v"}, {2, "Zm9v"}}), range.c_str()},
      {"descending patches", patches({{10, "Zm9v"}, {0, "Zm9v"}}), range.c_str()},
      {"patch ending at the output size", patches({{out - 3, "Zm9v"}}), kAccepted},
      {"patch one byte past it", patches({{out - 2, "Zm9v"}}), range.c_str()},
      {"negative offset", patches({{-1, "Zm9v"}}), range.c_str()},
      {"huge offset", patches({{INT64_MAX, "Zm9v"}}), range.c_str()},
  };
  // Each edit is applied to a fresh copy of the demo document, so no change carries into the next
  // case.
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.name);
    ordered_json doc = demoDocument();
    m.change(doc);
    // Dumped with tab indentation, so the decoder reads multi-line text rather than one compact
    // line.
    EXPECT_EQ(outcome(doc.dump(1, '\t')), m.expected);
  }
}

TEST(ProfileLoading, MalformedJsonIsTheDecodersError) {
  // Both truncated and empty text fail inside the JSON parser.
  EXPECT_EQ(outcome("{\"format\": "), kDecoderError);
  EXPECT_EQ(outcome(""), kDecoderError);
}

TEST(ProfileLoading, KeepsDocumentOrder) {
  ordered_json doc = demoDocument();
  // With the two profiles swapped, the engine must list them as the file orders them, not by id.
  std::swap(doc["profiles"][0], doc["profiles"][1]);
  TempDir dir;
  const FirmwareEngine engine = testing::engineFor(dir, doc.dump());
  ASSERT_EQ(engine.profiles().size(), 2u);
  EXPECT_EQ(engine.profiles()[0].metadata.id, "hfe");
  EXPECT_EQ(engine.profiles()[1].metadata.id, "sys");
}

TEST(ProfileLoading, DecodesPatchesInOrder) {
  ordered_json doc = demoDocument();
  // "AQ==" decodes to the single byte 1, as asserted below.
  sysProfile(doc)["patches"] = ordered_json::array({{{"offset", 5}, {"xor", "Zm9v"}}, {{"offset", 9}, {"xor", "AQ=="}}});
  TempDir dir;
  const FirmwareEngine engine = testing::engineFor(dir, doc.dump());
  const auto& p = engine.profiles()[0].patches;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].offset, 5);
  EXPECT_EQ(p[0].bytes, (Bytes{'f', 'o', 'o'}));
  EXPECT_EQ(p[1].offset, 9);
  EXPECT_EQ(p[1].bytes, (Bytes{1}));
}

// The shipped file, as the build lays it down beside the programs.
std::filesystem::path shippedProfile() {
  // The share folder sits beside the programs' folder, under binDir's parent.
  return testing::binDir().parent_path() / "share" / "sysmender" / "firmware_patch.json";
}

TEST(ShippedProfile, IsTheFileWhoseDigestIsCompiledIn) {
  const Bytes bytes = tool_io::readFile(shippedProfile());
  // Loading straight from a path checks the file's bytes against the digest compiled into
  // PayloadIdentity.
  EXPECT_EQ(sha256Hex(bytes), PayloadIdentity::sha256);
  const FirmwareEngine engine(shippedProfile());
  EXPECT_EQ(engine.profiles().size(), 2u);
}

TEST(ShippedProfile, AnyOtherBytesAreDamagedData) {
  TempDir dir;
  Bytes bytes = tool_io::readFile(shippedProfile());
  // A trailing newline leaves the JSON valid, so the refusal can only come from the digest check,
  // not the parser.
  bytes.push_back('\n');  // still valid JSON
  tool_io::writeFile(dir / "firmware_patch.json", bytes);
  try {
    FirmwareEngine engine(dir / "firmware_patch.json");
    FAIL() << "accepted a changed profile file";
  } catch (const UpdateFailure& failure) {
    EXPECT_STREQ(failure.what(), "The update data is damaged. Extract the application again.");
  }
}

// A missing profile file throws the platform's filesystem_error, not an UpdateFailure.
TEST(ShippedProfile, MissingFileIsThePlatformsError) {
  TempDir dir;
  EXPECT_THROW(FirmwareEngine(dir / "absent.json"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace sysmender
