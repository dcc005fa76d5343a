// SPDX-License-Identifier: GPL-3.0-or-later
// Left for app/updater_model.*, whose include it is until that file is next rewritten;
// everything else includes firmware/selection.h, where the code lives. Remove with that include.
#pragma once

#include "firmware/selection.h"
