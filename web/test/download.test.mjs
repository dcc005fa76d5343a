// SPDX-License-Identifier: GPL-3.0-or-later
// A browser without the file system interface: the page reads through a file input and
// offers the new file as a download under its own name, and writes nothing else.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { equalBytes, native, open, samples, status, tempDir, act } from "./harness.mjs";

let browser;
let page;
before(async () => {
  browser = await open({ hidePickers: true });
  page = browser.page;
  await browser.load();
});
after(async () => browser?.close());

async function choose(button, paths) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click(button)]);
  await chooser.setFiles(paths);
}

test("the page says it offers downloads and hides what needs the interface", async () => {
  assert.equal(await page.textContent("#note"),
    "This browser cannot change files in place: the updated file is offered as a download, and the chosen file stays as it is.");
  assert.equal(await page.isVisible("#recoverCopy"), false);
});

for (const c of [
  { kind: "HFE", name: "FLOPPY.HFE", bytes: () => samples().hfeOriginal, button: "#chooseImage" },
  { kind: "IMG", name: "DISK.IMG", bytes: () => samples().imgOriginal, button: "#chooseImage" },
  { kind: "folder", name: "MPC2000.SYS", bytes: () => samples().sysOriginal, button: "#chooseFolder" },
]) {
  test(`${c.kind}: the updated file is downloaded under its own name and the chosen one is kept`, async () => {
    const dir = tempDir("download");
    const folder = join(dir, "STICK");
    mkdirSync(folder);
    const path = join(folder, c.name);
    writeFileSync(path, c.bytes());
    // A folder brings its other files along; only the system file is read.
    if (c.kind === "folder") writeFileSync(join(folder, "MPC2000.EXE"), "program");
    await act(page, () => choose(c.button, c.kind === "folder" ? folder : path), "original");
    assert.equal(await page.textContent("#fileName"), c.name);

    let download;
    await act(page, async () => {
      [download] = await Promise.all([page.waitForEvent("download"), page.click("#applyUpdate")]);
    }, "completed");
    assert.equal(download.suggestedFilename(), c.name);
    const saved = join(dir, "downloaded");
    await download.saveAs(saved);
    assert.ok(equalBytes(readFileSync(saved), native("apply", c.name, c.bytes())));
    assert.ok(equalBytes(readFileSync(path), c.bytes()), "the chosen file is untouched");
    assert.deepEqual(readdirSync(folder).sort(), c.kind === "folder" ? ["MPC2000.EXE", c.name] : [c.name]);
    assert.deepEqual(await status(page), {
      title: "Update downloaded",
      detail: `Copy the downloaded ${c.name} onto the stick in place of the old one; this page changed nothing else.`,
      error: false,
    });
  });
}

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
