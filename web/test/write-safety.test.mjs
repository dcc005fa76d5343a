// SPDX-License-Identifier: GPL-3.0-or-later
// What a write in place leaves when it goes wrong, on the page's real write path over the
// origin-private file system: a recovery copy that fails at any step, copies that are
// empty or cannot be read, a second press during a write, what an interrupted write left,
// a change just before the replacement closes, a full quota, and closing the tab.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { act, clearStorage, equalBytes, getFile, list, open, putFile, samples, status, loaded } from "./harness.mjs";

let browser;
let page;
before(async () => ({ browser, page } = await loaded()));
after(async () => browser?.close());

const TOKEN = "0F8E3A1C-2B4D-4C6E-8A9B-1C2D3E4F5A6B";
const OTHER_TOKEN = "7D3C2B1A-0F9E-4D8C-9B7A-6F5E4D3C2B1A";
const EJECT = "If the file is on a stick or a card, eject that medium in the system's file manager before unplugging it.";

const fakes = (fn, arg) => page.evaluate(fn, arg);
const pick = (path) => fakes((p) => window.sysmenderTest.picks.push(p), path);
const fail = (failure) => fakes((f) => window.sysmenderTest.failing.push(f), failure);
const held = (name) => page.waitForFunction((n) => window.sysmenderTest.held.has(n), name);

// A folder "stick" holding the original system file and `extra` files, checked.
async function checkedStick(extra = {}, state = "original", system = samples().sysOriginal) {
  // A test that failed may have left a dialog open over the page.
  await fakes(() => {
    for (const dialog of document.querySelectorAll("dialog[open]")) dialog.close();
    window.sysmenderTest.failing = [];
  });
  await clearStorage(page);
  if (system) await putFile(page, "stick/MPC2000.SYS", system);
  for (const [name, bytes] of Object.entries(extra)) await putFile(page, `stick/${name}`, bytes);
  await pick("stick");
  await act(page, () => page.click("#chooseFolder"), state);
}

// The rows of the copy chooser: [what it holds, whether it can be chosen, whether chosen].
async function chooserRows() {
  await page.click("#recoverCopy");
  await page.waitForFunction(() => document.getElementById("copyEmpty").hidden ||
    !document.getElementById("copyEmpty").textContent.startsWith("Reading"));
  return page.$$eval("#copyList label", (labels) => labels.map((label) => {
    const radio = label.querySelector("input");
    return [label.querySelector(".copy-contents").textContent, !radio.disabled, radio.checked];
  }));
}

describe("a recovery copy that fails is not left as one", () => {
  const { sysOriginal } = samples();
  const copyName = "MPC2000.SYS.backup-";
  for (const c of [
    { step: "creating the copy", failure: { call: "getFileHandle", file: copyName },
      detail: "Cannot create a recovery or temporary file in this folder." },
    { step: "opening its stream", failure: { call: "createWritable", file: copyName },
      detail: "Cannot create a recovery or temporary file in this folder." },
    { step: "writing it", failure: { call: "write", file: copyName },
      detail: "Cannot create a recovery or temporary file in this folder." },
    // Chromium refuses to remove a file for a moment after its stream was aborted.
    { step: "writing it, the browser still holding it for a moment", failure: { call: "write", file: copyName },
      also: { call: "removeEntry", file: copyName, error: "NoModificationAllowedError", times: 3 },
      detail: "Cannot create a recovery or temporary file in this folder." },
    { step: "closing it", failure: { call: "close", file: copyName },
      detail: "Cannot create a recovery or temporary file in this folder." },
    { step: "reading it back", failure: { call: "getFile", file: copyName },
      detail: "Saved data verification failed. The source is unchanged." },
    // The browser breaking the read off is no reason to show its own words.
    { step: "reading it back, the browser breaking the read off", failure: { call: "getFile", file: copyName, error: "AbortError" },
      detail: "Saved data verification failed. The source is unchanged." },
    { step: "reading its bytes back, the browser breaking the read off", failure: { call: "read", file: copyName, error: "AbortError" },
      detail: "Saved data verification failed. The source is unchanged." },
  ]) {
    test(`failing at ${c.step} leaves no copy and the file as it was`, async () => {
      await checkedStick();
      await fail(c.failure);
      if (c.also) await fail(c.also);
      await act(page, () => page.click("#applyUpdate"), "failed");
      assert.equal((await status(page)).detail, c.detail);
      assert.deepEqual(await list(page, "stick"), ["MPC2000.SYS"]);
      assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysOriginal));
      assert.equal(await page.isEnabled("#applyUpdate"), true);
      assert.equal(await page.isEnabled("#recoverCopy"), false, "no copy to recover from");
    });
  }
});

