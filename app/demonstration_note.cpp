// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/demonstration_note.h"

#include "app/ui_text.h"
#include "firmware/profile_note.h"

namespace sysmender {

QString demonstrationNote() {
  if (!ProfileNote::demonstration) return {};
  // TRANSLATORS: shown under the window's title; sysmender-samples is a command and stays
  // as it is.
  return _("This demonstration build recognises only the files that sysmender-samples makes.");
}

}  // namespace sysmender
