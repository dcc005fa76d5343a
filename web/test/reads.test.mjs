// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files read into memory used before, and bytes lent to the engine's worker: every
// read gets memory no other live read holds, holds exactly the file's bytes whatever the
// memory held before, and bytes lent come back unchanged. Run on the page's own modules.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { clearStorage, putFile, samples, loaded } from "./harness.mjs";

let browser;
let page;
before(async () => ({ browser, page } = await loaded()));
after(async () => browser?.close());

// Sizes around the point where reads start to use memory again, and an image's.
const SIZES = { small: 1000, justBelow: 1024 * 1024 - 1, justAbove: 1024 * 1024 + 3, image: 8 * 1024 * 1024 };

test("a read into recycled memory holds its own file's bytes, and no other read shares it", async () => {
  await clearStorage(page);
  // Each file differs from the others in every byte it shares with them.
  const made = {};
  for (const [name, size] of Object.entries(SIZES)) {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i += 1) bytes[i] = (i * 7 + name.length * 31) & 0xff;
    made[name] = bytes;
    await putFile(page, `reads/${name}`, bytes);
  }
  const result = await page.evaluate(async (names) => {
    const files = await import("./files.mjs");
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle("reads");
    const read = async (name) => files.readHandle(await folder.getFileHandle(name));
    const out = { rounds: [], shared: false, selfCompare: "" };
    // Larger and smaller files in turn, each read recycled only after the next one.
    let previous = null;
    for (const name of [...names, ...[...names].reverse(), ...names]) {
      const now = await read(name);
      if (previous && previous.bytes.buffer === now.bytes.buffer) out.shared = true;
      out.rounds.push([name, now.bytes.length, Array.from(now.bytes.subarray(0, 4)), Array.from(now.bytes.subarray(-4))]);
      files.recycle(previous?.bytes);
      previous = now;
    }
    try {
      files.sameBytes(previous.bytes, previous.bytes);
    } catch (error) {
      out.selfCompare = error.message;
    }
    return out;
  }, Object.keys(SIZES));
  assert.equal(result.shared, false, "two live reads never share memory");
  for (const [name, length, head, tail] of result.rounds) {
    assert.equal(length, made[name].length, name);
    assert.deepEqual(head, Array.from(made[name].subarray(0, 4)), name);
    assert.deepEqual(tail, Array.from(made[name].subarray(-4)), name);
  }
  assert.match(result.selfCompare, /themselves/, "comparing a read with itself is refused");
});

// Chromium lets a garbage collection take a file's stream while a read of it waits for its
// bytes; that read then never answers. The collections come while the reads run.
test("reads answer whole though the browser collects garbage in the middle of them", async () => {
  await clearStorage(page);
  const { sysOriginal } = samples();
  await putFile(page, "reads/small", sysOriginal);
  await putFile(page, "reads/large", new Uint8Array(SIZES.justAbove).fill(7));
  const result = await page.evaluate(async () => {
    const files = await import("./files.mjs");
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle("reads");
    const reads = [];
    for (let round = 0; round < 8; round += 1) {
      for (const name of ["small", "large"]) {
        reads.push(files.readHandle(await folder.getFileHandle(name)).then((read) => {
          files.recycle(read.bytes);
          return [name, read.size, read.bytes.length];
        }));
      }
      for (let i = 0; i < 3; i += 1) {
        await new Promise((resolve) => setTimeout(resolve, 1));
        gc();
      }
    }
    // A read the collection took never answers; a minute is more than any read here needs.
    const lost = new Promise((resolve) => setTimeout(() => resolve("a read never answered"), 60_000));
    return Promise.race([Promise.all(reads), lost]);
  });
  assert.ok(Array.isArray(result), result);
  assert.equal(result.length, 16);
  for (const [name, size, length] of result) {
    assert.equal(length, size, name);
    assert.equal(size, name === "small" ? sysOriginal.length : SIZES.justAbove, name);
  }
});

test("bytes lent to the engine come back whole, after a success and after a refusal", async () => {
  await clearStorage(page);
  await putFile(page, "images/DISK.IMG", samples().imgOriginal);
  const result = await page.evaluate(async () => {
    const files = await import("./files.mjs");
    const { Engine } = await import("./engine.mjs");
    const engine = new Engine();
    await engine.start(null);
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle("images");
    const original = await files.readHandle(await folder.getFileHandle("DISK.IMG"));
    const out = [];
    // The same bytes as an image, and as a file the engine refuses by its name's kind.
    for (const name of ["DISK.IMG", "FLOPPY.HFE"]) {
      const holder = { bytes: original.bytes.slice() };
      const answer = await engine.lend("identify", holder, name).then((found) => found.state, (error) => error.sentence);
      out.push([name, answer, files.sameBytes(holder.bytes, original.bytes)]);
    }
    engine.worker.terminate();
    return out;
  });
  assert.equal(result[0][1], "original");
  // The page is built with the demonstration profile: its limit comes before the refusal.
  assert.match(result[1][1], /^This demonstration build recognises only the demonstration files, not the system file of a real sampler\. .* Unsupported file\./);
  for (const [name, , whole] of result) assert.ok(whole, `${name}: the bytes came back as they went`);
});
