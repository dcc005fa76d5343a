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
// Results. A function that can fail returns an object that either has `failure`, the
// sentence to show the user (already translated), or the fields listed. Nothing throws
// for a user's file.
//
// Selection (what a check found): { profileID: "sys" | "hfe" | "img", label (the
//   profile's English label), labelText (the label in the user's language),
//   fileExtension, sha256 (of every byte examined: the whole file or the whole image),
//   state: "original" | "updated" }. Pass it back unchanged to prepareWrite().
//
// Setting up
//   loadProfile(bytes: Uint8Array) -> { ok: true } | { failure }
//       The shipped profile file (share/sysmender/firmware_patch.json of the site),
//       accepted only with the digest compiled into this build, as on the desktop.
//   setCatalogue(json: string) -> { ok: true } | { failure }
//       The translations of the user's language, in the form of base/catalogue.h:
//       {"plural": "<the po header's Plural-Forms>", "messages": {"English": ["forms"…]}}
//       (one form for a plain message, nplurals for a counted one; an empty form counts
//       as untranslated). "" goes back to English. Every later sentence follows it.
//   about() -> { version, description, licence, profileNote, features: [string],
//                demonstration: bool }
//       `demonstration` is true for a build with the project's demonstration profile,
//       which recognises only the demonstration files below.
//   demonstrationFiles() -> [{ name, bytes: Uint8Array }]
//       The original demonstration files, the same bytes as sysmender-samples writes into
//       its original/ folder: MPC2000.SYS, DISK.IMG (a 1.44 MB FAT12 floppy holding that
//       system file) and FLOPPY.HFE.
//
// Locations (names only; the page lists a folder and passes the names)
//   systemFileIn(names: [string]) -> { index } | { failure }
//       Which entry at the top of a chosen folder is MPC2000.SYS: any letter case,
//       exactly one, hidden names counted.
//   checkChosenFile(name: string) -> { ok: true } | { failure }
//       Whether a chosen file can be worked on at all: an IMG or HFE image by its
//       extension, or the system file itself, in any letter case. (The desktop takes the
//       system file as its folder; a page is never given a file's folder, so it works on
//       the file alone.)
//   isImageName(name) -> bool    an IMG, whose system is inside a FAT volume
//
// Files
//   identify(bytes: Uint8Array, targetName: string) -> Selection | { failure }
//       What the file holds. `targetName` is the file's name (MPC2000.SYS, DISK.IMG…);
//       for a recovery copy, the name of the file it is a copy of, since the target's
//       extension decides whether the copy holds a whole image. No bytes at all are
//       refused as an empty file named `targetName`.
//   prepareWrite(bytes, targetName, shown: Selection, work: "update" | "restore")
//       -> { bytes: Uint8Array } | { failure }
//       The whole new file for an update or a restore of `bytes`, freshly read just
//       before writing: identified again and refused, naming the change, unless it is
//       still `shown` in the state the work starts from; an image is validated, its
//       system patched and the volume rebuilt, and the result proven by its digest.
//
// Recovery copies
//   recoveryCopyName(targetName, uuid: string) -> { name } | { failure }
//       NAME.backup-UUID, the UUID in upper case (crypto.randomUUID() will do).
//   isRecoveryCopyName(targetName, name) -> bool
//   goneSystemName(entries: [string], files: [string]) -> string | null
//       For a chosen folder that holds no MPC2000.SYS any more but its recovery copies:
//       the name the copies were made of, to recover into (as the window selects it).
//       `entries` are all the names at the folder's top, `files` those of its files.
//   recoveryCopies(targetName, entries: [{ name, size, modified }]) -> [entry]
//       The entries of a listed folder that are recovery copies of targetName, newest
//       first by `modified` (a number), equal times by name.
//   copyContents(bytes: Uint8Array, targetName) -> CopyContents
//       What a recovery copy holds, from every byte a read of it gave, by the rule the
//       window and the command use: { kind: "system" | "unsupported" | "empty" |
//       "unreadable", recoverable: bool (system or unsupported), selection: Selection
//       (for system), reason, description (the sentence the question before putting it
//       back shows, and the refusal of a copy that cannot be put back) }.
//   unreadableCopy(reason: string) -> CopyContents
//       A copy whose read failed now, for `reason`, a sentence.
//   spaceText(bytes: number, roundUp: bool) -> string
//       A size as the window and the command write it ("2.9 MB", "512 bytes"), in the
//       user's language; roundUp rounds the last digit up instead of down.
//   pageLeftovers(targetName, entries: [{ name, size, directory }], ownCopies: [string])
//       -> [string]
//       The names in a listed folder that the page's interrupted writes of targetName
//       left: the browser's swap files of the file and of its copies, and the copies
//       named in ownCopies (begun by the page, never finished) that are still empty.
//
// What to say and offer (the window's own decisions)
//   Status objects are { title, detail, error: bool }.
//   statusReady(), statusChecking(), statusUnusable(failure)
//   leftoversRemoved(fileName) -> the sentence saying the page removed what its
//       interrupted writes of fileName had left
//   statusChecked(selection: Selection, copies: number)
//   statusFailed(failure: string, copies: number)
//   statusRefused(failure: string, keptName: string, keptFolder: string)
//       A chosen location refused while keptName (in keptFolder, "" when not known)
//       stays selected; keptName "" for nothing selected.
//   statusWriting(work: "update" | "restore" | "recovery")
//   doneTitle(work), updatedDetail(fileName), restoredDetail(fileName)
//   joinedSentences(first, second) -> the two sentences joined as the language writes them
//   recoveredDetail(outcome: "written" | "writtenWithoutCopy" | "alreadyHeld", fileName)
//   copyDescription(selection), unsupportedCopyDescription(failure)
//   actions({ ready, busy, fileChosen, state: "original" | "updated" | null, copies })
//       -> { choose, apply, restore, recover }
//   writeStep(step: "rechecking" | "preparing" | "copying" | "replacing", work)
//       -> { fraction, sentence }
//   writtenSentence(work, copyName)
//   writeFailure(kind: "copyNotCreated" | "copyUnverified" | "sourceChanged" |
//                "notReplaced" | "finalCheck", copyName) -> sentence
//   translate(english) -> the sentence in the user's language (for the page's own
//       labels, which the same catalogue holds)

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
#include "workflow/actions.h"
#include "workflow/status.h"

