// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace sysmender {

// Refuses a write, before anything is written, when the file system of `folder` lacks the
// room for it: new files of the sizes in `written`, each rounded up to the file system's
// block, and two blocks more for their folder entries, against the space free to this
// user plus what removing files of the sizes in `removedFirst` gives back. A file system
// that does not tell its room (it reports no blocks at all, as some FUSE drivers do) or
// cannot be asked is not refused: the write itself then finds out. Throws UpdateFailure
// with the one sentence that names the space needed and the space free. Where the file
// system counts its files (inodes), it must also have `newFiles` of them free to this
// user, with one given back for each file removed first; otherwise the write is refused
// with the sentence that says the volume has no room for another file.
void requireRoom(const std::filesystem::path& folder, const std::vector<std::uint64_t>& written,
                 const std::vector<std::uint64_t>& removedFirst, std::size_t newFiles);

}  // namespace sysmender
