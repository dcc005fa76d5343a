// SPDX-License-Identifier: GPL-3.0-or-later
// node web/dev/serve.mjs SITE_DIR [--port N] [--compress]
// Serves the site folder on the loopback address only, for `make web-serve` and the
// tests; any static host serves the same folder as well. Every response carries the
// page's own Content-Security-Policy (from index.html) as a header too, so the worker
// and the service worker run under it as the page does. A published copy of the site
// (make dist) brings its hosts' headers in `_headers`; the server then sends those, as
// such a host does, read by the build's own reader (web/build/host-headers.mjs).
// --compress sends text and WebAssembly with brotli or gzip, as the client accepts, as
// hosts do. Prints the address once it listens; --port 0 takes any free port.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";
import { brotliCompressSync, gzipSync } from "node:zlib";
import { contentSecurityPolicy, hostRules } from "../build/host-headers.mjs";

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

const COMPRESSIBLE = new Set([".html", ".mjs", ".js", ".css", ".json", ".webmanifest", ".wasm", ".svg"]);

async function readHostRules(root) {
  try {
    return hostRules(await readFile(join(root, "_headers"), "utf8"));
  } catch (error) {
    if (error.code === "ENOENT") return null;
    throw error;
  }
}

export async function serve(root, port = 8000, { compress = false } = {}) {
  root = resolve(root);
  const policy = contentSecurityPolicy(root);
  const server = createServer(async (request, response) => {
    try {
      const url = new URL(request.url, "http://localhost");
      let path = normalize(join(root, decodeURIComponent(url.pathname)));
      if (path !== root && !path.startsWith(root + sep)) throw Object.assign(new Error(), { code: "ENOENT" });
      if ((await stat(path)).isDirectory()) path = join(path, "index.html");
      let body = await readFile(path);
      // Read at every request, as a host reads it again at every deploy.
      const rules = await readHostRules(root);
      const headers = {
        "Content-Type": TYPES[extname(path)] ?? "application/octet-stream",
        ...(rules ? rules(url.pathname) : {
          "Content-Security-Policy": policy,
          "Cache-Control": "no-cache",
          "X-Content-Type-Options": "nosniff",
        }),
      };
      if (compress && COMPRESSIBLE.has(extname(path))) {
        const accepted = String(request.headers["accept-encoding"] ?? "");
        headers.Vary = "Accept-Encoding";
        if (/\bbr\b/.test(accepted)) {
          body = brotliCompressSync(body);
          headers["Content-Encoding"] = "br";
        } else if (/\bgzip\b/.test(accepted)) {
          body = gzipSync(body, { level: 9 });
          headers["Content-Encoding"] = "gzip";
        }
      }
      headers["Content-Length"] = body.length;
      response.writeHead(200, headers);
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
    console.error("usage: node web/dev/serve.mjs SITE_DIR [--port N] [--compress]");
    process.exit(2);
  }
  const server = await serve(root, port, { compress: args.includes("--compress") });
  console.log(`http://localhost:${server.address().port}/`);
}
