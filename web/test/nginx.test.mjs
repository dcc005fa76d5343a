// SPDX-License-Identifier: GPL-3.0-or-later
// The published site behind a real nginx (Debian's), under a path of its own and with
// nothing but the snippet the zip brings: the headers a visitor's browser gets, and the
// page working there, offline after one visit.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";
import { open, site, tempDir } from "./harness.mjs";
import { kept } from "./offline.mjs";
import { describe, problems, watchContext } from "./console.mjs";
import { publish } from "./publish.mjs";
import { startNginx } from "./hosts.mjs";
import { filesUnder } from "../build/files-under.mjs";

let published;
let host;
before(async () => {
  published = publish(site, "nginx");
  const www = tempDir("www");
  cpSync(published.root, join(www, "sysmender"), { recursive: true });
  host = await startNginx(www, tempDir("nginx"));
});
after(() => host?.stop());

test("nginx with the zip's snippet sends the page's policy, keeps hashed names for good and the rest never unchecked", async () => {
  const { root } = published;
  const policy = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(readFileSync(join(root, "index.html"), "utf8"))[1];
  const wasm = filesUnder(root).find((path) => /^engine\/sysmender-engine\.[0-9a-f]{10}\.wasm$/.test(path));
  const module = filesUnder(root).find((path) => /^app\.[0-9a-f]{10}\.mjs$/.test(path));
  const cases = [
    { path: "", type: "text/html", cache: "no-cache" },
    { path: "sw.js", type: "text/javascript", cache: "no-cache" },
    { path: "locale/index.json", type: "application/json", cache: "no-cache" },
    { path: module, type: "text/javascript", cache: "public, max-age=31536000, immutable" },
    { path: wasm, type: "application/wasm", cache: "public, max-age=31536000, immutable" },
  ];
  for (const { path, type, cache } of cases) {
    const response = await fetch(host.base + path, { headers: { "accept-encoding": "gzip" } });
    assert.equal(response.status, 200, path);
    const headers = response.headers;
    assert.equal(headers.get("content-type").split(";")[0], type, path);
    assert.equal(headers.get("cache-control"), cache, path);
    assert.equal(headers.get("content-security-policy"), policy, path);
    assert.equal(headers.get("x-content-type-options"), "nosniff", path);
    assert.equal(headers.get("referrer-policy"), "no-referrer", path);
  }
  // Compressed as published: fetch() unpacks it, so the bytes are asked for once more raw.
  const raw = await new Promise((resolve, reject) => {
    import("node:http").then(({ get }) => get(`${host.base}${module}`, { headers: { "accept-encoding": "gzip" } }, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => resolve({ encoding: response.headers["content-encoding"], body: Buffer.concat(chunks) }));
    }).on("error", reject));
  });
  assert.equal(raw.encoding, "gzip");
  assert.ok(gunzipSync(raw.body).equals(readFileSync(join(root, module))));
});

test("nginx with the snippet keeps the host's files to itself and sends the path without its slash on", async () => {
  for (const path of ["nginx.conf", "_headers"]) {
    const response = await fetch(host.base + path);
    await response.arrayBuffer();
    assert.equal(response.status, 404, path);
  }
  const bare = host.base.replace(/\/$/, "");
  const moved = await fetch(bare, { redirect: "manual" });
  assert.equal(moved.status, 301);
  assert.equal(new URL(moved.headers.get("location"), bare).href, host.base);
  const followed = await fetch(bare);
  assert.equal(followed.status, 200);
  assert.equal(followed.url, host.base);
  assert.match(await followed.text(), /<title>Sysmender<\/title>/);
});

test("the page starts under nginx's sub-path with a clean console, and again with nginx gone", async () => {
  // The harness's browser, pointed at nginx instead of a server of its own.
  const browser = await open({ after: { server: { address: () => ({ port: host.port }), listening: false } } });
  const { page } = browser;
  const entries = watchContext(browser.context);
  try {
    await page.goto(host.base);
    await page.waitForSelector("body[data-ready=true]");
    await kept(page);
    assert.deepEqual(problems(entries), [], describe(problems(entries)));
    await host.stop();
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await page.isEnabled("#chooseFolder"), true, "the engine started from the cache");
    assert.deepEqual(problems(entries), [], describe(problems(entries)));
  } finally {
    await browser.close();
  }
});
