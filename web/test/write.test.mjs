// SPDX-License-Identifier: GPL-3.0-or-later
// The write in place, on the page's real write path over handles of the origin-private
// file system: folder, IMG and HFE applied and restored against the native command's
// bytes; a file changed between check and write; a failure in the middle of the
// replacement; the recovery copy saved through the save picker; recovery from a copy.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  clearStorage, equalBytes, fat16Image, getFile, list, native, nativeCopySize, putFile, samples, status, act, loaded } from "./harness.mjs";

let browser;
let page;
before(async () => ({ browser, page } = await loaded()));
after(async () => browser?.close());

const pick = (path) => page.evaluate((p) => window.sysmenderTest.picks.push(p), path);
const copiesIn = async (folder, name) => (await list(page, folder)).filter((n) => n.startsWith(`${name}.backup-`));

// Every kind of location the page takes, chosen with the button the window has for it.
const CASES = [
  { kind: "folder", button: "#chooseFolder", name: "MPC2000.SYS", place: "stick", pick: "stick",
    original: () => samples().sysOriginal },
  { kind: "folder, lower-case name", button: "#chooseFolder", name: "mpc2000.sys", place: "stick", pick: "stick",
    original: () => samples().sysOriginal },
  { kind: "FAT12 IMG", button: "#chooseImage", name: "DISK.IMG", place: "images", pick: "images/DISK.IMG",
    original: () => samples().imgOriginal },
  { kind: "FAT16 IMG by mkfs.fat", button: "#chooseImage", name: "stick.img", place: "images", pick: "images/stick.img",
    original: () => fat16Image(samples().sysOriginal) },
  { kind: "HFE", button: "#chooseImage", name: "FLOPPY.HFE", place: "images", pick: "images/FLOPPY.HFE",
    original: () => samples().hfeOriginal },
];

describe("apply and restore in place", () => {
  for (const c of CASES) {
    test(c.kind, async () => {
      await clearStorage(page);
      const original = c.original();
      const updated = native("apply", c.name, original);
      assert.ok(!equalBytes(updated, original), "the native command changed the file");
      const path = `${c.place}/${c.name}`;
      await putFile(page, path, original);
      // Only an image held alone needs a place for its copy: the save picker's folder.
      await page.evaluate(() => { window.sysmenderTest.saveFolder = "copies"; });
      await putFile(page, "copies/.keep", new Uint8Array(0));

      await pick(c.pick);
      await act(page, () => page.click(c.button), "original");
      assert.equal(await page.textContent("#fileName"), c.name);
      assert.equal((await status(page)).title, "Ready to update");

      const copyFolder = c.kind.startsWith("folder") ? c.place : "copies";
      // The press that lets the save picker where the copy cannot go beside the file.
      const press = async (button) => {
        await page.click(button);
        if (copyFolder === "copies") await page.click("#saveCopyAccept");
      };
      await act(page, () => press("#applyUpdate"), "completed");
      assert.equal((await status(page)).title, "Update complete");
      assert.ok(equalBytes(await getFile(page, path), updated), "the page's bytes are the native command's");
      const [firstCopy] = await copiesIn(copyFolder, c.name);
      assert.match(firstCopy, /\.backup-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/);
      assert.ok(equalBytes(await getFile(page, `${copyFolder}/${firstCopy}`), original), "the copy holds the bytes before");
      assert.equal(await page.isEnabled("#restoreOriginal"), true);
      assert.equal(await page.isEnabled("#applyUpdate"), false);

      await act(page, () => press("#restoreOriginal"), "completed");
      assert.equal((await status(page)).title, "Original restored");
      assert.ok(equalBytes(await getFile(page, path), native("restore", c.name, updated)));
      // A system file or an HFE comes back byte for byte; an IMG is rebuilt around its
      // system both ways, so only the native command's restore is its measure.
      if (!c.pick.toUpperCase().endsWith(".IMG")) assert.ok(equalBytes(await getFile(page, path), original));
      const copies = await copiesIn(copyFolder, c.name);
      assert.equal(copies.length, 2);
      const second = copies.find((n) => n !== firstCopy);
      assert.ok(equalBytes(await getFile(page, `${copyFolder}/${second}`), updated));
      assert.equal(await page.isEnabled("#applyUpdate"), true);
    });
  }
});

