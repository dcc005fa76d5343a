// SPDX-License-Identifier: GPL-3.0-or-later
// What the page says about the chosen file: a refused choice after a good one names the
// file that stays selected (and a write goes to that one), the system file itself is
// taken, and a restore says that it restored.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { act, clearStorage, equalBytes, getFile, putFile, samples, status, loaded } from "./harness.mjs";

let browser;
let page;
before(async () => ({ browser, page } = await loaded()));
after(async () => browser?.close());

const pick = (path) => page.evaluate((p) => window.sysmenderTest.picks.push(p), path);

test("a refused folder after a good one names the file that stays selected, and a write goes to it", async () => {
  await clearStorage(page);
  const { sysOriginal, sysUpdated } = samples();
  await putFile(page, "original/MPC2000.SYS", sysOriginal);
  await putFile(page, "empty/notes.txt", new Uint8Array([104, 105]));
  await pick("original");
  await act(page, () => page.click("#chooseFolder"), "original");
  assert.equal(await page.isVisible("#keptSelection"), false);

  await pick("empty");
  await act(page, () => page.click("#chooseFolder"), "failed");
  assert.deepEqual(await status(page), {
    title: "Cannot continue",
    detail: "The selected folder must contain exactly one MPC2000.SYS. MPC2000.SYS in original stays selected.",
    error: true,
  });
  assert.equal(await page.textContent("#fileName"), "MPC2000.SYS");
  assert.equal(await page.isVisible("#keptSelection"), true);
  assert.equal(await page.textContent("#keptSelection"), "Still selected");

  await act(page, () => page.click("#applyUpdate"), "completed");
  assert.equal(await page.isVisible("#keptSelection"), false);
  assert.ok(equalBytes(await getFile(page, "original/MPC2000.SYS"), sysUpdated), "the named file was written");

  await act(page, () => page.click("#restoreOriginal"), "completed");
  assert.deepEqual(await status(page), {
    title: "Original restored",
    detail: "Restored and verified: MPC2000.SYS. Recovery copy kept in the same folder. " +
      "If the file is on a stick or a card, eject that medium in the system's file manager before unplugging it.",
    error: false,
  });
  assert.ok(equalBytes(await getFile(page, "original/MPC2000.SYS"), sysOriginal));
});

test("the system file itself is taken, and leaves the folder still to be chosen", async () => {
  await clearStorage(page);
  await putFile(page, "stick/MPC2000.SYS", samples().sysOriginal);
  await pick("stick/MPC2000.SYS");
  await act(page, () => page.click("#chooseImage"), "original");
  assert.equal((await status(page)).title, "Ready to update");
  assert.equal(await page.textContent("#fileName"), "MPC2000.SYS");
  assert.equal(await page.textContent("#chooseFolder"), "Choose Folder…");
  assert.equal(await page.isEnabled("#applyUpdate"), true);
});

// Chromium says "closed" both for a closed picker and for its question about reading what
// was picked answered "Don't Allow" or dismissed: either is said, and nothing changes.
test("a picker that gives nothing is said, and what was selected stays selected", async () => {
  await clearStorage(page);
  const { sysOriginal } = samples();
  await putFile(page, "original/MPC2000.SYS", sysOriginal);
  await pick("original");
  await act(page, () => page.click("#chooseFolder"), "original");
  const { title } = await status(page);
  for (const button of ["#chooseFolder", "#chooseImage"]) {
    await act(page, () => page.click(button), "original");
    assert.deepEqual(await status(page), {
      title,
      detail: "Nothing was opened: the picker was closed, or the browser was not allowed to open what was chosen. " +
        "MPC2000.SYS in original stays selected.",
      error: false,
    }, button);
    assert.equal(await page.textContent("#fileName"), "MPC2000.SYS");
    assert.equal(await page.isEnabled("#applyUpdate"), true);
  }
});
