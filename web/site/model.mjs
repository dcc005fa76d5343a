// SPDX-License-Identifier: GPL-3.0-or-later
// The page's side of the session the window runs too. What is selected, what a result
// means, which gestures are offered and what is said are the session's (workflow/session.h,
// run by the engine): this model does the browser's work (pickers, handles, reads and
// writes, downloads), feeds what happened in as the session's events, and keeps the state
// the engine answers for the view. The file steps are files.mjs's and safe-write.mjs's.

import { _ } from "./texts.mjs";
import { Failure, failureWords } from "./failure.mjs";
import * as files from "./files.mjs";
import { writeInPlace } from "./safe-write.mjs";
import * as unfinished from "./unfinished.mjs";
import * as demonstration from "./demonstration.mjs";

const NOTHING_OFFERED = { choose: false, apply: false, restore: false, recover: false };
const NO_STATUS = { title: "", detail: "", error: false };

export class Model extends EventTarget {
  constructor(engine, { inPlace, askCopyLocation }) {
    super();
    this.engine = engine;
    // Whether this browser writes in place; otherwise every result is a download.
    this.inPlace = inPlace;
    // The view's way to let the user choose where a recovery copy goes, by a press of
    // their own: (suggested name) -> a file handle, or null when they decline.
    this.askCopyLocation = askCopyLocation;
    // The session's state as the engine last answered it; null before it has started.
    this.state = null;
    // The transitions, one after another: each starts from the state the last one left.
    this.transitions = Promise.resolve();
    // A gesture that starts work sets this before its first await, so that a second
    // gesture finds the work already running; the session's own `busy` follows.
    this.starting = false;
    this.location = null; // { file, folder } held, or { loose: File } read-only
    this.checked = null; // what the last check read: { bytes, size, lastModified }
    // The recovery copies of the selected file, as listed in its held folder.
    this.copies = [];
    // Where the browser only downloads: the files of the last write for the view to offer,
    // [{ name, bytes }], until it takes them.
    this.downloads = null;
  }

  changed() {
    this.dispatchEvent(new Event("change"));
  }

  // What the view shows, read from the session's state.
  get engineReady() { return Boolean(this.state?.ready); }
  get status() { return this.state?.status ?? NO_STATUS; }
  get fileName() { return this.state?.fileName ?? ""; }
  get folderName() { return this.state?.folderName ?? ""; }
  get selection() { return this.state?.selection ?? null; }
  get busy() { return this.starting || Boolean(this.state?.busy); }
  get picking() { return Boolean(this.state?.picking); }
  get progress() { return this.state?.progress ?? 0; }
  get completed() { return Boolean(this.state?.completed); }
  get kept() { return Boolean(this.state?.keptSelection); }
  // A write in place runs, which closing the tab would cut short.
  get writing() { return Boolean(this.state?.writing) && !this.state.downloadsOnly; }
  get offered() { return this.starting ? NOTHING_OFFERED : this.state?.actions ?? NOTHING_OFFERED; }

  get canChoose() { return this.offered.choose; }
  get canApply() { return this.offered.apply; }
  get canRestore() { return this.offered.restore; }
  get canRecover() { return this.offered.recover; }

  // Feeds `event` to the session and shows the state it answers.
  feed(event) {
    const done = this.transitions.then(async () => {
      this.state = await this.engine.call("session", this.state, event);
      this.changed();
    });
    this.transitions = done.catch(() => {});
    return done;
  }

  // Marks the start of work before anything is awaited, so that no second gesture gets
  // in, then feeds the event that starts it.
  async begin(event) {
    this.starting = true;
    this.changed();
    try {
      await this.feed(event);
    } finally {
      this.starting = false;
    }
  }

  // One of the page's own sentences, by its id (workflow/page_words.h).
  say(id, ...values) {
    return this.engine.call("pageSentence", id, values.map(String));
  }

  // The sentence for a failure of the browser's or the engine's, about the file `name`.
  async sentenceOf(error, name = this.fileName) {
    if (typeof error === "string") return error;
    if (error instanceof Failure) return error.sentence;
    const { id, values } = failureWords(error, name);
    return this.say(id, ...values);
  }

