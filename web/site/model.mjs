// SPDX-License-Identifier: GPL-3.0-or-later
// The state behind the page, as the window's model holds it: what is selected, what the
// engine found, whether work is running, and the status. Gestures come in from the view;
// what to say and which gestures to offer are the engine's decisions, shared with the
// window; the file steps are files.mjs's and safe-write.mjs's. `busy` is the only guard
// against overlapping work: while it is true every gesture is refused without a message.

import { _, fill } from "./texts.mjs";
import { Failure, sentenceOf } from "./failure.mjs";
import * as files from "./files.mjs";
import { writeInPlace } from "./safe-write.mjs";
import * as unfinished from "./unfinished.mjs";
import * as demonstration from "./demonstration.mjs";

const NOTHING_OFFERED = { choose: false, apply: false, restore: false, recover: false };

export class Model extends EventTarget {
  constructor(engine, { inPlace, askCopyLocation }) {
    super();
    this.engine = engine;
    // Whether this browser writes in place; otherwise every result is a download.
    this.inPlace = inPlace;
    // The view's way to let the user choose where a recovery copy goes, by a press of
    // their own: (suggested name) -> a file handle, or null when they decline.
    this.askCopyLocation = askCopyLocation;
    this.engineReady = false;
    this.location = null; // { file, folder } held, or { loose: File } read-only
    this.fileName = "";
    this.folderName = "";
    this.checked = null; // what the last check read: { bytes, size, lastModified }
    this.busy = false;
    // Whether the work running is a write, which closing the tab would cut short.
    this.writing = false;
    this.progress = 0;
    this.status = { title: "", detail: "", error: false };
    this.completed = false;
    // Where the browser only downloads: the files of the last write for the view to offer,
    // [{ name, bytes }], until it takes them.
    this.downloads = null;
    // True while a picker of the page's is open: busy, with nothing in progress.
    this.picking = false;
    this.selection = null;
    this.copies = [];
    this.offered = NOTHING_OFFERED;
    // True while the status is the refusal of a location chosen after the selected file:
    // that file stays selected, and a write goes to it.
    this.kept = false;
    // Where the browser only downloads: the name the old file is to be kept under on the
    // stick, as the program names its recovery copies, chosen once for each check.
    this.keepAs = "";
    // A sentence the next check ends its status with when it identifies the file.
    this.checkedNote = "";
  }

  changed() {
    this.dispatchEvent(new Event("change"));
  }

  // Starts the engine; returns what About shows of it, or null when the update data
  // cannot be opened: then nothing can be chosen, for good.
  async start(catalogue) {
    try {
      const about = await this.engine.start(catalogue);
      this.engineReady = true;
      this.status = await this.engine.call("statusReady");
      // Without the folder picker the page asks for the system file itself (a folder can
      // still be dropped).
      if (!this.inPlace) this.status = { ...this.status, detail: _("Choose MPC2000.SYS or a disk image to update.") };
      await this.settle();
      return about;
    } catch (error) {
      this.status = {
        title: _("Cannot open update data"),
        // Anything but the engine's own sentence means its worker or its WebAssembly
        // never ran: a host that sends them with another type, or a browser that lacks
        // what they need. The same sentence as the page shows without script.
        detail: error instanceof Failure ? error.sentence : cannotStart(),
        error: true,
      };
      if (error instanceof Failure) {
        this.status = await this.engine.call("statusUnusable", error.sentence).catch(() => this.status);
      }
      this.changed();
      return null;
    }
  }

  // Asks the engine which gestures the state now allows, then shows it all. The guard
  // against overlapping work does not wait for this: `busy` is set before any await.
  async settle() {
    this.offered = this.engineReady
      ? await this.engine.call("actions", {
        ready: true,
        busy: this.busy,
        fileChosen: Boolean(this.location),
        state: this.selection?.state ?? null,
        copies: this.copies.length,
      })
      : NOTHING_OFFERED;
    this.changed();
  }

  get canChoose() {
    return !this.busy && this.offered.choose;
  }

  get canApply() {
    return !this.busy && this.offered.apply;
  }

  get canRestore() {
    return !this.busy && this.offered.restore;
  }

