// SPDX-License-Identifier: GPL-3.0-or-later
// The page in a browser without the file system interface, as a Firefox or Safari user
// meets it: every file goes in through a file input, every result comes back as a
// download, and each download must hold exactly what the native command writes. One
// browser serves the whole file, in order: after the writes, the page must still work
// with its server gone, and in the end the browser must have reached nothing but the
// page's server and the page must have logged nothing.
//
// The file inputs: these drivers fill a file input with files only, never with a
// folder as a user's folder chooser does. Firefox's input.setFiles refuses a folder
// ("Is directory"), and several files for an input without `multiple`; WebKitWebDriver
// hands a folder's path to the webkitdirectory input as one file with nothing inside,
// which the page rightly refuses. The folder input is therefore covered in Chromium
// (download.test.mjs); here the system file is chosen itself, through the image input,
// as the page allows.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { build, equalBytes, fat16Image, native, samples, tempDir } from "../harness.mjs";
import { act, status, takeDownloads, until } from "./common.mjs";

// What is chosen: `bytes()` gives its bytes. Each is applied, then its download is
// chosen again and restored. An image is rebuilt around its new system file, so only a
// whole file (`whole`) comes back byte for byte. The demonstration files are the page's
// own downloads, taken by the first test and checked there against sysmender-samples'.
const demonstrated = {};
const SOURCES = [
  { kind: "demonstration IMG", name: "DISK.IMG", bytes: () => demonstrated["DISK.IMG"] },
  { kind: "FAT16 IMG made by mkfs.fat", name: "STICK.IMG", bytes: () => fat16Image(samples().sysOriginal) },
  { kind: "demonstration HFE", name: "FLOPPY.HFE", bytes: () => demonstrated["FLOPPY.HFE"], whole: true },
  { kind: "demonstration system file", name: "MPC2000.SYS", bytes: () => demonstrated["MPC2000.SYS"], whole: true },
];

// The sentence the native command gives for `bytes` named `name`, without its
// "sysmender-cli: PATH: " in front.
function nativeRefusal(name, bytes) {
  const dir = tempDir("refusal");
  const path = join(dir, name);
  writeFileSync(path, bytes);
  try {
    execFileSync(join(build, "bin/sysmender-cli"), ["apply", path], {
      stdio: "pipe",
      env: { ...process.env, LANGUAGE: "", LC_ALL: "C.UTF-8" },
    });
  } catch (error) {
    return String(error.stderr).trim().slice(`sysmender-cli: ${path}: `.length);
  }
  throw new Error(`the native command took ${name}`);
}