  // Starts the engine; returns what About shows of it, or null when the update data
  // cannot be opened: then nothing can be chosen, for good.
  async start(catalogue) {
    let about;
    try {
      about = await this.engine.start(catalogue);
    } catch (error) {
      if (error instanceof Failure) {
        await this.feed({ type: "unusable", failure: error.sentence }).catch(() => {});
      }
      // Anything but the engine's own sentence means its worker or its WebAssembly never
      // ran: a host that sends them with another type, or a browser that lacks what they
      // need. The same sentence as the page shows without script.
      if (!this.state) this.state = { ready: false, status: { title: _("Cannot open update data"), detail: cannotStart(), error: true } };
      this.changed();
      return null;
    }
    await this.feed({ type: "loaded", downloadsOnly: !this.inPlace, ejects: false });
    return about;
  }

  // Shows a failure about the selected file, with the count of its recovery copies.
  async present(error) {
    await this.feed({ type: "failed", failure: await this.sentenceOf(error) });
  }

  // Shows that a location just chosen was refused; what was selected before stays
  // selected, and the status names it, as a write would now go to it.
  async refuse(error) {
    await this.feed({ type: "refused", failure: await this.sentenceOf(error) });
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
      // A picker that gave nothing, which the browser does not tell from its leave
      // refused: said, with what stays as it was, and no failure.
      if (files.isCancel(error)) await this.feed({ type: "refused", failure: await this.say("pickerClosed"), error: false });
      else await this.refuse(error);
      return;
    }
    await this.select(chosen);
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
  async select({ file, folder }, note = "") {
    if (!this.canChoose) return;
    let target = file;
    try {
      if (folder) {
        const entries = await files.listFolder(folder);
        let index;
        try {
          ({ index } = await this.engine.call("systemFileIn", entries));
        } catch (error) {
          if (await this.selectGone(folder, entries, error)) return;
          throw error;
        }
        target = await folder.getFileHandle(entries[index].name);
      } else {
        await this.engine.call("checkChosenFile", file.name);
      }
    } catch (error) {
      await this.refuse(error);
      return;
    }
    await this.check({ file: target, folder }, target.name, folder?.name ?? "", () => files.readHandle(target), note);
  }

  // A folder whose system file is gone but whose recovery copies are still there: the
  // copies are how it comes back, so the file they belong to is selected, to recover
  // into. Returns whether it was.
  async selectGone(folder, entries, failure) {
    // The copies' times decide how the file was last spelt.
    const listed = await files.listFolderFiles(folder).catch(() => []);
    const name = await this.engine.call("goneSystemName", entries.map((entry) => entry.name),
      listed.filter((entry) => !entry.directory));
    if (!name) return false;
    this.location = { file: null, folder };
    this.checked = null;
    this.copies = await this.copiesIn(folder, name, listed);
    await this.feed({
      type: "gone", location: `${folder.name}/${name}`, fileName: name, folderName: folder.name,
      failure: await this.sentenceOf(failure, name), copies: this.copies.length,
    });
    return true;
  }

