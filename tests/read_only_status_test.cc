// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "workflow/status.h"

namespace sysmender {
namespace {

// A file the owner may not change is titled by what refuses the write, and its status
// ends with what the owner can do about it, before the count of its recovery copies.
TEST(ReadOnlyStatus, NamesWhatRefusesAndWhatTheOwnerCanDo) {
  const Selection found("hfe", "HFE floppy image", "hfe", std::string(64, 'a'), FirmwareState::original);
  const struct {
    ReadOnly why;
    const char* title;
    const char* reason;
    const char* next;
  } cases[] = {
      {ReadOnly::file, "File is read-only", "FLOPPY.HFE is read-only: its permissions do not let you change it.",
       "To update it, ask whoever owns it for the right to change it, or copy it to a folder of your own and choose "
       "the copy."},
      {ReadOnly::volume, "Disk is read-only", "FLOPPY.HFE is read-only: the disk that holds it is mounted read-only.",
       "To update it, mount the disk again with writing allowed (a card's write-protect switch must be off), or copy "
       "the file to a folder of your own and choose the copy."},
      {ReadOnly::folder, "Folder is read-only",
       "FLOPPY.HFE is read-only: its folder does not let you create the recovery copy there.",
       "To update it, ask whoever owns the folder for the right to create files in it, or copy the file to a folder "
       "of your own and choose the copy."},
  };
  const std::string holds = "It holds the original Classic 1.72 system (HFE floppy image).";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const Status status = readOnlyStatus(found, c.why, "FLOPPY.HFE", 2);
    EXPECT_EQ(status.title, c.title);
    EXPECT_TRUE(status.error);
    EXPECT_EQ(status.detail, std::string(c.reason) + " " + holds + " " + c.next +
                                 " There are 2 recovery copies of this file in its folder.");
  }
}

}  // namespace
}  // namespace sysmender
