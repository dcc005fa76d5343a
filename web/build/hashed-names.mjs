// SPDX-License-Identifier: GPL-3.0-or-later
// Gives every file of the site in SITE_DIR a name that carries the hash of its content
// (app.mjs becomes app.0123456789.mjs) and rewrites every reference to it, so that a host
// may let browsers keep these files for good: a new version has new names. Three files
// keep their names, as visitors and browsers ask for them by name: the page (index.html),
// the service worker (sw.js) and the list of languages (locale/index.json), which names
// each catalogue's new file. A file is renamed only after the references in it are
// rewritten, so its hash covers the names it refers to. Prints each "old new" pair.
// usage: node web/build/hashed-names.mjs SITE_DIR
import { createHash } from "node:crypto";
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { extname, join, posix } from "node:path";
import { filesUnder } from "./files-under.mjs";

const site = process.argv[2];
const FIXED = new Set(["index.html", "sw.js", "locale/index.json"]);
const TEXT = new Set([".html", ".mjs", ".js", ".css", ".json", ".webmanifest"]);
const HASH_LENGTH = 10;

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
// A reference to `target` from the file `from`: the path relative to its folder, in
// quotes, with or without a leading "./".
function reference(from, target) {
  const path = posix.relative(posix.dirname(from), target);
  return new RegExp(`(["'])(\\./)?${escape(path)}\\1`, "g");
}

const files = filesUnder(site);
const pending = new Set(files.filter((path) => !FIXED.has(path)));
const renamed = new Map();
const refersTo = (path, targets) => {
  if (!TEXT.has(extname(path))) return [];
  const text = readFileSync(join(site, path), "utf8");
  return targets.filter((target) => target !== path && reference(path, target).test(text));
};

function rewrite(path) {
  if (!TEXT.has(extname(path))) return;
  let text = readFileSync(join(site, path), "utf8");
  for (const [old, now] of renamed) {
    text = text.replace(reference(path, old), (_whole, quote, dot) => `${quote}${dot ?? ""}${posix.relative(posix.dirname(path), now)}${quote}`);
  }
  writeFileSync(join(site, path), text);
}

while (pending.size) {
  const ready = [...pending].filter((path) => refersTo(path, [...pending]).length === 0);
  if (ready.length === 0) throw new Error(`files refer to each other: ${[...pending].join(", ")}`);
  for (const path of ready) {
    rewrite(path);
    const digest = createHash("sha256").update(readFileSync(join(site, path))).digest("hex").slice(0, HASH_LENGTH);
    const ext = path.endsWith(".webmanifest") ? ".webmanifest" : extname(path);
    const now = `${path.slice(0, -ext.length)}.${digest}${ext}`;
    renameSync(join(site, path), join(site, now));
    renamed.set(path, now);
    pending.delete(path);
  }
}

// The catalogues are asked for by language, not by a name in the code.
const indexPath = join(site, "locale/index.json");
const index = JSON.parse(readFileSync(indexPath, "utf8"));
index.files = Object.fromEntries(index.languages.filter((lang) => renamed.has(`locale/${lang}.json`))
  .map((lang) => [lang, posix.basename(renamed.get(`locale/${lang}.json`))]));
writeFileSync(indexPath, JSON.stringify(index));
for (const path of FIXED) rewrite(path);

// Nothing may be left referring to a name that is gone.
for (const path of filesUnder(site)) {
  const stale = refersTo(path, [...renamed.keys()]);
  if (stale.length) throw new Error(`${path} still refers to ${stale.join(", ")}`);
}
for (const [old, now] of renamed) console.log(`${old} ${now}`);
