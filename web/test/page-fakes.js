// SPDX-License-Identifier: GPL-3.0-or-later
// Put into every page of the browser tests before the page's own scripts. The browser's
// pickers need a person, so they are replaced by functions that hand out handles from the
// origin-private file system, which has the same handle interface: the page's real write
// path runs on them. Tests steer the stand-ins through window.sysmenderTest:
//   picks            paths the next pickers return, in order ("folder/MPC2000.SYS");
//                    none left means the user closed the picker
//   saveFolder       the folder the save picker saves into
//   refuseWriting    the user answers the browser's question about writing with "no"
//   hold(name, file) makes the next call of that kind wait until release(name):
//                    "getFile", "queryPermission", "createWritable", "write", "close";
//                    with `file`, a regular expression, only a call about a file whose
//                    name it matches; later calls pass
//   failing          calls that fail, each { call, file, error, times }: the next `times`
//                    (1 if not given) calls of that kind about a file whose name matches
//                    `file` (a regular expression) throw a DOMException named `error`
//                    ("InvalidStateError" if not given). Calls: "getFileHandle"
//                    (creating), "createWritable", "write", "close", "getFile", "read"
//                    (a File's bytes, whole or as a stream), "removeEntry"
//   unanswered()     the calls to the browser and to the engine's worker that have not
//                    answered yet, with how long they have waited: what a page that
//                    stays busy is waiting for
// With window.sysmenderHidePickers set first, the whole interface is taken away instead,
// as in a browser that does not have it.
(() => {
  if (window.sysmenderHidePickers) {
    for (const name of ["showOpenFilePicker", "showDirectoryPicker", "showSaveFilePicker"]) delete window[name];
    if (window.DataTransferItem) delete DataTransferItem.prototype.getAsFileSystemHandle;
    return;
  }
  const test = {
    picks: [],
    saveFolder: "",
    failing: [],
    refuseWriting: false,
    savePickerCalls: [],
    gates: new Map(),
    held: new Set(),
    hold(name, file = "") {
      let release;
      const gate = new Promise((resolve) => (release = resolve));
      this.gates.set(name, { gate, release, file });
    },
    release(name) {
      this.gates.get(name)?.release();
      this.gates.delete(name);
      this.held.delete(name);
    },
    async waitAt(name, file = "") {
      const entry = this.gates.get(name);
      if (!entry || entry.taken || !new RegExp(entry.file).test(file)) return;
      entry.taken = true;
      this.held.add(name);
      await entry.gate;
    },
    failAt(call, file = "") {
      const index = this.failing.findIndex((f) => f.call === call && new RegExp(f.file ?? "").test(file));
      if (index < 0) return;
      const failure = this.failing[index];
      failure.times = (failure.times ?? 1) - 1;
      if (failure.times <= 0) this.failing.splice(index, 1);
      throw new DOMException(`${call} failed for the test.`, failure.error ?? "InvalidStateError");
    },
  };
  window.sysmenderTest = test;

  // Every call below is counted until it answers, so a page that waits for ever says on what.
  const waiting = new Map();
  let calls = 0;
  // Counts a call as waiting; the function it returns counts it as answered.
  const started = (label) => {
    const id = ++calls;
    waiting.set(id, { label, since: performance.now() });
    return () => waiting.delete(id);
  };
  const tracked = (label, promise) => {
    const done = started(label);
    promise.then(done, done);
    return promise;
  };
  test.unanswered = () => [...waiting.values()].map(({ label, since }) => `${label} (${Math.round(performance.now() - since)} ms)`);
  const postMessage = Worker.prototype.postMessage;
  const listening = new WeakSet();
  const answers = new Map();
  Worker.prototype.postMessage = function (message, ...rest) {
    if (!listening.has(this)) {
      listening.add(this);
      this.addEventListener("message", ({ data }) => {
        answers.get(data?.id)?.();
        answers.delete(data?.id);
      });
    }
    if (message && typeof message === "object" && "id" in message) answers.set(message.id, started(`engine ${message.op}`));
    return postMessage.call(this, message, ...rest);
  };
  const byobRead = ReadableStreamBYOBReader.prototype.read;
  ReadableStreamBYOBReader.prototype.read = function (...args) {
    return tracked("stream read", byobRead.apply(this, args));
  };

  async function at(path, kind) {
    let dir = await navigator.storage.getDirectory();
    const parts = path.split("/").filter(Boolean);
    const last = parts.pop();
    for (const part of parts) dir = await dir.getDirectoryHandle(part);
    if (last === undefined) return dir;
    return kind === "directory" ? dir.getDirectoryHandle(last) : dir.getFileHandle(last);
  }
  const next = () => {
    const path = test.picks.shift();
    if (path === undefined) throw new DOMException("The user aborted a request.", "AbortError");
    return path;
  };
  window.showOpenFilePicker = async () => [await at(next(), "file")];
  window.showDirectoryPicker = async () => at(next(), "directory");
  window.showSaveFilePicker = (options = {}) => tracked("showSaveFilePicker", (async () => {
    test.savePickerCalls.push(options.suggestedName);
    if (test.saveFolder === null) throw new DOMException("The user aborted a request.", "AbortError");
    const folder = await at(test.saveFolder, "directory");
    return folder.getFileHandle(options.suggestedName, { create: true });
  })());

  const wrap = (proto, name, before) => {
    const original = proto[name];
    proto[name] = function (...args) {
      return tracked(`${name} ${this.name ?? streams.get(this) ?? ""}`, (async () => {
        await before.call(this, args);
        return original.apply(this, args);
      })());
    };
  };
  wrap(FileSystemFileHandle.prototype, "getFile", async function () {
    await test.waitAt("getFile", this.name);
    test.failAt("getFile", this.name);
  });
  wrap(FileSystemDirectoryHandle.prototype, "getFileHandle", async function ([name, options]) {
    if (options?.create) test.failAt("getFileHandle", name);
  });
  wrap(FileSystemDirectoryHandle.prototype, "removeEntry", async function ([name]) {
    test.failAt("removeEntry", name);
  });
  // The file each stream writes, for the calls on the stream.
  const streams = new WeakMap();
  const createWritable = FileSystemFileHandle.prototype.createWritable;
  FileSystemFileHandle.prototype.createWritable = function (...args) {
    return tracked(`createWritable ${this.name}`, (async () => {
      await test.waitAt("createWritable", this.name);
      test.failAt("createWritable", this.name);
      const stream = await createWritable.apply(this, args);
      streams.set(stream, this.name);
      return stream;
    })());
  };
  const abort = FileSystemWritableFileStream.prototype.abort;
  FileSystemWritableFileStream.prototype.abort = function (...args) {
    return tracked(`abort ${streams.get(this) ?? ""}`, abort.apply(this, args));
  };
  const arrayBuffer = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = async function (...args) {
    if (this instanceof File) test.failAt("read", this.name);
    return arrayBuffer.apply(this, args);
  };
  // The other way to a File's bytes.
  const stream = Blob.prototype.stream;
  Blob.prototype.stream = function (...args) {
    if (this instanceof File) test.failAt("read", this.name);
    return stream.apply(this, args);
  };
  wrap(FileSystemHandle.prototype, "queryPermission", () => test.waitAt("queryPermission"));
  // Handles of the private file system may always be written; a handle of the user's
  // disk asks first, and the user may say no.
  for (const name of ["queryPermission", "requestPermission"]) {
    const original = FileSystemHandle.prototype[name];
    FileSystemHandle.prototype[name] = async function (options = {}) {
      if (test.refuseWriting && options.mode === "readwrite") return name === "queryPermission" ? "prompt" : "denied";
      return original.call(this, options);
    };
  }
  wrap(FileSystemWritableFileStream.prototype, "close", async function () {
    await test.waitAt("close", streams.get(this) ?? "");
    test.failAt("close", streams.get(this) ?? "");
  });
  wrap(FileSystemWritableFileStream.prototype, "write", async function () {
    await test.waitAt("write", streams.get(this) ?? "");
    test.failAt("write", streams.get(this) ?? "");
  });
})();
