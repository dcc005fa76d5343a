// SPDX-License-Identifier: GPL-3.0-or-later
// Hosts the engine, the program's own C++ compiled to WebAssembly, off the page's thread.
// Messages: { id, op, args, lent } in, { id, ok, value, lent } or { id, ok: false,
// sentence, lent } out. `op` is one of the engine's own functions (engineCalls()); an
// engine result that holds `failure` comes back as that sentence, already in the user's
// language. Bytes that come back are handed over, not copied; so are the bytes of the
// first argument when `lent` is set, which go back with every answer.

import createEngine from "./engine/sysmender-engine.mjs";

// Everything the page may ask of the engine: the calls its bindings list, and nothing
// else by name.
let calls = new Set();

let engine = null;

// Loads the engine, the shipped profile (accepted only with the digest built into the
// engine) and the catalogue of the user's language. The engine takes SHA-256 from the
// browser (crypto.subtle); the calls that need a digest then answer with a promise.
async function start(catalogue) {
  engine = await createEngine();
  calls = new Set(engine.engineCalls());
  if (catalogue) {
    const set = engine.setCatalogue(catalogue);
    if (set.failure) return set;
  }
  const response = await fetch(new URL("./share/sysmender/firmware_patch.json", import.meta.url));
  const loaded = await engine.loadProfile(response.ok ? new Uint8Array(await response.arrayBuffer()) : null);
  if (loaded.failure) return loaded;
  return engine.about();
}

function run(op, args) {
  if (op === "start") return start(...args);
  if (!engine || !calls.has(op)) throw new Error(`no engine operation ${op}`);
  return engine[op](...args);
}

self.addEventListener("message", async ({ data: { id, op, args, lent } }) => {
  // The engine keeps nothing of its arguments once a call has answered (it digests and
  // works on copies in its own memory), so lent bytes can go back as they came.
  const back = lent ? { lent: args[0] } : {};
  const lentBuffers = lent ? [args[0].buffer] : [];
  try {
    const value = await run(op, args);
    if (value && typeof value === "object" && typeof value.failure === "string") {
      self.postMessage({ id, ok: false, sentence: value.failure, ...back }, lentBuffers);
      return;
    }
    const transfer = value?.bytes instanceof Uint8Array ? [value.bytes.buffer, ...lentBuffers] : lentBuffers;
    self.postMessage({ id, ok: true, value, ...back }, transfer);
  } catch (error) {
    self.postMessage({ id, ok: false, error: String(error?.message ?? error), ...back }, lentBuffers);
  }
});