test("a recovery into a file that is gone, failing as it writes, leaves it gone", async () => {
  const { sysOriginal } = samples();
  const copy = `MPC2000.SYS.backup-${TOKEN}`;
  await checkedStick({ [copy]: sysOriginal }, "failed", null);
  await page.click("#recoverCopy");
  await page.click("#copyChoose");
  await page.waitForSelector("#confirmDialog[open]");
  await fail({ call: "write", file: "^MPC2000\\.SYS$" });
  await act(page, () => page.click("#confirmAccept"), "failed");
  assert.equal((await status(page)).detail,
    "Could not replace the original file. It is unchanged. There is 1 recovery copy of this file in its folder.");
  assert.deepEqual(await list(page, "stick"), [copy]);
});

describe("copies that are empty or cannot be read", () => {
  test("are listed as the window lists them, never chosen first", async () => {
    const { sysOriginal, sysUpdated } = samples();
    await checkedStick({
      [`MPC2000.SYS.backup-${TOKEN}`]: new Uint8Array(0),
      [`MPC2000.SYS.backup-${OTHER_TOKEN}`]: sysOriginal,
      "MPC2000.SYS.backup-11111111-2222-4333-8444-555555555555": new Uint8Array([1, 2, 3]),
    }, "updated", sysUpdated);
    await fail({ call: "read", file: OTHER_TOKEN });
    const rows = await chooserRows();
    assert.deepEqual(rows.map(([holds, choosable]) => [holds, choosable]).sort(), [
      ["Cannot be read now", false],
      ["Empty file", false],
      ["Not a supported system", true],
    ]);
    assert.deepEqual(rows.filter(([, , chosen]) => chosen).map(([holds]) => holds), ["Not a supported system"]);
    await page.click("#copyCancel");
  });

  test("only empty or unreadable copies: nothing can be chosen", async () => {
    const { sysUpdated } = samples();
    for (const [name, failure] of [[TOKEN, null], [OTHER_TOKEN, { call: "read", file: OTHER_TOKEN, times: 1 }]]) {
      await checkedStick({ [`MPC2000.SYS.backup-${name}`]: failure ? sysUpdated : new Uint8Array(0) }, "updated", sysUpdated);
      if (failure) await fail(failure);
      const rows = await chooserRows();
      assert.equal(rows.length, 1);
      assert.deepEqual(rows[0].slice(1), [false, false]);
      assert.equal(await page.isEnabled("#copyChoose"), false);
      await page.click("#copyCancel");
    }
  });

  test("a copy emptied after it was listed is refused with the command's sentence", async () => {
    const { sysOriginal, sysUpdated } = samples();
    await checkedStick({ [`MPC2000.SYS.backup-${TOKEN}`]: sysOriginal }, "updated", sysUpdated);
    await page.click("#recoverCopy");
    await page.waitForSelector("#copyList input:checked");
    await page.click("#copyChoose");
    await page.waitForSelector("#confirmDialog[open]");
    await putFile(page, `stick/MPC2000.SYS.backup-${TOKEN}`, new Uint8Array(0));
    await act(page, () => page.click("#confirmAccept"), "failed");
    assert.equal((await status(page)).detail,
      "It is empty: there are no bytes in it to put back. There is 1 recovery copy of this file in its folder.");
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysUpdated));
    assert.deepEqual(await list(page, "stick"), ["MPC2000.SYS", `MPC2000.SYS.backup-${TOKEN}`]);
  });
});

