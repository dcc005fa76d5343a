// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/file_bytes.h"
#include "base/update_failure.h"
#include "engine/file_descriptor.h"
#include "engine/scoped_removal.h"
#include "firmware/copy_contents.h"
#include "firmware/copy_names.h"
#include "firmware/profile_file.h"
#include "firmware/selection.h"
#include "firmware/update_profiles.h"
#include "firmware/write_steps.h"

namespace sysmender {

// Progress of update(): a fraction from 0 to 1 and the sentence to show with it.
using ProgressCallback = std::function<void(double fraction, const std::string& sentence)>;

// The update engine: the profiles of the shipped profile file and every operation on a
// user's files. What a file is and what it becomes is decided by UpdateProfiles, over
// bytes; this class adds the files, the locks and the write transaction around it. An immutable value; copies share the profiles and may be used from any
// thread at once.
class FirmwareEngine {
 public:
  // Loads the profile file and accepts it only if its digest is the one compiled into this
  // build. Throws UpdateFailure, std::filesystem::filesystem_error when the file cannot be
  // read, or the JSON library's exception when it cannot be decoded.
  explicit FirmwareEngine(const std::filesystem::path& payloadURL);

  // The same engine, keeping the recovery copies its writes make in `folder` instead of
  // beside each file: for a volume with room for the new file but not for a copy too (a
  // floppy). The copy is written, synced and verified there before the file is touched,
  // every sentence names it by its path, and recover() also takes a copy from there.
  // `folder` must exist; an empty path keeps copies beside the file again.
  FirmwareEngine keepingCopiesIn(const std::filesystem::path& folder) const {
    FirmwareEngine engine = *this;
    engine.copyFolder_ = folder;
    return engine;
  }
  // The folder given to keepingCopiesIn(), or an empty path.
  const std::filesystem::path& copyFolder() const { return copyFolder_; }

  // The profiles in document order.
  const std::vector<UpdateProfiles::Profile>& profiles() const { return profiles_.profiles(); }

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

  // The same write as update() for a caller that has shown nothing beforehand (the
  // command): `source` is identified once, under the exclusive lock of the write, rather
  // than inspected first and identified again under the lock. Returns the state it was
  // found in. Reports 0.1 once the file is open and locked, before it is read and
  // identified, so a failure to identify it comes after that report. When the state found
  // is already the wanted one (updated for an update, original for a restore) nothing is
  // written and nothing more is reported; otherwise `progress` and the failures are those
  // of update(). An IMG (by its extension, as for inspect()) is validated as an image
  // with exactly one MPC2000.SYS of the "sys" profile. When `madeCopy` is given, it
  // receives the path of the recovery copy the write made (left as it is when nothing was
  // written), so that a script need not read the 1.0 sentence. Throws UpdateFailure.
  FirmwareState updateAsFound(const std::filesystem::path& source, bool restore, const ProgressCallback& progress,
                              std::filesystem::path* madeCopy = nullptr) const;

  // Identifies what a recovery copy of `target` holds, exactly as the target itself would
  // be identified (a copy of an IMG as an image), reading it under a shared lock. Throws
  // UpdateFailure: `backup` is not a recovery copy of `target` (recoveryCopyOf), or the
  // copy cannot be read or is not a supported system. Never writes.
  Selection inspectCopy(const std::filesystem::path& target, const std::filesystem::path& backup) const;

  // What the recovery copy `backup` of `target` holds, for describing it rather than
  // writing it: identified as inspectCopy() identifies it, or why not, telling a copy
  // that cannot be read now (another program holds it locked, this user may not read
  // it, a read error) from one that was read and holds no supported system. Throws
  // UpdateFailure only when `backup` is not a recovery copy of `target`
  // (recoveryCopyOf). Never writes.
  CopyContents copyContents(const std::filesystem::path& target, const std::filesystem::path& backup) const;

  // What recover() did.
  using Recovery = RecoveryOutcome;

  // Puts the bytes of the recovery copy `backup` back over `target` through the same
  // transaction as update(), with a fresh recovery copy of what the target holds now.
  // Refuses, before opening anything, a `backup` that is not a recovery copy of `target`
  // (recoveryCopyOf). Neither the target nor the copy has to identify as a supported
  // system: the point is to return to whatever the user had. A target that is empty, or
  // gone altogether, is what a failed copy or a deleted file leaves: it is recovered with
  // no recovery copy of it, and a missing one is created only while its name is still
  // free. The copy itself is kept. Calls `progress` like update(), leaving out 0.5 when no
  // copy is made; the 1.0 sentence names the new recovery copy, if any, and `madeCopy`,
  // when given, receives its path (left as it is when no copy was made). Throws
  // UpdateFailure.
  Recovery recover(const std::filesystem::path& target, const std::filesystem::path& backup,
                   const ProgressCallback& progress, std::filesystem::path* madeCopy = nullptr) const;

 private:
  friend class FirmwareEngineInternals;

  FirmwareEngine(const std::filesystem::path& payloadURL, std::string_view expectedDigest);

  // Whether a target is an IMG disk image, by its extension in any letter case.
  static bool imageName(const std::filesystem::path& target);

