// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "firmware/copy_names.h"
#include "firmware/selection.h"
#include "workflow/actions.h"
#include "workflow/status.h"

namespace sysmender {

// What the window and the page show for the location a person chose, and every rule of
// how that changes: an event in, a new state out. No file is touched here; the faces do
// the reading and writing, feed what happened in as events, and render the state. Both
// faces run these same transitions (the page through its engine), so what one says or
// offers after an event the other says and offers too.
//
// The events, in the order a session meets them:

namespace event {

// The update data is loaded. `downloadsOnly`: the face cannot write in place (a browser
// without the file system access the page needs) and offers every result as a download.
// `ejects`: the face can eject a medium itself; otherwise a write's last sentence says how.
struct Loaded {
  bool downloadsOnly = false;
  bool ejects = true;
};
// The update data could not be loaded, for `failure`: nothing can be done, for good.
struct Unusable {
  std::string failure;
};
// A location was chosen and its file found: `location` is what identifies that file to
// the face (a path; the page's own key), `fileName` and `folderName` what the person
// reads. Its check starts.
struct Checking {
  std::string location;
  std::string fileName;
  std::string folderName;
};
// The check found `found`. `readOnly`: why whoever runs the program may not write it, if
// so. `copies`: its recovery copies as just counted. `leftoversRemoved`: the face removed
// what an unfinished write of the page had left. `note`: a sentence that ends the detail.
// `keepAs`: for a face that only downloads, the name the old file is offered under.
struct Checked {
  Selection found;
  std::optional<ReadOnly> readOnly;
  int copies = 0;
  bool leftoversRemoved = false;
  std::string note;
  std::string keepAs;
};
// The check refused the file for `failure`. `inUse`: another program held it locked, a
// condition that passes, so the same file can be checked again.
struct CheckFailed {
  std::string failure;
  bool inUse = false;
  int copies = 0;
  bool leftoversRemoved = false;
};
// A location chosen after the selected file was refused for `failure`; the selected file
// stays selected. `error` false: nothing went wrong, the person closed a picker; the title
// stays as it was.
struct Refused {
  std::string failure;
  bool error = true;
};
// A chosen folder's system file is gone, but `copies` recovery copies of the file called
// `fileName` are still there: that file is selected, to be recovered into. `failure` is
// why the folder itself was refused.
struct Gone {
  std::string location;
  std::string fileName;
  std::string folderName;
  std::string failure;
  int copies = 0;
};
// Something about the selected file was refused (a copy that cannot be put back, one
// that cannot be read): `failure` is the sentence.
struct Failed {
  std::string failure;
};
// A write of `work` starts (for a face that only downloads: its result is prepared).
struct WriteStarted {
  Work work = Work::update;
};
// The write reports a step: how far it is, and what it does now.
struct Progressed {
  double fraction = 0;
  std::string sentence;
};
// Where a finished write left its recovery copy.
enum class CopyPlace {
  beside,  // beside the file, in its folder
  folder,  // in the folder of copies the person chose; `said` names it by its path
  saved,   // where the person saved it, under the name `copyName`
};
// The write succeeded as `outcome` (`written` for an update or a restore), and the file
// was checked again: `found`, `readOnly` and `copies` as Checked has them.
struct Written {
  RecoveryOutcome outcome = RecoveryOutcome::written;
  CopyPlace place = CopyPlace::beside;
  std::string copyName;
  std::string said;  // the write's last progress sentence
  std::optional<Selection> found;
  std::optional<ReadOnly> readOnly;
  int copies = 0;
};
// The write failed for `failure`, and the file was checked again. `noRoom`: the volume
// had no room for the recovery copy beside the file.
struct WriteFailed {
  std::string failure;
  bool noRoom = false;
  std::optional<Selection> found;
  std::optional<ReadOnly> readOnly;
  int copies = 0;
};
// A face that only downloads has offered the result of `work` and the old file as
// downloads. What the person will hold is no longer what was checked.
struct Downloaded {
  Work work = Work::update;
};
// The person chose `folder` for the recovery copies of the selected file, after a write
// was refused for want of room; the face runs that write again.
struct CopyFolderChosen {
  std::string folder;
};
// What the face knows about removing the medium that holds the file just written.
struct Removal {
  enum class Stage { none, offered, ejecting, ejected };
  Stage stage = Stage::none;
  bool offersEject = false;
  std::string sentence;  // what to say about unplugging, or nothing
};
// The face opens a picker of its own, saying `sentence` beside it; busy meanwhile, with
// nothing in progress. PickerClosed ends it and brings the status back.
struct Picking {
  std::string sentence;
};
struct PickerClosed {};

}  // namespace event

using Event = std::variant<event::Loaded, event::Unusable, event::Checking, event::Checked, event::CheckFailed,
                           event::Refused, event::Gone, event::Failed, event::WriteStarted, event::Progressed,
                           event::Written, event::WriteFailed, event::Downloaded, event::CopyFolderChosen,
                           event::Removal, event::Picking, event::PickerClosed>;

// The state of a session. A value: copy it, compare it, send it to the page and back.
struct Session {
  bool ready = false;            // the update data is loaded
  bool downloadsOnly = false;    // the face offers results as downloads
  bool ejects = true;            // the face ejects a medium itself
  std::string location;          // the selected file, as the face identifies it; empty: none
  std::string fileName;          // its name
  std::string folderName;        // its folder's name; empty when the face does not know it
  std::optional<Selection> selection;  // what it holds, once identified
  std::optional<ReadOnly> readOnly;    // why it cannot be written by whoever runs this
  int copies = 0;                // its recovery copies, as last counted
  bool keptSelection = false;    // the status refuses a later choice; this file stays
  bool busy = false;             // a check, a write, a picker or an eject runs
  bool picking = false;          // busy for a picker: nothing in progress
  std::optional<Work> writing;   // the write that runs, if one does
  bool completed = false;        // the last write succeeded
  double progress = 0;
  Status status;
  bool checkAgainOffered = false;  // the check was refused by a lock that may pass
  bool copyFolderOffered = false;  // the write was refused for want of room for its copy
  std::string copyFolder;        // where the writes keep their copies; empty: beside it
  bool ejectOffered = false;
  std::string doneDetail;        // what the last write said, before any word on unplugging
  std::string keepAs;            // where results are downloads: the old file's name
  Status beforePicking;          // the status a closed picker brings back

  // The gestures on offer now.
  Actions actions() const;
  // The state after `event`.
  Session after(const Event& event) const;
  // The first state: nothing chosen, the update data not loaded yet.
  static Session initial();
};

// The question before the recovery copy `copyName` goes back over the file `fileName`:
// `holds` says what the copy holds (copyDescription, or why it is no supported system);
// `keepsCurrent`: the file holds bytes now, and they become a new recovery copy first.
struct Question {
  std::string title;
  std::string text;
  std::string details;
  std::string accept;
};
Question recoveryQuestion(const std::string& copyName, const std::string& fileName, const std::string& holds,
                          bool keepsCurrent);

}  // namespace sysmender
