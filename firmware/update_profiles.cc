// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/update_profiles.h"

#include <set>

#include "base/translation.h"
#include "base/update_failure.h"
#include "firmware/base64.h"
#include "firmware/sha256.h"

namespace sysmender {
namespace {

// Accepts only one document shape: this format, schema 1, release "1.0", and exactly the ids "hfe"
// and "sys", each once. Comparing multisets makes two "sys" entries fail even though the count is
// two.
void requireSupportedDocument(const ProfileFile& file) {
  std::multiset<std::string> ids;
  for (const auto& p : file.profiles) ids.insert(p.id);
  if (file.format != "mpc2000-classic-xor" || file.schema_version != 1 || file.release != "1.0" ||
      file.profiles.size() != 2 || ids != std::multiset<std::string>{"hfe", "sys"}) {
    throw UpdateFailure(FailureKind::updateData, _("Unsupported update profile."));
  }
}

// Digests are counted in characters, as the file's text; the file is UTF-8.
std::size_t characterCount(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) {
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a multibyte character
    // counts once; 64 ASCII hex digits give 64.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

UpdateProfiles::Profile convert(const ProfileFile::Profile& metadata) {
  const std::int64_t in = metadata.input.size;
  const std::int64_t out = metadata.output.size;
  // Rejects an empty input, an output smaller than its input or above maxFileSize, a digest that
  // is not 64 characters, an extension other than the id, and a profile without patches.
  if (in < 1 || out < in || out > UpdateProfiles::maxFileSize || characterCount(metadata.input.sha256) != 64 ||
      characterCount(metadata.output.sha256) != 64 || metadata.extension != metadata.id ||
      metadata.patches.empty()) {
    throw UpdateFailure(FailureKind::updateData, _("Invalid firmware identity."));
  }

  UpdateProfiles::Profile profile{metadata, {}};
  std::int64_t end = 0;
  for (const auto& patch : metadata.patches) {
    std::optional<Bytes> bytes = decodeBase64Strict(patch.xor_);
    if (!bytes || bytes->empty()) throw UpdateFailure(FailureKind::updateData, _("Invalid patch range."));
    const auto length = static_cast<std::int64_t>(bytes->size());
    // Written so that no sum can overflow, whatever offset the file holds.
    if (patch.offset < end || length > out || patch.offset > out - length) {
      throw UpdateFailure(FailureKind::updateData, _("Invalid patch range."));
    }
    end = patch.offset + length;
    profile.patches.push_back({patch.offset, std::move(*bytes)});
  }
  return profile;
}

}  // namespace

UpdateProfiles::UpdateProfiles(ByteView file, std::string_view expectedDigest) {
  // The digest comes first: a file that is not the shipped one is never parsed.
  if (sha256Hex(file) != expectedDigest) {
    throw UpdateFailure(FailureKind::updateData, _("The update data is damaged. Extract the application again."));
  }
  const ProfileFile document =
      decodeProfileFile(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  requireSupportedDocument(document);
  // Filled locally and stored only after every profile converts, so a throw leaves no half-built
  // object.
  auto profiles = std::make_shared<std::vector<Profile>>();
  for (const auto& metadata : document.profiles) profiles->push_back(convert(metadata));
  profiles_ = std::move(profiles);
}

}  // namespace sysmender