  // A location the browser lets the page read only: the files of a folder, or one image.
  async selectLoose(fileList, folderName) {
    if (!this.canChoose) return;
    let file;
    try {
      if (folderName !== null) {
        const { index } = await this.engine.call("systemFileIn", fileList.map((f) => ({ name: f.name, directory: false })));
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

  async check(location, fileName, folderName, read, note = "") {
    this.location = location;
    files.recycle(this.checked?.bytes);
    this.checked = null;
    this.copies = [];
    await this.begin({ type: "checking", location: `${folderName}/${fileName}`, fileName, folderName });

    let found = null;
    let failure = null;
    try {
      // Kept even when the engine does not know the bytes: a file that cannot be
      // identified is just the one a recovery copy may be put back over.
      this.checked = await read();
      found = await this.engine.lend("identify", this.checked, fileName);
    } catch (error) {
      failure = error instanceof files.ReadMismatch ? await this.say("changedWhileRead") : await this.sentenceOf(error, fileName);
    }
    // One listing of the folder serves both: what is left of it once the leftovers are gone.
    const { removed, entries } = await this.removeLeftovers(false);
    this.copies = await this.listCopies(entries);
    if (!found) {
      await this.feed({ type: "checkFailed", failure, copies: this.copies.length, leftoversRemoved: removed });
      return;
    }
    // Where the browser only downloads, the old file is offered under the name its
    // recovery copy would have beside it.
    const keepAs = this.inPlace ? "" : (await this.engine.call("recoveryCopyName", fileName, crypto.randomUUID())).name;
    await this.feed({ type: "checked", found, copies: this.copies.length, leftoversRemoved: removed, note, keepAs });
  }

  // The recovery copies of `name` among a held folder's `entries`, newest first, by the
  // engine's rule. A folder that cannot be listed has none to offer.
  async copiesIn(folder, name, listed = null) {
    try {
      const entries = (listed ?? await files.listFolderFiles(folder)).filter((entry) => !entry.directory);
      return await this.engine.call("recoveryCopies", name, entries);
    } catch {
      return [];
    }
  }

  // The recovery copies of the selected file in its held folder, from `listed` (its
  // entries as listFolderFiles gives them) or a new listing.
  async listCopies(listed = null) {
    const folder = this.location?.folder;
    return folder ? this.copiesIn(folder, this.fileName, listed) : [];
  }

  // Removes from the held folder what the page's own unfinished writes of the selected
  // file left there, by the engine's rule; nothing else. A check does it only where the
  // browser already lets the page write (asking would interrupt a mere look); a write,
  // which has asked, always does. Returns { removed, entries }: whether anything was
  // removed, and the folder's entries as listed, less those removed (null when it was
  // not listed).
  async removeLeftovers(asked) {
    const folder = this.location?.folder;
    const none = { removed: false, entries: null };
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
      return { removed: removed.size > 0, entries: entries.filter((entry) => !removed.has(entry.name)) };
    } catch {
      return none;
    }
  }

  // --- writing --------------------------------------------------------------------

  async apply(restore) {
    if (!(restore ? this.canRestore : this.canApply)) return;
    const work = restore ? "restore" : "update";
    const shown = this.selection;
    const fileName = this.fileName;
    // `now`, the file as just read, lends its bytes to the engine and has them back.
    const prepare = async (now) => (await this.engine.lend("prepareWrite", now, fileName, shown, work)).bytes;
    if (this.location.loose) {
      await this.offerDownload(work, prepare);
      return;
    }
    await this.write(work, { prepare });
  }

  // One write in place: permission, the recovery copy's place, the write, a new check.
  async write(work, { prepare, backup }) {
    const { file, folder } = this.location;
    const fileName = this.fileName;
    const started = this.begin({ type: "writeStarted", work });

    let failure = null;
    let place = null;
    let written = null;
    let outcome = null;
    try {
      await started;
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
      const words = await this.words(work, place.name, fileName);
      ({ outcome, read: written } = await writeInPlace({
        file, checked: this.checked, prepare, readBackup: backup && (() => this.readCopy(backup)), copy: place, words,
        create: () => folder.getFileHandle(fileName, { create: true }),
        uncreate: () => files.removeOnceFree(() => folder.removeEntry(fileName)),
        progress: (fraction, sentence) => { this.feed({ type: "progressed", fraction, sentence }).catch(() => {}); },
      }));
    } catch (error) {
      failure = await this.sentenceOf(error, fileName);
    }
    await place?.settle?.();
    // Whatever happened, the buttons must follow what the file holds now; if it cannot be
    // read, both stay off until the user checks a location again.
    let found = null;
    try {
      // A file that was gone may be back now.
      if (!this.location.file) this.location = { file: await folder.getFileHandle(fileName), folder };
      // The write's last read is that new check's read.
      const previous = this.checked;
      this.checked = written ?? await files.readHandle(this.location.file);
      if (previous !== this.checked) files.recycle(previous?.bytes);
      found = await this.engine.lend("identify", this.checked, fileName);
    } catch {
      // Nothing to offer but a new check, or a recovery if the file can still be read.
    }
    this.copies = await this.listCopies();
    const after = { found, copies: this.copies.length };
    if (failure) {
      await this.feed({ type: "writeFailed", failure, ...after });
      return;
    }
    await this.feed({
      type: "written", outcome: outcome === "held" ? "alreadyHeld" : outcome,
      place: place.beside ? "beside" : "saved", copyName: place.name, ...after,
    });
  }

  // The engine's sentences for one write, fetched before it starts, all asked at once.
  async words(work, copyName, fileName) {
    const call = (...args) => this.engine.call(...args);
    const each = async (names, ask) => Object.fromEntries(await Promise.all(names.map(async (name) => [name, await ask(name)])));
    const [steps, failures, written, writtenWithoutCopy, changed, notReread] = await Promise.all([
      each(["rechecking", "preparing", "copying", "replacing"], (step) => call("writeStep", step, work)),
      each(["copyNotCreated", "copyUnverified", "sourceChanged", "notReplaced", "finalCheck"],
        (kind) => call("writeFailure", kind, copyName)),
      call("writtenSentence", work, copyName),
      call("writtenSentence", "recovery", ""),
      call("writeFailure", "selectionChanged", copyName),
      this.say("notReread", fileName),
    ]);
    failures.notReread = notReread;
    return { steps, failures, written, writtenWithoutCopy, changed };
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
    if (!handle) throw new Failure(await this.say("copyNotSaved", file.name));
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
    const started = this.begin({ type: "writeStarted", work });
    const changed = async () => new Failure(await this.engine.call("writeFailure", "selectionChanged", ""));
    try {
      await started;
      let now;
      try {
        now = await files.readFile(this.location.loose);
      } catch (error) {
        // A browser that holds the chosen file by its time refuses to read it once it
        // changed, where another reads the new bytes: the same change either way.
        if (error instanceof DOMException && error.name === "NotReadableError") throw await changed();
        throw error;
      }
      if (now.size !== this.checked.size || now.lastModified !== this.checked.lastModified ||
          !files.sameBytes(now.bytes, this.checked.bytes)) {
        throw await changed();
      }
      const next = await prepare(now);
      // Two downloads, each for a press of its own (a browser may keep only one download
      // of a press): the old bytes under the recovery copy's name, then the new ones, the
      // order in which they go onto the stick. The view offers them.
      this.downloads = [{ name: this.state.keepAs, bytes: now.bytes }, { name: this.fileName, bytes: next }];
      await this.feed({ type: "downloaded", work });
    } catch (error) {
      const failure = error instanceof files.ReadMismatch ? await this.say("changedWhileRead") : await this.sentenceOf(error);
      await this.feed({ type: "writeFailed", failure, copies: this.copies.length });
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
    // Said as the picker opens, and seen beside it: what goes where, and the browser's
    // question that follows. Busy meanwhile, with nothing in progress; the view shows it
    // with that sentence.
    this.starting = true;
    let folder;
    let failure = null;
    let closed = false;
    try {
      // The picker must open within the press that asked for it: the sentence that goes
      // beside it is not waited for.
      const said = this.say("demonstrationPicking").then((sentence) => this.feed({ type: "picking", sentence }));
      try {
        folder = await demonstration.pickFolder();
      } catch (error) {
        closed = files.isCancel(error);
        failure = error;
      }
      await said.catch(() => {});
      await this.feed({ type: "pickerClosed" });
      if (!failure) {
        // Busy while writing, and free again for the check that follows without a state
        // of its own in between.
        try {
          await demonstration.writeInto(folder, await this.demonstrationFiles(), {
            say: (id, ...values) => this.say(id, ...values),
            sentenceOf: (error, name) => this.sentenceOf(error, name),
          });
        } catch (error) {
          failure = error;
        }
      }
    } finally {
      this.starting = false;
    }
    if (closed) {
      await this.feed({ type: "refused", failure: await this.say("demonstrationPickerClosed"), error: false });
      return;
    }
    if (failure) {
      await this.refuse(failure);
      return;
    }
    await this.select({ file: null, folder }, await this.say("demonstrationWritten", folder.name));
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
        const reason = error instanceof files.ReadMismatch ? await this.say("readIncompletely") : await this.sentenceOf(error, copy.name);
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

  // The question before a copy is put back, in the window's words. A file that is gone
  // holds nothing to keep, and no copy of it is made.
  confirmation(row) {
    return this.engine.call("recoveryQuestion", row.name, this.fileName, row.description, Boolean(this.location.file));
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

// What a page that cannot start says, and what the user or the host can do about it. The
// one sentence the page keeps of its own: without an engine there is nobody to ask.
export function cannotStart() {
  // TRANSLATORS: "hosting instructions" are those the person who puts the page on a web
  // server follows; the types are the kinds of file (JavaScript, WebAssembly) a server
  // names when it sends them.
  return _("The page could not start in this browser. Try a current version of Chrome, Edge, Firefox or Safari. If it fails there too, the host of the page must send its files with the types its hosting instructions name.");
}
