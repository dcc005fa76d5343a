// SPDX-License-Identifier: GPL-3.0-or-later
// The first visit, as a new user meets the page: nothing in the console, every file
// fetched from the host once, only the user's own catalogue kept for use offline, and the
// texts of the first paint already in the page, so that nothing moves when it starts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, site } from "./harness.mjs";
import { serve } from "../serve.mjs";
import { describe, problems, watchContext } from "./console.mjs";

// Waits until the service worker controls the page and keeps the catalogue of `language`
// (none for English); returns the paths the site's cache holds.
async function kept(page, language) {
  return page.evaluate(async (language) => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve));
    }
    const base = new URL("./", location.href).href;
    for (;;) {
      const names = (await caches.keys()).filter((name) => name.startsWith("sysmender-"));
      const paths = [];
      for (const name of names) {
        for (const request of await (await caches.open(name)).keys()) paths.push(request.url.slice(base.length));
      }
      if (!language || paths.some((path) => path.startsWith(`locale/${language}`))) return { names, paths: paths.sort() };
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }, language);
}

test("a first visit and a visit from the cache are clean in Chromium's console", async () => {
  const browser = await open({ locale: "de-DE" });
  const entries = watchContext(browser.context);
  try {
    await browser.load();
    await kept(browser.page, "de");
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

test("a cold first visit fetches each file once and keeps only the user's catalogue", async () => {
  const server = await serve(site, 0);
  const requests = [];
  server.on("request", (request) => requests.push(new URL(request.url, "http://host").pathname));
  const browser = await open({ locale: "de-DE", after: { server } });
  try {
    await browser.load();
    const { names, paths } = await kept(browser.page, "de");
    const counts = new Map();
    for (const path of requests) counts.set(path, (counts.get(path) ?? 0) + 1);
    const twice = [...counts].filter(([, count]) => count > 1);
    assert.deepEqual(twice, [], `fetched more than once: ${JSON.stringify(twice)}`);
    assert.equal(names.length, 1, "one version of the site is kept");
    const catalogues = paths.filter((path) => /^locale\/(?!index)/.test(path));
    assert.deepEqual(catalogues, ["locale/de.json"]);
    // Everything else of the site is kept: the page, the engine, the profile.
    for (const path of ["", "index.html", "engine/sysmender-engine.wasm", "share/sysmender/firmware_patch.json", "locale/index.json"]) {
      assert.ok(paths.includes(path), `${path || "./"} is kept: ${paths}`);
    }
    assert.ok(!requests.some((path) => /^\/locale\/(?!index|de\.json)/.test(path)), `no other catalogue was fetched: ${requests}`);
  } finally {
    await browser.close();
  }
});

// The texts a user sees at first paint, as the HTML has them and as the started page shows
// them in English: the same, so the page's start changes no line's length.
test("the first paint already holds the page's English texts", async () => {
  const ids = ["version", "intro", "fileName", "folderPath", "chooseImage", "chooseFolder", "note", "featuresHeading",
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
