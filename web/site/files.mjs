// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's file access: the pickers, drops, a folder's listing, reading a file whole
// and offering bytes as a download. Two kinds of location come out of it:
//   - held: a FileSystemFileHandle, and the folder's FileSystemDirectoryHandle when the
//     user gave the folder; the page can write these in place;
//   - loose: a File from a file input or a drop, which can only be read.
// The pickers are looked up on `window` each time, never kept, so whatever stands in for
// them at that moment is what runs.

// Whether this browser can write a chosen file in place.
export function canWriteInPlace() {
  return typeof window.showOpenFilePicker === "function" &&
    typeof window.showDirectoryPicker === "function" &&
    typeof window.FileSystemFileHandle === "function" &&
    typeof window.FileSystemFileHandle.prototype.createWritable === "function";
}

// The picker's way of saying the user closed it: no choice, no message.
export function isCancel(error) {
  return error instanceof DOMException && error.name === "AbortError";
}

export async function pickImage() {
  const [file] = await window.showOpenFilePicker({
    id: "sysmender-image",
    multiple: false,
    excludeAcceptAllOption: false,
    // The system file itself is taken too; a page is never given its folder.
    types: [{ description: "IMG, HFE, MPC2000.SYS", accept: { "application/octet-stream": [".img", ".hfe", ".sys"] } }],
  });
  return { file, folder: null };
}

export async function pickFolder() {
  const folder = await window.showDirectoryPicker({ id: "sysmender-folder", mode: "read" });
  return { file: null, folder };
}

// The entries of a folder, not below it, as the engine's rules want them.
export async function listFolder(folder) {
  const entries = [];
  for await (const [name, handle] of folder.entries()) {
    entries.push({ name, directory: handle.kind === "directory" });
  }
  return entries;
}

// The same with each file's size and time, as the engine's rules about copies and
// leftovers want them. A file gone since the listing is left out.
export async function listFolderFiles(folder) {
  const entries = [];
  for await (const [name, handle] of folder.entries()) {
    if (handle.kind === "directory") {
      entries.push({ name, directory: true, size: 0, modified: 0 });
      continue;
    }
    const file = await handle.getFile().catch(() => null);
    if (file) entries.push({ name, directory: false, size: file.size, modified: file.lastModified });
  }
  return entries;
}

// A file's bytes with the size and time the browser reported for exactly those bytes:
// { bytes, size, lastModified, name, file }, `file` being the File they were read from.
export async function readHandle(handle) {
  const file = await handle.getFile();
  return readFile(file);
}

export async function readFile(file) {
  const bytes = await bytesOf(file);
  // A file that changed while it was read reports a size that no longer matches.
  if (bytes.length !== file.size) throw new ReadMismatch();
  return { bytes, size: file.size, lastModified: file.lastModified, name: file.name, file };
}

export class ReadMismatch extends Error {}