describe("one write at a time", () => {
  // Each second gesture comes while the first press's work has not yet reached its first
  // wait, or while the write it started runs.
  const twice = {
    "two clicks in one task": (id) => fakes((b) => {
      document.getElementById(b).click();
      document.getElementById(b).click();
    }, id),
    "a double click": (id) => page.dblclick(`#${id}`),
    "a click, then Enter": async (id) => {
      await page.focus(`#${id}`);
      await fakes((b) => document.getElementById(b).click(), id);
      await page.keyboard.press("Enter");
    },
  };
  for (const [gesture, press] of Object.entries(twice)) {
    for (const button of ["applyUpdate", "restoreOriginal"]) {
      test(`${button}: ${gesture} starts one write`, async () => {
        const { sysOriginal, sysUpdated } = samples();
        const restore = button === "restoreOriginal";
        await checkedStick({}, restore ? "updated" : "original", restore ? sysUpdated : sysOriginal);
        await act(page, () => press(button), "completed");
        const names = await list(page, "stick");
        assert.equal(names.length, 2, `the file and one copy: ${names}`);
        assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), restore ? sysOriginal : sysUpdated));
      });
    }
  }

  test("a press, Enter or a drop while a write runs does nothing", async () => {
    const { sysOriginal, sysUpdated } = samples();
    await checkedStick();
    await fakes(() => window.sysmenderTest.hold("close", "MPC2000.SYS.backup-"));
    await page.click("#applyUpdate");
    await held("close");
    await fakes(() => {
      for (const id of ["applyUpdate", "restoreOriginal", "chooseFolder", "chooseImage", "recoverCopy"]) {
        document.getElementById(id).click();
      }
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(4)], "OTHER.HFE"));
      document.getElementById("filePicker").dispatchEvent(new DragEvent("drop", { bubbles: true, dataTransfer: transfer }));
    });
    await page.keyboard.press("Enter");
    await act(page, () => fakes(() => window.sysmenderTest.release("close")), "completed");
    assert.equal(await page.textContent("#fileName"), "MPC2000.SYS");
    assert.equal((await list(page, "stick")).length, 2);
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysUpdated));
    assert.ok(!equalBytes(sysOriginal, sysUpdated));
  });
});

describe("what an interrupted write left", () => {
  test("is removed at the next check, and nothing else is", async () => {
    const { sysOriginal, sysUpdated } = samples();
    // A write of the page cut short while its copy was being written: the empty copy it
    // had created stays, and the browser's swap files with it.
    await checkedStick();
    await fakes(() => window.sysmenderTest.hold("write", "MPC2000.SYS.backup-"));
    await page.click("#applyUpdate");
    await held("write");
    const own = (await list(page, "stick")).find((n) => n.startsWith("MPC2000.SYS.backup-"));
    // Reloading asks first, since a write runs; the answer is to leave.
    page.once("dialog", (dialog) => dialog.accept());
    await browser.load();

    const kept = {
      [`MPC2000.SYS.backup-${TOKEN}`]: new Uint8Array(0), // empty, but not the page's own
      [`MPC2000.SYS.backup-${OTHER_TOKEN}`]: sysOriginal,
      "OTHER.SYS.crswap": sysUpdated,
      "notes.crswap": new Uint8Array(3),
      "MPC2000.SYS.crswap.txt": new Uint8Array(3),
    };
    const leftovers = {
      "MPC2000.SYS.crswap": sysUpdated.subarray(0, 1000),
      "MPC2000.SYS.1.crswap": new Uint8Array(0),
      [`MPC2000.SYS.backup-${OTHER_TOKEN}.crswap`]: sysOriginal.subarray(0, 10),
    };
    for (const [name, bytes] of Object.entries({ ...kept, ...leftovers })) await putFile(page, `stick/${name}`, bytes);
    await putFile(page, "stick/MPC2000.SYS.2.crswap/inside", new Uint8Array(1)); // a folder
    assert.ok((await list(page, "stick")).includes(own), "the interrupted write left its empty copy");

    await pick("stick");
    await act(page, () => page.click("#chooseFolder"), "original");
    assert.equal((await status(page)).detail,
      "Supported system. Apply Update replaces it in the same location. Use SYS with the original MPC2000.EXE 1.72. " +
      "There are 2 recovery copies of this file in its folder. " +
      "Removed what an unfinished write of MPC2000.SYS had left in its folder.");
    assert.deepEqual(await list(page, "stick"), ["MPC2000.SYS", "MPC2000.SYS.2.crswap", ...Object.keys(kept)].sort());
    for (const [name, bytes] of Object.entries(kept)) assert.ok(equalBytes(await getFile(page, `stick/${name}`), bytes), name);

    // A second check finds nothing more to remove and says nothing of it.
    await pick("stick");
    await act(page, () => page.click("#chooseFolder"), "original");
    assert.doesNotMatch((await status(page)).detail, /Removed/);
  });
});

