// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "base/translation.h"
#include "base/update_failure.h"
#include "firmware/profile_note.h"
#include "firmware/sha256.h"
#include "firmware/update_profiles.h"
#include "firmware/write_steps.h"
#include "fatimage/fat_image.h"

namespace sysmender {
namespace {

const char* const kUnsupportedFile = N_(
    "Unsupported file. Use original ZAZ2000 Adadozo 1.72 firmware. Other releases must be "
    "restored with their matching updater first. Nothing was written.");
const char* const kVersionChanged = N_("The firmware version changed. Select the location again.");

// The labels of the shipped profiles. A label stays as the profile spells it in every
// Selection (and in the command's JSON); whoever shows it to a person looks it up with _().
[[maybe_unused]] constexpr const char* kProfileLabels[] = {N_("MPC2000.SYS system file"), N_("HFE floppy image")};

// The system file inside a validated image, identified: only the "sys" profile may be.
Selection systemInside(const UpdateProfiles& profiles, const FATImage& fat) {
  Bytes gathered;
  Selection inner = profiles.classify(fat.systemView(gathered));
  if (inner.profileID() != "sys") throw UpdateFailure(FailureKind::unsupported, _("Invalid system in IMG."));
  return inner;
}

}  // namespace

std::string UpdateProfiles::unsupportedFileSentence() {
  // A demonstration build names its limit before the refusal, so that the owner of a
  // genuine system file reads first that the build, not their file, is why.
  return joinedSentences(ProfileNote::limit(), _(kUnsupportedFile));
}

Selection UpdateProfiles::classify(ByteView bytes) const {
  const std::string digest = sha256Hex(bytes);
  const auto size = static_cast<std::int64_t>(bytes.size());
  // Profiles in document order, and within one the original before the updated file.
  for (const Profile& profile : *profiles_) {
    const ProfileFile::Profile& m = profile.metadata;
    if (size == m.input.size && digest == m.input.sha256) {
      return Selection(m.id, m.label, m.extension, digest, FirmwareState::original);
    }
    if (size == m.output.size && digest == m.output.sha256) {
      return Selection(m.id, m.label, m.extension, digest, FirmwareState::updated);
    }
  }
  throw UpdateFailure(FailureKind::unsupported, unsupportedFileSentence());
}

Selection UpdateProfiles::selection(ByteView bytes, bool image) const {
  if (!image) return classify(bytes);
  return selection(FileBytes(bytes), true);
}

Selection UpdateProfiles::selection(FileBytes&& bytes, bool image) const {
  if (!image) return classify(bytes);

  // The image model keeps the buffer it validates; a caller that is done with the bytes
  // hands them over instead of paying for a copy of the whole image.
  const FATImage fat(std::move(bytes));
  // The image's digest is worked out beside the system's: the system lies inside the
  // image, and digesting one after the other would read its bytes twice in a row.
  BackgroundDigest imageDigest(fat.bytes());
  const FirmwareState state = systemInside(*this, fat).state();
  return Selection("img", N_("IMG disk image"), "img", imageDigest.get(), state);
}

Selection UpdateProfiles::imageSelection(FileBytes& bytes, const std::function<std::string()>& imageDigest) const {
  FirmwareState state = FirmwareState::original;
  FATImage::withValidated(bytes, [&](const FATImage& fat) { state = systemInside(*this, fat).state(); });
  return Selection("img", N_("IMG disk image"), "img", imageDigest(), state);
}

Bytes UpdateProfiles::patched(ByteView bytes, std::string_view profileID, bool restore) const {
  const Selection current = classify(bytes);
  const FirmwareState needed = restore ? FirmwareState::updated : FirmwareState::original;
  if (current.profileID() != profileID || current.state() != needed) {
    throw UpdateFailure(FailureKind::changed, _(kVersionChanged));
  }
  return patchedFrom(bytes, profileID, restore);
}

Bytes UpdateProfiles::patchedFrom(ByteView bytes, std::string_view profileID, bool restore) const {
  const auto found = std::find_if(profiles_->begin(), profiles_->end(),
                                  [&](const Profile& p) { return p.metadata.id == profileID; });
  if (found == profiles_->end()) throw UpdateFailure(FailureKind::changed, _(kVersionChanged));
  const Profile& profile = *found;
  const ProfileFile::Identity& target = restore ? profile.metadata.input : profile.metadata.output;

  // Applying pads the original with zeros up to the output size before the masks act on
  // it; restoring starts from a file that already has the output size.
  Bytes buffer(bytes.begin(), bytes.end());
  const auto outputSize = static_cast<std::size_t>(profile.metadata.output.size);
  if (buffer.size() < outputSize) buffer.resize(outputSize, 0);
  for (const Patch& patch : profile.patches) {
    const auto offset = static_cast<std::size_t>(patch.offset);
    for (std::size_t i = 0; i < patch.bytes.size(); ++i) buffer[offset + i] ^= patch.bytes[i];
  }

  // Restoring cuts the zero tail the update appended; a non-zero byte there means these
  // patches do not lead back to the original.
  const std::size_t keep = std::min(static_cast<std::size_t>(target.size), buffer.size());
  if (std::any_of(buffer.begin() + static_cast<std::ptrdiff_t>(keep), buffer.end(),
                  [](std::uint8_t b) { return b != 0; })) {
    throw UpdateFailure(FailureKind::verification, _("Invalid restored file length. Nothing was written."));
  }
  buffer.resize(keep);

  if (sha256Hex(buffer) != target.sha256) {
    throw UpdateFailure(FailureKind::verification, _("The prepared system failed verification. Nothing was written."));
  }
  return buffer;
}

Bytes UpdateProfiles::replacement(ByteView original, const Selection& current, bool restore) const {
  // `current` already classified these bytes (for an image, the system inside as "sys"),
  // so they are not digested once more before patching; the result still is.
  if (current.profileID() != "img") return patchedFrom(original, current.profileID(), restore);
  // The image is validated into a working copy that is rebuilt around the new system.
  FATImage working(original);
  Bytes gathered;
  return working.replacingSystem(patchedFrom(working.systemView(gathered), "sys", restore));
}

Selection UpdateProfiles::rechecked(ByteView original, bool image, const Selection& shown, bool restore) const {
  // What the user saw may be stale: the file can change between the check and the write.
  Selection current = selection(original, image);
  const FirmwareState needed = restore ? FirmwareState::updated : FirmwareState::original;
  if (current.sha256() != shown.sha256() || current.profileID() != shown.profileID() || current.state() != needed) {
    throw UpdateFailure(FailureKind::changed, writeFailureSentence(WriteFailure::selectionChanged));
  }
  return current;
}

std::size_t UpdateProfiles::stateSize(std::string_view profileID, bool restore) const {
  const auto found = std::find_if(profiles_->begin(), profiles_->end(),
                                  [&](const Profile& p) { return p.metadata.id == profileID; });
  if (found == profiles_->end()) throw UpdateFailure(FailureKind::changed, _(kVersionChanged));
  return static_cast<std::size_t>(restore ? found->metadata.input.size : found->metadata.output.size);
}

std::size_t UpdateProfiles::replacementSize(ByteView original, const Selection& current, bool restore) const {
  // An image is rebuilt in place around its new system: the volume keeps its size.
  return current.profileID() == "img" ? original.size() : stateSize(current.profileID(), restore);
}

std::size_t UpdateProfiles::replacementSize(const Found& found, ByteView original, bool restore) const {
  return found.image_ ? original.size() : stateSize(found.profileID_, restore);
}

Bytes UpdateProfiles::replacementFor(ByteView original, bool image, const Selection& shown, bool restore) const {
  return replacement(original, rechecked(original, image, shown, restore), restore);
}

UpdateProfiles::Found UpdateProfiles::found(ByteView original, bool image) const {
  if (!image) {
    const Selection file = classify(original);
    return Found(file.state(), file.profileID(), std::nullopt);
  }
  // Nobody compares the image's digest with anything here, so only its system is digested.
  FATImage working(original);
  const FirmwareState state = systemInside(*this, working).state();
  return Found(state, "sys", std::move(working));
}

Bytes UpdateProfiles::replacement(Found&& found, ByteView original, bool restore) const {
  if (!found.image_) return patchedFrom(original, found.profileID_, restore);
  Bytes gathered;
  return found.image_->replacingSystem(patchedFrom(found.image_->systemView(gathered), "sys", restore));
}

}  // namespace sysmender