  // Copies are listed only where the page holds the folder.
  get canRecover() {
    return !this.busy && this.offered.recover && Boolean(this.location?.folder);
  }

  // Shows a failure about the selected file; the sentence is followed by the count of its
  // recovery copies, if any. A location refused before it was selected is not that file:
  // `aboutSelected` false leaves the count out.
  async present(error, aboutSelected = true) {
    const sentence = typeof error === "string" ? error : sentenceOf(error, this.fileName);
    this.status = await this.engine.call("statusFailed", sentence, aboutSelected ? this.copies.length : 0);
    this.kept = false;
    await this.settle();
  }

  // Shows that a location just chosen was refused; what was selected before stays
  // selected, and the status ends by naming it, as a write would now go to it.
  async refuse(error) {
    const sentence = typeof error === "string" ? error : sentenceOf(error, this.fileName);
    this.status = await this.engine.call("statusRefused", sentence, this.fileName, this.folderName);
    this.kept = Boolean(this.fileName);
    await this.settle();
  }

  // Marks the start of work before anything is awaited, so that no second gesture gets
  // in, then shows `status`, the engine's answer still to come.
  async begin(status, writing = false) {
    this.busy = true;
    this.writing = writing;
    this.completed = false;
    this.kept = false;
    this.progress = 0;
    this.offered = NOTHING_OFFERED;
    this.changed();
    this.status = await status;
    this.changed();
  }

  // The end of work: every gesture is the state's again.
  end() {
    this.busy = false;
    this.writing = false;
  }

  // --- choosing -------------------------------------------------------------------

  async chooseImage() {
    if (!this.canChoose || !this.inPlace) return;
    await this.pick(files.pickImage);
  }

  async chooseFolder() {
    if (!this.canChoose || !this.inPlace) return;
    await this.pick(files.pickFolder);
  }

  async pick(picker) {
    let chosen;
    try {
      chosen = await picker();
    } catch (error) {
      if (files.isCancel(error)) {
        // TRANSLATORS: Chromium answers a closed picker and a refused leave to read what
        // was picked ("Don't Allow", or its question dismissed) the same way.
        await this.closedPicker(_("Nothing was opened: the picker was closed, or the browser was not allowed to open what was chosen."));
      } else {
        await this.refuse(error);
      }
      return;
    }
    await this.select(chosen);
  }

  // A picker that gave nothing, which the browser does not tell from its leave refused:
  // said, with what stays as it was, and no failure; the status keeps its title.
  async closedPicker(sentence) {
    const title = this.status.title;
    const said = await this.engine.call("statusRefused", sentence, this.fileName, this.folderName);
    this.status = { ...said, title, error: false };
    this.kept = Boolean(this.fileName);
    await this.settle();
  }

  // Takes a drop when it is exactly one file or folder and the model is free.
  async drop(dataTransfer) {
    if (!this.canChoose) return false;
    let chosen;
    try {
      chosen = await files.dropped(dataTransfer, this.inPlace);
    } catch (error) {
      await this.refuse(error);
      return true;
    }
    if (!chosen) return false;
    if (chosen.loose) await this.selectLoose(chosen.loose, chosen.folderName);
    else await this.select(chosen);
    return true;
  }

  // A held location: an image's file handle, or a folder whose system file is found by
  // the engine's rule.
  async select({ file, folder }) {
    if (!this.canChoose) return;
    let target = file;
    try {
      if (folder) {
        const entries = await files.listFolder(folder);
        let index;
        try {
          ({ index } = await this.engine.call("systemFileIn", entries.map((entry) => entry.name)));
        } catch (error) {
          if (await this.selectGone(folder, entries, error)) return;
          throw error;
        }
        // A folder named like the system file is no file to open, as on the desktop.
        if (entries[index].directory) {
          throw new Failure(await this.engine.call("translate", "Cannot open the selected file. Choose a local regular file."));
        }
        target = await folder.getFileHandle(entries[index].name);
      } else {
        await this.engine.call("checkChosenFile", file.name);
      }
    } catch (error) {
      // What was selected before stays selected, so the user can still apply to it.
      await this.refuse(error);
      return;
    }
    await this.check({ file: target, folder }, target.name, folder?.name ?? "", () => files.readHandle(target));
  }