describe("refusals leave the file as it was", () => {
  test("a file changed between check and write is refused with nothing written", async () => {
    await clearStorage(page);
    const { sysOriginal } = samples();
    await putFile(page, "stick/MPC2000.SYS", sysOriginal);
    await pick("stick");
    await act(page, () => page.click("#chooseFolder"), "original");
    // Another program writes the file after the check: the same size, one byte else.
    const changed = sysOriginal.slice();
    changed[1000] ^= 0xff;
    await putFile(page, "stick/MPC2000.SYS", changed);
    await act(page, () => page.click("#applyUpdate"), "failed");
    assert.deepEqual(await status(page), {
      title: "Cannot continue",
      detail: "The selected file changed. Select its location again. Nothing was written.",
      error: true,
    });
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), changed));
    assert.deepEqual(await list(page, "stick"), ["MPC2000.SYS"]);
  });

  test("a refused leave to write writes nothing", async () => {
    await clearStorage(page);
    const { sysOriginal } = samples();
    await putFile(page, "stick/MPC2000.SYS", sysOriginal);
    await pick("stick");
    await act(page, () => page.click("#chooseFolder"), "original");
    await page.evaluate(() => { window.sysmenderTest.refuseWriting = true; });
    try {
      await act(page, () => page.click("#applyUpdate"), "failed");
    } finally {
      await page.evaluate(() => { window.sysmenderTest.refuseWriting = false; });
    }
    assert.equal((await status(page)).detail, "The browser did not allow this page to change MPC2000.SYS. Nothing was written.");
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysOriginal));
    assert.deepEqual(await list(page, "stick"), ["MPC2000.SYS"]);
    assert.equal(await page.isEnabled("#applyUpdate"), true);
  });

  test("a failure in the middle of the replacement leaves the old file and its copy", async () => {
    await clearStorage(page);
    const { sysOriginal } = samples();
    await putFile(page, "stick/MPC2000.SYS", sysOriginal);
    await pick("stick");
    await act(page, () => page.click("#chooseFolder"), "original");
    // The copy is written whole; then the write of the replacement fails.
    await page.evaluate(() => window.sysmenderTest.failing.push({ call: "write", file: "^MPC2000\\.SYS$" }));
    await act(page, () => page.click("#applyUpdate"), "failed");
    assert.equal((await status(page)).detail,
      "Could not replace the original file. It is unchanged. There is 1 recovery copy of this file in its folder.");
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysOriginal));
    const names = await list(page, "stick");
    assert.equal(names.length, 2, `only the file and its copy: ${names}`);
    const copy = names.find((n) => n.startsWith("MPC2000.SYS.backup-"));
    assert.ok(equalBytes(await getFile(page, `stick/${copy}`), sysOriginal));
    // The file is still the original, so the update is offered again.
    assert.equal(await page.isEnabled("#applyUpdate"), true);
  });

  test("an image held alone is not written when no recovery copy is saved", async () => {
    await clearStorage(page);
    const { hfeOriginal } = samples();
    await putFile(page, "images/FLOPPY.HFE", hfeOriginal);
    await pick("images/FLOPPY.HFE");
    await act(page, () => page.click("#chooseImage"), "original");
    for (const decline of ["#saveCopyCancel", "picker"]) {
      await page.evaluate((d) => { window.sysmenderTest.saveFolder = d === "picker" ? null : "images"; }, decline);
      await act(page, async () => {
        await page.click("#applyUpdate");
        await page.click(decline === "picker" ? "#saveCopyAccept" : decline);
      }, "failed");
      assert.equal((await status(page)).detail,
        "FLOPPY.HFE is replaced only after its recovery copy is saved. Nothing was written.");
      assert.ok(equalBytes(await getFile(page, "images/FLOPPY.HFE"), hfeOriginal));
      assert.deepEqual(await list(page, "images"), ["FLOPPY.HFE"]);
    }
    // The save picker was offered the name the copy has beside the file.
    const names = await page.evaluate(() => window.sysmenderTest.savePickerCalls);
    assert.match(names.at(-1), /^FLOPPY\.HFE\.backup-[0-9A-F-]{36}$/);
  });
});

