// SPDX-License-Identifier: GPL-3.0-or-later
// The byte-level engine lives in firmware/, which the browser build compiles as well.
#pragma once

#include "firmware/profile_file.h"
