// SPDX-License-Identifier: GPL-3.0-or-later
// A browser without the file system interface: the page reads through a file input and
// offers the new file as a download under its own name, the old one as a download under
// its recovery copy's name, and writes nothing else. It says, before the downloads and
// after them, what goes onto the stick in which order, nothing to type, and the write
// buttons then wait for a new choice.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { equalBytes, native, samples, status, tempDir, act, loaded } from "./harness.mjs";

let browser;
let page;
before(async () => ({ browser, page } = await loaded({ hidePickers: true })));
after(async () => browser?.close());

async function choose(button, paths) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click(button)]);
  await chooser.setFiles(paths);
}

test("the page says it offers downloads and hides what needs the interface", async () => {
  assert.equal(await page.textContent("#note"),
    "This browser cannot change files in place or keep a recovery copy: the new file is offered as a download, " +
    "and the chosen file stays as it is.");
  assert.equal(await page.isVisible("#recoverCopy"), false);
  assert.equal((await status(page)).detail, "Choose MPC2000.SYS or a disk image to update.");
  // No folder input, whose every file browsers offer to "upload": the system file itself.
  assert.equal(await page.textContent("#chooseFolder"), "Choose MPC2000.SYS…");
  assert.equal(await page.locator("input[webkitdirectory]").count(), 0);
});

// The name the page tells the user to keep the old file under: the program's recovery
// copy name, which the window and a page that writes in place recognise.
const keptName = (name) => new RegExp(`${name.replace(".", "\\.")}\\.backup-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}`);

async function assertWaiting() {
  assert.equal(await page.isEnabled("#applyUpdate"), false, "Apply Update waits for a new choice");
  assert.equal(await page.isEnabled("#restoreOriginal"), false, "Restore Original waits for a new choice");
}

for (const c of [
  { kind: "HFE", name: "FLOPPY.HFE", bytes: () => samples().hfeOriginal, button: "#chooseImage" },
  { kind: "IMG", name: "DISK.IMG", bytes: () => samples().imgOriginal, button: "#chooseImage" },
  { kind: "system file", name: "MPC2000.SYS", bytes: () => samples().sysOriginal, button: "#chooseFolder" },
]) {
  test(`${c.kind}: the updated file is downloaded under its own name, the old one under its recovery copy's, and the chosen one is kept`, async () => {
    const dir = tempDir("download");
    const folder = join(dir, "STICK");
    mkdirSync(folder);
    const path = join(folder, c.name);
    writeFileSync(path, c.bytes());
    writeFileSync(join(folder, "MPC2000.EXE"), "program");
    await act(page, () => choose(c.button, path), "original");
    assert.equal(await page.textContent("#fileName"), c.name);
    // Before the downloads: the old file comes too, under the name of a recovery copy.
    const before = (await status(page)).detail;
    assert.match(before, /Apply Update offers the updated file as a download\./);
    const keep = new RegExp(`The old ${c.name.replace(".", "\\.")} is offered with it as (${keptName(c.name).source}), its recovery copy, to keep on the stick\\.$`);
    assert.match(before, keep);
    const copyName = keep.exec(before)[1];

    await act(page, () => page.click("#applyUpdate"), "completed");
    // A button a download, each a press of its own, in the order they go onto the stick.
    await page.waitForSelector("#downloadsDialog[open]");
    const buttons = page.locator("#downloadsFiles button");
    assert.deepEqual(await buttons.allTextContents(), [`Download ${copyName}`, `Download ${c.name}`]);
    const downloads = [];
    for (let i = 0; i < 2; i += 1) {
      const [download] = await Promise.all([page.waitForEvent("download"), buttons.nth(i).click()]);
      downloads.push(download);
    }
    assert.equal(await page.textContent("#downloadsText"), (await status(page)).detail, "the dialog says what the status says");
    await page.click("#downloadsClose");
    // The browser may report them in either order.
    const named = Object.fromEntries(downloads.map((download) => [download.suggestedFilename(), download]));
    assert.deepEqual(Object.keys(named).sort(), [c.name, copyName].sort());
    const savedCopy = join(dir, "copy");
    await named[copyName].saveAs(savedCopy);
    assert.ok(equalBytes(readFileSync(savedCopy), c.bytes()), "the recovery copy holds the old bytes");
    const saved = join(dir, "downloaded");
    await named[c.name].saveAs(saved);
    assert.ok(equalBytes(readFileSync(saved), native("apply", c.name, c.bytes())));
    assert.ok(equalBytes(readFileSync(path), c.bytes()), "the chosen file is untouched");
    assert.deepEqual(readdirSync(folder).sort(), ["MPC2000.EXE", c.name].sort());
    // After them: what goes onto the stick in which order, and a download the browser
    // renamed; "downloaded" is not said, as the user may still cancel a save.
    const renamed = c.name.replace(".", "(1).");
    assert.deepEqual(await status(page), {
      title: "Update offered as a download",
      detail: `Two files are offered as downloads: the old ${c.name} as ${copyName}, and the new ${c.name}. ` +
        `Copy ${copyName} onto the stick first, then the new ${c.name} in place of the old one; this page changed nothing else. ` +
        `If the browser saved the new file as ${renamed} or under another name, rename it to ${c.name} before you copy it.`,
      error: false,
    });
    await assertWaiting();
  });
}

test("a file changed after its check is refused, and the write buttons wait for a new choice", async () => {
  const dir = tempDir("changed");
  const path = join(dir, "DISK.IMG");
  writeFileSync(path, samples().imgOriginal);
  await act(page, () => choose("#chooseImage", path), "original");
  const changed = Buffer.from(samples().imgOriginal);
  changed[1000] ^= 0xff;
  writeFileSync(path, changed);
  utimesSync(path, new Date(), new Date(Date.now() + 5_000));
  await act(page, () => page.click("#applyUpdate"), "failed");
  assert.equal((await status(page)).detail, "The selected file changed. Select its location again. Nothing was written.");
  await assertWaiting();
  // A new choice of the same file checks what it holds now.
  writeFileSync(path, samples().imgOriginal);
  await act(page, () => choose("#chooseImage", path), "original");
  assert.equal(await page.isEnabled("#applyUpdate"), true);
});

// A drop as the browser delivers one from a file manager that gives no handles: files.
// `take` hands the drop to the page's own drop area; otherwise the names of what the
// page's drop reading finds in it are returned.
async function drop(names, take = true) {
  const { hfeOriginal } = samples();
  return page.evaluate(async ({ names, data, take }) => {
    const raw = atob(data);
    const bytes = Uint8Array.from(raw, (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    for (const name of names) transfer.items.add(new File([bytes], name));
    if (!take) {
      const { dropped } = await import("./files.mjs");
      const found = await dropped(transfer, false);
      return found && found.loose.map((file) => file.name);
    }
    const zone = document.getElementById("filePicker");
    for (const type of ["dragenter", "dragover", "drop"]) {
      zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
    return null;
  }, { names, data: Buffer.from(hfeOriginal).toString("base64"), take });
}

test("a drop of one image is checked; a drop of several is refused", async () => {
  await act(page, () => drop(["DROPPED.HFE"]), "original");
  assert.equal(await page.textContent("#fileName"), "DROPPED.HFE");
  assert.deepEqual(await drop(["ONE.HFE"], false), ["ONE.HFE"]);
  assert.equal(await drop(["ONE.HFE", "TWO.HFE"], false), null);
  assert.equal(await drop([], false), null);
});
