// SPDX-License-Identifier: GPL-3.0-or-later
// axe-core finds no violations in any state of the page, in a wide window and on a
// phone-sized screen; every action is reachable by keyboard with a visible focus.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { open, putFile, samples, tempDir, act, loaded } from "./harness.mjs";
import { IN_PLACE_STATES, walkDownload, walkInPlace } from "./states.mjs";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Evaluated through the browser's debugging channel, which the page's policy does not
// govern: the page itself never runs code it did not ship.
async function violations(page) {
  return page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }, axeSource);
}

for (const viewport of [{ width: 1280, height: 800 }, { width: 360, height: 740 }]) {
  describe(`every state at ${viewport.width} pixels wide`, () => {
    test("in place", async () => {
      const browser = await open({ viewport });
      try {
        await browser.load();
        const found = {};
        await walkInPlace(browser.page, async (state) => {
          found[state] = await violations(browser.page);
          // Nothing is cut off sideways: the page fits the screen's width.
          const overflow = await browser.page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
          assert.ok(overflow <= 0, `${state}: ${overflow} pixels wider than the screen`);
        });
        assert.deepEqual(Object.keys(found), IN_PLACE_STATES);
        for (const [state, list] of Object.entries(found)) assert.deepEqual(list, [], state);
      } finally {
        await browser.close();
      }
    });

    test("download", async () => {
      const browser = await open({ viewport, hidePickers: true });
      try {
        await browser.load();
        await walkDownload(browser.page, async (state) => {
          assert.deepEqual(await violations(browser.page), [], state);
        }, tempDir("axe"));
      } finally {
        await browser.close();
      }
    });
  });
}

describe("keyboard", () => {
  let browser;
  let page;
  before(async () => ({ browser, page } = await loaded()));
  after(async () => browser?.close());

  // The element with the focus after each Tab, and whether it shows a focus outline.
  async function tab() {
    await page.keyboard.press("Tab");
    return page.evaluate(() => {
      const el = document.activeElement;
      const style = getComputedStyle(el);
      return { id: el.id, outline: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2 };
    });
  }

  test("a folder is chosen, updated and restored with the keyboard alone, the focus always visible", async () => {
    await putFile(page, "stick/MPC2000.SYS", samples().sysOriginal);
    await page.evaluate(() => window.sysmenderTest.picks.push("stick"));
    // Disabled buttons are passed over, as in the window.
    const order = [await tab(), await tab(), await tab(), await tab()];
    assert.deepEqual(order.map((f) => f.id), ["getDemonstration", "chooseImage", "chooseFolder", "about"]);
    assert.ok(order.every((f) => f.outline), JSON.stringify(order));
    await page.focus("#chooseFolder");
    await act(page, () => page.keyboard.press("Enter"), "original");
    await page.focus("#applyUpdate");
    await act(page, () => page.keyboard.press("Enter"), "completed");
    await page.focus("#recoverCopy");
    await page.keyboard.press("Space");
    await page.waitForSelector("#copyList input:checked");
    // A dialog takes the focus and gives it back on Escape.
    assert.equal(await page.evaluate(() => document.activeElement.closest("dialog")?.id), "copyDialog");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.querySelector("dialog[open]")), null);
  });
});
