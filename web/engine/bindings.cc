// SPDX-License-Identifier: GPL-3.0-or-later
//
// The engine of the page: the same C++ as the desktop program (base/, fatimage/,
// firmware/, workflow/), compiled to WebAssembly, behind plain functions that take and
// return bytes, strings, numbers and plain objects. No browser object reaches the engine
// and no rule of it is written again in JavaScript: the page reads and writes files, and
// asks this module what they are, what they become and what to say.
//
// Loading. build-web/engine/sysmender-engine.mjs is an ES6 module whose default export
// is a factory; it runs in a page, a Web Worker and Node:
//   import createEngine from "./engine/sysmender-engine.mjs";
//   const engine = await createEngine();               // in a page or a worker
//   const engine = await createEngine({ wasmBinary }); // in Node: the .wasm bytes
// Digests: without options the engine takes SHA-256 from the browser's crypto.subtle
// (as fast as the platform's own), and loadProfile(), identify(), prepareWrite() and
// copyContents() then return a Promise of their result (web/engine/digests.js says how).
// An option `sha256`, a synchronous function from a Uint8Array to its 32-byte digest (a
// library such as @noble/hashes), is used instead, and those four answer at once.
//
// The calls. SYSMENDER_ENGINE_CALLS at the end is the one list of them: it registers
// each function under its name, and engineCalls() gives the names, from which the page's
// worker takes the calls it forwards. Each function's contract stands above it.
//
// Results. A function that can fail returns an object that either has `failure`, the
// sentence to show the user (already translated), or the fields listed. Nothing throws
// for a user's file.
//
// Selection (what a check found): { profileID: "sys" | "hfe" | "img", label (the
//   profile's English label), labelText (the label in the user's language),
//   fileExtension, sha256 (of every byte examined: the whole file or the whole image),
//   state: "original" | "updated" }. Pass it back unchanged.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/translation.h"
#include "base/update_failure.h"
#include "firmware/payload_identity.h"
#include "fatimage/blank_volume.h"
#include "fatimage/fat_image.h"
#include "firmware/copy_contents.h"
#include "firmware/copy_names.h"
#include "firmware/failure_sentence.h"
#include "firmware/location_names.h"
#include "firmware/page_leftovers.h"
#include "firmware/space_text.h"
#include "firmware/profile_note.h"
#include "firmware/update_profiles.h"
#include "firmware/write_steps.h"
#include "firmware/demonstration_firmware.h"
#include "workflow/about_text.h"
#include "workflow/page_words.h"
#include "workflow/session.h"
#include "workflow/session_json.h"
#include "workflow/status.h"

