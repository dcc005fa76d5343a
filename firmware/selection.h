// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace sysmender {

enum class FirmwareState { original, updated };

// What identification found at a location. Built once from all five values; it carries no
// location and no bytes. Decisions rest on profileID, sha256 and state; label and
// fileExtension only describe the match.
class Selection {
 public:
  Selection(std::string profileID, std::string label, std::string fileExtension,
            std::string sha256, FirmwareState state)
      : profileID_(std::move(profileID)),
        label_(std::move(label)),
        fileExtension_(std::move(fileExtension)),
        sha256_(std::move(sha256)),
        state_(state) {}

  const std::string& profileID() const { return profileID_; }
  const std::string& label() const { return label_; }
  const std::string& fileExtension() const { return fileExtension_; }
  // Digest of every byte examined: the whole file, or the whole image for an IMG.
  const std::string& sha256() const { return sha256_; }
  FirmwareState state() const { return state_; }

 private:
  std::string profileID_;
  std::string label_;
  std::string fileExtension_;
  std::string sha256_;
  FirmwareState state_;
};

}  // namespace sysmender
