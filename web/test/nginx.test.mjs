// SPDX-License-Identifier: GPL-3.0-or-later
// The published site behind a real nginx (Debian's), under a path of its own and with
// nothing but the snippet the zip brings: the headers a visitor's browser gets, and the
// page working there, offline after one visit.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { cpSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";
import { open, site, tempDir } from "./harness.mjs";
import { kept } from "./offline.mjs";
import { describe, problems, watchContext } from "./console.mjs";
import { publish } from "./publish.mjs";
import { filesUnder } from "../site-tree.mjs";

const NGINX = process.env.SYSMENDER_NGINX ?? "/usr/sbin/nginx";

async function freePort() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// nginx in the foreground with a prefix of the test's own, serving `root` as
// /sysmender/ the way the snippet's own comment says to include it.
async function startNginx(root) {
  const prefix = tempDir("nginx");
  const www = join(prefix, "www");
  mkdirSync(join(prefix, "temp"));
  cpSync(root, join(www, "sysmender"), { recursive: true });
  const port = await freePort();
  const temp = ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"]
    .map((kind) => `${kind}_temp_path ${join(prefix, "temp", kind)};`).join("\n  ");
  writeFileSync(join(prefix, "nginx.conf"), `
${process.getuid?.() === 0 ? "user root;" : ""}
daemon off;
master_process off;
pid ${join(prefix, "nginx.pid")};
error_log ${join(prefix, "error.log")} warn;
events {}
http {
  access_log off;
  ${temp}
  server {
    listen 127.0.0.1:${port};
    location /sysmender/ { root ${www}; include ${join(www, "sysmender/nginx.conf")}; }
  }
}
`);
  const nginx = spawn(NGINX, ["-p", prefix, "-c", join(prefix, "nginx.conf")], { stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  nginx.stderr.on("data", (data) => { said += data; });
  const base = `http://127.0.0.1:${port}/sysmender/`;
  for (let tries = 0; ; tries += 1) {
    if (nginx.exitCode !== null) throw new Error(`nginx stopped: ${said}${readFileSync(join(prefix, "error.log"), "utf8")}`);
    try {
      await fetch(base);
      break;
    } catch (error) {
      if (tries > 200) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  return { base, nginx, port };
}

let published;
let host;
before(async () => {
  published = publish(site, "nginx");
  host = await startNginx(published.root);
});
after(() => host?.nginx.kill());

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
    host.nginx.kill();
    await new Promise((resolve) => host.nginx.once("exit", resolve));
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await page.isEnabled("#chooseFolder"), true, "the engine started from the cache");
    assert.deepEqual(problems(entries), [], describe(problems(entries)));
  } finally {
    await browser.close();
  }
});