namespace sysmender {
namespace {

using emscripten::val;

std::optional<UpdateProfiles>& loadedProfiles() {
  static std::optional<UpdateProfiles> profiles;
  return profiles;
}

std::string missingData() { return _("Update data is missing. Extract the application again."); }

const UpdateProfiles& profiles() {
  if (!loadedProfiles()) throw UpdateFailure(FailureKind::updateData, missingData());
  return *loadedProfiles();
}

// The bytes of a Uint8Array, copied into the module's memory in one go.
Bytes bytesOf(const val& array) {
  Bytes bytes(array["length"].as<std::size_t>());
  val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", array);
  return bytes;
}

// A Uint8Array of its own, outside the module's memory, which may move as it grows.
val arrayOf(ByteView bytes) {
  return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

val failure(const std::string& sentence) {
  val result = val::object();
  result.set("failure", sentence);
  return result;
}

val ok() {
  val result = val::object();
  result.set("ok", true);
  return result;
}

// Runs `work`; whatever it throws becomes the sentence the user reads.
template <typename Work>
val guarded(Work&& work) {
  try {
    return work();
  } catch (const std::exception& error) {
    return failure(failureSentence(error));
  }
}

std::vector<std::string> strings(const val& array) {
  std::vector<std::string> out;
  const auto length = array["length"].as<std::size_t>();
  for (std::size_t i = 0; i < length; ++i) out.push_back(array[i].as<std::string>());
  return out;
}

const char* stateName(FirmwareState state) { return state == FirmwareState::original ? "original" : "updated"; }

std::optional<FirmwareState> stateOf(const val& value) {
  if (!value.isString()) return std::nullopt;
  const std::string name = value.as<std::string>();
  if (name == "original") return FirmwareState::original;
  if (name == "updated") return FirmwareState::updated;
  return std::nullopt;
}

val selectionObject(const Selection& s) {
  val result = val::object();
  result.set("profileID", s.profileID());
  result.set("label", s.label());
  result.set("labelText", std::string(_(s.label().c_str())));
  result.set("fileExtension", s.fileExtension());
  result.set("sha256", s.sha256());
  result.set("state", std::string(stateName(s.state())));
  return result;
}

Selection selectionOf(const val& value) {
  const std::optional<FirmwareState> state = stateOf(value["state"]);
  if (!state) throw std::invalid_argument("a selection has the state original or updated");
  return Selection(value["profileID"].as<std::string>(), value["label"].as<std::string>(),
                   value["fileExtension"].as<std::string>(), value["sha256"].as<std::string>(), *state);
}

Work workOf(const std::string& name) {
  if (name == "update") return Work::update;
  if (name == "restore") return Work::restore;
  if (name == "recovery") return Work::recovery;
  throw std::invalid_argument("the work is update, restore or recovery");
}

// Setting up

// loadProfile(bytes: Uint8Array | null) -> { ok: true } | { failure }
// The shipped profile file (share/sysmender/firmware_patch.json of the site), accepted
// only with the digest compiled into this build, as on the desktop; null when the site
// could not deliver it.
val loadProfile(const val& bytes) {
  return guarded([&] {
    loadedProfiles().reset();
    if (bytes.isNull() || bytes.isUndefined()) return failure(missingData());
    loadedProfiles().emplace(bytesOf(bytes), PayloadIdentity::sha256);
    return ok();
  });
}

// setCatalogue(json: string) -> { ok: true } | { failure }
// The translations of the user's language, in the form of base/catalogue.h:
// {"plural": "<the po header's Plural-Forms>", "messages": {"English": ["forms"…]}} (one
// form for a plain message, nplurals for a counted one; an empty form counts as
// untranslated). "" goes back to English. Every later sentence follows it.
val setCatalogue(const std::string& json) {
  return guarded([&] {
    useCatalogue(json.empty() ? Catalogue() : Catalogue::fromJson(json));
    return ok();
  });
}

// about() -> { version, description, licence, profileNote, features: [string],
//              demonstration: bool }
// `demonstration` is true for a build with the project's demonstration profile, which
// recognises only the demonstration files below.
val about() {
  const AboutText text = aboutText(SYSMENDER_VERSION);
  val result = val::object();
  result.set("version", text.version);
  result.set("description", text.description);
  result.set("licence", text.licence);
  result.set("profileNote", text.profileNote);
  val features = val::array();
  for (const std::string& line : text.features) features.call<void>("push", line);
  result.set("features", features);
  result.set("demonstration", ProfileNote::demonstration);
  return result;
}

// demonstrationFiles() -> [{ name, bytes: Uint8Array }]
// The original demonstration files, the same bytes as sysmender-samples writes into its
// original/ folder: MPC2000.SYS, DISK.IMG (a 1.44 MB FAT12 floppy holding that system
// file) and FLOPPY.HFE.
val demonstrationFiles() {
  const auto entry = [](const char* name, ByteView bytes) {
    val file = val::object();
    file.set("name", std::string(name));
    file.set("bytes", arrayOf(bytes));
    return file;
  };
  const auto sys = demo::systemFirmware();
  val result = val::array();
  result.call<void>("push", entry("MPC2000.SYS", sys.original));
  // The floppy as sysmender-samples makes it: a blank volume given the original system.
  result.call<void>("push", entry("DISK.IMG", FATImage(blankFloppyWithSystemEntry()).replacingSystem(sys.original)));
  result.call<void>("push", entry("FLOPPY.HFE", demo::hfeImage().original));
  return result;
}

// Locations (names only; the page lists a folder and passes its entries)

// systemFileIn(entries: [{ name, directory }]) -> { index } | { failure }
// Which entry at the top of a chosen folder is MPC2000.SYS: any letter case, exactly
// one, hidden names counted; a folder of that name is no file to open, as on the desktop.
val systemFileInEntries(const val& entries) {
  return guarded([&] {
    std::vector<std::string> names;
    const auto length = entries["length"].as<std::size_t>();
    for (std::size_t i = 0; i < length; ++i) names.push_back(entries[i]["name"].as<std::string>());
    const std::size_t index = systemFileIn(names);
    if (entries[index]["directory"].as<bool>()) return failure(_("Cannot open the selected file. Choose a local regular file."));
    val result = val::object();
    result.set("index", index);
    return result;
  });
}

// checkChosenFile(name: string) -> { ok: true } | { failure }
// Whether a chosen file can be worked on at all: an IMG or HFE image by its extension, or
// the system file itself, in any letter case. (The desktop takes the system file as its
// folder; a page is never given a file's folder, so it works on the file alone.)
val checkChosenFile(const std::string& name) {
  return guarded([&] {
    if (!isSystemFileName(name)) requireImageName(name);
    return ok();
  });
}

// Files

// identify(bytes: Uint8Array, targetName: string) -> Selection | { failure }
// What the file holds. `targetName` is the file's name (MPC2000.SYS, DISK.IMG…); for a
// recovery copy, the name of the file it is a copy of, since the target's extension
// decides whether the copy holds a whole image. No bytes at all are refused as an empty
// file named `targetName`.
val identify(const val& bytes, const std::string& targetName) {
  return guarded([&] {
    // Refused by its name before any rule of a kind, as the desktop refuses it at the open.
    if (bytes["length"].as<std::size_t>() == 0) return failure(emptyFileSentence(targetName));
    return selectionObject(profiles().selection(bytesOf(bytes), isImageName(targetName)));
  });
}

// prepareWrite(bytes, targetName, shown: Selection, work: "update" | "restore")
//     -> { bytes: Uint8Array } | { failure }
// The whole new file for an update or a restore of `bytes`, freshly read just before
// writing: identified again and refused, naming the change, unless it is still `shown` in
// the state the work starts from; an image is validated, its system patched and the
// volume rebuilt, and the result proven by its digest.
val prepareWrite(const val& bytes, const std::string& targetName, const val& shown, const std::string& work) {
  return guarded([&] {
    const Work kind = workOf(work);
    if (kind == Work::recovery) throw std::invalid_argument("a recovery writes the copy's own bytes");
    const Bytes original = bytesOf(bytes);
    const bool image = isImageName(targetName);
    val result = val::object();
    result.set("bytes", arrayOf(profiles().replacementFor(original, image, selectionOf(shown), kind == Work::restore)));
    return result;
  });
}

// Recovery copies

// recoveryCopyName(targetName, uuid: string) -> { name } | { failure }
// NAME.backup-UUID, the UUID in upper case (crypto.randomUUID() will do).
val copyName(const std::string& targetName, std::string uuid) {
  std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  if (targetName.empty() || !isCopyToken(uuid)) return failure(failureSentence(std::invalid_argument("not a UUID")));
  val result = val::object();
  result.set("name", recoveryCopyName(targetName, uuid));
  return result;
}

// isRecoveryCopyName(targetName, name) -> bool
bool copyNameMatches(const std::string& targetName, const std::string& name) {
  return isRecoveryCopyOf(targetName, name);
}

// goneSystemName(entries: [string], files: [{ name, modified }]) -> string | null
// For a chosen folder that holds no MPC2000.SYS any more but its recovery copies: the
// name the copies were made of, to recover into, spelt as the newest copy spells it (as
// the window selects it). `entries` are all the names at the folder's top, `files` its
// files with their times (a number, later is larger).
val goneSystem(const val& entries, const val& files) {
  std::vector<ListedFile> listed;
  const auto length = files["length"].as<std::size_t>();
  for (std::size_t i = 0; i < length; ++i) {
    listed.push_back({files[i]["name"].as<std::string>(), files[i]["modified"].as<double>()});
  }
  const std::optional<std::string> name = goneSystemName(strings(entries), listed);
  return name ? val(*name) : val::null();
}

// recoveryCopies(targetName, entries: [{ name, size, modified }]) -> [entry]
// The entries of a listed folder that are recovery copies of targetName, newest first by
// `modified` (a number), equal times by name.
val copiesAmong(const std::string& targetName, const val& entries) {
  std::vector<val> copies;
  const auto length = entries["length"].as<std::size_t>();
  for (std::size_t i = 0; i < length; ++i) {
    if (isRecoveryCopyOf(targetName, entries[i]["name"].as<std::string>())) copies.push_back(entries[i]);
  }
  // Newest first, as the desktop lists them; equal times by name.
  std::stable_sort(copies.begin(), copies.end(), [](const val& a, const val& b) {
    const double ta = a["modified"].as<double>();
    const double tb = b["modified"].as<double>();
    return ta != tb ? ta > tb : a["name"].as<std::string>() < b["name"].as<std::string>();
  });
  val result = val::array();
  for (const val& copy : copies) result.call<void>("push", copy);
  return result;
}

val contentsObject(const CopyContents& contents) {
  static constexpr const char* kKinds[] = {"system", "unsupported", "empty", "unreadable"};
  val result = val::object();
  result.set("kind", std::string(kKinds[static_cast<int>(contents.kind)]));
  result.set("recoverable", contents.recoverable());
  result.set("reason", contents.reason);
  if (contents.selection) {
    result.set("selection", selectionObject(*contents.selection));
    result.set("description", copyDescription(*contents.selection));
  } else {
    result.set("description", copyProblem(contents));
  }
  return result;
}

// copyContents(bytes: Uint8Array, targetName) -> CopyContents
// What a recovery copy holds, from every byte a read of it gave, by the rule the window
// and the command use: { kind: "system" | "unsupported" | "empty" | "unreadable",
// recoverable: bool (system or unsupported), selection: Selection (for system), reason,
// description (the sentence the question before putting it back shows, and the refusal
// of a copy that cannot be put back) }.
val contentsOfCopy(const val& bytes, const std::string& targetName) {
  return guarded([&] { return contentsObject(copyContentsOf(profiles(), bytesOf(bytes), isImageName(targetName))); });
}

// unreadableCopy(reason: string) -> CopyContents
// A copy whose read failed now, for `reason`, a sentence.
val unreadable(const std::string& reason) { return contentsObject(unreadableCopy(reason)); }

// spaceText(bytes: number, roundUp: bool) -> string
// A size as the window and the command write it ("2.9 MB", "512 bytes"), in the user's
// language; roundUp rounds the last digit up instead of down. A file's size from the
// browser is a whole number of bytes; anything else (never seen) reads as none rather
// than as an undefined conversion.
std::string sizeText(double bytes, bool roundUp) {
  return spaceText(static_cast<std::uint64_t>(std::max(0.0, bytes)), roundUp);
}

// pageLeftovers(targetName, entries: [{ name, size, directory }], ownCopies: [string])
//     -> [string]
// The names in a listed folder that the page's interrupted writes of targetName left:
// the browser's swap files of the file and of its copies, and the copies named in
// ownCopies (begun by the page, never finished) that are still empty.
val leftoversAmong(const std::string& targetName, const val& entries, const val& ownCopies) {
  std::vector<FolderEntry> listed;
  const auto length = entries["length"].as<std::size_t>();
  for (std::size_t i = 0; i < length; ++i) {
    listed.push_back({entries[i]["name"].as<std::string>(), static_cast<std::uintmax_t>(entries[i]["size"].as<double>()),
                      entries[i]["directory"].as<bool>()});
  }
  val result = val::array();
  for (const std::string& name : pageLeftovers(targetName, listed, strings(ownCopies))) result.call<void>("push", name);
  return result;
}

// What to say and offer: the session both faces run

// session(state | null, event | null) -> state | { failure }
// The session's state after `event`, from `state` as the last call returned it (null for
// the first state); with no event, the state as it is. Both are the JSON forms of workflow/session_json.h: the state's
// `status` is { title, detail, error }, its `actions` { choose, apply, restore, recover }.
val session(const val& state, const val& event) {
  return guarded([&] {
    const val json = val::global("JSON");
    const std::string from = state.isNull() || state.isUndefined() ? "" : json.call<std::string>("stringify", state);
    const Session now = sessionFromJson(from);
    if (event.isNull() || event.isUndefined()) return json.call<val>("parse", sessionToJson(now));
    return json.call<val>("parse", sessionToJson(now.after(eventFromJson(json.call<std::string>("stringify", event)))));
  });
}

// recoveryQuestion(copyName, fileName, holds: string, keepsCurrent: bool)
//     -> { title, text, details, accept }
// The question before the copy goes back over the file, in the window's words.
val question(const std::string& copyName, const std::string& fileName, const std::string& holds, bool keepsCurrent) {
  const Question q = recoveryQuestion(copyName, fileName, holds, keepsCurrent);
  val result = val::object();
  result.set("title", q.title);
  result.set("text", q.text);
  result.set("details", q.details);
  result.set("accept", q.accept);
  return result;
}

// pageSentence(id: string, values: [string]) -> string
// One of the sentences only the page says, by its id (workflow/page_words.h).
std::string sentenceOfPage(const std::string& id, const val& values) {
  const std::optional<std::string> sentence = pageSentence(id, strings(values));
  if (!sentence) throw std::invalid_argument("no page sentence " + id);
  return *sentence;
}

// The write's own words, from the table the native transaction follows too

WriteStep stepOf(const std::string& name) {
  if (name == "rechecking") return WriteStep::rechecking;
  if (name == "preparing") return WriteStep::preparing;
  if (name == "copying") return WriteStep::copying;
  if (name == "replacing") return WriteStep::replacing;
  throw std::invalid_argument("the step is rechecking, preparing, copying or replacing");
}

// writeStep(step: "rechecking" | "preparing" | "copying" | "replacing", work)
//     -> { fraction, sentence }
val writeStep(const std::string& step, const std::string& work) {
  val result = val::object();
  result.set("fraction", stepFraction(stepOf(step)));
  result.set("sentence", stepSentence(stepOf(step), workOf(work)));
  return result;
}

// writtenSentence(work, copyName) -> the last progress sentence of a write that kept the
// recovery copy copyName; "" for a recovery that had nothing to keep.
std::string sentenceWhenWritten(const std::string& work, const std::string& copy) {
  return copy.empty() ? writtenWithoutCopySentence() : writtenSentence(workOf(work), copy);
}

// writeFailure(kind: "copyNotCreated" | "copyUnverified" | "selectionChanged" |
//              "sourceChanged" | "notReplaced" | "finalCheck", copyName) -> sentence
std::string writeFailure(const std::string& kind, const std::string& copy) {
  if (kind == "copyNotCreated") return writeFailureSentence(WriteFailure::copyNotCreated, copy);
  if (kind == "copyUnverified") return writeFailureSentence(WriteFailure::copyUnverified, copy);
  if (kind == "selectionChanged") return writeFailureSentence(WriteFailure::selectionChanged, copy);
  if (kind == "sourceChanged") return writeFailureSentence(WriteFailure::sourceChanged, copy);
  if (kind == "notReplaced") return writeFailureSentence(WriteFailure::notReplaced, copy);
  if (kind == "finalCheck") return writeFailureSentence(WriteFailure::finalCheck, copy);
  throw std::invalid_argument("unknown write failure");
}

std::vector<std::string> engineCallNames();

// engineCalls() -> [string]: the names of every call above, for the page's worker.
val engineCalls() {
  val result = val::array();
  for (const std::string& name : engineCallNames()) result.call<void>("push", name);
  return result;
}

}  // namespace
}  // namespace sysmender

// The one list of the engine's calls: each registered under its name, and the names
// given to the page by engineCalls().
#define SYSMENDER_ENGINE_CALLS(CALL)                   \
  CALL("loadProfile", loadProfile)                     \
  CALL("setCatalogue", setCatalogue)                   \
  CALL("about", about)                                 \
  CALL("demonstrationFiles", demonstrationFiles)       \
  CALL("systemFileIn", systemFileInEntries)            \
  CALL("checkChosenFile", checkChosenFile)             \
  CALL("identify", identify)                           \
  CALL("prepareWrite", prepareWrite)                   \
  CALL("recoveryCopyName", copyName)                   \
  CALL("isRecoveryCopyName", copyNameMatches)          \
  CALL("goneSystemName", goneSystem)                   \
  CALL("recoveryCopies", copiesAmong)                  \
  CALL("copyContents", contentsOfCopy)                 \
  CALL("unreadableCopy", unreadable)                   \
  CALL("spaceText", sizeText)                          \
  CALL("pageLeftovers", leftoversAmong)                \
  CALL("session", session)                             \
  CALL("recoveryQuestion", question)                   \
  CALL("pageSentence", sentenceOfPage)                 \
  CALL("writeStep", writeStep)                         \
  CALL("writtenSentence", sentenceWhenWritten)         \
  CALL("writeFailure", writeFailure)                   \
  CALL("engineCalls", engineCalls)

namespace sysmender {
namespace {

std::vector<std::string> engineCallNames() {
#define SYSMENDER_CALL_NAME(name, fn) name,
  return {SYSMENDER_ENGINE_CALLS(SYSMENDER_CALL_NAME)};
#undef SYSMENDER_CALL_NAME
}

}  // namespace
}  // namespace sysmender

EMSCRIPTEN_BINDINGS(sysmender_engine) {
  using namespace sysmender;
#define SYSMENDER_REGISTER(name, fn) emscripten::function(name, &fn);
  SYSMENDER_ENGINE_CALLS(SYSMENDER_REGISTER)
#undef SYSMENDER_REGISTER
}
