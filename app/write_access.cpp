// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/write_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sysmender {
namespace {

// The system's answer for `path`: EACCES and EPERM (an immutable file) are the user's
// lack of permission, EROFS the volume's. Anything else is not a refusal of the write.
std::optional<ReadOnly> refusal(const std::filesystem::path& path, int mode, ReadOnly forPermission) {
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return std::nullopt;
  if (errno == EROFS) return ReadOnly::volume;
  if (errno == EACCES || errno == EPERM) return forPermission;
  return std::nullopt;
}

}  // namespace

std::optional<ReadOnly> readOnlyReason(const std::filesystem::path& target) {
  if (auto file = refusal(target, W_OK, ReadOnly::file)) return file;
  // The recovery copy and the new file are created beside the file, then renamed.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  return refusal(folder, W_OK | X_OK, ReadOnly::folder);
}

}  // namespace sysmender
