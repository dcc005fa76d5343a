// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>

#include <QString>

namespace sysmender {

// What a build with the project's demonstration profile says in its window. Such a build
// refuses every real system file, and the window's own words ("Use original … firmware")
// would otherwise tell the owner of a genuine one to use what they already have.

// The quiet line under the window's title; empty in a build with any other profile.
QString demonstrationNote();

// The sentence the window shows for `error`: the failure's own, followed in a demonstration
// build, for a file that matches no profile, by the line that says why.
QString windowFailureSentence(const std::exception& error);

}  // namespace sysmender
