// SPDX-License-Identifier: GPL-3.0-or-later
// An empty system file or image, as an interrupted copy or recovery leaves it: the page
// says so by the file's name, in the window's and the command's words, and offers the
// recovery copies beside it, an empty one described as empty.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { act, clearStorage, equalBytes, getFile, putFile, samples, status, loaded } from "./harness.mjs";

let browser;
let page;
before(async () => ({ browser, page } = await loaded()));
after(async () => browser?.close());

const pick = (path) => page.evaluate((p) => window.sysmenderTest.picks.push(p), path);

test("an empty image is said to be empty, by its name", async () => {
  for (const name of ["DISK.IMG", "FLOPPY.HFE"]) {
    await clearStorage(page);
    await putFile(page, `images/${name}`, new Uint8Array(0));
    await pick(`images/${name}`);
    await act(page, () => page.click("#chooseImage"), "failed");
    assert.deepEqual(await status(page), {
      title: "Cannot continue",
      detail: `${name} is empty: there are no bytes in it to identify.`,
      error: true,
    }, name);
    assert.equal(await page.isEnabled("#applyUpdate"), false, name);
  }
});

test("an empty system file with recovery copies offers them, and the good one puts it back", async () => {
  await clearStorage(page);
  const { sysOriginal } = samples();
  const good = "MPC2000.SYS.backup-0F8E3A1C-2B4D-4C6E-8A9B-1C2D3E4F5A6B";
  const empty = "MPC2000.SYS.backup-00000000-0000-0000-0000-000000000001";
  await putFile(page, "stick/MPC2000.SYS", new Uint8Array(0));
  await putFile(page, `stick/${good}`, sysOriginal);
  await putFile(page, `stick/${empty}`, new Uint8Array(0));
  await pick("stick");
  await act(page, () => page.click("#chooseFolder"), "failed");
  assert.equal((await status(page)).detail,
    "MPC2000.SYS is empty: there are no bytes in it to identify. " +
    "There are 2 recovery copies of this file in its folder.");
  assert.equal(await page.isEnabled("#recoverCopy"), true);

  await page.click("#recoverCopy");
  await page.waitForSelector("#copyList input:checked");
  assert.equal(await page.locator("#copyList label").count(), 2);
  // Described as the window describes an empty copy, not as a system of no known kind.
  const emptyRow = page.locator("#copyList label", { hasText: empty }).locator(".copy-contents");
  assert.equal(await emptyRow.textContent(), "Empty file");
  assert.equal(await emptyRow.getAttribute("title"), "It is empty: there are no bytes in it to put back.");
  await page.locator("#copyList label", { hasText: good }).click();
  await page.click("#copyChoose");
  await page.waitForSelector("#confirmDialog[open]");
  assert.match(await page.textContent("#confirmDetails"),
    /^It holds the original Classic 1\.72 system \(MPC2000\.SYS system file\)\./);
  await act(page, () => page.click("#confirmAccept"), "completed");
  assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysOriginal));
  assert.equal(await page.isEnabled("#applyUpdate"), true);
});
