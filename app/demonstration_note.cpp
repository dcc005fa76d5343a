// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/demonstration_note.h"

#include "app/ui_text.h"
#include "engine/failure_sentence.h"
#include "engine/firmware_engine.h"
#include "engine/profile_note.h"

namespace sysmender {

QString demonstrationNote() {
  if (!ProfileNote::demonstration) return {};
  // TRANSLATORS: shown under the window's title, and after "Unsupported file…" for a file
  // this build does not know; sysmender-samples is a command and stays as it is.
  return _("This demonstration build recognises only the files that sysmender-samples makes.");
}

QString windowFailureSentence(const std::exception& error) {
  QString sentence = QString::fromStdString(failureSentence(error));
  if (ProfileNote::demonstration && FirmwareEngine::unsupportedFile(error)) {
    sentence += QLatin1Char(' ') + demonstrationNote();
  }
  return sentence;
}

}  // namespace sysmender