describe("a change just before the replacement closes", () => {
  const { sysOriginal } = samples();
  const changed = sysOriginal.slice();
  changed[1000] ^= 0xff;
  for (const c of [
    { change: "one byte of the file", make: () => putFile(page, "stick/MPC2000.SYS", changed), after: changed },
    { change: "the file grown", make: () => putFile(page, "stick/MPC2000.SYS", new Uint8Array([...sysOriginal, 0])),
      after: new Uint8Array([...sysOriginal, 0]) },
  ]) {
    test(`${c.change}: the replacement is abandoned, the change and the copy stay`, async () => {
      await checkedStick();
      // Held before the last piece of the new content goes into the file's stream.
      await fakes(() => window.sysmenderTest.hold("write", "^MPC2000\\.SYS$"));
      await page.click("#applyUpdate");
      await page.waitForFunction(() => window.sysmenderTest.held.has("write"));
      const streaming = await list(page, "stick");
      await c.make();
      await act(page, () => fakes(() => window.sysmenderTest.release("write")), "failed");
      assert.equal((await status(page)).detail,
        "The source changed. Nothing was replaced. There is 1 recovery copy of this file in its folder.");
      assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), c.after));
      const copy = (await list(page, "stick")).find((n) => n.startsWith("MPC2000.SYS.backup-"));
      assert.ok(copy, `the copy stays: ${streaming}`);
      assert.ok(equalBytes(await getFile(page, `stick/${copy}`), sysOriginal));
    });
  }
});

describe("a change or a failed read on the way is said as what it is", () => {
  const { sysOriginal } = samples();
  const changed = sysOriginal.slice();
  changed[1000] ^= 0xff;
  const copyName = "MPC2000\\.SYS\\.backup-";
  for (const c of [
    // The browser copies the snapshot it read; the file changed since cannot be copied.
    { when: "the file changes just before the copy's stream opens", hold: ["createWritable", copyName],
      meanwhile: () => putFile(page, "stick/MPC2000.SYS", changed), after: changed, copies: 0,
      detail: "The selected file changed. Select its location again. Nothing was written." },
    { when: "the file changes while the copy is written", hold: ["write", copyName],
      meanwhile: () => putFile(page, "stick/MPC2000.SYS", changed), after: changed, copies: 0,
      detail: "The selected file changed. Select its location again. Nothing was written." },
    { when: "the file cannot be opened for the last look before the replacement", hold: ["write", "^MPC2000\\.SYS$"],
      meanwhile: () => fail({ call: "getFile", file: "^MPC2000\\.SYS$" }), after: sysOriginal, copies: 1,
      detail: "MPC2000.SYS could not be read again right before its replacement. Nothing was replaced. " +
        "There is 1 recovery copy of this file in its folder." },
    { when: "the file's bytes cannot be read for the last look before the replacement", hold: ["write", "^MPC2000\\.SYS$"],
      meanwhile: () => fail({ call: "read", file: "^MPC2000\\.SYS$", error: "NotReadableError" }), after: sysOriginal, copies: 1,
      detail: "MPC2000.SYS could not be read again right before its replacement. Nothing was replaced. " +
        "There is 1 recovery copy of this file in its folder." },
  ]) {
    test(`${c.when}: ${c.detail.split(".")[0]}`, async () => {
      await checkedStick();
      await fakes(([name, file]) => window.sysmenderTest.hold(name, file), c.hold);
      await page.click("#applyUpdate");
      await held(c.hold[0]);
      await c.meanwhile();
      await act(page, () => fakes((name) => window.sysmenderTest.release(name), c.hold[0]), "failed");
      assert.equal((await status(page)).detail, c.detail);
      assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), c.after));
      const copies = (await list(page, "stick")).filter((n) => n.startsWith("MPC2000.SYS.backup-"));
      assert.equal(copies.length, c.copies);
      for (const copy of copies) assert.ok(equalBytes(await getFile(page, `stick/${copy}`), sysOriginal));
    });
  }
});

describe("a full quota", () => {
  for (const c of [
    { step: "the copy", room: (size) => size / 2, copies: 0, detail: "There is no space left for this write. MPC2000.SYS is unchanged." },
    { step: "the replacement", room: (size) => size * 1.5, copies: 1,
      detail: "There is no space left for this write. MPC2000.SYS is unchanged. There is 1 recovery copy of this file in its folder." },
  ]) {
    test(`running out during ${c.step} names the space`, async () => {
      const { sysOriginal } = samples();
      await checkedStick();
      const cdp = await browser.context.newCDPSession(page);
      const origin = new URL(browser.url).origin;
      const { usage } = await page.evaluate(() => navigator.storage.estimate());
      await cdp.send("Storage.overrideQuotaForOrigin", { origin, quotaSize: Math.round(usage + c.room(sysOriginal.length)) });
      try {
        await act(page, () => page.click("#applyUpdate"), "failed");
      } finally {
        await cdp.send("Storage.overrideQuotaForOrigin", { origin });
        await cdp.detach();
      }
      assert.equal((await status(page)).detail, c.detail);
      assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), sysOriginal));
      const copies = (await list(page, "stick")).filter((n) => n.startsWith("MPC2000.SYS.backup-"));
      assert.equal(copies.length, c.copies);
    });
  }
});

