// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace sysmender {

// The folder the choosers open in: the one the user last chose a location from, kept
// across runs in the desktop's settings ($XDG_CONFIG_HOME/sysmender/choosers.conf), so
// that an owner who works on the same stick every time starts beside it. The only
// setting the program keeps; Qt's own dialog settings stay off (QtPlatform).

// The folder to open a chooser in: the last one kept, while it still exists; otherwise
// empty, and the chooser opens where it would anyway.
QString lastFolder();

// Keeps the folder that holds `chosen` (a folder or an image the user just chose) as the
// one to open the next chooser in, the chosen folder itself visible there to pick again.
void keepFolderOf(const QString& chosen);

}  // namespace sysmender
