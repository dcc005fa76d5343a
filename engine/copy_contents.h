// SPDX-License-Identifier: GPL-3.0-or-later
// What a recovery copy holds is decided over the bytes a read of it gave, in firmware/,
// which the page compiles as well; FirmwareEngine::copyContents reads the copy.
#pragma once

#include "firmware/copy_contents.h"
