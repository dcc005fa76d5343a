// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace sysmender {

// The steps of a write as a person follows them: their order, the fraction of the work done
// when each begins, and their sentences. The desktop engine's transaction reports them as it
// goes, and the page reports the same for the write it carries out in the browser, so that
// both say the same at the same point.

// The three writes a person can start.
enum class WriteKind { update, restore, recovery };

enum class WriteStep {
  rechecking,  // the file is locked, read and identified again
  preparing,   // the new file is made and proven by its digest (a recovery reads its copy)
  copying,     // the recovery copy is written and read back
  replacing,   // the new file is written, read back, and takes the file's place
  written,     // done; its sentence names the recovery copy (writtenSentence)
};

// The fraction of the whole write done when `step` begins: 0.1, 0.3, 0.5, 0.7, then 1.0.
double stepFraction(WriteStep step);
// What is said while `step` runs in a write of kind `kind`. REQUIRES: step is not written.
std::string stepSentence(WriteStep step, WriteKind kind);
// The last progress sentence of a write that kept the recovery copy `copyName`.
std::string writtenSentence(WriteKind kind, const std::string& copyName);
// The last progress sentence of a recovery over a missing or empty file, which keeps no copy.
std::string writtenWithoutCopySentence();

// The failures of a write that both faces word alike.
enum class WriteFailure {
  copyNotCreated,  // the recovery copy or the new file could not be made
  copyUnverified,  // a new file did not read back as the bytes written into it
  selectionChanged,  // the file read before the write is no longer what the person was shown
  sourceChanged,   // the file changed under the write, before it was replaced
  notReplaced,     // the replacement did not take the file's place
  finalCheck,      // the file did not read back as the replacement: `copyName` holds the original
};
std::string writeFailureSentence(WriteFailure failure, const std::string& copyName = {});

}  // namespace sysmender
