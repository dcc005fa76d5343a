// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "firmware/copy_names.h"
#include "firmware/selection.h"
#include "firmware/write_steps.h"

namespace sysmender {

// What the window and the page say about the chosen file: a title, the sentences under
// it, and whether they report a refusal. Decided here once for both, in the user's
// language, so that the two read alike.
struct Status {
  std::string title;
  std::string detail;
  bool error = false;
};

// Nothing chosen yet.
Status readyStatus();
// The update data could not be loaded (`failure` says why); nothing can be done.
Status unusableStatus(const std::string& failure);
// A chosen file is being checked.
Status checkingStatus();
// The chosen file was identified as `found`; `copies` recovery copies lie beside it.
Status checkedStatus(const Selection& found, int copies);
// Something was refused: `failure` is the sentence, followed, when the file has recovery
// copies, by how many.
Status failedStatus(const std::string& failure, int copies = 0);

// A chosen location was refused (`failure` says why) while `keptName`, in the folder
// named `keptFolder`, stays selected: the detail ends by naming it, since any write now
// goes to that file. An empty `keptFolder` is a folder not known (a page is given a file
// alone); without a kept file it is failedStatus(failure).
Status refusedStatus(const std::string& failure, const std::string& keptName, const std::string& keptFolder);

// Why whoever runs the program may not change an identified file, as the system would
// refuse the write: the file's own permissions, a volume mounted read-only, or a folder
// where the recovery copy and the new file cannot be created.
enum class ReadOnly { file, volume, folder };
// The file named `fileName` was identified as `found` but cannot be written, for `why`:
// titled by what refuses the write, and saying what the owner can do about it.
Status readOnlyStatus(const Selection& found, ReadOnly why, const std::string& fileName, int copies);

// The sentence that ends the detail when a file has recovery copies; empty for none.
std::string recoveryCopiesSentence(int count);

// The three writes a person can start, as the write's own steps name them.
using Work = WriteKind;

// A write has started and is checking the file first.
Status writingStatus(Work work);
// The title once `work` has succeeded.
std::string doneTitle(Work work);
// The detail once an update of the file named `fileName` has succeeded.
std::string updatedDetail(const std::string& fileName);
// The detail once a restore of the file named `fileName` has succeeded.
std::string restoredDetail(const std::string& fileName);
// The detail once a recovery of the file named `fileName` has ended as `outcome`.
std::string recoveredDetail(RecoveryOutcome outcome, const std::string& fileName);

// What a recovery copy holds, for the question before it is put back.
std::string copyDescription(const Selection& found);
// The same for a copy that is not a supported system; `failure` is the sentence that
// identifying it gave, whose closing about writing is left out here.
std::string unsupportedCopyDescription(const std::string& failure);

// The sentence of the page in a browser that has removed what its own unfinished writes
// of `fileName` left in its folder (the browser's swap files, empty recovery copies).
std::string leftoversRemoved(const std::string& fileName);

}  // namespace sysmender
