// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/write_steps.h"

#include "base/translation.h"

namespace sysmender {

// Each step maps to the fraction done when it begins; a value outside the enumerators falls
// through the switch to 0.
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
    case WriteStep::written:
      return 1.0;
  }
  return 0;
}

std::string stepSentence(WriteStep step, WriteKind kind) {
  switch (step) {
    case WriteStep::rechecking:
      return _("Rechecking the selected location…");
    case WriteStep::preparing:
      // Only preparing varies by kind: a recovery makes no new file here but reads its copy, so
      // any kind other than update and restore gets that sentence.
      return kind == WriteKind::update    ? _("Preparing the update…")
             : kind == WriteKind::restore ? _("Preparing the original system…")
                                          : _("Reading the recovery copy…");
    case WriteStep::copying:
      return _("Creating a recovery copy…");
    case WriteStep::replacing:
      return _("Preparing and verifying the replacement…");
    case WriteStep::written:
      // Written has no running sentence, so it yields an empty string; the final one comes from
      // writtenSentence or writtenWithoutCopySentence.
      break;
  }
  return {};
}

// Picks one of three templates by kind, with update as the fallback for any other value, and fill
// places copyName at %1$s.
std::string writtenSentence(WriteKind kind, const std::string& copyName) {
  // TRANSLATORS: %1$s is the name of the recovery copy just made.
  return fill(kind == WriteKind::recovery  ? _("Recovered in place and verified. Recovery copy: %1$s")
              : kind == WriteKind::restore ? _("Restored in place and verified. Recovery copy: %1$s")
                                           : _("Updated in place and verified. Recovery copy: %1$s"),
              {copyName});
}

std::string writtenWithoutCopySentence() {
  return _("Recovered in place and verified. There was nothing to keep, so no recovery copy was made.");
}

// Only finalCheck names copyName, because only then is the original left in the recovery copy; the
// other failures ignore it, so the default empty name suits them.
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
      return fill(_("Final verification failed. Recover the original from %1$s."), {copyName});
  }
  return {};
}

}  // namespace sysmender