describe("recovery from a copy", () => {
  test("a chosen copy is put back and what the file held is kept as a new copy", async () => {
    await clearStorage(page);
    const { sysOriginal, sysUpdated } = samples();
    // The file was updated before; its copy holds the original.
    const token = "0F8E3A1C-2B4D-4C6E-8A9B-1C2D3E4F5A6B";
    await putFile(page, "stick/MPC2000.SYS", sysUpdated);
    await putFile(page, `stick/MPC2000.SYS.backup-${token}`, sysOriginal);
    // Not copies: another file's, a lower-case token, a name with more after the token.
    await putFile(page, `stick/OTHER.SYS.backup-${token}`, sysOriginal);
    await putFile(page, `stick/MPC2000.SYS.backup-${token.toLowerCase()}`, sysOriginal);
    await putFile(page, `stick/MPC2000.SYS.backup-${token}.old`, sysOriginal);
    await pick("stick");
    await act(page, () => page.click("#chooseFolder"), "updated");
    assert.match((await status(page)).detail, /There is 1 recovery copy of this file in its folder\.$/);

    await page.click("#recoverCopy");
    await page.waitForSelector("#copyList input:checked");
    assert.equal(await page.locator("#copyList label").count(), 1);
    assert.match(await page.textContent("#copyList label"), /Original Classic 1\.72 system/);
    // The size as the command's backups writes it, not a count of bytes of the page's own.
    assert.equal(await page.textContent("#copyList .copy-size"), nativeCopySize(sysOriginal));
    await page.click("#copyChoose");
    await page.waitForSelector("#confirmDialog[open]");
    assert.equal(await page.textContent("#confirmText"),
      `Put the recovery copy “MPC2000.SYS.backup-${token}” back in place of “MPC2000.SYS”?`);
    assert.equal(await page.textContent("#confirmDetails"),
      "It holds the original Classic 1.72 system (MPC2000.SYS system file). " +
      "What the file holds now is kept as a new recovery copy first.");
    await act(page, () => page.click("#confirmAccept"), "completed");
    assert.deepEqual(await status(page), {
      title: "Copy recovered",
      detail: "Recovered and verified: MPC2000.SYS. Recovery copy kept in the same folder. " +
        "If the file is on a stick or a card, eject that medium in the system's file manager before unplugging it.",
      error: false,
    });
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysOriginal));
    const copies = (await copiesIn("stick", "MPC2000.SYS")).filter((n) => /backup-[0-9A-F-]{36}$/.test(n));
    const kept = copies.find((n) => !n.endsWith(token));
    assert.ok(kept, "a new copy of the updated file");
    assert.ok(equalBytes(await getFile(page, `stick/${kept}`), sysUpdated));
    assert.ok(equalBytes(await getFile(page, `stick/MPC2000.SYS.backup-${token}`), sysOriginal), "the copy stays");
    assert.equal(await page.isEnabled("#applyUpdate"), true);
  });

  test("a folder whose system file is gone gets it back from its copy, with nothing to keep", async () => {
    await clearStorage(page);
    const { sysOriginal } = samples();
    const copy = "MPC2000.SYS.backup-0F8E3A1C-2B4D-4C6E-8A9B-1C2D3E4F5A6B";
    await putFile(page, `stick/${copy}`, sysOriginal);
    await pick("stick");
    await act(page, () => page.click("#chooseFolder"), "failed");
    assert.equal((await status(page)).detail,
      "The selected folder must contain exactly one MPC2000.SYS. There is 1 recovery copy of this file in its folder.");
    assert.equal(await page.textContent("#fileName"), "MPC2000.SYS");

    await page.click("#recoverCopy");
    await page.click("#copyChoose");
    await page.waitForSelector("#confirmDialog[open]");
    assert.equal(await page.textContent("#confirmDetails"),
      "It holds the original Classic 1.72 system (MPC2000.SYS system file).");
    await act(page, () => page.click("#confirmAccept"), "completed");
    assert.equal((await status(page)).detail,
      "Recovered and verified: MPC2000.SYS. If the file is on a stick or a card, eject that medium in the system's file manager before unplugging it.");
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysOriginal));
    assert.deepEqual(await list(page, "stick"), ["MPC2000.SYS", copy]);
    assert.equal(await page.isEnabled("#applyUpdate"), true);
  });
});