  // A folder whose system file is gone but whose recovery copies are still there: the
  // copies are how it comes back, so the file they belong to is selected, to recover
  // into, as the window does. Returns whether it was.
  async selectGone(folder, entries, failure) {
    const name = await this.engine.call("goneSystemName", entries.map((entry) => entry.name),
      entries.filter((entry) => !entry.directory).map((entry) => entry.name));
    if (!name) return false;
    this.location = { file: null, folder };
    this.fileName = name;
    this.folderName = folder.name;
    this.selection = null;
    this.checked = null;
    this.completed = false;
    this.progress = 0;
    this.copies = await this.listCopies();
    await this.present(failure);
    return true;
  }

  // A location the browser lets the page read only: the files of a folder, or one image.
  async selectLoose(fileList, folderName) {
    if (!this.canChoose) return;
    let file;
    try {
      if (folderName !== null) {
        const { index } = await this.engine.call("systemFileIn", fileList.map((f) => f.name));
        file = fileList[index];
      } else {
        if (fileList.length !== 1) return;
        file = fileList[0];
        await this.engine.call("checkChosenFile", file.name);
      }
    } catch (error) {
      await this.refuse(error);
      return;
    }
    await this.check({ loose: file }, file.name, folderName ?? "", () => files.readFile(file));
  }

  async check(location, fileName, folderName, read) {
    const note = this.checkedNote;
    this.checkedNote = "";
    this.location = location;
    this.fileName = fileName;
    this.folderName = folderName;
    this.selection = null;
    files.recycle(this.checked?.bytes);
    this.checked = null;
    this.copies = [];
    await this.begin(this.engine.call("statusChecking"));

    let found = null;
    let failure = null;
    try {
      // Kept even when the engine does not know the bytes: a file that cannot be
      // identified is just the one a recovery copy may be put back over.
      this.checked = await read();
      found = await this.engine.lend("identify", this.checked, fileName);
    } catch (error) {
      failure = error instanceof files.ReadMismatch
        ? _("The file changed while being read. Select it again.")
        : sentenceOf(error, fileName);
    }
    // One listing of the folder serves both: what is left of it once the leftovers are gone.
    const { sentence: cleaned, entries } = await this.removeLeftovers(false);
    this.copies = await this.listCopies(entries);
    this.end();
    if (!found) {
      await this.present(cleaned ? `${failure} ${cleaned}` : failure);
      return;
    }
    this.selection = found;
    this.status = await this.engine.call("statusChecked", found, this.copies.length);
    if (!this.inPlace) {
      this.keepAs = (await this.engine.call("recoveryCopyName", fileName, crypto.randomUUID())).name;
      this.status = { ...this.status, detail: await this.downloadDetail(found) };
    }
    if (cleaned) this.status = { ...this.status, detail: `${this.status.detail} ${cleaned}` };
    if (note) this.status = { ...this.status, detail: await this.engine.call("joinedSentences", this.status.detail, note) };
    await this.settle();
  }

  // Where the result is a download, the window's "in place" would not be true, and no
  // copy is kept unless the user keeps the old file: said before the download.
  async downloadDetail(found) {
    let detail = found.state === "original"
      ? _("Supported system. Apply Update offers the updated file as a download.")
      : _("Restore Original offers the file with Classic 1.72 as a download.");
    if (found.profileID === "sys") detail += ` ${_("Use SYS with the original MPC2000.EXE 1.72.")}`;
    // The old file comes as a download of its own under its recovery copy's name, so
    // that nobody has to type that name on the stick.
    // TRANSLATORS: %1$s is the chosen file's name, such as DISK.IMG; %2$s the name of its
    // recovery copy, such as DISK.IMG.backup-1B4E28BA-2FA1-11D2-883F-0016D3CCA427.
    const keep = fill(_("The old %1$s is offered with it as %2$s, its recovery copy, to keep on the stick."),
      [this.fileName, this.keepAs]);
    return this.engine.call("joinedSentences", detail, keep);
  }

