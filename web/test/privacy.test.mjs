// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing of a user's file leaves the computer: every request of a whole session goes to
// the page's own origin, the page carries a policy that allows nothing else, and after
// one visit it works with the server gone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { equalBytes, getFile, list, native, open, putFile, samples, act } from "./harness.mjs";

test("every request of a whole session is same-origin", async () => {
  const browser = await open();
  const { page, context, url } = browser;
  const requests = [];
  context.on("request", (request) => requests.push(request.url()));
  try {
    await browser.load();
    const { sysOriginal } = samples();
    await putFile(page, "stick/MPC2000.SYS", sysOriginal);
    await page.evaluate(() => window.sysmenderTest.picks.push("stick"));
    await act(page, () => page.click("#chooseFolder"), "original");
    await act(page, () => page.click("#applyUpdate"), "completed");
    await act(page, () => page.click("#restoreOriginal"), "completed");
    await page.click("#recoverCopy");
    await page.click("#copyChoose");
    await act(page, () => page.click("#confirmAccept"), "completed");
    await page.click("#about");
    await page.click("#aboutClose");
    const origin = new URL(url).origin;
    assert.ok(requests.length > 5, "the session's requests were seen");
    assert.deepEqual(requests.filter((r) => new URL(r).origin !== origin), []);
    // The engine and the user's language came from the site itself.
    assert.ok(requests.some((r) => r.endsWith(".wasm")), `the engine was loaded: ${requests}`);
  } finally {
    await browser.close();
  }
});

test("the policy allows only the site's own files and WebAssembly", async () => {
  const browser = await open();
  try {
    await browser.load();
    const policy = await browser.page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    const directives = Object.fromEntries(policy.split(";").map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v]));
    assert.deepEqual(directives["default-src"], ["'self'"]);
    assert.deepEqual(directives["script-src"], ["'self'", "'wasm-unsafe-eval'"]);
    assert.deepEqual(directives["connect-src"], ["'self'"]);
    // And the browser enforces it: a request elsewhere is refused before it is sent.
    const refused = await browser.page.evaluate(async () => {
      try {
        await fetch("http://192.0.2.1/");
        return false;
      } catch {
        return true;
      }
    });
    assert.equal(refused, true);
  } finally {
    await browser.close();
  }
});

test("after one visit the page works with no server", async () => {
  const browser = await open();
  const { page } = browser;
  try {
    await browser.load();
    // The service worker has cached the site once it controls the page.
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller) {
        await new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve));
      }
    });
    await browser.stopServer();
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await page.isEnabled("#chooseFolder"), true, "the engine started from the cache");
    const { hfeOriginal } = samples();
    await putFile(page, "stick/FLOPPY.HFE", hfeOriginal);
    await putFile(page, "stick/MPC2000.SYS", samples().sysOriginal);
    await page.evaluate(() => window.sysmenderTest.picks.push("stick"));
    await act(page, () => page.click("#chooseFolder"), "original");
    await act(page, () => page.click("#applyUpdate"), "completed");
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), native("apply", "MPC2000.SYS", samples().sysOriginal)));
    assert.equal((await list(page, "stick")).length, 3);
  } finally {
    await browser.close();
  }
});
