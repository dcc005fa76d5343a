// SPDX-License-Identifier: GPL-3.0-or-later
// A new version deployed over an old one as a host's deploy does it: each unpacked from
// its zip with the files' times kept, behind nginx with the zip's snippet and behind a
// plain server that tells a browser whether a file changed by its time alone. The
// service worker keeps its name and its length from version to version, so only its time
// tells the host that it changed: the old version's conditional request must get the new
// bytes, and a page opened on the old version must move whole to the new one once its
// tabs are closed, in Chromium and in Firefox.
import { test } from "node:test";
import assert from "node:assert/strict";
import { appendFileSync, cpSync, readFileSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { open as openChromium, site, tempDir } from "../harness.mjs";
import { open as openFirefox } from "./firefox.mjs";
import { kept } from "../offline.mjs";
import { publish } from "../publish.mjs";
import { startNginx, startPlain } from "../hosts.mjs";
import { filesUnder } from "../../build/files-under.mjs";

// The two versions' sources, a day apart; even seconds, as a zip keeps them.
const FIRST = 1_900_000_000;
const SECOND = FIRST + 86_400;

let versions = null;
function twoVersions() {
  if (versions) return versions;
  const changed = tempDir("changed-site");
  cpSync(site, changed, { recursive: true });
  appendFileSync(join(changed, "style.css"), "\n/* the second version */\n");
  versions = [publish(site, "first", { epoch: FIRST }), publish(changed, "second", { epoch: SECOND })];
  const [first, second] = versions;
  assert.equal(statSync(join(first.root, "sw.js")).size, statSync(join(second.root, "sw.js")).size,
    "the service worker keeps its length, so its size tells the host nothing");
  assert.notDeepEqual(readFileSync(join(first.root, "sw.js")), readFileSync(join(second.root, "sw.js")));
  return versions;
}

// The whole folder replaced, its files' times kept as unzip left them.
function deploy(www, version) {
  rmSync(join(www, "sysmender"), { recursive: true, force: true });
  cpSync(version.root, join(www, "sysmender"), { recursive: true, preserveTimestamps: true });
}

const sheetOf = (root) => filesUnder(root).find((path) => /^style\.[0-9a-f]{10}\.css$/.test(path));
const sheetIn = (page) => page.evaluate(() => document.querySelector('link[rel="stylesheet"]').getAttribute("href"));

const BROWSERS = {
  Chromium: async (host) => {
    const browser = await openChromium({ after: { server: { address: () => ({ port: host.port }), listening: false } } });
    return { page: browser.page, newPage: () => browser.context.newPage(), close: () => browser.close() };
  },
  Firefox: async (host) => {
    const browser = await openFirefox({ at: host.base });
    return { page: browser.page, newPage: () => browser.newPage(), close: () => browser.close() };
  },
};
const HOSTS = { "nginx with the snippet": (www) => startNginx(www, tempDir("nginx")), "a plain server": startPlain };

for (const [browserName, openBrowser] of Object.entries(BROWSERS)) {
  for (const [hostName, startHost] of Object.entries(HOSTS)) {
    test(`${browserName}, ${hostName}: a page opened on the old version moves whole to the new one`, async () => {
      const [first, second] = twoVersions();
      const www = tempDir("www");
      deploy(www, first);
      assert.equal(statSync(join(www, "sysmender/sw.js")).mtimeMs, FIRST * 1000, "the deploy keeps the zip's times");
      const host = await startHost(www);
      const browser = await openBrowser(host);
      try {
        const { page } = browser;
        await page.goto(host.base);
        await page.waitForSelector("body[data-ready=true]");
        await kept(page);
        assert.equal(await sheetIn(page), sheetOf(first.root));

        // What the browser asks when it looks for a new service worker: has sw.js changed
        // since the validators the host gave for the old one?
        const old = await fetch(`${host.base}sw.js`);
        await old.arrayBuffer();
        const validators = Object.fromEntries([["if-none-match", old.headers.get("etag")], ["if-modified-since", old.headers.get("last-modified")]]
          .filter(([, value]) => value));
        assert.ok(validators["if-modified-since"], `${hostName} gives the time as a validator`);
        deploy(www, second);
        const asked = await fetch(`${host.base}sw.js`, { headers: validators });
        assert.equal(asked.status, 200, `the old version's conditional request for sw.js: ${JSON.stringify(validators)}`);
        assert.ok(Buffer.from(await asked.arrayBuffer()).equals(readFileSync(join(second.root, "sw.js"))), "the new bytes");

        // The open page keeps its version; the browser installs the new one beside it.
        const installed = await page.evaluate(async () => {
          const registration = await navigator.serviceWorker.getRegistration();
          await registration.update().catch(() => {});
          const worker = registration.installing ?? registration.waiting;
          if (!worker) return "no new version";
          if (worker.state === "installed") return "installed";
          return new Promise((resolve) => worker.addEventListener("statechange", () => {
            if (worker.state === "installed" || worker.state === "redundant") resolve(worker.state);
          }));
        });
        assert.equal(installed, "installed");
        assert.equal(await sheetIn(page), sheetOf(first.root), "the open page still runs the old version");

        // Its tab closed, from a page of the same origin that no version controls, the
        // new version takes over; the next visit runs it.
        const outside = await browser.newPage();
        await outside.goto(host.origin);
        await page.close();
        await outside.evaluate(async (scope) => {
          const end = Date.now() + 30_000;
          for (;;) {
            const registration = await navigator.serviceWorker.getRegistration(scope);
            if (registration && !registration.waiting && registration.active?.state === "activated") return;
            if (Date.now() > end) throw new Error("the new version did not take over in 30 s");
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
        }, host.base);
        await outside.goto(host.base);
        await outside.waitForSelector("body[data-ready=true]");
        assert.equal(await sheetIn(outside), sheetOf(second.root));
        const after = await kept(outside);
        assert.equal(after.names.length, 1, "only the new version is kept");
        assert.ok(after.paths.includes(sheetOf(second.root)) && !after.paths.includes(sheetOf(first.root)), after.paths.join(" "));
      } finally {
        await browser.close();
        await host.stop();
      }
    });
  }
}
