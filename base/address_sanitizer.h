// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Defines SYSMENDER_ADDRESS_SANITIZER in a build under AddressSanitizer. GCC says so with
// a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define SYSMENDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYSMENDER_ADDRESS_SANITIZER 1
#endif
#endif
