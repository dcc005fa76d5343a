// SPDX-License-Identifier: GPL-3.0-or-later
// The first visit, as a new user meets the page: nothing in the console, and the texts of
// the first paint already in the page, so that nothing moves when it starts. What the
// visit fetches and keeps is tested on the published site (dist.test.mjs), whose host
// lets the browser keep its files.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, site } from "./harness.mjs";
import { contentSecurityPolicy } from "../build/host-headers.mjs";
import { serve } from "../dev/serve.mjs";
import { describe, problems, watchContext } from "./console.mjs";
import { kept } from "./offline.mjs";

// Chromium ignores a directive it does not know, WebKit logs an error for it: the policy
// keeps to the directives all three engines read, and the server sends the same one.
test("the policy uses only directives every engine knows, in the page and in the header", async () => {
  const KNOWN = new Set(["default-src", "script-src", "style-src", "img-src", "connect-src", "font-src", "object-src",
    "media-src", "frame-src", "child-src", "worker-src", "base-uri", "form-action", "frame-ancestors"]);
  const policy = contentSecurityPolicy(site);
  const names = policy.split(";").map((directive) => directive.trim().split(/\s+/)[0]);
  assert.deepEqual(names.filter((name) => !KNOWN.has(name)), []);
  const server = await serve(site, 0);
  try {
    const response = await fetch(`http://127.0.0.1:${server.address().port}/`);
    assert.equal(response.headers.get("content-security-policy"), policy);
  } finally {
    server.close();
  }
});

// In German, which loads a catalogue, and in the download mode of a browser without the
// file system interface.
for (const { name, options } of [
  { name: "in place, in German", options: { locale: "de-DE" } },
  { name: "download mode", options: { hidePickers: true } },
]) {
  test(`a first visit and a visit from the cache are clean in Chromium's console: ${name}`, async () => {
    const browser = await open(options);
    const entries = watchContext(browser.context);
    try {
      await browser.load();
      await kept(browser.page, options.locale ? "de" : null);
      await browser.page.reload();
      await browser.page.waitForSelector("body[data-ready=true]");
      await browser.page.click("#about");
      await browser.page.click("#aboutClose");
      assert.ok(await browser.page.evaluate(() => Boolean(navigator.serviceWorker.controller)), "the second visit came from the cache");
      assert.deepEqual(problems(entries), [], describe(problems(entries)));
    } finally {
      await browser.close();
    }
  });
}

// The texts a user sees at first paint, as the HTML has them and as the started page shows
// them in English: the same, so the page's start changes no line's length.
test("the first paint already holds the page's English texts", async () => {
  const ids = ["version", "demonstrationText", "getDemonstration", "intro", "fileName", "folderPath", "chooseImage", "chooseFolder", "note", "featuresHeading",
    "features", "recoverCopy", "about", "restoreOriginal", "applyUpdate"];
  const read = (page) => page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
    const element = document.getElementById(id);
    return [id, { text: element.textContent, label: element.getAttribute("aria-label"), title: element.title }];
  })), ids);
  const browser = await open();
  try {
    const { page } = browser;
    await page.route("**/*.mjs", (route) => route.abort());
    await page.goto(browser.url);
    const painted = await read(page);
    await page.unroute("**/*.mjs");
    await browser.load();
    const started = await read(page);
    assert.deepEqual(painted, started);
    assert.ok(painted.features.text.length > 0 && painted.version.text.length > 0, "the engine's lines are in the HTML");
    // What a search engine shows of the page.
    assert.match(await page.getAttribute('meta[name="description"]', "content"), /MPC2000\.SYS/);
    const layout = await page.evaluate(() => new Promise((resolve) => {
      let shift = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) if (!entry.hadRecentInput) shift += entry.value;
      }).observe({ type: "layout-shift", buffered: true });
      setTimeout(() => resolve(shift), 500);
    }));
    assert.equal(layout, 0, "nothing moved while the page started");
  } finally {
    await browser.close();
  }
});