export function pageTests(open) {
  let browser;
  before(async () => {
    browser = await open();
    await browser.load();
  });
  after(async () => browser?.close());

  // Chooses the file at `path` through the image input and waits for the check to end
  // in `state`.
  const choose = (path, state) => act(browser, () => browser.setFile("imageInput", path), state);

  // Presses `button` and returns the bytes the browser saved as `name`, once it has, and
  // checks the other download: the file as it was, `old`, under its recovery copy's name,
  // which the sentence names for the stick.
  async function download(button, name, title, old) {
    await act(browser, () => browser.click(button), "completed");
    const { title: shown, detail } = await status(browser);
    assert.equal(shown, title);
    const copyName = new RegExp(`the old ${name.replace(".", "\\.")} as (${name.replace(".", "\\.")}\\.backup-[0-9A-F-]{36}),`).exec(detail)?.[1];
    assert.ok(copyName, `the sentence names the copy: ${detail}`);
    // One press a download, as a browser may keep only one download of a press.
    await until(() => browser.evaluate(() => document.getElementById("downloadsDialog").open), "the downloads dialog");
    const into = tempDir("downloaded");
    await browser.click("downloadFile1");
    const saved = await takeDownloads(browser, [copyName], into);
    await browser.click("downloadFile2");
    Object.assign(saved, await takeDownloads(browser, [name], into));
    await browser.click("downloadsClose");
    await until(() => browser.evaluate(() => !document.getElementById("downloadsDialog").open), "the dialog to close");
    assert.ok(equalBytes(saved[copyName], old), "the recovery copy holds the file as it was");
    return saved[name];
  }

  test("the page says that it offers downloads and keeps no copy", async () => {
    assert.equal(await browser.evaluate(() => document.getElementById("note").textContent),
      "This browser cannot change files in place or keep a recovery copy: the new file is offered as a download, and the chosen file stays as it is.");
    assert.equal(await browser.evaluate(() => document.getElementById("recoverCopy").hidden), true);
  });

  test("a first visit downloads the demonstration files, byte for byte sysmender-samples' originals", async () => {
    const expected = {
      "MPC2000.SYS": samples().sysOriginal, "DISK.IMG": samples().imgOriginal, "FLOPPY.HFE": samples().hfeOriginal,
    };
    await browser.click("getDemonstration");
    await until(() => browser.evaluate(() => document.getElementById("demonstrationDialog").open), "the demonstration dialog");
    for (const name of Object.keys(expected)) {
      await browser.click(`download${name.replace(/\W/g, "")}`);
      demonstrated[name] = (await takeDownloads(browser, [name], tempDir("demonstration")))[name];
      assert.ok(equalBytes(demonstrated[name], expected[name]), `${name} is the one sysmender-samples makes`);
    }
    await browser.click("demonstrationClose");
    await until(() => browser.evaluate(() => !document.getElementById("demonstrationDialog").open), "the dialog to close");
  });

  for (const source of SOURCES) {
    test(`${source.kind}: apply and restore download what the native command writes`, async () => {
      const original = await source.bytes(browser);
      const dir = tempDir("source");
      const chosen = join(dir, source.name);
      writeFileSync(chosen, original);
      await choose(chosen, "original");
      assert.equal(await browser.evaluate(() => document.getElementById("fileName").textContent), source.name);
      const updated = await download("applyUpdate", source.name, "Update offered as a download", original);
      assert.ok(equalBytes(updated, native("apply", source.name, original)), "the update is the native command's");

      // The downloaded file, chosen as the user chooses it once it is on the stick.
      const stick = join(dir, "stick");
      mkdirSync(stick);
      writeFileSync(join(stick, source.name), updated);
      await choose(join(stick, source.name), "updated");
      const restored = await download("restoreOriginal", source.name, "Original offered as a download", updated);
      assert.ok(equalBytes(restored, native("restore", source.name, updated)), "the restore is the native command's");
      if (source.whole) assert.ok(equalBytes(restored, original), "the restore gives the original back");
    });
  }

  test("a file that is no supported system gets the native command's sentence", async () => {
    const { hfeOriginal } = samples();
    // An HFE of the supported size with other bytes in it, as another release has.
    const other = Uint8Array.from(hfeOriginal);
    for (let i = 0x400; i < 0x800; i += 1) other[i] ^= 0x5a;
    const dir = tempDir("wrong");
    writeFileSync(join(dir, "OTHER.HFE"), other);
    await choose(join(dir, "OTHER.HFE"), "failed");
    const { title, detail, error } = await status(browser);
    assert.equal(title, "Cannot continue");
    assert.equal(detail, nativeRefusal("OTHER.HFE", other));
    assert.equal(error, true);
    assert.equal(await browser.evaluate(() => document.getElementById("applyUpdate").disabled), true);
  });

  test("after one visit the page works with its server gone", async () => {
    // The service worker has cached the site once it controls the page.
    await until(() => browser.evaluate(async () => {
      await navigator.serviceWorker.ready;
      return Boolean(navigator.serviceWorker.controller);
    }), "the service worker to control the page");
    await browser.stopServer();
    await browser.reload();
    assert.equal(await browser.evaluate(() => document.getElementById("chooseImage").disabled), false, "the engine started from the cache");
    const { hfeOriginal } = samples();
    const dir = tempDir("offline");
    writeFileSync(join(dir, "FLOPPY.HFE"), hfeOriginal);
    await choose(join(dir, "FLOPPY.HFE"), "original");
    const updated = await download("applyUpdate", "FLOPPY.HFE", "Update offered as a download", hfeOriginal);
    assert.ok(equalBytes(updated, native("apply", "FLOPPY.HFE", hfeOriginal)));
  });

  test("the browser reached nothing but the page's server, which found every file", async () => {
    assert.deepEqual(browser.trap.reached, []);
    assert.ok(browser.answered.length > 5, "the page's requests were seen");
    assert.deepEqual(browser.answered.filter((r) => r.status >= 400), []);
  });

  test("nothing was logged: no console error or warning, no uncaught error, no refused request", async () => {
    assert.deepEqual(await browser.problems(), []);
  });
}
