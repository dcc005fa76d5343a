// SPDX-License-Identifier: GPL-3.0-or-later
// The engine of the page (WebAssembly, run here in Node) against the native command on the
// same files: the project's demonstration files, FAT12 and FAT16 images made by mkfs.fat
// and mcopy, and damaged or unsupported inputs. Both must identify alike, write the same
// bytes and refuse with the same sentence.
//
// The engine takes its digests from crypto.subtle, as in the page; one test gives it a
// synchronous SHA-256 instead, as the module also accepts, and expects the same answers.
//
// Environment: SYSMENDER_BIN (the native build's bin/), SYSMENDER_ENGINE (the folder with
// sysmender-engine.mjs and .wasm), SYSMENDER_SITE (the assembled site, whose locale/ holds the catalogues the
// page loads).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, copyFileSync, readdirSync, rmSync, statSync, utimesSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";

const bin = process.env.SYSMENDER_BIN;
const engineDir = process.env.SYSMENDER_ENGINE;
const site = process.env.SYSMENDER_SITE;
assert.ok(bin && engineDir && site, "SYSMENDER_BIN, SYSMENDER_ENGINE and SYSMENDER_SITE must be set");

const work = mkdtempSync(join(tmpdir(), "sysmender-wasm-"));
const tools = { env: { ...process.env, MTOOLS_SKIP_CHECK: "1", LANGUAGE: "", LC_ALL: "C.UTF-8" } };
let engine;
let createEngine;
let wasmBinary;

function run(command, args) {
  return execFileSync(command, args, { ...tools, stdio: ["ignore", "pipe", "pipe"] }).toString();
}

