// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace sysmender {

// The quiet line under the window's title in a build with the project's demonstration
// profile, which refuses every real system file; empty in a build with any other profile.
// (The refusal of such a file names the limit itself, on every face.)
QString demonstrationNote();

}  // namespace sysmender
