// SPDX-License-Identifier: GPL-3.0-or-later
// The write in place, with every step of the program's safe write that a browser can keep:
//   1. re-read the file and refuse if its size, time or bytes changed since the check;
//   2. make the new content (the engine identifies the bytes again on the way);
//   3. write the recovery copy and read it back; a copy that fails either is removed
//      before the failure is shown, so only a complete, verified copy keeps its name.
//      The browser copies the file itself, from the very snapshot that step 1 read,
//      while step 2 runs (a step 2 that fails removes the copy again), and the
//      read-back is compared with the bytes step 1 read; it runs while step 4 writes,
//      and step 4 closes only once it has passed;
//   4. replace the file through createWritable(): the browser writes a swap file and moves
//      it over the file only on close(), so the old bytes stay until the new ones are
//      complete; abort() on any failure leaves them. The file is compared once more
//      right before close(), the last moment a page can still leave it as it is;
//   5. read the file back and compare.
// A full disk or the browser's storage limit fails a step with QuotaExceededError, which
// passes on as it is, so that the sentence names the space.
// What a browser cannot do is said in the README: no lock against other programs, no
// folder sync, and the read-back comes from the browser's view of the medium.
//
// `words` holds the engine's sentences for this write, fetched before it starts:
//   steps: { rechecking, preparing, copying, replacing } each { fraction, sentence }
//   written: the last progress sentence; changed: the refusal of a changed file;
//   failures: { copyNotCreated, copyUnverified, sourceChanged, notReplaced, finalCheck,
//              notReread }

import { Failure } from "./failure.mjs";
import { ReadMismatch, readHandle, recycle, sameBytes } from "./files.mjs";

const same = (a, b) => a.size === b.size && a.lastModified === b.lastModified && sameBytes(a.bytes, b.bytes);

// Reads `handle` and tells whether it holds `bytes`; the read itself is not kept. A read
// that fails counts as a difference.
async function holds(handle, bytes) {
  const back = await readHandle(handle).catch(() => null);
  if (!back) return false;
  const held = sameBytes(back.bytes, bytes);
  recycle(back.bytes);
  return held;
}

// Writes `content` (bytes, or a File the browser copies itself) as the whole content of
// `handle`, or leaves it as it was. It goes into the stream in one piece: the browser
// keeps it in a swap file until close() either way, and every further piece costs a
// round trip to the browser. `beforeClose`, when given, runs after the content is
// written and before the stream is closed; a failure there abandons the new content
// like any other.
async function writeWhole(handle, content, beforeClose = async () => {}) {
  const stream = await handle.createWritable({ keepExistingData: false });
  try {
    await stream.write(content);
    await beforeClose();
    await stream.close();
  } catch (error) {
    await stream.abort().catch(() => {});
    throw error;
  }
}

const noSpace = (error) => error instanceof DOMException && error.name === "QuotaExceededError";

// The recovery copy of `now`, the file as read: written, then read back. Any failure on
// the way leaves the source as it is, since nothing has touched it yet, and removes the
// copy: a copy that is not complete and verified must never be offered for putting back.
// Returns once the copy is written, with
//   verify()   starts its read-back, to be compared with `now.bytes`, and returns its
//              promise; that read may go on while the replacement is written, as nothing
//              takes the file's place before the promise has kept;
//   discard()  removes the copy of a write given up before anything was replaced.
// Whether `file` is no longer the one read as `now`, as far as its size and time tell;
// a file that cannot be asked is not taken for a changed one.
async function changedSince(file, now) {
  const current = await file.getFile().catch(() => null);
  return current !== null && (current.size !== now.size || current.lastModified !== now.lastModified);
}

async function writeCopy(file, copy, now, words) {
  const handle = await copy.open().catch((error) => {
    throw noSpace(error) ? error : new Failure(words.failures.copyNotCreated);
  });
  const removed = async (failure) => {
    await copy.discard(handle).catch(() => {});
    throw failure;
  };
  try {
    // The browser copies the snapshot it read from; a file changed since then is not
    // copied at all, and whatever it copies must still be the bytes read. That failure
    // is the file's change, not the folder's: it is said as the change.
    await writeWhole(handle, now.file);
  } catch (error) {
    if (noSpace(error)) await removed(error);
    await removed(new Failure(await changedSince(file, now) ? words.changed : words.failures.copyNotCreated));
  }
  return {
    verify() {
      const verified = holds(handle, now.bytes).then((held) => {
        if (!held) return removed(new Failure(words.failures.copyUnverified));
        return undefined;
      });
      // Whoever waits for it hears of a failure; until then it is not an unhandled one.
      verified.catch(() => {});
      return verified;
    },
    discard: () => copy.discard(handle).catch(() => {}),
  };
}

