// SPDX-License-Identifier: GPL-3.0-or-later
// Gives the service worker of the site in SITE_DIR what it keeps: the SHA-256 of every
// file but its own, the catalogues apart (the worker keeps only the one the page reads),
// and a version made of all those digests, which changes with the bytes of any file.
// The page itself is kept as the site's folder, "./", the address a visitor opens.
// usage: node web/build/worker-digests.mjs SITE_DIR
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { filesUnder } from "./files-under.mjs";

const site = process.argv[2];
const sha256 = (data) => createHash("sha256").update(data).digest("hex");

const files = {};
const catalogues = {};
// The host's own files, beside the site in a published copy, are not the page's.
const HOST = new Set(["sw.js", "_headers", "nginx.conf"]);
const paths = filesUnder(site).filter((path) => !HOST.has(path)).sort();
const index = JSON.parse(readFileSync(join(site, "locale/index.json"), "utf8"));
for (const path of paths) {
  const digest = sha256(readFileSync(join(site, path)));
  const language = Object.keys(index.files ?? {}).find((lang) => `locale/${index.files[lang]}` === path)
    ?? index.languages.find((lang) => path === `locale/${lang}.json`);
  if (language) catalogues[language] = { path, sha256: digest };
  else files[path === "index.html" ? "./" : path] = digest;
}
const version = sha256(paths.map((path) => `${path} ${sha256(readFileSync(join(site, path)))}\n`).join("")).slice(0, 16);

const worker = join(site, "sw.js");
const text = readFileSync(worker, "utf8");
const filled = text.replace('"@VERSION@"', JSON.stringify(version))
  .replace("{/* @FILES@ */}", JSON.stringify(files))
  .replace("{/* @CATALOGUES@ */}", JSON.stringify(catalogues));
if (filled === text || filled.includes("@FILES@") || filled.includes("@CATALOGUES@")) throw new Error(`${worker} has no placeholders left to fill`);
writeFileSync(worker, filled);
console.log(version);
