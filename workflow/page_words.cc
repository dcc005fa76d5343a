// SPDX-License-Identifier: GPL-3.0-or-later
#include "workflow/page_words.h"

#include "base/translation.h"

namespace sysmender {
namespace {

struct Word {
  std::string_view id;
  const char* english;
};

constexpr Word kWords[] = {
    // TRANSLATORS: %1$s is a file or folder name. The browser asks the user before a page
    // may change a file; this is the answer "no", or no question at all.
    {"NotAllowedError", N_("The browser did not allow this page to change %1$s. Nothing was written.")},
    {"SecurityError", N_("The browser did not allow this page to change %1$s. Nothing was written.")},
    // TRANSLATORS: %1$s is a file name.
    {"NotFoundError", N_("%1$s is no longer there. Select its location again.")},
    // A full disk and the storage the browser allows this page both end here.
    // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
    {"QuotaExceededError", N_("There is no space left for this write. %1$s is unchanged.")},
    // TRANSLATORS: %1$s is a file name.
    {"NotReadableError", N_("%1$s cannot be read now. Nothing was written.")},
    // TRANSLATORS: %1$s is a file name. The browser would not read or change it at that
    // moment: another tab or program held it, or it changed meanwhile.
    {"NoModificationAllowedError", N_("The browser could not use %1$s at that moment. Nothing was written.")},
    {"InvalidStateError", N_("The browser could not use %1$s at that moment. Nothing was written.")},
    {"TypeMismatchError", N_("The browser could not use %1$s at that moment. Nothing was written.")},
    // TRANSLATORS: %1$s is a file name. The browser ended the work itself, for example as
    // the tab was closed or the medium went away.
    {"AbortError", N_("The browser broke off the work on %1$s. Nothing was written.")},
    {"RangeError", N_("There is not enough memory for this work.")},
    // The browser's own message is in its language, names its internals and says nothing
    // of the file: the person gets none of it, only what is sure.
    {"unexpected", N_("An unexpected error in the browser stopped the work. Nothing was written.")},
    {"changedWhileRead", N_("The file changed while being read. Select it again.")},
    {"readIncompletely", N_("The file could not be read completely.")},
    // TRANSLATORS: %1$s is the name of the file about to be replaced. It was read again
    // right before its replacement, to be sure it had not changed, and that read failed.
    {"notReread", N_("%1$s could not be read again right before its replacement. Nothing was replaced.")},
    // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
    {"copyNotSaved", N_("%1$s is replaced only after its recovery copy is saved. Nothing was written.")},
    // TRANSLATORS: Chromium answers a closed picker and a refused leave to read what was
    // picked ("Don't Allow", or its question dismissed) the same way.
    {"pickerClosed",
     N_("Nothing was opened: the picker was closed, or the browser was not allowed to open what was chosen.")},
    // TRANSLATORS: Chromium answers a closed picker and a refused leave to save changes
    // ("Don't Allow", or its question dismissed) the same way.
    {"demonstrationPickerClosed", N_("No demonstration files were written: the picker was closed, or the browser was "
                                     "not allowed to save changes in the chosen folder.")},
    // TRANSLATORS: said as the browser's folder picker opens; Chromium then asks whether
    // the page may save changes in the chosen folder.
    {"demonstrationPicking", N_("Choose a folder for the demonstration files MPC2000.SYS, DISK.IMG and FLOPPY.HFE. "
                                "They are written into it, and the browser asks first whether this page may save "
                                "changes there.")},
    // TRANSLATORS: %1$s is the name of the chosen folder, %2$s a file name such as DISK.IMG.
    {"demonstrationClash", N_("The folder %1$s already holds %2$s. Choose another folder for the demonstration "
                              "files. Nothing was written.")},
    // TRANSLATORS: %1$s is the name of the folder the user chose for the demonstration files.
    {"demonstrationWritten",
     N_("The demonstration files MPC2000.SYS, DISK.IMG and FLOPPY.HFE are now in the folder %1$s.")},
};

}  // namespace

std::optional<std::string> pageSentence(std::string_view id, const std::vector<std::string>& values) {
  for (const Word& word : kWords) {
    if (word.id != id) continue;
    const std::vector<std::string_view> views(values.begin(), values.end());
    return fill(_(word.english), std::span<const std::string_view>(views));
  }
  return std::nullopt;
}

}  // namespace sysmender