namespace sysmender {
namespace {

using emscripten::val;

std::optional<UpdateProfiles>& loadedProfiles() {
  static std::optional<UpdateProfiles> profiles;
  return profiles;
}

const UpdateProfiles& profiles() {
  if (!loadedProfiles()) throw UpdateFailure(FailureKind::updateData, _("Update data is missing. Extract the application again."));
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

// The same write in the terms of the table of a write's steps, which the engine uses too.
WriteKind writeKindOf(Work work) {
  switch (work) {
    case Work::update: return WriteKind::update;
    case Work::restore: return WriteKind::restore;
    case Work::recovery: return WriteKind::recovery;
  }
  return WriteKind::update;
}

val statusObject(const Status& status) {
  val result = val::object();
  result.set("title", status.title);
  result.set("detail", status.detail);
  result.set("error", status.error);
  return result;
}

// Setting up

val loadProfile(const val& bytes) {
  return guarded([&] {
    loadedProfiles().reset();
    loadedProfiles().emplace(bytesOf(bytes), PayloadIdentity::sha256);
    return ok();
  });
}

val setCatalogue(const std::string& json) {
  return guarded([&] {
    useCatalogue(json.empty() ? Catalogue() : Catalogue::fromJson(json));
    return ok();
  });
}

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

std::string translate(const std::string& english) { return _(english.c_str()); }

// Locations

val systemFileInNames(const val& names) {
  return guarded([&] {
    val result = val::object();
    result.set("index", systemFileIn(strings(names)));
    return result;
  });
}

val checkChosenFile(const std::string& name) {
  return guarded([&] {
    if (!isSystemFileName(name)) requireImageName(name);
    return ok();
  });
}

bool imageName(const std::string& name) { return isImageName(name); }

// Files

val identify(const val& bytes, const std::string& targetName) {
  return guarded([&] {
    // Refused by its name before any rule of a kind, as the desktop refuses it at the open.
    if (bytes["length"].as<std::size_t>() == 0) return failure(emptyFileSentence(targetName));
    return selectionObject(profiles().selection(bytesOf(bytes), isImageName(targetName)));
  });
}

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

val copyName(const std::string& targetName, std::string uuid) {
  std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  if (targetName.empty() || !isCopyToken(uuid)) return failure(failureSentence(std::invalid_argument("not a UUID")));
  val result = val::object();
  result.set("name", recoveryCopyName(targetName, uuid));
  return result;
}

val goneSystem(const val& entries, const val& files) {
  const std::optional<std::string> name = goneSystemName(strings(entries), strings(files));
  return name ? val(*name) : val::null();
}

bool copyNameMatches(const std::string& targetName, const std::string& name) {
  return isRecoveryCopyOf(targetName, name);
}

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

val contentsOfCopy(const val& bytes, const std::string& targetName) {
  return guarded([&] { return contentsObject(copyContentsOf(profiles(), bytesOf(bytes), isImageName(targetName))); });
}

val unreadable(const std::string& reason) { return contentsObject(unreadableCopy(reason)); }

// A file's size from the browser is a whole number of bytes; anything else (never seen)
// reads as none rather than as an undefined conversion.
std::string sizeText(double bytes, bool roundUp) {
  return spaceText(static_cast<std::uint64_t>(std::max(0.0, bytes)), roundUp);
}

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

// What to say and offer

val statusReady() { return statusObject(readyStatus()); }
val statusChecking() { return statusObject(checkingStatus()); }
val statusUnusable(const std::string& why) { return statusObject(unusableStatus(why)); }
val statusChecked(const val& found, int copies) {
  return guarded([&] { return statusObject(checkedStatus(selectionOf(found), copies)); });
}
val statusFailed(const std::string& why, int copies) { return statusObject(failedStatus(why, copies)); }
val statusRefused(const std::string& why, const std::string& keptName, const std::string& keptFolder) {
  return statusObject(refusedStatus(why, keptName, keptFolder));
}
val statusWriting(const std::string& work) {
  return guarded([&] { return statusObject(writingStatus(workOf(work))); });
}
std::string titleWhenDone(const std::string& work) { return doneTitle(workOf(work)); }
std::string detailWhenUpdated(const std::string& fileName) { return updatedDetail(fileName); }
std::string detailWhenRestored(const std::string& fileName) { return restoredDetail(fileName); }
std::string sentencesJoined(const std::string& first, const std::string& second) {
  return joinedSentences(first, second);
}

std::string detailWhenRecovered(const std::string& outcome, const std::string& fileName) {
  if (outcome == "written") return recoveredDetail(RecoveryOutcome::written, fileName);
  if (outcome == "writtenWithoutCopy") return recoveredDetail(RecoveryOutcome::writtenWithoutCopy, fileName);
  if (outcome == "alreadyHeld") return recoveredDetail(RecoveryOutcome::alreadyHeld, fileName);
  throw std::invalid_argument("the outcome is written, writtenWithoutCopy or alreadyHeld");
}

val describeCopy(const val& found) {
  return guarded([&] { return val(copyDescription(selectionOf(found))); });
}

std::string describeUnsupportedCopy(const std::string& why) { return unsupportedCopyDescription(why); }

val actions(const val& situation) {
  Situation s;
  s.ready = situation["ready"].as<bool>();
  s.busy = situation["busy"].as<bool>();
  s.fileChosen = situation["fileChosen"].as<bool>();
  s.state = stateOf(situation["state"]);
  s.copies = situation["copies"].as<int>();
  const Actions offered = actionsFor(s);
  val result = val::object();
  result.set("choose", offered.choose);
  result.set("apply", offered.apply);
  result.set("restore", offered.restore);
  result.set("recover", offered.recover);
  return result;
}

WriteStep stepOf(const std::string& name) {
  if (name == "rechecking") return WriteStep::rechecking;
  if (name == "preparing") return WriteStep::preparing;
  if (name == "copying") return WriteStep::copying;
  if (name == "replacing") return WriteStep::replacing;
  throw std::invalid_argument("the step is rechecking, preparing, copying or replacing");
}

val writeStep(const std::string& step, const std::string& work) {
  val result = val::object();
  result.set("fraction", stepFraction(stepOf(step)));
  result.set("sentence", stepSentence(stepOf(step), writeKindOf(workOf(work))));
  return result;
}

std::string sentenceWhenWritten(const std::string& work, const std::string& copy) {
  return writtenSentence(writeKindOf(workOf(work)), copy);
}

std::string writeFailure(const std::string& kind, const std::string& copy) {
  if (kind == "copyNotCreated") return writeFailureSentence(WriteFailure::copyNotCreated, copy);
  if (kind == "copyUnverified") return writeFailureSentence(WriteFailure::copyUnverified, copy);
  if (kind == "sourceChanged") return writeFailureSentence(WriteFailure::sourceChanged, copy);
  if (kind == "notReplaced") return writeFailureSentence(WriteFailure::notReplaced, copy);
  if (kind == "finalCheck") return writeFailureSentence(WriteFailure::finalCheck, copy);
  throw std::invalid_argument("unknown write failure");
}

}  // namespace
}  // namespace sysmender

EMSCRIPTEN_BINDINGS(sysmender_engine) {
  using namespace sysmender;
  using emscripten::function;
  function("loadProfile", &loadProfile);
  function("setCatalogue", &setCatalogue);
  function("about", &about);
  function("demonstrationFiles", &demonstrationFiles);
  function("translate", &translate);
  function("systemFileIn", &systemFileInNames);
  function("checkChosenFile", &checkChosenFile);
  function("isImageName", &imageName);
  function("identify", &identify);
  function("prepareWrite", &prepareWrite);
  function("recoveryCopyName", &copyName);
  function("isRecoveryCopyName", &copyNameMatches);
  function("goneSystemName", &goneSystem);
  function("recoveryCopies", &copiesAmong);
  function("copyContents", &contentsOfCopy);
  function("unreadableCopy", &unreadable);
  function("spaceText", &sizeText);
  function("pageLeftovers", &leftoversAmong);
  function("leftoversRemoved", &leftoversRemoved);
  function("statusReady", &statusReady);
  function("statusChecking", &statusChecking);
  function("statusUnusable", &statusUnusable);
  function("statusChecked", &statusChecked);
  function("statusFailed", &statusFailed);
  function("statusRefused", &statusRefused);
  function("statusWriting", &statusWriting);
  function("doneTitle", &titleWhenDone);
  function("updatedDetail", &detailWhenUpdated);
  function("restoredDetail", &detailWhenRestored);
  function("joinedSentences", &sentencesJoined);
  function("recoveredDetail", &detailWhenRecovered);
  function("copyDescription", &describeCopy);
  function("unsupportedCopyDescription", &describeUnsupportedCopy);
  function("actions", &actions);
  function("writeStep", &writeStep);
  function("writtenSentence", &sentenceWhenWritten);
  function("writeFailure", &writeFailure);
}