test("closing the tab during a write asks first, and not otherwise", async () => {
  // A browser of its own: the tab is closed at the end.
  const own = await open();
  const tab = own.page;
  try {
    await own.load();
    await putFile(tab, "stick/MPC2000.SYS", samples().sysOriginal);
    await tab.evaluate(() => window.sysmenderTest.picks.push("stick"));
    await act(tab, () => tab.click("#chooseFolder"), "original");
    await tab.evaluate(() => window.sysmenderTest.hold("close", "backup-"));
    await tab.click("#applyUpdate");
    await tab.waitForFunction(() => window.sysmenderTest.held.has("close"));
    const question = new Promise((resolve) => tab.once("dialog", (dialog) => {
      resolve(dialog.type());
      dialog.dismiss();
    }));
    await tab.close({ runBeforeUnload: true });
    assert.equal(await question, "beforeunload");
    // Staying is the answer: the write goes on to its end.
    await act(tab, () => tab.evaluate(() => window.sysmenderTest.release("close")), "completed");
    assert.equal(tab.isClosed(), false);

    const asked = [];
    tab.on("dialog", (dialog) => {
      asked.push(dialog.type());
      dialog.accept();
    });
    const closed = tab.waitForEvent("close");
    await tab.close({ runBeforeUnload: true });
    await closed;
    assert.deepEqual(asked, []);
  } finally {
    await own.close();
  }
});

test("a completed write says to eject the stick", async () => {
  await checkedStick();
  await act(page, () => page.click("#applyUpdate"), "completed");
  assert.equal((await status(page)).detail,
    `Updated and verified: MPC2000.SYS. Recovery copy kept in the same folder. ${EJECT}`);
});

describe("the browser killed during a write", () => {
  // Where the write is held when the browser dies: each step that leaves something on
  // the disk, from the empty copy to the replacement about to be moved over the file.
  for (const c of [
    { step: "the copy created, its stream not yet open", call: "createWritable", file: "backup-" },
    { step: "the copy being written", call: "write", file: "backup-" },
    { step: "the copy about to be closed", call: "close", file: "backup-" },
    { step: "the replacement being written", call: "write", file: "^MPC2000\\.SYS$" },
    { step: "the replacement about to be closed", call: "close", file: "^MPC2000\\.SYS$" },
  ]) {
    test(`${c.step}: the file is the old or the new one, and no empty copy is offered`, async () => {
      const { sysOriginal, sysUpdated } = samples();
      let first = await open();
      let again = null;
      try {
        await first.load();
        const tab = first.page;
        await putFile(tab, "stick/MPC2000.SYS", sysOriginal);
        await tab.evaluate(() => window.sysmenderTest.picks.push("stick"));
        await act(tab, () => tab.click("#chooseFolder"), "original");
        await tab.evaluate(({ call, file }) => window.sysmenderTest.hold(call, file), c);
        await tab.click("#applyUpdate");
        await tab.waitForFunction((call) => window.sysmenderTest.held.has(call), c.call);
        await first.kill();

        again = await open({ after: first });
        first = null;
        await again.load();
        const tab2 = again.page;
        await tab2.evaluate(() => window.sysmenderTest.picks.push("stick"));
        const now = await getFile(tab2, "stick/MPC2000.SYS");
        const state = equalBytes(now, sysOriginal) ? "original" : "updated";
        assert.ok(state === "original" || equalBytes(now, sysUpdated), "the file is the old or the new one");
        await act(tab2, () => tab2.click("#chooseFolder"), state);
        // Each step leaves something behind (an empty copy, a swap file), and the check says
        // it removed it.
        assert.match((await status(tab2)).detail, /Removed what an unfinished write of MPC2000\.SYS had left in its folder\.$/);
        // What stays is the file and at most one copy, which holds the old file whole.
        const names = await list(tab2, "stick");
        const copies = names.filter((n) => n !== "MPC2000.SYS");
        assert.ok(copies.length <= 1 && copies.every((n) => n.startsWith("MPC2000.SYS.backup-")), `left: ${names}`);
        for (const copy of copies) assert.ok(equalBytes(await getFile(tab2, `stick/${copy}`), sysOriginal), copy);
        if (state === "updated") assert.equal(copies.length, 1, "an updated file has its copy");
      } finally {
        await first?.close();
        await again?.close();
      }
    });
  }
});
