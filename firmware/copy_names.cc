// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/copy_names.h"

#include "firmware/location_names.h"

namespace sysmender {
namespace {

constexpr std::string_view kBackup = ".backup-";
constexpr std::string_view kTemporaryPrefix = ".mpc-update-";
constexpr std::string_view kPartial = ".partial";
// The length of a system file name, 11 characters. copiedSystemName takes that many leading
// characters as the name the copy was made of.
constexpr std::size_t kSystemNameSize = std::string_view("MPC2000.SYS").size();

}  // namespace

// Accepts only the fixed layout: 36 characters, hyphens at 8, 13, 18 and 23, and digits or
// upper-case A to F everywhere else. Lower-case hex is rejected.
bool isCopyToken(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string recoveryCopyName(std::string_view targetName, std::string_view token) {
  return std::string(targetName) + std::string(kBackup) + std::string(token);
}

bool isRecoveryCopyName(std::string_view targetName, std::string_view name) {
  // The length is compared first, so each substr below stays in range. An empty target is refused,
  // so ".backup-" and a token alone is no copy.
  return !targetName.empty() && name.size() == targetName.size() + kBackup.size() + 36 &&
         name.substr(0, targetName.size()) == targetName &&
         name.substr(targetName.size(), kBackup.size()) == kBackup &&
         isCopyToken(name.substr(targetName.size() + kBackup.size()));
}

bool isRecoveryCopyOf(std::string_view targetName, std::string_view name) {
  if (isRecoveryCopyName(targetName, name)) return true;
  // A folder has one system file at most, so every copy of a system file in it, in
  // whatever letter case it was named when it was made, belongs to that one.
  return isSystemFileName(targetName) && copiedSystemName(name).has_value();
}

std::string temporaryFileName(std::string_view token) {
  return std::string(kTemporaryPrefix) + std::string(token) + std::string(kPartial);
}

std::string ownTemporaryName(std::string_view targetName, std::string_view token) {
  // For example, "DISK.IMG" and a token give ".DISK.IMG.mpc-update-" followed by the token and
  // ".partial".
  return "." + std::string(targetName) + std::string(kTemporaryPrefix) + std::string(token) + std::string(kPartial);
}

std::string unfinishedCopyName(std::string_view copyName) {
  return "." + std::string(copyName) + std::string(kPartial);
}

// Takes the last 36 characters without checking, relying on the stated precondition.
std::string_view copyToken(std::string_view copyName) { return copyName.substr(copyName.size() - 36); }

std::optional<std::string> copiedFileName(std::string_view name) {
  // The name must be longer than ".backup-" plus a token, so the derived target is never empty.
  // The whole name is then checked again against that target.
  if (name.size() <= kBackup.size() + 36) return std::nullopt;
  std::string targetName(name.substr(0, name.size() - kBackup.size() - 36));
  if (!isRecoveryCopyName(targetName, name)) return std::nullopt;
  return targetName;
}

std::optional<std::string> copiedSystemName(std::string_view name) {
  // The first 11 characters must pass isSystemFileName, and the rest must be exactly ".backup-"
  // and a token for that same prefix.
  if (name.size() < kSystemNameSize) return std::nullopt;
  const std::string_view copyOf = name.substr(0, kSystemNameSize);
  if (!isSystemFileName(copyOf) || !isRecoveryCopyName(copyOf, name)) return std::nullopt;
  return std::string(copyOf);
}

bool isUnfinishedCopyName(std::string_view targetName, std::string_view name) {
  // Strips the leading dot and ".partial" and tests what is left. The size check keeps that middle
  // part non-empty.
  if (name.size() <= 1 + kPartial.size() || name.front() != '.' || !name.ends_with(kPartial)) return false;
  return isRecoveryCopyName(targetName, name.substr(1, name.size() - 1 - kPartial.size()));
}

bool isOwnTemporaryName(std::string_view targetName, std::string_view name) {
  // For "DISK.IMG" this is 1+8+12 = 21 characters, so the whole name must be 21+36+8 = 65 long.
  const std::size_t prefix = 1 + targetName.size() + kTemporaryPrefix.size();
  return !targetName.empty() && name.size() == prefix + 36 + kPartial.size() && name.front() == '.' &&
         name.substr(1, targetName.size()) == targetName &&
         name.substr(1 + targetName.size(), kTemporaryPrefix.size()) == kTemporaryPrefix &&
         isCopyToken(name.substr(prefix, 36)) && name.ends_with(kPartial);
}

std::optional<std::string_view> temporaryFileToken(std::string_view name) {
  // The name must be exactly 12+36+8 = 56 characters, with the prefix and suffix in place.
  if (name.size() != kTemporaryPrefix.size() + 36 + kPartial.size() || !name.starts_with(kTemporaryPrefix) ||
      !name.ends_with(kPartial)) {
    return std::nullopt;
  }
  const std::string_view token = name.substr(kTemporaryPrefix.size(), 36);
  if (!isCopyToken(token)) return std::nullopt;
  return token;
}

std::optional<std::string> goneSystemName(const std::vector<std::string>& entries,
                                          const std::vector<ListedFile>& files) {
  // Only a folder without any system file: two of them are refused for a reason that
  // copies cannot settle.
  for (const std::string& name : entries) {
    // Every entry counts here, not only regular files, so any system-file name in the folder
    // settles it.
    if (isSystemFileName(name)) return std::nullopt;
  }
  // Tracks the winning file by pointer into `files`, and its name as the copy spells it.
  const ListedFile* newest = nullptr;
  std::optional<std::string> named;
  for (const ListedFile& file : files) {
    const std::optional<std::string> copyOf = copiedSystemName(file.name);
    if (!copyOf) continue;
    // The same order as every list of copies: newest first, equal times by name.
    if (!newest || file.modified > newest->modified ||
        (file.modified == newest->modified && file.name < newest->name)) {
      newest = &file;
      named = copyOf;
    }
  }
  // Stays nullopt when no regular file is named as a copy of a system file.
  return named;
}

}  // namespace sysmender
