// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace sysmender {

// Makes the program's texts follow the user's language, as every gettext program on the
// system does: the messages and character-type categories are set from the environment
// (LC_ALL, then LC_MESSAGES and LC_CTYPE, then LANG), and GNU gettext then reads LANGUAGE
// unless the messages locale is "C" or "POSIX". The rest of the locale (numbers, times,
// collation) stays "C", so that nothing a script reads changes with the language.
// `utf8` asks for the texts in UTF-8 whatever the locale's character set (the window
// needs that; the command prints in the terminal's own set). Call once, first thing in
// main, before any other thread starts.
void useUserLanguage(bool utf8);

// Where the compiled catalogues are: share/locale beside the folder of the program, as
// for the profile, so that the build tree and an installed system both find their own.
std::filesystem::path catalogueFolder();

}  // namespace sysmender
