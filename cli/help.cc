// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/help.h"

#include <initializer_list>

#include "base/translation.h"
#include "firmware/profile_note.h"

namespace sysmender::cli {
namespace {

// The help, paragraph by paragraph, so that a translator meets one thought at a time and
// wraps it to the terminal's 80 columns as the language needs.

// TRANSLATORS: the synopsis. Translate "usage" and the placeholders VERB and PATH (the
// same words as in the paragraphs below); the command, "help", the verbs and options stay
// as they are.
constexpr const char* kSynopsis = N_(
    "usage: sysmender-cli [--json] [-q | --progress] VERB PATH...\n"
    "       sysmender-cli help [VERB | json] | --help | --version\n");

// TRANSLATORS: the verbs stay in English, as the command takes them; PATH and BACKUP are
// the placeholders of the synopses. The column of the descriptions may move.
constexpr const char* kVerbs = N_(
    "  inspect PATH...      identify the system of each PATH, writing nothing\n"
    "  apply PATH...        install the update in place, keeping a recovery copy\n"
    "  restore PATH...      put the original system back in place, the same way\n"
    "  backups PATH...      list the recovery copies of each PATH, newest first\n"
    "  recover PATH BACKUP  put the recovery copy BACKUP back over PATH's file\n"
    "A PATH is a folder holding MPC2000.SYS, that file, or an IMG or HFE disk image.\n");

constexpr const char* kOptions = N_(
    "  --json        print one JSON object a line (JSON Lines) on standard output\n"
    "  --progress    show progress on standard error even when it is not a terminal\n"
    "  -q, --quiet   show no progress (not together with --progress)\n");

// TRANSLATORS: --copy-dir stays as it is; DIR is the argument's name.
constexpr const char* kCopyDir = N_(
    "  --copy-dir DIR  keep the recovery copies of apply, restore and recover in\n"
    "              the folder DIR, for a volume without room for a copy beside the\n"
    "              file (a floppy); backups and recover look there too\n");

// TRANSLATORS: "help" and "json" are typed as they are; VERB is the synopsis' placeholder.
constexpr const char* kMore = N_(
    "Exit status: 0 all done, 1 a PATH failed, 2 a usage mistake, 128+N after\n"
    "signal N. More in 'sysmender-cli help VERB', 'sysmender-cli help json' (the\n"
    "JSON members and the failure ids) and 'man sysmender-cli'.\n");

// TRANSLATORS: the synopsis of one verb, as in the synopsis above.
constexpr const char* kInspectSynopsis = N_("usage: sysmender-cli [--json] inspect PATH...\n");
constexpr const char* kInspect = N_(
    "Identifies the system of each PATH by its exact size and SHA-256 and prints\n"
    "its target (the file the PATH names), profile, label, state (original or\n"
    "updated) and SHA-256. Nothing is written, and no lock keeps other programs\n"
    "from the file for longer than it is read.\n");

// TRANSLATORS: the synopsis of one verb, as in the synopsis above.
constexpr const char* kApplySynopsis = N_("usage: sysmender-cli [--json] [-q | --progress] apply PATH...\n");
constexpr const char* kApply = N_(
    "Installs the update on the original system of each PATH, in place: the\n"
    "system file itself, the system inside an IMG, or the whole HFE image.\n");

// TRANSLATORS: the synopsis of one verb, as in the synopsis above.
constexpr const char* kRestoreSynopsis = N_("usage: sysmender-cli [--json] [-q | --progress] restore PATH...\n");
constexpr const char* kRestore = N_(
    "Puts the original system back over the updated system of each PATH, in\n"
    "place, through the same safe write as an update.\n");

// TRANSLATORS: the synopsis of one verb, as in the synopsis above.
constexpr const char* kBackupsSynopsis = N_("usage: sysmender-cli [--json] backups PATH...\n");
constexpr const char* kBackups = N_(
    "Lists the recovery copies of each target (TARGETNAME.backup-UUID in its\n"
    "folder), newest first, one a line: local time, size, what it holds\n"
    "(original, updated, empty, unsupported or unreadable) and its name, the UUID\n"
    "cut to its first eight digits. What an interrupted write left is listed as\n"
    "unfinished or temporary. A target that is gone still has its copies listed.\n"
    "--json gives the full paths and the reasons.\n");

// TRANSLATORS: the synopsis of one verb, as in the synopsis above.
constexpr const char* kRecoverSynopsis = N_("usage: sysmender-cli [--json] [-q | --progress] recover PATH BACKUP\n");
constexpr const char* kRecover = N_(
    "Puts the recovery copy BACKUP back over PATH's target, through the same safe\n"
    "write as an update, even over a file that is gone or empty. BACKUP must be a\n"
    "recovery copy of that target in its folder. What the copy holds is printed\n"
    "first; it need not be a supported system. The copy itself is kept.\n");

// TRANSLATORS: "help" and "json" are typed as they are.
constexpr const char* kVerbMore = N_(
    "The JSON members and the failure ids: 'sysmender-cli help json'. Everything:\n"
    "'man sysmender-cli'.\n");

// The paragraphs below are shared by several topics.
constexpr const char* kPaths = N_(
    "Each PATH is a folder holding MPC2000.SYS (any letter case, not searched below),\n"
    "that system file itself, which stands for its folder, or an IMG or HFE disk\n"
    "image. The paths are handled in order, each on its own: its own check, lock,\n"
    "update and recovery copy; a failure of one does not stop the others.\n");
constexpr const char* kWrites = N_(
    "Every write first checks that the volume has room for it (or refuses,\n"
    "writing nothing), keeps a verified recovery copy beside the file\n"
    "(NAME.backup-UUID), which is never removed, and reads the result back before\n"
    "reporting success; the new file stays locked against other programs until\n"
    "then. A system that is already in the wanted state (apply to an updated one,\n"
    "restore to an original) is reported with a sentence that ends \"Nothing was\n"
    "written.\" and is not a failure. Results go to standard output. A failure goes\n"
    "to standard error as lines that begin with the program's name and the PATH as\n"
    "given (sysmender-cli: PATH: SENTENCE); with --json it is printed on standard\n"
    "output instead. Progress goes to standard error when that is a terminal. With\n"
    "several paths each result and each progress line is preceded by its path.\n");
// TRANSLATORS: ejectBefore is a JSON member name and stays in English, as does the
// command "udisksctl unmount -b".
constexpr const char* kRemovable = N_(
    "A successful write to a USB stick or a memory card ends with a line asking to\n"
    "eject the volume before unplugging it, with the command that does it (udisksctl\n"
    "unmount -b DEVICE); with --json the result has the member ejectBefore: DEVICE.\n");
constexpr const char* kSignals = N_(
    "Ctrl+C, SIGTERM and SIGHUP wait until a write that has begun has finished (a\n"
    "moment): its result is printed, no temporary file is left, and the command ends\n"
    "with status 128 + the signal's number without touching the paths after it.\n"
    "Between writes they end the command at once.\n");
// TRANSLATORS: JSON member names (path, target, profileID, label, fileExtension,
// sha256, state, outcome, recoveryCopy, ejectBefore, message, error, failure,
// written, unreadable, size, modified, newestCopy, recoverWith, backup, and those
// ending in Bytes) and the values of outcome, state and failure stay in English:
// scripts read them.
constexpr const char* kJson = N_(
    "  --json    print JSON objects on standard output, one per line, in order (JSON\n"
    "            Lines). The result for each PATH has path (the PATH as given) and\n"
    "            target (the file it names). inspect adds profileID, label,\n"
    "            fileExtension, sha256 and state (original or updated). apply,\n"
    "            restore and recover add outcome: updated, restored, recovered,\n"
    "            alreadyUpdated, alreadyOriginal or alreadyHeld (the file already\n"
    "            held the copy's bytes); recoveryCopy, the path of the recovery\n"
    "            copy the write made, only when it made one; and message, the\n"
    "            sentence. A failed PATH gives path, error (the sentence), failure\n"
    "            (an id from the table below) and written: false when the target\n"
    "            is unchanged, true when it may have changed, then with\n"
    "            recoveryCopy when the write made one. An empty target that has a\n"
    "            recovery copy holding bytes adds target, newestCopy and\n"
    "            recoverWith, the command that puts that copy back.\n"
    "            backups prints one object per recovery copy (none for a target\n"
    "            without copies): path (the copy's), target, size, modified (ISO\n"
    "            8601, UTC), and then profileID and state; or error, a sentence,\n"
    "            when the copy was read and holds no supported system (an empty copy\n"
    "            too); or unreadable, a sentence, when it cannot be read now (another\n"
    "            program holds it locked, this user may not read it): such a copy\n"
    "            may be a good one. recover's result adds backup, that object for\n"
    "            BACKUP. The sentences in message, error and unreadable follow the\n"
    "            user's language like all other text; member names and the values\n"
    "            scripts read (outcome, state, failure, profileID, fileExtension,\n"
    "            label) never do.\n"
    "            LC_ALL=C gives English sentences. A name that is not valid UTF-8\n"
    "            (path, target, recoveryCopy, newestCopy) shows U+FFFD for its stray\n"
    "            bytes and is followed by the same member with Bytes added\n"
    "            (pathBytes…) holding its exact bytes in base64: decoded, they are\n"
    "            the name to give back to the command.\n");
// TRANSLATORS: the ids stay in English, as scripts read them; the descriptions may
// move to the next line if the language needs it.
constexpr const char* kFailureIds = N_(
    "The ids of failure, which never change with the language or the version:\n"
    "  not-found            the PATH, or a folder on the way to it, does not exist\n"
    "  not-a-location       not a folder with exactly one MPC2000.SYS, an IMG or HFE\n"
    "                       image, or a regular file\n"
    "  not-a-recovery-copy  BACKUP is not a recovery copy of the target in its folder\n"
    "  unsupported          a file that holds no system this build knows\n"
    "  unsupported-image    an IMG that is not an unpartitioned FAT12/FAT16 volume\n"
    "                       with one writable MPC2000.SYS in its root folder\n"
    "  empty                the file, or the copy to put back, holds no bytes\n"
    "  in-use               another program holds the file locked or replaces it\n"
    "  permission-denied    this user may not read the file or list the folder\n"
    "  read-only            this user may not write the file\n"
    "  read-error           the file could not be read\n"
    "  no-space             the volume has no room for the new files\n"
    "  image-full           the volume inside the IMG has no room for the system\n"
    "  changed              the file changed while it was read or checked\n"
    "  copy-failed          a recovery copy or the new file could not be made\n"
    "  replace-failed       the new file could not take the file's name\n"
    "  final-verification   the file was replaced but could not be verified\n"
    "                       (written is true)\n"
    "  verification         the new system failed its check before any write\n"
    "  update-data          the program's own update data is missing or damaged\n"
    "  no-memory            there is not enough memory\n"
    "  interrupted          a signal ended the command before this PATH was handled\n"
    "  unexpected           anything else, said in the sentence\n");
// TRANSLATORS: the ids and the member names recoverWith and recoverWithBytes stay in
// English, as scripts read them; the descriptions line up with the table above.
constexpr const char* kMoreFailureIds = N_(
    "  too-large            the file is over 8 MiB; the sentence gives its size\n"
    "  not-a-file           a folder, a device, a pipe or a socket: not a file\n"
    "recoverWith is a command line; when a name in it is not valid UTF-8,\n"
    "recoverWithBytes holds the whole line's exact bytes in base64.\n");
constexpr const char* kExitStatus = N_(
    "Exit status: 0 when every path succeeded or was already in the wanted state, 1\n"
    "when any path failed (with --json, written says whether its target may have\n"
    "changed), 2 for a usage error, 128 + N after signal N.\n");

// The paragraphs in the user's language, apart by a blank line.
std::string paragraphs(std::initializer_list<const char*> texts) {
  std::string text;
  for (const char* paragraph : texts) text += (text.empty() ? "" : "\n") + std::string(_(paragraph));
  return text;
}

}  // namespace

std::string helpText(const std::string& topic) {
  if (topic == "inspect") return paragraphs({kInspectSynopsis, kInspect, kPaths, kVerbMore});
  if (topic == "apply") {
    return paragraphs({kApplySynopsis, kApply, kPaths, kWrites, kCopyDir, kRemovable, kSignals, kVerbMore});
  }
  if (topic == "restore") {
    return paragraphs({kRestoreSynopsis, kRestore, kPaths, kWrites, kCopyDir, kRemovable, kSignals, kVerbMore});
  }
  if (topic == "backups") return paragraphs({kBackupsSynopsis, kBackups, kPaths, kCopyDir, kVerbMore});
  if (topic == "recover") {
    return paragraphs({kRecoverSynopsis, kRecover, kWrites, kCopyDir, kRemovable, kSignals, kVerbMore});
  }
  if (topic == "json") return paragraphs({kJson, kFailureIds, kMoreFailureIds, kExitStatus});
  std::string text = paragraphs({kSynopsis, kVerbs, kOptions, kMore});
  if (ProfileNote::demonstration) text += "\n" + ProfileNote::wrappedSentence() + "\n";
  return text;
}

}  // namespace sysmender::cli
