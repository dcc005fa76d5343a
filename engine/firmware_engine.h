#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "engine/file_descriptor.h"
#include "engine/profile_file.h"
#include "engine/selection.h"
#include "base/update_failure.h"

namespace sysmender {

// Progress of update(): a fraction from 0 to 1 and the sentence to show with it.
using ProgressCallback = std::function<void(double fraction, const std::string& sentence)>;

// The update engine: the profiles of the shipped profile file and every operation on a
// user's files. An immutable value; copies share the profiles and may be used from any
// thread at once.
class FirmwareEngine {
 public:
  struct Patch {
    std::int64_t offset = 0;
    Bytes bytes;  // never empty
  };
  struct Profile {
    ProfileFile::Profile metadata;
    std::vector<Patch> patches;  // ascending, non-overlapping, inside the output size
  };

  // Loads the profile file and accepts it only if its digest is the one compiled into this
  // build. Throws UpdateFailure, std::filesystem::filesystem_error when the file cannot be
  // read, or the JSON library's exception when it cannot be decoded.
  explicit FirmwareEngine(const std::filesystem::path& payloadURL);

  // The profiles in document order.
  const std::vector<Profile>& profiles() const { return *profiles_; }

  // SHA-256 of the bytes as 64 lowercase hexadecimal characters.
  static std::string hash(ByteView bytes);

  // Maps a chosen location to the file to work on: the one MPC2000.SYS in a folder, or an
  // IMG or HFE image itself. Touches no file content. Throws UpdateFailure, or
  // std::filesystem::filesystem_error from reading the item's type or listing the folder.
  static std::filesystem::path resolve(const std::filesystem::path& location);

  // Reads the target under a shared, non-waiting lock and identifies it. Throws UpdateFailure.
  Selection inspect(const std::filesystem::path& target) const;

  // Applies the update (restore false) or restores the original (restore true) in place,
  // with a verified recovery copy beside the source. `selection` is what the user was
  // shown for `source`; the file must still match it. Calls `progress` on this thread with
  // 0.1, 0.3, 0.5, 0.7 and 1.0; it is not called after a failure. Throws UpdateFailure;
  // once the source has been replaced, every failure is the one that names the recovery
  // copy to recover the original from.
  void update(const std::filesystem::path& source, const Selection& selection, bool restore,
              const ProgressCallback& progress) const;

 private:
  friend class FirmwareEngineInternals;

  FirmwareEngine(const std::filesystem::path& payloadURL, std::string_view expectedDigest);

  Selection classify(ByteView bytes) const;
  Selection selection(ByteView bytes, bool image) const;
  Selection selection(Bytes&& bytes, bool image) const;  // the same, taking the buffer over
  Bytes patched(ByteView bytes, std::string_view profileID, bool restore) const;

  static FileDescriptor openSource(const std::filesystem::path& url, bool exclusive);
  static Bytes read(int fd);
  static void writeNew(const std::filesystem::path& url, ByteView data, mode_t mode);

  std::shared_ptr<const std::vector<Profile>> profiles_;
};

}  // namespace sysmender
