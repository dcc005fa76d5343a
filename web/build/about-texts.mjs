// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the engine's own English About texts (the version and the lines of the update)
// into the page where they show at first paint, so that nothing moves when the page's
// script fills in the user's language. The page's own texts are in index.html already.
// usage: node web/build/about-texts.mjs ENGINE_DIR INDEX_HTML
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [engineDir, page] = process.argv.slice(2);
const { default: createEngine } = await import(pathToFileURL(join(engineDir, "sysmender-engine.mjs")).href);
const engine = await createEngine({ wasmBinary: readFileSync(join(engineDir, "sysmender-engine.wasm")) });
const about = engine.about();

const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
let html = readFileSync(page, "utf8");
for (const marker of ["@ABOUT_VERSION@", "@ABOUT_FEATURES@"]) {
  if (!html.includes(marker)) throw new Error(`${page} has no ${marker}`);
}
html = html.replaceAll("@ABOUT_VERSION@", escape(about.version))
  .replace("@ABOUT_FEATURES@", about.features.map((line) => `<li>${escape(line)}</li>`).join(""));
writeFileSync(page, html);