  // Opens and locks (shared, or exclusive) a regular file of 1 byte to 8 MiB, never
  // waiting. Throws UpdateFailure: an empty file by its name, anything else refused by
  // opened()'s sentences.
  static FileDescriptor openSource(const std::filesystem::path& url, bool exclusive);
  // openSource() that says why it refuses instead of throwing.
  struct SourceOpening {
    enum class Refusal { none, cannotOpen, noStatus, notRegular, empty, tooLarge, locked };
    FileDescriptor fd;  // open and locked exactly when refusal is none
    Refusal refusal = Refusal::none;
    int error = 0;  // errno of the call that failed, for cannotOpen, noStatus and locked
    struct stat status {};  // what the open file is, for every refusal after noStatus
  };
  static SourceOpening tryOpenSource(const std::filesystem::path& url, bool exclusive);
  // The descriptor of an opening, or openSource()'s sentence for its refusal, followed by
  // the sentence that names its cause where one does: another program holds it, it is
  // too large, it is not a regular file.
  static FileDescriptor opened(SourceOpening&& opening);
  // The refusal of a file that another program holds locked (its status `status`): the
  // sentence of every refusal to open, and who holds it where the system tells.
  static UpdateFailure inUseFailure(const struct stat& status);
  // The sentence of every refusal to open a file ("The file is unavailable, too large or
  // in use…"), followed by `cause`, the sentence that names why, where one is known.
  static UpdateFailure unavailableFailure(FailureKind kind, const std::string& cause = {});
  static FileBytes read(int fd);
  // read() of an IMG and its identification, as UpdateProfiles::selection() gives it: the
  // digest of the whole image, which takes several times its read, is worked out on a
  // thread of its own while the bytes are still arriving, and the image validated and its
  // system identified on this one meanwhile. Throws what read() and that selection() throw.
  Selection readImage(int fd) const;
  // openSource(url, true) for a write, made sure to hold the file the name leads to: a
  // write that replaced the file between our open and our lock leaves us holding a file
  // without a name, so the file now named is opened instead. With `emptyToo`, an empty
  // file is locked too (a recovery goes over one). Throws what openSource throws, and
  // its in-use sentence when the name keeps moving.
  static FileDescriptor lockNamed(const std::filesystem::path& url, bool emptyToo = false);

  // A file a write created: open, locked exclusively, and removed again when this goes
  // out of scope unless its removal is released (the removal is declared after the
  // descriptor, so it runs while the file is still open and locked).
  struct NewFile {
    FileDescriptor fd;
    ScopedRemoval removal;
  };
  // Creates `url`, which must not exist, holding `data` with exactly the mode bits `mode`
  // (all twelve, set after the bytes) and, where the system allows it, `owner` and
  // `group` (-1 keeps the creator's); flushes it and reads it back from the device.
  // Throws UpdateFailure; the file is then gone again.
  static NewFile writeNew(const std::filesystem::path& url, ByteView data, mode_t mode,
                          uid_t owner = static_cast<uid_t>(-1), gid_t group = static_cast<gid_t>(-1));

  // The whole new file of a write: known at once (a recovery's, the copy's bytes), or
  // still being made on a thread of its own from the bytes just identified (an update's),
  // so that the write's checks and its recovery copy go on meanwhile. Its length is known
  // from the start. Dropped before it is made, it waits for its thread.
  class Replacement {
   public:
    explicit Replacement(ByteView ready) : size_(ready.size()), bytes_(ready) {}
    // `make` runs on a thread of its own and returns `size` bytes.
    template <typename Make>
    Replacement(std::size_t size, Make&& make)
        : size_(size), making_(std::async(std::launch::async, std::forward<Make>(make))) {}
    std::size_t size() const { return size_; }
    // The bytes, waiting for them the first time; throws what making them threw, each time.
    ByteView bytes() {
      if (making_.valid()) {
        try {
          made_ = making_.get();
          bytes_ = made_;
        } catch (...) {
          failure_ = std::current_exception();
        }
      }
      if (failure_) std::rethrow_exception(failure_);
      return bytes_;
    }

   private:
    std::size_t size_;
    Bytes made_;
    ByteView bytes_;
    std::exception_ptr failure_;
    std::future<Bytes> making_;  // last: waited for before the rest goes
  };

  // The writing half of a transaction, steps 4 on, once the whole new file is known:
  // `locked` holds source's exclusive lock (lockNamed) and read `original` from it.
  // Refuses a source the user may not write to and a folder without room for the new
  // files, then removes source's leftovers and reports the steps copying, replacing and
  // written of a write of kind `kind`. An empty `original` is not kept: no copy, and no
  // copying step. An invalid `locked` means source does not exist:
  // the name is taken by an empty placeholder only while it is free, and the new file
  // takes the permissions and owner of `like`, an open descriptor; REQUIRES then that
  // the caller holds the exclusive lock of that file, a recovery copy of source. Returns
  // the path of the recovery copy it made, or an empty path when it kept none. A failure
  // once the source is replaced names the copy made; when none was kept it is
  // `unverified`, the caller's sentence. A failure before that takes the copy made away
  // again, or names it where it cannot. A rename that fails once the name no longer
  // leads to `locked` closes `locked`, whose lock then keeps nothing.
  // The recovery copy goes to `copyFolder` when it is not empty, and is then named by its
  // path in every sentence. A `replacement` still being made is waited for only once the
  // recovery copy is made (step 10); a failure to make it then takes the copy away again.
  static std::filesystem::path replaceLocked(const std::filesystem::path& source, FileDescriptor& locked,
                                             ByteView original, Replacement& replacement, WriteKind kind,
                                             const ProgressCallback& progress, const std::string& unverified,
                                             const std::filesystem::path& copyFolder, int like = -1);

  UpdateProfiles profiles_;
  std::filesystem::path copyFolder_;
};

}  // namespace sysmender
