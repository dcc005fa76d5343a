// SPDX-License-Identifier: GPL-3.0-or-later
// node web/serve.mjs SITE_DIR [--port N]
// Serves the site folder on the loopback address only, for `make web-serve` and the
// tests; any static host serves the same folder as well. Every response carries the
// page's own Content-Security-Policy (from index.html) as a header too, so the worker
// and the service worker run under it as the page does. Prints the address once it
// listens; --port 0 takes any free port.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json; charset=utf-8",
  ".webmanifest": "application/manifest+json; charset=utf-8",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

export async function contentSecurityPolicy(root) {
  const page = await readFile(join(root, "index.html"), "utf8");
  const match = /<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i.exec(page);
  if (!match) throw new Error("index.html has no Content-Security-Policy");
  return match[1];
}

export async function serve(root, port = 8000) {
  root = resolve(root);
  const policy = await contentSecurityPolicy(root);
  const server = createServer(async (request, response) => {
    try {
      const url = new URL(request.url, "http://localhost");
      let path = normalize(join(root, decodeURIComponent(url.pathname)));
      if (path !== root && !path.startsWith(root + sep)) throw Object.assign(new Error(), { code: "ENOENT" });
      if ((await stat(path)).isDirectory()) path = join(path, "index.html");
      const body = await readFile(path);
      response.writeHead(200, {
        "Content-Type": TYPES[extname(path)] ?? "application/octet-stream",
        "Content-Security-Policy": policy,
        "Cache-Control": "no-cache",
        "X-Content-Type-Options": "nosniff",
      });
      response.end(request.method === "HEAD" ? undefined : body);
    } catch (error) {
      response.writeHead(error.code === "ENOENT" || error.code === "EISDIR" ? 404 : 500);
      response.end();
    }
  });
  await new Promise((ready, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", ready);
  });
  return server;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const at = args.indexOf("--port");
  const port = at >= 0 ? Number(args[at + 1]) : 8000;
  const root = args.find((arg, i) => !arg.startsWith("--") && args[i - 1] !== "--port");
  if (!root) {
    console.error("usage: node web/serve.mjs SITE_DIR [--port N]");
    process.exit(2);
  }
  const server = await serve(root, port);
  console.log(`http://localhost:${server.address().port}/`);
}
