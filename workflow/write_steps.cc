// SPDX-License-Identifier: GPL-3.0-or-later
#include "workflow/write_steps.h"

#include "base/translation.h"

namespace sysmender {

// Gives the page, for a write it carries out in the browser, the fraction and sentence of each
// progress step, the closing sentence once the write is done, and the sentence for each way it can
// fail. Fractions rise with the steps in their declared order: rechecking 0.1, preparing 0.3,
// copying 0.5, replacing 0.7. Every sentence passes through the translation catalogue, and names
// are set into it by fill.
double stepFraction(WriteStep step) {
  switch (step) {
    case WriteStep::rechecking:
      return 0.1;
    case WriteStep::preparing:
      return 0.3;
    case WriteStep::copying:
      return 0.5;
    case WriteStep::replacing:
      return 0.7;
  }
  // A value that none of the enumerators name gets no progress.
  return 0;
}

std::string stepSentence(WriteStep step, Work work) {
  switch (step) {
    case WriteStep::rechecking:
      return _("Rechecking the selected location…");
    case WriteStep::preparing:
      // Only this step depends on the work: a recovery has nothing to build, so it reads its copy.
      return work == Work::update    ? _("Preparing the update…")
             : work == Work::restore ? _("Preparing the original system…")
                                     : _("Reading the recovery copy…");
    case WriteStep::copying:
      return _("Creating a recovery copy…");
    case WriteStep::replacing:
      return _("Preparing and verifying the replacement…");
  }
  return {};
}

std::string writtenSentence(Work work, const std::string& copyName) {
  // An empty copyName is taken as a recovery that kept nothing, whatever work was passed.
  if (copyName.empty()) return _("Recovered in place and verified. There was nothing to keep, so no recovery copy was made.");
  // TRANSLATORS: %1$s is the name of the recovery copy just made.
  return fill(work == Work::recovery  ? _("Recovered in place and verified. Recovery copy: %1$s")
              : work == Work::restore ? _("Restored in place and verified. Recovery copy: %1$s")
                                      : _("Updated in place and verified. Recovery copy: %1$s"),
              {copyName});
}

std::string writeFailureSentence(WriteFailure failure, const std::string& copyName) {
  switch (failure) {
    case WriteFailure::copyNotCreated:
      return _("Cannot create a recovery or temporary file in this folder.");
    case WriteFailure::copyUnverified:
      return _("Saved data verification failed. The source is unchanged.");
    case WriteFailure::selectionChanged:
      return _("The selected file changed. Select its location again. Nothing was written.");
    case WriteFailure::sourceChanged:
      return _("The source changed. Nothing was replaced.");
    case WriteFailure::notReplaced:
      return _("Could not replace the original file. It is unchanged.");
    case WriteFailure::finalCheck:
      // Only this failure uses copyName, since that copy still holds the original bytes.
      return fill(_("Final verification failed. Recover the original from %1$s."), {copyName});
  }
  return {};
}

}  // namespace sysmender