  // The recovery copies of the selected file in its held folder, newest first, by the
  // engine's rule, from `listed` (its entries as listFolderFiles gives them) or a new
  // listing. A folder that cannot be listed has none to offer.
  async listCopies(listed = null) {
    const folder = this.location?.folder;
    if (!folder) return [];
    try {
      const entries = (listed ?? await files.listFolderFiles(folder)).filter((entry) => !entry.directory);
      return await this.engine.call("recoveryCopies", this.fileName, entries);
    } catch {
      return [];
    }
  }

  // Removes from the held folder what the page's own unfinished writes of the selected
  // file left there, by the engine's rule; nothing else. A check does it only where the
  // browser already lets the page write (asking would interrupt a mere look); a write,
  // which has asked, always does. Returns { sentence, entries }: the sentence that says
  // so, or "" when nothing was removed, and the folder's entries as listed, less those
  // removed (null when it was not listed).
  async removeLeftovers(asked) {
    const folder = this.location?.folder;
    const none = { sentence: "", entries: null };
    if (!folder) return none;
    try {
      if (!asked && (await folder.queryPermission({ mode: "readwrite" })) !== "granted") return none;
      const entries = await files.listFolderFiles(folder);
      const own = await unfinished.namesIn(folder);
      const names = await this.engine.call("pageLeftovers", this.fileName, entries, own);
      const removed = new Set();
      for (const name of names) {
        try {
          await folder.removeEntry(name);
          removed.add(name);
        } catch {
          // Still in use by a write of another tab, or refused: it stays for another time.
        }
      }
      // A recorded copy that is not there, or holds its bytes, is no leftover any more.
      for (const name of own) {
        const entry = entries.find((e) => e.name === name);
        if (!entry || entry.size > 0 || removed.has(name)) await unfinished.finished(name);
      }
      return {
        sentence: removed.size ? await this.engine.call("leftoversRemoved", this.fileName) : "",
        entries: entries.filter((entry) => !removed.has(entry.name)),
      };
    } catch {
      return none;
    }
  }

  // --- writing --------------------------------------------------------------------

  async apply(restore) {
    if (!(restore ? this.canRestore : this.canApply)) return;
    const work = restore ? "restore" : "update";
    const shown = this.selection;
    // `now`, the file as just read, lends its bytes to the engine and has them back.
    const prepare = async (now) => (await this.engine.lend("prepareWrite", now, this.fileName, shown, work)).bytes;
    if (this.location.loose) {
      await this.offerDownload(work, prepare);
      return;
    }
    await this.write(work, { prepare });
  }

  // One write in place: permission, the recovery copy's place, the write, a new check.
  async write(work, { prepare, backup }) {
    const { file, folder } = this.location;
    const status = this.begin(this.engine.call("statusWriting", work), true);

    let failure = null;
    let detail = null;
    let place = null;
    let written = null;
    try {
      await status;
      // Asked first, while the press that started the write still counts as the user's.
      const asked = folder ?? file;
      if ((await asked.queryPermission({ mode: "readwrite" })) !== "granted" &&
          (await asked.requestPermission({ mode: "readwrite" })) !== "granted") {
        throw new DOMException("", "NotAllowedError");
      }
      // What an earlier write left goes before this one leaves anything of its own.
      await this.removeLeftovers(true);
      // A file that is gone has nothing to keep: no copy is made of it.
      place = file ? await this.copyPlace(file, folder) : { name: backup.name, beside: true };
      const words = await this.words(work, place.name);
      const { outcome, read } = await writeInPlace({
        file, checked: this.checked, prepare, readBackup: backup && (() => this.readCopy(backup)), copy: place, words,
        create: () => folder.getFileHandle(this.fileName, { create: true }),
        uncreate: () => files.removeOnceFree(() => folder.removeEntry(this.fileName)),
        progress: (fraction, sentence) => {
          this.progress = fraction;
          this.status = { ...this.status, detail: sentence };
          this.changed();
        },
      });
      written = read;
      detail = await this.doneDetail(work, outcome, place);
      // The browser can write the file but not make the system write it out to the stick;
      // nor can it tell a stick from a fixed disk, so the sentence says when it applies.
      if (outcome !== "held") {
        const eject = _("If the file is on a stick or a card, eject that medium in the system's file manager before unplugging it.");
        detail = await this.engine.call("joinedSentences", detail, eject);
      }
    } catch (error) {
      failure = sentenceOf(error, this.fileName);
    }
    await place?.settle?.();
    // Whatever happened, the buttons must follow what the file holds now; if it cannot be
    // read, both stay off until the user checks a location again.
    let found = null;
    try {
      // A file that was gone may be back now.
      if (!this.location.file) this.location = { file: await folder.getFileHandle(this.fileName), folder };
      // The write's last read is that new check's read.
      const previous = this.checked;
      this.checked = written ?? await files.readHandle(this.location.file);
      if (previous !== this.checked) files.recycle(previous?.bytes);
      found = await this.engine.lend("identify", this.checked, this.fileName);
    } catch {
      // Nothing to offer but a new check, or a recovery if the file can still be read.
    }
    this.copies = await this.listCopies();
    this.end();
    this.selection = found;
    if (failure) {
      await this.present(failure);
      return;
    }
    this.completed = true;
    this.progress = 1;
    this.status = { title: await this.engine.call("doneTitle", work), detail, error: false };
    await this.settle();
  }

