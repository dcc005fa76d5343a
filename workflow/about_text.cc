// SPDX-License-Identifier: GPL-3.0-or-later
#include "workflow/about_text.h"

#include "base/translation.h"
#include "firmware/profile_note.h"

namespace sysmender {

const std::vector<const char*>& featureLines() {
  // TRANSLATORS: the features of the update, one line each. Words in capitals (REGIONS,
  // STEP, EDIT, APPLY, ALL, TRIM) and SCSI are the sampler's own and stay as they are.
  static const std::vector<const char*> lines = {
      N_("REGIONS: 16 / 8 / 4 · waveform editor · STEP recording"),
      N_("Fast EDIT / APPLY · zoom cache · loading indicator"),
      N_("Mute groups · extended tune · transpose · SCSI fixes"),
      N_("ALL: bank / program · folders · TRIM fader · track programs"),
  };
  return lines;
}

AboutText aboutText(std::string_view version) {
  AboutText text;
  text.version = fill(_("Version %1$s"), {version});
  text.description = _("Updates the ZAZ2000 Adadozo system file MPC2000.SYS in place, "
                       "and keeps a recovery copy beside it.");
  text.licence = _("Free software under the GNU General Public License, version 3 or any later version.");
  text.profileNote = ProfileNote::sentence();
  for (const char* line : featureLines()) text.features.emplace_back(_(line));
  return text;
}

}  // namespace sysmender
