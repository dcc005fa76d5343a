// SPDX-License-Identifier: GPL-3.0-or-later
// A page that cannot start says so, with or without its script: a host that sends the
// modules with a type a browser refuses for them (as a server without the hosting
// page's types does) leaves no script to run, and the page's style sheet shows the
// sentence once it is clear that the page will not start; a host that refuses only the
// engine's worker lets the page run, and it says the same itself. Neither promises a
// recovery copy it cannot keep.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join } from "node:path";
import { open, site } from "./harness.mjs";

const TYPES = { ".html": "text/html", ".mjs": "text/javascript", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".wasm": "application/wasm", ".svg": "image/svg+xml", ".png": "image/png" };

// The site as a careless host serves it: `wrong(path)` says which files go as
// application/octet-stream.
async function carelessHost(wrong) {
  const server = createServer(async (request, response) => {
    let path = join(site, decodeURIComponent(new URL(request.url, "http://host").pathname));
    try {
      if ((await stat(path)).isDirectory()) path = join(path, "index.html");
      const body = await readFile(path);
      response.writeHead(200, { "Content-Type": wrong(path) ? "application/octet-stream" : TYPES[extname(path)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

const SENTENCE = "The page could not start in this browser. Try a current version of Chrome, Edge, Firefox or Safari. " +
  "If it fails there too, the host of the page must send its files with the types its hosting instructions name.";

test("modules of a type the browser refuses: the page says, without script, that it could not start", async () => {
  const browser = await open({ after: { server: await carelessHost((path) => path.endsWith(".mjs")) } });
  try {
    const { page } = browser;
    await page.goto(browser.url);
    // Not at once: a slow page that is still starting must not be told it failed.
    assert.equal(await page.isVisible("#cannotStart"), false);
    assert.equal(await page.isVisible("#note"), false, "no promise before the page knows the browser");
    await page.waitForSelector("#cannotStart", { state: "visible", timeout: 30_000 });
    assert.equal(await page.textContent("#cannotStart"), SENTENCE);
    assert.equal(await page.getAttribute("body", "data-ready"), null, "no script ran");
    assert.equal(await page.isVisible("#note"), false);
    assert.equal(await page.isEnabled("#chooseFolder"), false);
  } finally {
    await browser.close();
  }
});

test("an engine whose worker is refused: the started page says the same, with no browser's message", async () => {
  const browser = await open({ after: { server: await carelessHost((path) => path.endsWith("engine-worker.mjs")) } });
  try {
    const { page } = browser;
    await browser.load();
    await page.waitForFunction(() => document.getElementById("statusTitle").textContent !== "");
    assert.equal(await page.textContent("#statusTitle"), "Cannot open update data");
    assert.equal(await page.textContent("#statusDetail"), SENTENCE);
    assert.equal(await page.isVisible("#cannotStart"), false, "said once, in the status");
    assert.equal(await page.isEnabled("#chooseFolder"), false);
  } finally {
    await browser.close();
  }
});
