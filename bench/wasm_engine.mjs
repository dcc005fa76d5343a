// SPDX-License-Identifier: GPL-3.0-or-later
// The page's engine (WebAssembly, in Node, with SHA-256 from crypto.subtle as in the
// page) on one image: median milliseconds of identify() and of prepareWrite() for an
// update, as the page's worker calls them, bytes in and out included. One JSON line on
// standard output.
// usage: node bench/wasm_engine.mjs ENGINE_DIR IMAGE [RUNS]
import { readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";

const [engineDir, image, runsText = "30"] = process.argv.slice(2);
const runs = Number(runsText);
const { default: createEngine } = await import(pathToFileURL(join(engineDir, "sysmender-engine.mjs")).href);

const started = performance.now();
const engine = await createEngine({ wasmBinary: readFileSync(join(engineDir, "sysmender-engine.wasm")) });
const loaded = await engine.loadProfile(readFileSync(join(engineDir, "firmware_patch.json")));
const startup = performance.now() - started;
if (loaded.failure) throw new Error(loaded.failure);

const bytes = readFileSync(image);
const name = basename(image);

async function median(work) {
  const times = [];
  for (let i = 0; i < runs + 3; ++i) {
    const t = performance.now();
    const result = await work();
    if (result.failure) throw new Error(result.failure);
    if (i >= 3) times.push(performance.now() - t);  // the first runs warm the compiler up
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const found = await engine.identify(bytes, name);
console.log(JSON.stringify({
  startup,
  identify: await median(() => engine.identify(bytes, name)),
  apply: await median(() => engine.prepareWrite(bytes, name, found, "update")),
  sha256: await median(async () => ({ digest: await crypto.subtle.digest("SHA-256", bytes) })),
}));
