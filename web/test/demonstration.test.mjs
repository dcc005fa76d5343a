// SPDX-License-Identifier: GPL-3.0-or-later
// A first visit can try the update: the page says under its title that it recognises
// only its demonstration files, and makes them itself, byte for byte what
// sysmender-samples writes into its original/ folder: into a folder the user picks where
// the browser can write one, else as downloads, one press each.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act, equalBytes, getFile, list, putFile, samples, site, status, tempDir, loaded } from "./harness.mjs";

const LINE = "This demonstration page recognises only the files it makes itself, not a sampler's real system file.";
const ABOUT_NOTE = "This page recognises only the demonstration files that “Get demonstration files” makes on your computer, " +
  "not a sampler's real system file.";
const NAMES = ["DISK.IMG", "FLOPPY.HFE", "MPC2000.SYS"];
const made = () => ({ "MPC2000.SYS": samples().sysOriginal, "DISK.IMG": samples().imgOriginal, "FLOPPY.HFE": samples().hfeOriginal });

async function makeFolder(page, path) {
  await page.evaluate(async (path) => {
    let dir = await navigator.storage.getDirectory();
    for (const part of path.split("/")) dir = await dir.getDirectoryHandle(part, { create: true });
  }, path);
}

// The demonstration line under the title and About's note, which names the page's button,
// never the command a page user does not have.
async function assertDemonstrationTexts(page) {
  assert.equal(await page.textContent("#demonstrationText"), LINE);
  assert.equal(await page.textContent("#getDemonstration"), "Get demonstration files");
  assert.ok(await page.isVisible("#demonstrationNote"));
  // It stands under the title, as in the window.
  const [title, line] = await Promise.all(["#appTitle", "#demonstrationNote"].map((s) => page.locator(s).boundingBox()));
  assert.ok(line.y >= title.y + title.height, `the line at ${line.y} is not under the title ending at ${title.y + title.height}`);
  await page.click("#about");
  assert.equal(await page.textContent("#aboutProfileNote"), ABOUT_NOTE);
  assert.doesNotMatch(await page.textContent("#aboutDialog"), /sysmender-samples/);
  await page.click("#aboutClose");
}