  // The engine's sentences for one write, fetched before it starts, all asked at once.
  async words(work, copyName) {
    const call = (...args) => this.engine.call(...args);
    const each = async (names, ask) => Object.fromEntries(await Promise.all(names.map(async (name) => [name, await ask(name)])));
    const [steps, failures, written, writtenWithoutCopy, changed] = await Promise.all([
      each(["rechecking", "preparing", "copying", "replacing"], (step) => call("writeStep", step, work)),
      each(["copyNotCreated", "copyUnverified", "sourceChanged", "notReplaced", "finalCheck"],
        (kind) => call("writeFailure", kind, copyName)),
      call("writtenSentence", work, copyName),
      call("translate", "Recovered in place and verified. There was nothing to keep, so no recovery copy was made."),
      call("translate", "The selected file changed. Select its location again. Nothing was written."),
    ]);
    // TRANSLATORS: %1$s is the name of the file about to be replaced. It was read again
    // right before its replacement, to be sure it had not changed, and that read failed.
    failures.notReread = fill(_("%1$s could not be read again right before its replacement. Nothing was replaced."), [this.fileName]);
    return { steps, failures, written, writtenWithoutCopy, changed };
  }

  async doneDetail(work, outcome, place) {
    if (work === "recovery") {
      if (outcome === "held") return this.engine.call("recoveredDetail", "alreadyHeld", this.fileName);
      if (outcome === "writtenWithoutCopy") return this.engine.call("recoveredDetail", "writtenWithoutCopy", this.fileName);
      if (place.beside) return this.engine.call("recoveredDetail", "written", this.fileName);
    } else if (place.beside) {
      return this.engine.call(work === "restore" ? "restoredDetail" : "updatedDetail", this.fileName);
    }
    // TRANSLATORS: %1$s is the name of the file just written, %2$s the name its recovery
    // copy was saved under, wherever the user saved it.
    return fill(_("Written and verified: %1$s. Its recovery copy was saved as %2$s."), [this.fileName, place.name]);
  }

  // Where the recovery copy goes: beside the file when the page holds its folder, else
  // where the user saves it, suggested under the name it would have beside the file.
  // Without a place for it nothing is written.
  // A copy beside the file is recorded as unfinished before the browser creates it, and
  // stays recorded while it is still empty once the write has ended, so that a page that
  // could not remove it now removes it at the next check.
  async copyPlace(file, folder) {
    const { name } = await this.engine.call("recoveryCopyName", file.name, crypto.randomUUID());
    if (folder) {
      return {
        name,
        beside: true,
        open: async () => {
          await unfinished.begun(folder, name);
          return folder.getFileHandle(name, { create: true });
        },
        discard: async () => {
          await files.removeOnceFree(() => folder.removeEntry(name));
          await unfinished.finished(name);
        },
        settle: async () => {
          const left = await folder.getFileHandle(name).then((handle) => handle.getFile()).catch(() => null);
          if (!left || left.size > 0) await unfinished.finished(name);
        },
      };
    }
    const handle = await this.askCopyLocation(name);
    if (!handle) {
      // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
      throw new Failure(fill(_("%1$s is replaced only after its recovery copy is saved. Nothing was written."), [file.name]));
    }
    // The save picker has created the file already; a copy that failed is removed by its
    // handle, the only way to it the page has.
    return {
      name: handle.name,
      beside: false,
      open: async () => handle,
      discard: async () => files.removeOnceFree(() => handle.remove()),
    };
  }