// The command's JSON lines for one verb on one location. `language` runs it in that
// language, as a user's environment chooses one.
function cliLines(verb, location, language) {
  const env = language ? { ...tools.env, LANGUAGE: language, LC_ALL: `${language}.UTF-8` } : tools.env;
  const result = spawnSync(join(bin, "sysmender-cli"), ["--json", verb, location], { env });
  return result.stdout.toString().trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

// The result for one location: its last line, a refusal's {error} included.
function cli(verb, location, language) {
  return cliLines(verb, location, language).at(-1);
}

function fatImage(path, fat, sizeKiB, files) {
  const args = ["-C", "-F", String(fat), "-n", "SYSMENDER"];
  if (fat === 16) args.push("-s", "1");
  run("mkfs.fat", [...args, path, String(sizeKiB)]);
  for (const [source, name] of files) run("mcopy", ["-i", path, source, `::${name}`]);
  return path;
}

// A folder holding exactly the given files, each [name, bytes].
function folder(name, files) {
  const dir = join(work, name);
  mkdirSync(dir, { recursive: true });
  for (const [file, bytes] of files) writeFileSync(join(dir, file), bytes);
  return dir;
}

const demo = {};
const cases = {};

before(async () => {
  ({ default: createEngine } = await import(pathToFileURL(join(engineDir, "sysmender-engine.mjs")).href));
  wasmBinary = readFileSync(join(engineDir, "sysmender-engine.wasm"));
  engine = await createEngine({ wasmBinary });
  assert.deepEqual(await engine.loadProfile(readFileSync(join(engineDir, "firmware_patch.json"))), { ok: true });

  run(join(bin, "sysmender-samples"), [join(work, "demo")]);
  for (const state of ["original", "updated"]) {
    for (const file of ["MPC2000.SYS", "FLOPPY.HFE"]) demo[`${state}/${file}`] = join(work, "demo", state, file);
  }
  const sys = (state) => readFileSync(demo[`${state}/MPC2000.SYS`]);
  const hfe = readFileSync(demo["original/FLOPPY.HFE"]);

  // Locations as a person chooses them: a folder for a bare system, the image itself.
  Object.assign(cases, {
    "system, original": folder("sys-original", [["MPC2000.SYS", sys("original")]]),
    "system, updated, lower-case name": folder("sys-updated", [["mpc2000.sys", sys("updated")]]),
    "HFE, original": demo["original/FLOPPY.HFE"],
    "HFE, updated": demo["updated/FLOPPY.HFE"],
    "demonstration FAT12 image": join(work, "demo", "original", "DISK.IMG"),
    "FAT12 image by mkfs.fat": fatImage(join(work, "fat12.img"), 12, 1440, [[demo["original/MPC2000.SYS"], "MPC2000.SYS"]]),
    "FAT16 image by mkfs.fat": fatImage(join(work, "fat16.img"), 16, 8192, [
      [demo["original/MPC2000.SYS"], "MPC2000.SYS"],
      [demo["original/FLOPPY.HFE"], "FLOPPY.HFE"],
    ]),
    "FAT12 image, updated system": fatImage(join(work, "fat12-updated.img"), 12, 1440, [[demo["updated/MPC2000.SYS"], "MPC2000.SYS"]]),
    // Refusals.
    "empty system file": folder("sys-empty", [["MPC2000.SYS", Buffer.alloc(0)]]),
    "empty IMG": (() => { const p = join(work, "Empty.img"); writeFileSync(p, Buffer.alloc(0)); return p; })(),
    "empty HFE": (() => { const p = join(work, "EMPTY.HFE"); writeFileSync(p, Buffer.alloc(0)); return p; })(),
    "system cut short": folder("sys-short", [["MPC2000.SYS", sys("original").subarray(0, 4096)]]),
    "system with one byte changed": folder("sys-changed", [["MPC2000.SYS", Buffer.from(sys("original")).fill(0x55, 1000, 1001)]]),
    "HFE bytes named as an IMG": (() => { const p = join(work, "hfe.img"); writeFileSync(p, hfe); return p; })(),
    "IMG with a zeroed boot sector": (() => {
      const p = join(work, "no-boot.img");
      const bytes = readFileSync(fatImage(join(work, "boot.img"), 12, 1440, [[demo["original/MPC2000.SYS"], "MPC2000.SYS"]]));
      bytes.fill(0, 0, 512);
      writeFileSync(p, bytes);
      return p;
    })(),
    "IMG without a system": fatImage(join(work, "empty.img"), 12, 1440, [[demo["original/FLOPPY.HFE"], "FLOPPY.HFE"]]),
    "IMG holding the HFE as its system": fatImage(join(work, "hfe-inside.img"), 12, 1440, [[demo["original/FLOPPY.HFE"], "MPC2000.SYS"]]),
    "IMG too full for the update": (() => {
      const p = fatImage(join(work, "full.img"), 12, 1440, [[demo["original/MPC2000.SYS"], "MPC2000.SYS"]]);
      const free = Number(/([\d ]+) bytes free/.exec(run("mdir", ["-i", p, "::"]))[1].replace(/ /g, ""));
      const filler = join(work, "filler");
      writeFileSync(filler, Buffer.alloc(free - 512, 0x46));
      run("mcopy", ["-i", p, filler, "::FILLER.BIN"]);
      return p;
    })(),
  });
});

after(() => rmSync(work, { recursive: true, force: true }));

// What the page does with a chosen location, by the engine's own rules: the folder's one
// system file, or the chosen image, then its bytes identified.
function pageLocation(location) {
  let names;
  try {
    names = readdirSync(location);
  } catch {
    const name = location.split("/").pop();
    const chosen = engine.checkChosenFile(name);
    return chosen.failure ? { failure: chosen.failure } : { path: location, name };
  }
  const found = engine.systemFileIn(names.map((name) => ({ name, directory: statSync(join(location, name)).isDirectory() })));
  return found.failure ? { failure: found.failure } : { path: join(location, names[found.index]), name: names[found.index] };
}

async function pageIdentify(location, by = engine) {
  const chosen = pageLocation(location);
  if (chosen.failure) return chosen;
  return { ...chosen, found: await by.identify(readFileSync(chosen.path), chosen.name) };
}

test("the demonstration files the page makes are the command's, byte for byte, and identify as the original", async () => {
  assert.equal(engine.about().demonstration, true, "the shipped profile is the demonstration one");
  const made = engine.demonstrationFiles();
  assert.deepEqual(made.map((file) => file.name), ["MPC2000.SYS", "DISK.IMG", "FLOPPY.HFE"]);
  for (const { name, bytes } of made) {
    assert.ok(Buffer.from(bytes).equals(readFileSync(join(work, "demo", "original", name))), `${name} differs from sysmender-samples'`);
    const found = await engine.identify(bytes, name);
    assert.equal(found.state, "original", name);
  }
});

// The page refuses a file with the sentence the command's inspect gives, which leaves off
// the closing that says nothing was written (inspect never writes); the page's sentence
// may still carry it, in its language's form.
function refusedAlike(pageSentence, nativeSentence, name) {
  assert.ok(nativeSentence, name);
  assert.ok(pageSentence?.startsWith(nativeSentence), `${name}\n  page:    ${pageSentence}\n  command: ${nativeSentence}`);
}

test("every location identifies alike, or is refused with the same sentence", async () => {
  for (const [name, location] of Object.entries(cases)) {
    const native = cli("inspect", location);
    const page = await pageIdentify(location);
    if (native.error !== undefined) {
      refusedAlike(page.failure ?? page.found.failure, native.error, name);
    } else {
      assert.equal(page.failure, undefined, name);
      const { profileID, label, fileExtension, sha256, state } = page.found;
      assert.deepEqual({ profileID, label, fileExtension, sha256, state },
        { profileID: native.profileID, label: native.label, fileExtension: native.fileExtension, sha256: native.sha256, state: native.state }, name);
    }
  }
});

test("folders that do not hold exactly one system file are refused alike", async () => {
  const sys = readFileSync(demo["original/MPC2000.SYS"]);
  const folders = {
    "no system": folder("none", [["README.TXT", Buffer.from("x")]]),
    "two names that differ in case": folder("two", [["MPC2000.SYS", sys], ["Mpc2000.Sys", sys]]),
    "a hidden lookalike beside it": folder("lookalike", [["MPC2000.SYS", sys], [".MPC2000.SYS", sys]]),
  };
  // Refused alike, each face in its own words: the page speaks of what was chosen, the
  // command of the PATH it was given.
  for (const [name, location] of Object.entries(folders)) {
    const native = cli("inspect", location);
    const page = await pageIdentify(location);
    if (native.error === undefined) {
      assert.equal(page.failure ?? page.found.failure, undefined, name);
      continue;
    }
    assert.equal(page.failure ?? page.found.failure, "The selected folder must contain exactly one MPC2000.SYS.", name);
    assert.equal(native.error, "This folder must hold exactly one MPC2000.SYS.", name);
    assert.equal(native.failure, "not-a-location", name);
  }
  const chosen = join(work, "notes.txt");
  writeFileSync(chosen, "x");
  assert.equal((await pageIdentify(chosen)).failure, "Choose a folder containing MPC2000.SYS, or an IMG/HFE disk image.");
  const native = cli("inspect", chosen);
  assert.equal(native.error, "It is not a folder holding MPC2000.SYS, that system file, or an IMG or HFE disk image.");
  assert.equal(native.failure, "not-a-location");
});

test("apply and restore write the same bytes as the command", async () => {
  const writes = [
    ["system, original", "apply"],
    ["system, updated, lower-case name", "restore"],
    ["HFE, original", "apply"],
    ["HFE, updated", "restore"],
    ["demonstration FAT12 image", "apply"],
    ["FAT12 image by mkfs.fat", "apply"],
    ["FAT16 image by mkfs.fat", "apply"],
    ["FAT12 image, updated system", "restore"],
  ];
  for (const [name, verb] of writes) {
    const page = await pageIdentify(cases[name]);
    const before = readFileSync(page.path);
    const prepared = await engine.prepareWrite(before, page.name, page.found, verb === "apply" ? "update" : "restore");
    assert.equal(prepared.failure, undefined, name);

    // The command writes a copy of the location, so every case starts from the same bytes.
    const copy = join(work, "written", name.replace(/[^a-z0-9]+/gi, "-"));
    mkdirSync(copy, { recursive: true });
    copyFileSync(page.path, join(copy, page.name));
    const native = cli(verb, page.name.toUpperCase() === "MPC2000.SYS" ? copy : join(copy, page.name));
    assert.equal(native.error, undefined, `${name}: ${native.error}`);
    const written = readFileSync(join(copy, page.name));
    assert.ok(Buffer.compare(written, before) !== 0, `${name}: the command changed nothing`);
    assert.ok(Buffer.compare(Buffer.from(prepared.bytes), written) === 0, `${name}: the bytes differ from the command's`);
    assert.equal((await engine.identify(prepared.bytes, page.name)).state, verb === "apply" ? "updated" : "original", name);

    // The command's recovery copy carries the name the page would give it for its UUID.
    const copies = readdirSync(copy).filter((entry) => engine.isRecoveryCopyName(page.name, entry));
    assert.equal(copies.length, 1, name);
    const uuid = copies[0].slice(-36);
    assert.deepEqual(engine.recoveryCopyName(page.name, uuid.toLowerCase()), { name: copies[0] });
    if (page.name.toLowerCase().endsWith(".img")) run("fsck.fat", ["-n", join(copy, page.name)]);
  }
});

test("writes the page refuses: a stale check, a full image, a file in the wrong state", async () => {
  const fat12 = await pageIdentify(cases["FAT12 image by mkfs.fat"]);
  const refusals = [
    // Checked as the FAT12 image, then its bytes changed before the write.
    ["stale check", readFileSync(cases["FAT16 image by mkfs.fat"]), "DISK.IMG", fat12.found, "update"],
    // A restore of a file that holds the original.
    ["wrong state", readFileSync(fat12.path), "DISK.IMG", fat12.found, "restore"],
  ];
  for (const [name, bytes, target, shown, work] of refusals) {
    assert.equal((await engine.prepareWrite(bytes, target, shown, work)).failure,
      "The selected file changed. Select its location again. Nothing was written.", name);
  }
  // The command refuses the full image with the same sentence.
  const full = await pageIdentify(cases["IMG too full for the update"]);
  const copy = join(work, "full-copy.img");
  copyFileSync(full.path, copy);
  const native = cli("apply", copy);
  assert.ok(native.error, "the command wrote into a full image");
  assert.equal((await engine.prepareWrite(readFileSync(full.path), full.name, full.found, "update")).failure, native.error);
});

test("the page's profile loading refuses a profile file that is not the shipped one", async () => {
  const profile = readFileSync(join(engineDir, "firmware_patch.json"));
  const changed = Buffer.from(profile);
  changed[changed.length - 2] ^= 0x20;
  const refused = await engine.loadProfile(changed);
  assert.match(refused.failure ?? "", /damaged/);
  // Without profiles nothing identifies; the shipped file brings them back.
  assert.ok((await engine.identify(readFileSync(demo["original/MPC2000.SYS"]), "MPC2000.SYS")).failure);
  assert.deepEqual(await engine.loadProfile(profile), { ok: true });
  assert.equal((await engine.identify(readFileSync(demo["original/MPC2000.SYS"]), "MPC2000.SYS")).state, "original");
});

test("refusals read the same in other languages, from the same catalogues", async () => {
  const refused = ["system cut short", "HFE bytes named as an IMG", "IMG with a zeroed boot sector",
    "IMG without a system", "IMG holding the HFE as its system"];
  const languages = [["de_DE", "de"], ["ja_JP", "ja"], ["pt_BR", "pt_BR"]];
  try {
    for (const [locale, catalogue] of languages) {
      assert.deepEqual(engine.setCatalogue(readFileSync(join(site, "locale", `${catalogue}.json`), "utf8")), { ok: true });
      for (const name of refused) {
        const native = cli("inspect", cases[name], locale);
        assert.ok(native.error, `${locale} ${name}`);
        assert.notEqual(native.error, cli("inspect", cases[name]).error, `${locale} ${name}: the command spoke English`);
        const page = await pageIdentify(cases[name]);
        refusedAlike(page.failure ?? page.found.failure, native.error, `${locale} ${name}`);
      }
    }
  } finally {
    engine.setCatalogue("");
  }
});

test("a synchronous SHA-256 given to the module answers as crypto.subtle does", async () => {
  const sha256 = (bytes) => new Uint8Array(createHash("sha256").update(bytes).digest());
  const synchronous = await createEngine({ sha256, wasmBinary });
  const profile = synchronous.loadProfile(readFileSync(join(engineDir, "firmware_patch.json")));
  assert.ok(!(profile instanceof Promise), "with a library of its own the module answers at once");
  assert.deepEqual(profile, { ok: true });
  for (const name of ["HFE, updated", "FAT16 image by mkfs.fat", "IMG holding the HFE as its system"]) {
    assert.deepEqual((await pageIdentify(cases[name], synchronous)).found, (await pageIdentify(cases[name])).found, name);
  }
});

test("recovery copies are listed in the command's order, also for a system file that is gone", () => {
  const uuid = (n) => `0F8FAD5B-D9CB-469F-A165-7086772895${String(n).padStart(2, "0")}`;
  const sys = readFileSync(demo["original/MPC2000.SYS"]);
  const folders = {
    // Copies of one spelling, with the system beside them or gone; times out of name order.
    "system present": [["MPC2000.SYS", 0], [`MPC2000.SYS.backup-${uuid(1)}`, 300], [`MPC2000.SYS.backup-${uuid(2)}`, 100],
      [`MPC2000.SYS.backup-${uuid(3)}`, 200], [`mpc2000.sys.backup-${uuid(4)}`, 400], ["NOTES.TXT", 500]],
    "system gone": [[`mpc2000.sys.backup-${uuid(5)}`, 100], [`mpc2000.sys.backup-${uuid(6)}`, 100], [`mpc2000.sys.backup-${uuid(7)}`, 50]],
    "system gone, copies of two spellings": [[`MPC2000.SYS.backup-${uuid(8)}`, 100], [`mpc2000.sys.backup-${uuid(9)}`, 100]],
  };
  for (const [name, files] of Object.entries(folders)) {
    const dir = folder(`copies-${name.replace(/[^a-z0-9]+/gi, "-")}`, files.map(([file]) => [file, sys]));
    for (const [file, seconds] of files) utimesSync(join(dir, file), 1_700_000_000 + seconds, 1_700_000_000 + seconds);
    const entries = readdirSync(dir).map((entry) => {
      const status = statSync(join(dir, entry));
      return { name: entry, size: status.size, modified: status.mtimeMs };
    });
    const names = entries.map((entry) => entry.name);
    const found = engine.systemFileIn(names.map((name) => ({ name, directory: false })));
    const target = found.failure ? engine.goneSystemName(names, entries) : names[found.index];

    // One line a copy, with its target; or one refusal of the location.
    const native = cliLines("backups", dir);
    if (name === "system gone, copies of two spellings") {
      // Both name the file after its newest copy, equal times by name.
      assert.equal(basename(native[0].target), `MPC2000.SYS`, name);
    }
    if (native[0].target === undefined) {
      assert.ok(native[0].error);
      assert.equal(target, null, `${name}: ${native[0].error}`);
      continue;
    }
    assert.equal(target, basename(native[0].target), name);
    assert.deepEqual(engine.recoveryCopies(target, entries).map((entry) => entry.name),
      native.map((copy) => basename(copy.path)), name);
  }
});

test("a copy's size reads as the command's backups writes it, in English and in French", () => {
  // Each side of every unit's edge, the rounding that never overstates, and a floppy.
  const sizes = [1, 999, 1000, 1099, 999_950, 1_474_560, 2_899_999];
  const sys = readFileSync(demo["original/MPC2000.SYS"]);
  const copies = sizes.map((size, n) => [`MPC2000.SYS.backup-0F8FAD5B-D9CB-469F-A165-7086772896${String(n).padStart(2, "0")}`,
    Buffer.alloc(size, 0x41)]);
  const dir = folder("copy-sizes", [["MPC2000.SYS", sys], ...copies]);
  // Newer by the index, so the command lists them from the last size to the first.
  copies.forEach(([file], n) => utimesSync(join(dir, file), 1_700_000_000 + 60 * n, 1_700_000_000 + 60 * n));
  const expectedOrder = [...sizes].reverse();
  const languages = [["C", ""], ["fr_FR", "fr"]];
  try {
    for (const [locale, catalogue] of languages) {
      const env = locale === "C" ? tools.env : { ...tools.env, LANGUAGE: "fr", LC_ALL: "fr_FR.UTF-8" };
      const result = spawnSync(join(bin, "sysmender-cli"), ["backups", dir], { env });
      assert.equal(result.status, 0, result.stderr.toString());
      // The first line names the target; each other line is: time, size, contents, name,
      // separated by two spaces or more, the size right-aligned.
      const nativeSizes = result.stdout.toString().trim().split("\n").slice(1).map((line) => line.trim().split(/\s{2,}/)[1]);
      assert.equal(engine.setCatalogue(catalogue ? readFileSync(join(site, "locale", `${catalogue}.json`), "utf8") : "").ok, true);
      const pageSizes = expectedOrder.map((size) => engine.spaceText(size, false));
      assert.deepEqual(pageSizes, nativeSizes, locale);
    }
    // The texts themselves, so that a rule both faces lost would not pass unseen.
    assert.deepEqual(expectedOrder.map((size) => engine.spaceText(size, false)).slice(0, 3), ["2.8 Mo", "1.4 Mo", "999.9 ko"]);
    engine.setCatalogue("");
    assert.deepEqual(sizes.map((size) => engine.spaceText(size, true)),
      ["1 byte", "999 bytes", "1.0 kB", "1.1 kB", "1.0 MB", "1.5 MB", "2.9 MB"]);
  } finally {
    engine.setCatalogue("");
  }
});