describe("where the page can write", () => {
  let browser;
  let page;
  before(async () => ({ browser, page } = await loaded()));
  after(async () => browser?.close());

  test("the demonstration line stands under the title, and About speaks of the page's button", async () => {
    await assertDemonstrationTexts(page);
    assert.match(await page.textContent("#aboutText"), /keeps a recovery copy beside it/);
  });

  test("the files go into the picked folder, the command's bytes, and that folder is checked at once", async () => {
    await makeFolder(page, "try");
    await page.evaluate(() => window.sysmenderTest.picks.push("try"));
    await act(page, () => page.click("#getDemonstration"), "original");
    assert.deepEqual(await list(page, "try"), NAMES);
    for (const [name, bytes] of Object.entries(made())) assert.ok(equalBytes(await getFile(page, `try/${name}`), bytes), name);
    assert.equal(await page.textContent("#fileName"), "MPC2000.SYS");
    assert.equal(await page.textContent("#folderPath"), "try");
    assert.equal(await page.isEnabled("#applyUpdate"), true);
    assert.match((await status(page)).detail,
      /The demonstration files MPC2000\.SYS, DISK\.IMG and FLOPPY\.HFE are now in the folder try\.$/);
  });

  test("a write that fails takes back the files it made", async () => {
    await makeFolder(page, "full");
    await page.evaluate(() => {
      window.sysmenderTest.failing.push({ call: "write", file: "^FLOPPY\\.HFE$", error: "QuotaExceededError" });
      window.sysmenderTest.picks.push("full");
    });
    await act(page, () => page.click("#getDemonstration"), "failed");
    assert.deepEqual(await list(page, "full"), []);
    assert.equal((await status(page)).detail,
      "There is no space left for this write. full is unchanged. MPC2000.SYS in try stays selected.");
  });

  // Chromium says "closed" for a closed picker and for its question about saving
  // changes answered "Don't Allow" or dismissed: either is said, with what stays.
  test("what the picker is for is said as it opens; a picker that gives nothing is said too, and the selection stays", async () => {
    const said = await page.evaluateHandle(() => {
      const texts = [];
      new MutationObserver(() => texts.push(document.getElementById("statusDetail").textContent))
        .observe(document.getElementById("statusDetail"), { childList: true, characterData: true, subtree: true });
      return texts;
    });
    const titleBefore = (await status(page)).title;
    await act(page, () => page.click("#getDemonstration"), "original");
    const texts = await said.evaluate((texts) => texts);
    assert.equal(texts[0], "Choose a folder for the demonstration files MPC2000.SYS, DISK.IMG and FLOPPY.HFE. " +
      "They are written into it, and the browser asks first whether this page may save changes there.");
    assert.deepEqual(await status(page), {
      title: titleBefore,
      detail: "No demonstration files were written: the picker was closed, or the browser was not allowed to save changes " +
        "in the chosen folder. MPC2000.SYS in try stays selected.",
      error: false,
    });
    assert.equal(await page.isEnabled("#applyUpdate"), true, "the selected file can still be updated");
    assert.equal(await page.isVisible("#statusProgress"), false);
  });

  test("a folder that holds a file of one of their names is refused whole, in any letter case, named as it is there", async () => {
    const mine = new Uint8Array([1, 2, 3]);
    await putFile(page, "stick/disk.img", mine);
    await putFile(page, "stick/NOTES.TXT", mine);
    await page.evaluate(() => window.sysmenderTest.picks.push("stick"));
    await act(page, () => page.click("#getDemonstration"), "failed");
    assert.deepEqual(await list(page, "stick"), ["NOTES.TXT", "disk.img"]);
    assert.ok(equalBytes(await getFile(page, "stick/disk.img"), mine));
    assert.equal((await status(page)).detail,
      "The folder stick already holds disk.img. Choose another folder for the demonstration files. Nothing was written. " +
      "MPC2000.SYS in try stays selected.");
  });
});

describe("where the browser only downloads", () => {
  let browser;
  let page;
  before(async () => ({ browser, page } = await loaded({ hidePickers: true })));
  after(async () => browser?.close());

  test("the same texts; About promises no copy the page does not keep", async () => {
    await assertDemonstrationTexts(page);
    const about = await page.textContent("#aboutText");
    assert.doesNotMatch(about, /keeps a recovery copy|in place/);
    assert.match(about, /after keeping the old one/);
  });

  test("each file is a download of its own, the command's bytes, and one of them is then checked as the original", async () => {
    await page.click("#getDemonstration");
    await page.waitForSelector("#demonstrationDialog[open]");
    const buttons = page.locator("#demonstrationFiles button");
    assert.deepEqual(await buttons.allTextContents(), ["Download MPC2000.SYS", "Download DISK.IMG", "Download FLOPPY.HFE"]);
    const dir = tempDir("demonstration");
    for (let i = 0; i < 3; i += 1) {
      const [download] = await Promise.all([page.waitForEvent("download"), buttons.nth(i).click()]);
      const name = download.suggestedFilename();
      await download.saveAs(join(dir, name));
      assert.ok(equalBytes(readFileSync(join(dir, name)), made()[name]), name);
    }
    await page.click("#demonstrationClose");
    await act(page, async () => {
      const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#chooseImage")]);
      await chooser.setFiles(join(dir, "DISK.IMG"));
    }, "original");
  });
});

test("the web manifest promises no recovery copy", () => {
  const manifest = JSON.parse(readFileSync(join(site, "manifest.webmanifest"), "utf8"));
  assert.doesNotMatch(manifest.description, /recovery copy|in place/);
});
