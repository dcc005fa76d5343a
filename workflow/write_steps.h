// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "workflow/status.h"

namespace sysmender {

// The steps of a write as a person follows them, in the words and at the fractions of
// the desktop engine's transaction, for a write that the page carries out in the browser.
enum class WriteStep {
  rechecking,  // the file is read and identified again
  preparing,   // the new file is made and proven by its digest
  copying,     // the recovery copy is written and read back
  replacing,   // the new file takes the file's place and is read back
};

double stepFraction(WriteStep step);
std::string stepSentence(WriteStep step, Work work);
// The last progress sentence of a write that kept the recovery copy `copyName`; with no
// `copyName`, of a recovery that had nothing to keep.
std::string writtenSentence(Work work, const std::string& copyName);

// The failures of a write in the browser, as the desktop engine words its own.
enum class WriteFailure {
  copyNotCreated,  // the recovery copy could not be made
  copyUnverified,  // the recovery copy did not read back as the file's bytes
  selectionChanged,  // the file read before the write is no longer the one the person was shown
  sourceChanged,   // the file changed under the write, before it was replaced
  notReplaced,     // the replacement did not take the file's place
  finalCheck,      // the file did not read back as the replacement: `copyName` holds the original
};
std::string writeFailureSentence(WriteFailure failure, const std::string& copyName);

}  // namespace sysmender
