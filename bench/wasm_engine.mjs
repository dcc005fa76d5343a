// SPDX-License-Identifier: GPL-3.0-or-later
// The page's engine (WebAssembly, in Node, with the page's own SHA-256) on one image:
// median milliseconds of identify() and of prepareWrite() for an update, as the page's
// worker calls them, bytes in and out included. One JSON line on standard output.
// usage: node bench/wasm_engine.mjs ENGINE_DIR SHA256_MODULE IMAGE [RUNS]
import { readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";

const [engineDir, sha256Module, image, runsText = "30"] = process.argv.slice(2);
const runs = Number(runsText);
const { sha256 } = await import(pathToFileURL(sha256Module).href);
const { default: createEngine } = await import(pathToFileURL(join(engineDir, "sysmender-engine.mjs")).href);

const started = performance.now();
const engine = await createEngine({ sha256, wasmBinary: readFileSync(join(engineDir, "sysmender-engine.wasm")) });
const loaded = engine.loadProfile(readFileSync(join(engineDir, "firmware_patch.json")));
const startup = performance.now() - started;
if (loaded.failure) throw new Error(loaded.failure);

const bytes = readFileSync(image);
const name = basename(image);

function median(work) {
  const times = [];
  for (let i = 0; i < runs + 3; ++i) {
    const t = performance.now();
    const result = work();
    if (result.failure) throw new Error(result.failure);
    if (i >= 3) times.push(performance.now() - t);  // the first runs warm the compiler up
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const found = engine.identify(bytes, name);
console.log(JSON.stringify({
  startup,
  identify: median(() => engine.identify(bytes, name)),
  apply: median(() => engine.prepareWrite(bytes, name, found, "update")),
  sha256: median(() => ({ digest: sha256(bytes) })),
}));