  // The bytes of the recovery copy `backup`, to put back: refused, with the sentence the
  // window and the command give, unless the engine's rule says they can be.
  async readCopy(backup) {
    const read = await files.readHandle(backup);
    const contents = await this.engine.lend("copyContents", read, this.fileName);
    if (!contents.recoverable) throw new Failure(contents.description);
    return read.bytes;
  }

  // The files the last write offers as downloads, once: null when there are none.
  takeDownloads() {
    const offered = this.downloads;
    this.downloads = null;
    return offered;
  }

  // Where the browser cannot write in place: the new file as a download, nothing else.
  // Afterwards what the page checked is no longer what the user will hold, and after a
  // failure it may not be either: the write buttons wait for a new choice.
  async offerDownload(work, prepare) {
    const status = this.begin(this.engine.call("statusWriting", work));
    const changed = () => this.engine.call("translate", "The selected file changed. Select its location again. Nothing was written.");
    try {
      await status;
      let now;
      try {
        now = await files.readFile(this.location.loose);
      } catch (error) {
        // A browser that holds the chosen file by its time refuses to read it once it
        // changed, where another reads the new bytes: the same change either way.
        if (error instanceof DOMException && error.name === "NotReadableError") throw new Failure(await changed());
        throw error;
      }
      if (now.size !== this.checked.size || now.lastModified !== this.checked.lastModified ||
          !files.sameBytes(now.bytes, this.checked.bytes)) {
        throw new Failure(await changed());
      }
      const next = await prepare(now);
      // Two downloads, each for a press of its own (a browser may keep only one download
      // of a press): the old bytes under the recovery copy's name, then the new ones, the
      // order in which they go onto the stick. The view offers them.
      this.downloads = [{ name: this.keepAs, bytes: now.bytes }, { name: this.fileName, bytes: next }];
      this.end();
      this.selection = null;
      this.completed = true;
      this.progress = 1;
      // The page hands the files to the browser; whether they are saved, and under which
      // names, only the browser and the user know.
      const dot = this.fileName.lastIndexOf(".");
      const renamed = dot > 0 ? `${this.fileName.slice(0, dot)}(1)${this.fileName.slice(dot)}` : `${this.fileName}(1)`;
      this.status = {
        title: work === "restore" ? _("Original offered as a download") : _("Update offered as a download"),
        detail: await this.engine.call("joinedSentences",
          // TRANSLATORS: %1$s is the chosen file's name, such as MPC2000.SYS; %2$s the name of
          // its recovery copy, such as MPC2000.SYS.backup-1B4E28BA-2FA1-11D2-883F-0016D3CCA427.
          fill(_("Two files are offered as downloads: the old %1$s as %2$s, and the new %1$s. Copy %2$s onto the stick first, then the new %1$s in place of the old one; this page changed nothing else."),
            [this.fileName, this.keepAs]),
          // TRANSLATORS: %1$s is the name a browser gives a second download of the same
          // name, such as MPC2000(1).SYS; %2$s the file's own name, such as MPC2000.SYS.
          fill(_("If the browser saved the new file as %1$s or under another name, rename it to %2$s before you copy it."),
            [renamed, this.fileName])),
        error: false,
      };
      await this.settle();
    } catch (error) {
      this.end();
      this.selection = null;
      await this.present(error instanceof files.ReadMismatch ? _("The file changed while being read. Select it again.") : error);
    }
  }

  // --- the demonstration files --------------------------------------------------

  // The demonstration files, [{ name, bytes }], for the page to offer as downloads.
  demonstrationFiles() {
    return this.engine.call("demonstrationFiles");
  }

