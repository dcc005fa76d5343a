// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "workflow/session.h"

namespace sysmender {

// The session and its events as JSON text, the form in which the page keeps its state and
// sends its events through its engine, and in which one table of cases drives both faces'
// tests. Names are the code's own, in the same spelling: {"type": "checking", "location":
// …, "fileName": …}; a Selection is {profileID, label, fileExtension, sha256, state}, with
// its label in the person's language as labelText when written; enumerations by their
// enumerators' names ("update", "folder", "ejected"…). Members left out take the
// defaults of the structures; an unknown member is ignored.

// Throws std::invalid_argument for text that is no event: not JSON, no known type, a
// member of the wrong kind.
Event eventFromJson(std::string_view text);
// Throws std::invalid_argument as eventFromJson does. "" or "null" is Session::initial().
Session sessionFromJson(std::string_view text);
// The state, with what it offers as "actions": {choose, apply, restore, recover}.
std::string sessionToJson(const Session& session);

}  // namespace sysmender
