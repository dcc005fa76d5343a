// SPDX-License-Identifier: GPL-3.0-or-later
#include "workflow/session_json.h"

#include <array>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/translation.h"

namespace sysmender {
namespace {

using nlohmann::json;

// Each enumeration by its enumerators' names, in their order.
constexpr std::array kWorks{"update", "restore", "recovery"};
constexpr std::array kReadOnly{"file", "volume", "folder"};
constexpr std::array kOutcomes{"written", "writtenWithoutCopy", "alreadyHeld"};
constexpr std::array kPlaces{"beside", "folder", "saved"};
constexpr std::array kStages{"none", "offered", "ejecting", "ejected"};
// Only these two firmware states have names, so a selection's state must be one of them.
constexpr std::array kStates{"original", "updated"};

// Maps a JSON string to the enumerator at the same index by static_cast, so each array's order
// must follow its enumerators' values from zero; named<Work>("restore", kWorks) gives
// static_cast<Work>(1). Matching is exact and case-sensitive.
template <typename Enum, std::size_t N>
Enum named(const json& value, const std::array<const char*, N>& names) {
  if (value.is_string()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (value.get<std::string>() == names[i]) return static_cast<Enum>(i);
    }
  }
  // Reached by a non-string such as null or a number as well as by an unknown string; the message
  // quotes the value as JSON, as in unknown name "Restore".
  throw std::invalid_argument("unknown name " + value.dump());
}

// The inverse of named; names.at throws std::out_of_range for an enumerator beyond the array
// instead of reading past it.
template <typename Enum, std::size_t N>
const char* nameOf(Enum value, const std::array<const char*, N>& names) {
  return names.at(static_cast<std::size_t>(value));
}

// A member, or the default when it is left out or null.
template <typename T>
T member(const json& object, const char* name, T fallback = T()) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return fallback;
  try {
    return found->get<T>();
  } catch (const json::exception&) {
    // A present member of the wrong JSON type, such as "copies": "3" or "busy": 1, turns
    // nlohmann's type error into invalid_argument naming the member.
    throw std::invalid_argument(std::string("the member ") + name + " is of the wrong kind");
  }
}

// Like member for enumerations: absent or null gives nullopt, while a present value must be one of
// names or named throws. Callers that need a default apply value_or, as eventFrom does for
// outcome, place and stage.
template <typename Enum, std::size_t N>
std::optional<Enum> optionalNamed(const json& object, const char* name, const std::array<const char*, N>& names) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return named<Enum>(*found, names);
}

// The four strings default to empty, but state is fetched with at and must be "original" or
// "updated", so a selection without a valid state throws.
std::optional<Selection> selectionFrom(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  const json& s = *found;
  return Selection(member<std::string>(s, "profileID"), member<std::string>(s, "label"),
                   member<std::string>(s, "fileExtension"), member<std::string>(s, "sha256"),
                   named<FirmwareState>(s.at("state"), kStates));
}

// For events that always carry a file, such as checked: an absent or null member becomes an
// invalid_argument instead of an empty optional.
Selection requiredSelection(const json& object, const char* name) {
  std::optional<Selection> found = selectionFrom(object, name);
  if (!found) throw std::invalid_argument(std::string("the member ") + name + " is required");
  return *found;
}

json selectionJson(const std::optional<Selection>& s) {
  if (!s) return nullptr;
  // labelText is the label translated into the user's language, for display; selectionFrom never
  // reads it back, so a round trip keeps label and translates it again on the next write.
  return {{"profileID", s->profileID()},
          {"label", s->label()},
          {"labelText", std::string(_(s->label().c_str()))},
          {"fileExtension", s->fileExtension()},
          {"sha256", s->sha256()},
          {"state", nameOf(s->state(), kStates)}};
}

Status statusFrom(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return {};
  // A status whose members are left out reads as an empty title and detail with error false.
  return {member<std::string>(*found, "title"), member<std::string>(*found, "detail"), member<bool>(*found, "error")};
}

