// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/file_bytes.h"
#include "fatimage/fat_image.h"
#include "firmware/profile_file.h"
#include "firmware/selection.h"

namespace sysmender {

// The profiles of the shipped profile file and every byte-level decision over a user's
// file: what it is, and what it becomes. Works on bytes only, with no file access, so
// that the desktop engine and the page in the browser decide alike. An immutable value;
// copies share the profiles and may be used from any thread at once.
class UpdateProfiles {
 public:
  struct Patch {
    std::int64_t offset = 0;
    Bytes bytes;  // never empty
  };
  struct Profile {
    ProfileFile::Profile metadata;
    std::vector<Patch> patches;  // ascending, non-overlapping, inside the output size
  };

  // No supported file, system or image, is larger than this many bytes.
  static constexpr std::int64_t maxFileSize = 8'388'608;

  // Accepts the bytes of a profile file only if their digest is `expectedDigest`; a file
  // that is not the expected one is never parsed. Throws UpdateFailure, or the JSON
  // library's exception when the file cannot be decoded.
  UpdateProfiles(ByteView file, std::string_view expectedDigest);

  // The profiles in document order.
  const std::vector<Profile>& profiles() const { return *profiles_; }

  // The profile and state whose size and digest the bytes have exactly. Throws
  // UpdateFailure for anything else.
  Selection classify(ByteView bytes) const;
  // classify()'s refusal of a file that matches no profile, in the user's language: in a
  // build with the demonstration profile, led by what such a build recognises.
  static std::string unsupportedFileSentence();
  // classify() for a file, or for an IMG (`image`) the validated FAT volume around one
  // MPC2000.SYS of the "sys" profile, described by the digest of the whole image.
  Selection selection(ByteView bytes, bool image) const;
  Selection selection(FileBytes&& bytes, bool image) const;  // the same, taking the buffer over
  // selection(bytes, true) for an image whose digest `imageDigest` gives, asked for once
  // the image is validated and its system identified: another thread may still be working
  // it out over the same bytes. The buffer is only lent, and handed back unchanged.
  Selection imageSelection(FileBytes& bytes, const std::function<std::string()>& imageDigest) const;

  // The file the update (restore false) or the restore makes of `bytes`, which must be
  // `profileID` in the state the work starts from. Throws UpdateFailure.
  Bytes patched(ByteView bytes, std::string_view profileID, bool restore) const;
  // patched() without its classification of the input. REQUIRES: `bytes` were classified
  // as `profileID` in the state that `restore` starts from. The result is still proven by
  // its digest.
  Bytes patchedFrom(ByteView bytes, std::string_view profileID, bool restore) const;

  // The whole new file for `original`, which identified as `current` (an image is
  // rebuilt around its patched system). REQUIRES: `current` is selection(original, ...)
  // in the state that `restore` starts from. Throws UpdateFailure.
  Bytes replacement(ByteView original, const Selection& current, bool restore) const;

  // `original`, which the user was shown as `shown`, identified again (as an IMG when
  // `image`) for a write, and refused with the sentence that nothing was written unless it
  // is still that file in the state the work starts from. Returns what it is now. Throws
  // UpdateFailure.
  Selection rechecked(ByteView original, bool image, const Selection& shown, bool restore) const;
  // The length of replacement(original, current, restore), known before it is made: an
  // image keeps its length, a file takes the length of the profile's other state.
  // REQUIRES: what replacement() requires.
  std::size_t replacementSize(ByteView original, const Selection& current, bool restore) const;
  // The whole new file for a write of `original`, which the user was shown as `shown`:
  // replacement() of what rechecked() finds. Throws UpdateFailure.
  Bytes replacementFor(ByteView original, bool image, const Selection& shown, bool restore) const;

  // A file identified once, for a write that showed it to nobody beforehand (the command),
  // with what making its replacement needs: an IMG is validated once, into the working
  // copy that is then rebuilt around the new system, and its digest is never worked out.
  class Found {
   public:
    // The state of the file, or of the system inside the image.
    FirmwareState state() const { return state_; }

   private:
    friend class UpdateProfiles;
    Found(FirmwareState state, std::string profileID, std::optional<FATImage> image)
        : state_(state), profileID_(std::move(profileID)), image_(std::move(image)) {}
    FirmwareState state_;
    std::string profileID_;          // of the file, or "sys" for the system inside an image
    std::optional<FATImage> image_;  // the validated working copy of an image
  };
  // `original` identified as found(), as an IMG when `image`, whose one MPC2000.SYS must be
  // of the "sys" profile. Throws UpdateFailure.
  Found found(ByteView original, bool image) const;
  // The whole new file for the file `found` in `original`. REQUIRES: found.state() is the
  // state that `restore` starts from. Throws UpdateFailure.
  Bytes replacement(Found&& found, ByteView original, bool restore) const;
  // Its length, known before it is made, as replacementSize() above. REQUIRES: as there.
  std::size_t replacementSize(const Found& found, ByteView original, bool restore) const;

 private:
  // The length of a file of the profile `profileID` in the state that `restore` leads to.
  std::size_t stateSize(std::string_view profileID, bool restore) const;

  std::shared_ptr<const std::vector<Profile>> profiles_;
};

}  // namespace sysmender