// Runs `remove`, a removal of a file, asking again for a moment while the browser still
// holds the file for a stream that was just aborted: Chromium lets go of it only after
// abort() has answered, and refuses a removal until then.
export async function removeOnceFree(remove) {
  for (let tries = 1; ; tries += 1) {
    try {
      return await remove();
    } catch (error) {
      if (tries >= 40 || !(error instanceof DOMException && error.name === "NoModificationAllowedError")) throw error;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
}

// Whole files are read into memory that was used before where there is some: a new
// buffer of several MiB costs the system a page fault for every 4 KiB of it, which takes
// longer than reading the file. A buffer comes back through recycle() once nothing
// refers to its bytes any more; every read then gets a buffer no one else holds.
// Smaller buffers come from the allocator's own pools and cost nothing to get.
const spare = [];
const SPARE_BUFFERS = 4;
const LARGE = 1024 * 1024;

function bufferFor(size) {
  let best = -1;
  if (size >= LARGE) {
    spare.forEach((buffer, index) => {
      if (buffer.byteLength >= size && (best < 0 || buffer.byteLength < spare[best].byteLength)) best = index;
    });
  }
  return best >= 0 ? spare.splice(best, 1)[0] : new ArrayBuffer(size);
}

// Gives the buffer under `bytes` back for later reads. REQUIRES: nothing reads `bytes`,
// or another view of its buffer, after this call.
export function recycle(bytes) {
  const buffer = bytes?.buffer;
  // A buffer handed to the engine and not back has a byteLength of 0.
  if (!buffer || buffer.byteLength < LARGE || spare.includes(buffer)) return;
  if (spare.length >= SPARE_BUFFERS) spare.shift();
  spare.push(buffer);
}

// The streams being read, and their readers. Chromium does not count a read it has not
// answered yet as a reason to keep a file's stream: a garbage collection in the middle of
// a read then takes the stream, and the read never answers, holding the page busy for
// good. Held here, they live until the read is over.
const reading = new Set();

// The bytes of `file`, read straight into a buffer of its own where the browser lets a
// stream fill a given buffer, else as a new buffer.
async function bytesOf(file) {
  const stream = file.size > 0 ? file.stream() : null;
  let reader = null;
  try {
    reader = stream?.getReader({ mode: "byob" });
  } catch {
    // Filling a given buffer is not offered here: the browser's own buffer it is.
  }
  if (!reader) {
    await stream?.cancel().catch(() => {});
    return new Uint8Array(await file.arrayBuffer());
  }
  let buffer = bufferFor(file.size);
  let filled = 0;
  reading.add(stream).add(reader);
  try {
    // Each read hands the buffer over and gives it back holding what came.
    while (filled < file.size) {
      const { done, value } = await reader.read(new Uint8Array(buffer, filled, file.size - filled));
      if (value) buffer = value.buffer;
      if (done) break;
      filled += value.length;
    }
  } catch (error) {
    // A file's stream fails as a network error where arrayBuffer() would say it cannot
    // read the file any more (it changed since it was chosen): one failure, one sentence.
    if (error instanceof TypeError) throw new DOMException(error.message, "NotReadableError");
    throw error;
  } finally {
    // Nothing more is wanted of the stream, whether it ended, failed or has more.
    reader.cancel().catch(() => {});
    reading.delete(stream);
    reading.delete(reader);
  }
  // A file that grew meanwhile is not read past its size; the size check sees a shrunk one.
  return new Uint8Array(buffer, 0, filled);
}

// What a drop holds: one handle where the browser gives handles, else one File or the
// files of one folder, which can only be read. A drop of several items, or of nothing
// that is a file or folder, gives null. Everything is taken from the drop before the
// first wait: the browser empties it once its event has been handled.
export async function dropped(dataTransfer, inPlace) {
  const items = [...(dataTransfer.items ?? [])].filter((item) => item.kind === "file");
  if (items.length !== 1) return null;
  const [item] = items;
  const handle = inPlace && typeof item.getAsFileSystemHandle === "function" ? item.getAsFileSystemHandle() : null;
  const entry = typeof item.webkitGetAsEntry === "function" ? item.webkitGetAsEntry() : null;
  const file = item.getAsFile();
  const held = await handle?.catch(() => null);
  if (held) return held.kind === "directory" ? { file: null, folder: held } : { file: held, folder: null };
  if (entry?.isDirectory) return { loose: await looseFolder(entry), folderName: entry.name };
  return file ? { loose: [file], folderName: null } : null;
}

// The files directly inside a dropped folder, where the browser reads folders the old way.
async function looseFolder(entry) {
  const reader = entry.createReader();
  const files = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    for (const child of batch) {
      if (child.isFile) files.push(await new Promise((resolve, reject) => child.file(resolve, reject)));
    }
  }
  return files;
}

// Offers `bytes` as a download named `name`. Nothing else is written.
export function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the bytes once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// Whether two arrays hold the same bytes. Whole images are compared several times in a
// write, so four bytes are compared at a time where both arrays allow it. Two views of
// the same memory prove nothing about two reads: asking that is a fault of the page.
export function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  if (a.length > 0 && a.buffer === b.buffer && a.byteOffset === b.byteOffset) throw new Error("bytes compared with themselves");
  let i = 0;
  if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    const words = a.length >>> 2;
    const wa = new Uint32Array(a.buffer, a.byteOffset, words);
    const wb = new Uint32Array(b.buffer, b.byteOffset, words);
    for (; i < words; i += 1) if (wa[i] !== wb[i]) return false;
    i = words * 4;
  }
  for (; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}