json statusJson(const Status& s) { return {{"title", s.title}, {"detail", s.detail}, {"error", s.error}}; }

json parsed(std::string_view text) {
  // allow_exceptions false makes a syntax error return a discarded value instead of throwing; the
  // text "null" is valid JSON and comes back as null, which callers handle themselves.
  json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) throw std::invalid_argument("not JSON");
  return value;
}

Event eventFrom(const json& e) {
  if (!e.is_object()) throw std::invalid_argument("an event is an object");
  // A missing type reads as the empty string and ends at the final throw, as any unknown type
  // does. Each branch fills its event positionally, so the braces must follow the member order the
  // event structs declare.
  const std::string type = member<std::string>(e, "type");
  // ejects defaults to true like the struct, so a face that says nothing about ejecting is taken
  // to eject.
  if (type == "loaded") return event::Loaded{member<bool>(e, "downloadsOnly"), member<bool>(e, "ejects", true)};
  if (type == "unusable") return event::Unusable{member<std::string>(e, "failure")};
  if (type == "checking") {
    return event::Checking{member<std::string>(e, "location"), member<std::string>(e, "fileName"),
                           member<std::string>(e, "folderName")};
  }
  if (type == "checked") {
    return event::Checked{requiredSelection(e, "found"), optionalNamed<ReadOnly>(e, "readOnly", kReadOnly),
                          member<int>(e, "copies"),        member<bool>(e, "leftoversRemoved"),
                          member<std::string>(e, "note"),  member<std::string>(e, "keepAs")};
  }
  if (type == "checkFailed") {
    return event::CheckFailed{member<std::string>(e, "failure"), member<bool>(e, "inUse"), member<int>(e, "copies"),
                              member<bool>(e, "leftoversRemoved")};
  }
  // error defaults to true, so only an explicit false keeps the earlier title.
  if (type == "refused") return event::Refused{member<std::string>(e, "failure"), member<bool>(e, "error", true)};
  if (type == "gone") {
    return event::Gone{member<std::string>(e, "location"), member<std::string>(e, "fileName"),
                       member<std::string>(e, "folderName"), member<std::string>(e, "failure"),
                       member<int>(e, "copies")};
  }
  if (type == "failed") return event::Failed{member<std::string>(e, "failure")};
  // value substitutes "update" only when work is missing; any present value, null included, must
  // be a name in kWorks.
  if (type == "writeStarted") return event::WriteStarted{named<Work>(e.value("work", json("update")), kWorks)};
  if (type == "progressed") return event::Progressed{member<double>(e, "fraction"), member<std::string>(e, "sentence")};
  if (type == "written") {
    // outcome and place fall back to written and beside; found may be absent, and then stays an
    // empty optional.
    return event::Written{optionalNamed<RecoveryOutcome>(e, "outcome", kOutcomes).value_or(RecoveryOutcome::written),
                          optionalNamed<event::CopyPlace>(e, "place", kPlaces).value_or(event::CopyPlace::beside),
                          member<std::string>(e, "copyName"),
                          member<std::string>(e, "said"),
                          selectionFrom(e, "found"),
                          optionalNamed<ReadOnly>(e, "readOnly", kReadOnly),
                          member<int>(e, "copies")};
  }
  if (type == "writeFailed") {
    return event::WriteFailed{member<std::string>(e, "failure"), member<bool>(e, "noRoom"), selectionFrom(e, "found"),
                              optionalNamed<ReadOnly>(e, "readOnly", kReadOnly), member<int>(e, "copies")};
  }
  if (type == "downloaded") return event::Downloaded{named<Work>(e.value("work", json("update")), kWorks)};
  if (type == "copyFolderChosen") return event::CopyFolderChosen{member<std::string>(e, "folder")};
  if (type == "removal") {
    return event::Removal{
        optionalNamed<event::Removal::Stage>(e, "stage", kStages).value_or(event::Removal::Stage::none),
        member<bool>(e, "offersEject"), member<std::string>(e, "sentence")};
  }
  if (type == "picking") return event::Picking{member<std::string>(e, "sentence")};
  if (type == "pickerClosed") return event::PickerClosed{};
  throw std::invalid_argument("no event of type \"" + type + "\"");
}

}  // namespace

