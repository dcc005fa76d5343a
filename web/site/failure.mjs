// SPDX-License-Identifier: GPL-3.0-or-later
// The page's one error type, like the program's UpdateFailure: a whole sentence for the
// user, in their language, that says whether anything was written.

import { _, fill } from "./texts.mjs";

export class Failure extends Error {
  constructor(sentence) {
    super(sentence);
    this.sentence = sentence;
  }
}

// Every asynchronous file call can fail or be refused; each way becomes a sentence of the
// program's own. `name` is the file the call was about.
export function sentenceOf(error, name) {
  if (error instanceof Failure) return error.sentence;
  if (error instanceof DOMException) {
    switch (error.name) {
      case "NotAllowedError":
      case "SecurityError":
        // TRANSLATORS: %1$s is a file or folder name. The browser asks the user before a
        // page may change a file; this is the answer "no", or no question at all.
        return fill(_("The browser did not allow this page to change %1$s. Nothing was written."), [name]);
      case "NotFoundError":
        // TRANSLATORS: %1$s is a file name.
        return fill(_("%1$s is no longer there. Select its location again."), [name]);
      case "QuotaExceededError":
        // A full disk and the storage the browser allows this page both end here.
        // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
        return fill(_("There is no space left for this write. %1$s is unchanged."), [name]);
      case "NotReadableError":
        // TRANSLATORS: %1$s is a file name.
        return fill(_("%1$s cannot be read now. Nothing was written."), [name]);
      case "NoModificationAllowedError":
      case "InvalidStateError":
      case "TypeMismatchError":
        // TRANSLATORS: %1$s is a file name. The browser would not read or change it at
        // that moment: another tab or program held it, or it changed meanwhile.
        return fill(_("The browser could not use %1$s at that moment. Nothing was written."), [name]);
      case "AbortError":
        // TRANSLATORS: %1$s is a file name. The browser ended the work itself, for
        // example as the tab was closed or the medium went away.
        return fill(_("The browser broke off the work on %1$s. Nothing was written."), [name]);
    }
  }
  if (error instanceof RangeError) return _("There is not enough memory for this work.");
  // The browser's own message is in its language, names its internals and says nothing
  // of the file: the user gets none of it, only what is sure.
  return _("An unexpected error in the browser stopped the work. Nothing was written.");
}

// A reason ends the sentence: one full stop, whatever the text brought.
function closed(text) {
  const trimmed = text.trimEnd();
  return trimmed.endsWith(".") ? trimmed : `${trimmed}.`;
}