  // Where the page can write: the demonstration files go into a folder the user picks,
  // which is then checked as if chosen, so that the update can be tried at once.
  async writeDemonstrationFiles() {
    if (!this.canChoose || !this.inPlace) return;
    let folder;
    // Said before the picker opens, and seen beside it: what goes where, and the browser's
    // question that follows.
    // Busy meanwhile, so that no other gesture starts, but with nothing in progress.
    const before = this.status;
    this.status = { ...before, detail: demonstration.pickingSentence(), error: false };
    this.busy = true;
    this.picking = true;
    this.changed();
    try {
      folder = await demonstration.pickFolder();
    } catch (error) {
      this.busy = false;
      this.picking = false;
      this.status = before;
      if (files.isCancel(error)) {
        // TRANSLATORS: Chromium answers a closed picker and a refused leave to save
        // changes ("Don't Allow", or its question dismissed) the same way.
        await this.closedPicker(_("No demonstration files were written: the picker was closed, or the browser was not allowed to save changes in the chosen folder."));
      } else {
        await this.refuse(error);
      }
      return;
    }
    this.busy = false;
    this.picking = false;
    if (!this.canChoose) return;
    // Busy while writing, and free again for the check that follows without a state
    // of its own in between: the gestures offered before are offered again.
    const offered = this.offered;
    this.busy = true;
    this.offered = NOTHING_OFFERED;
    this.changed();
    let failure = null;
    try {
      await demonstration.writeInto(folder, await this.demonstrationFiles());
    } catch (error) {
      failure = error;
    }
    this.end();
    this.offered = offered;
    if (failure) {
      await this.refuse(failure);
      return;
    }
    this.checkedNote = demonstration.writtenSentence(folder.name);
    await this.select({ file: null, folder });
    this.checkedNote = "";
  }

  // --- recovery copies ----------------------------------------------------------

  // The copies as rows for the chooser, newest first, each with what it holds by the
  // rule the window and the command use: a supported system, another file, an empty
  // file or one that cannot be read now. Only the first two can be put back.
  async copyRows() {
    const folder = this.location.folder;
    const rows = [];
    for (const copy of this.copies) {
      const row = { name: copy.name, handle: null, lastModified: copy.modified, size: copy.size };
      let contents;
      try {
        row.handle = await folder.getFileHandle(copy.name);
        const read = await files.readHandle(row.handle);
        Object.assign(row, { lastModified: read.lastModified, size: read.size });
        contents = await this.engine.lend("copyContents", read, this.fileName);
        files.recycle(read.bytes);
      } catch (error) {
        // A copy that went away meanwhile is simply not offered.
        if (error instanceof DOMException && error.name === "NotFoundError") continue;
        const reason = error instanceof files.ReadMismatch
          ? _("The file could not be read completely.")
          : sentenceOf(error, copy.name);
        contents = await this.engine.call("unreadableCopy", reason);
      }
      Object.assign(row, {
        kind: contents.kind,
        state: contents.selection?.state ?? null,
        recoverable: contents.recoverable,
        description: contents.description,
        // The size as the window and the command write it, by the engine's one rule.
        sizeText: await this.engine.call("spaceText", row.size, false),
      });
      rows.push(row);
    }
    return rows;
  }

  // The question before a copy is put back, in the window's words.
  confirmation(row) {
    return {
      title: _("Recover from a Copy"),
      // TRANSLATORS: %1$s is the recovery copy's file name, %2$s the name of the file it
      // goes back over.
      text: fill(_("Put the recovery copy “%1$s” back in place of “%2$s”?"), [row.name, this.fileName]),
      // A file that is gone holds nothing to keep, and no copy of it is made.
      details: this.location.file
        ? `${row.description} ${_("What the file holds now is kept as a new recovery copy first.")}`
        : row.description,
      accept: _("Recover"),
    };
  }

  async recover(row) {
    if (!this.canRecover || (this.location.file && !this.checked)) return;
    // An empty copy, or one not read, has nothing to put back: said as the command says it.
    if (!row.recoverable) {
      await this.present(row.description);
      return;
    }
    await this.write("recovery", { backup: row.handle });
  }
}

// What a page that cannot start says, and what the user or the host can do about it.
export function cannotStart() {
  // TRANSLATORS: "hosting instructions" are those the person who puts the page on a web
  // server follows; the types are the kinds of file (JavaScript, WebAssembly) a server
  // names when it sends them.
  return _("The page could not start in this browser. Try a current version of Chrome, Edge, Firefox or Safari. If it fails there too, the host of the page must send its files with the types its hosting instructions name.");
}