// Throws invalid_argument for text that is not JSON, for JSON that is not an object, and for an
// unknown type or a malformed member.
Event eventFromJson(std::string_view text) { return eventFrom(parsed(text)); }

Session sessionFromJson(std::string_view text) {
  // Empty text and JSON null both give initial(), whose status is readyStatus(); an empty object
  // instead yields the struct's defaults with an empty status.
  if (text.empty()) return Session::initial();
  const json s = parsed(text);
  if (s.is_null()) return Session::initial();
  if (!s.is_object()) throw std::invalid_argument("a session is an object");
  Session session;
  // Each member left out takes the same default as the Session struct, so a partial object still
  // loads. The actions member that sessionToJson writes is never read here; actions() derives them
  // again.
  session.ready = member<bool>(s, "ready");
  session.downloadsOnly = member<bool>(s, "downloadsOnly");
  session.ejects = member<bool>(s, "ejects", true);
  session.location = member<std::string>(s, "location");
  session.fileName = member<std::string>(s, "fileName");
  session.folderName = member<std::string>(s, "folderName");
  session.selection = selectionFrom(s, "selection");
  session.readOnly = optionalNamed<ReadOnly>(s, "readOnly", kReadOnly);
  session.copies = member<int>(s, "copies");
  session.keptSelection = member<bool>(s, "keptSelection");
  session.busy = member<bool>(s, "busy");
  session.picking = member<bool>(s, "picking");
  session.writing = optionalNamed<Work>(s, "writing", kWorks);
  session.completed = member<bool>(s, "completed");
  session.progress = member<double>(s, "progress");
  session.status = statusFrom(s, "status");
  session.checkAgainOffered = member<bool>(s, "checkAgainOffered");
  session.copyFolderOffered = member<bool>(s, "copyFolderOffered");
  session.copyFolder = member<std::string>(s, "copyFolder");
  session.ejectOffered = member<bool>(s, "ejectOffered");
  session.doneDetail = member<std::string>(s, "doneDetail");
  session.keepAs = member<std::string>(s, "keepAs");
  session.beforePicking = statusFrom(s, "beforePicking");
  return session;
}

std::string sessionToJson(const Session& s) {
  // Actions are computed from the state being sent, so they always agree with it; they are output
  // only.
  const Actions offered = s.actions();
  // Serialized compactly on one line with indent -1, keeping non-ASCII text as UTF-8 instead of
  // escaping it.
  const json value = {
      {"ready", s.ready},
      {"downloadsOnly", s.downloadsOnly},
      {"ejects", s.ejects},
      {"location", s.location},
      {"fileName", s.fileName},
      {"folderName", s.folderName},
      {"selection", selectionJson(s.selection)},
      {"readOnly", s.readOnly ? json(nameOf(*s.readOnly, kReadOnly)) : json(nullptr)},
      {"copies", s.copies},
      {"keptSelection", s.keptSelection},
      {"busy", s.busy},
      {"picking", s.picking},
      {"writing", s.writing ? json(nameOf(*s.writing, kWorks)) : json(nullptr)},
      {"completed", s.completed},
      {"progress", s.progress},
      {"status", statusJson(s.status)},
      {"checkAgainOffered", s.checkAgainOffered},
      {"copyFolderOffered", s.copyFolderOffered},
      {"copyFolder", s.copyFolder},
      {"ejectOffered", s.ejectOffered},
      {"doneDetail", s.doneDetail},
      {"keepAs", s.keepAs},
      {"beforePicking", statusJson(s.beforePicking)},
      {"actions",
       {{"choose", offered.choose}, {"apply", offered.apply}, {"restore", offered.restore}, {"recover", offered.recover}}},
  };
  // A name that is not UTF-8 (a file system may hold one) is shown with replacement
  // characters rather than refused.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace sysmender
