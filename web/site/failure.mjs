// SPDX-License-Identifier: GPL-3.0-or-later
// The page's one error type, like the program's UpdateFailure: a whole sentence for the
// user, in their language, that says whether anything was written.

export class Failure extends Error {
  constructor(sentence) {
    super(sentence);
    this.sentence = sentence;
  }
}

// Every asynchronous file call can fail or be refused; each way becomes a sentence of the
// program's own, which the engine words (workflow/page_words.h): { id, values } names it.
// `name` is the file the call was about.
export function failureWords(error, name) {
  if (error instanceof DOMException) {
    switch (error.name) {
      case "NotAllowedError":
      case "SecurityError":
      case "NotFoundError":
      case "QuotaExceededError":
      case "NotReadableError":
      case "NoModificationAllowedError":
      case "InvalidStateError":
      case "TypeMismatchError":
      case "AbortError":
        return { id: error.name, values: [name] };
    }
  }
  if (error instanceof RangeError) return { id: "RangeError", values: [] };
  // The browser's own message is in its language, names its internals and says nothing
  // of the file: the user gets none of it, only what is sure.
  return { id: "unexpected", values: [] };
}