// Replaces the content of `file`, which must still be `now`, with `next`, once the copy
// is `verified`. Whatever becomes of the replacement, the copy's own failure is the one
// shown, after the copy has been removed: it came first.
async function replace(file, now, next, words, verified) {
  // Writing the copy took a moment, and so did the new content: the file must still be
  // the one that was read when the new content is about to take its place. A file that is
  // gone meanwhile is not made again.
  // A read that fails is said as one; a file gone or changed while read is a change.
  const unchanged = async () => {
    await verified;
    const before = await readHandle(file).catch((error) => {
      const gone = error instanceof DOMException && error.name === "NotFoundError";
      if (gone || error instanceof ReadMismatch) return null;
      throw new Failure(words.failures.notReread);
    });
    const kept = before !== null && same(before, now);
    recycle(before?.bytes);
    if (!kept) throw new Failure(words.failures.sourceChanged);
  };
  try {
    await writeWhole(file, next, unchanged);
  } catch (error) {
    await verified;
    if (error instanceof Failure || noSpace(error)) throw error;
    throw new Failure(words.failures.notReplaced);
  }
  const back = await readHandle(file).catch(() => null);
  if (!back || !sameBytes(back.bytes, next)) throw new Failure(words.failures.finalCheck);
  return back;
}

// Puts the bytes of a recovery copy back where its file is gone: nothing to
// keep, so no copy is made; the new file is read back like any other.
async function recreate({ readBackup, create, uncreate, progress, words, step }) {
  step("rechecking");
  step("preparing");
  const next = await readBackup();
  step("replacing");
  const made = await create();
  // Another program may have put a file there meanwhile: it is not written over.
  if ((await made.getFile()).size !== 0) throw new Failure(words.failures.sourceChanged);
  try {
    await writeWhole(made, next);
  } catch (error) {
    // The stream left the file as it was made, empty: the file was gone, and stays so.
    await uncreate().catch(() => {});
    if (noSpace(error)) throw error;
    throw new Failure(words.failures.notReplaced);
  }
  const back = await readHandle(made).catch(() => null);
  if (!back || !sameBytes(back.bytes, next)) throw new Failure(words.failures.finalCheck);
  recycle(next);
  progress(1, words.writtenWithoutCopy);
  return { outcome: "writtenWithoutCopy", read: back };
}

// Writes the content that `prepare` makes of the file as read (an update or a restore;
// it is given the read, { bytes, size, lastModified }, and must leave its bytes as they are),
// or the bytes `readBackup` gives of a recovery copy (a recovery), after the recovery copy
// of what the file holds. Returns { outcome, read }: outcome "written", or "held" for a
// recovery whose copy holds the file's bytes already (then nothing is written); without
// `file` (it is gone) a recovery makes it anew with `create` (removed again with `uncreate`
// when nothing could be written into it): "writtenWithoutCopy". `read`
// is the file as its last read gave it ({ bytes, size, lastModified }), which the caller
// takes as its new check rather than reading the file once more. The new content and
// the bytes read before the write are recycled for later reads (files.mjs).
//   file       the file's handle; checked  what the check read: { bytes, size, lastModified }
//   copy       where the recovery copy goes: { open() -> a file handle, discard(handle) }
//   readBackup () -> the bytes to put back, refusing a copy that cannot be put back
//   progress   (fraction, sentence)
export async function writeInPlace({ file, checked, prepare, readBackup, copy, create, uncreate, progress, words }) {
  const step = (name) => progress(words.steps[name].fraction, words.steps[name].sentence);
  if (!file) return recreate({ readBackup, create, uncreate, progress, words, step });
  step("rechecking");
  const now = await readHandle(file);
  if (!same(now, checked)) throw new Failure(words.changed);
  step("preparing");
  let next;
  let written;
  if (readBackup) {
    next = await readBackup();
    if (sameBytes(next, now.bytes)) return { outcome: "held", read: now };
    step("copying");
    written = await writeCopy(file, copy, now, words);
  } else {
    // The copy is written from the file's snapshot while the engine makes the new content
    // of its bytes. A new content that cannot be made takes the copy away again: then
    // nothing was written. A copy that fails shows only once the engine is done, as its
    // bytes are the ones the copy is compared with.
    const copying = writeCopy(file, copy, now, words);
    copying.catch(() => {});
    try {
      next = await prepare(now);
    } catch (error) {
      await copying.then((made) => made.discard(), () => {});
      throw error;
    }
    step("copying");
    written = await copying;
  }
  step("replacing");
  const read = await replace(file, now, next, words, written.verify());
  // What was read and written before is in the new read now; its memory serves later reads.
  recycle(now.bytes);
  recycle(next);
  progress(1, words.written);
  return { outcome: "written", read };
}
