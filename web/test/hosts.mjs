// SPDX-License-Identifier: GPL-3.0-or-later
// Real web servers for the published site, for its tests and its measurements, each
// serving a folder WWW whose `sysmender/` holds the unpacked zip, at /sysmender/ on the
// loopback address: Debian's nginx with nothing but the snippet the zip brings, included
// as the hosting page says, and Python's plain http.server, which tells a browser whether
// a file changed by its time alone. Both answer "/" outside the page, for a document of
// the same origin that no service worker of the page controls.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

const NGINX = process.env.SYSMENDER_NGINX ?? "/usr/sbin/nginx";
const PYTHON = process.env.SYSMENDER_PYTHON ?? "/usr/bin/python3";

async function freePort() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// Waits until the server answers, or fails with what it said when it stopped.
async function answering(child, base, said) {
  for (let tries = 0; ; tries += 1) {
    if (child.exitCode !== null) throw new Error(`${child.spawnfile} stopped: ${said()}`);
    try {
      await fetch(base);
      return;
    } catch (error) {
      if (tries > 200) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

function running(child, base, port, said) {
  let output = "";
  child.stderr.on("data", (data) => { output += data; });
  return {
    base, port, process: child,
    origin: `http://127.0.0.1:${port}/`,
    async stop() {
      if (child.exitCode !== null) return;
      child.kill();
      await new Promise((resolve) => child.once("exit", resolve));
    },
    said: () => output + said(),
  };
}

// nginx in the foreground with PREFIX, an empty folder, for its own files. Its log,
// PREFIX/access.log, has a line a request: path, status, bytes of the body sent.
export async function startNginx(www, prefix) {
  mkdirSync(join(prefix, "temp"));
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
  log_format sizes '$uri $status $body_bytes_sent';
  access_log ${join(prefix, "access.log")} sizes;
  ${temp}
  server {
    listen 127.0.0.1:${port};
    location = / { default_type text/html; return 200 "<!DOCTYPE html><title>outside</title>"; }
    location /sysmender { root ${www}; include ${join(www, "sysmender/nginx.conf")}; }
  }
}
`);
  const child = spawn(NGINX, ["-p", prefix, "-c", join(prefix, "nginx.conf")], { stdio: ["ignore", "ignore", "pipe"] });
  const log = () => { try { return readFileSync(join(prefix, "error.log"), "utf8"); } catch { return ""; } };
  const host = running(child, `http://127.0.0.1:${port}/sysmender/`, port, log);
  await answering(child, host.base, host.said);
  return host;
}

// python3 -m http.server, as it comes: Last-Modified and If-Modified-Since, no ETag, no
// Cache-Control, the types of the system's own list.
export async function startPlain(www) {
  const port = await freePort();
  const child = spawn(PYTHON, ["-m", "http.server", "--bind", "127.0.0.1", "--directory", www, String(port)],
    { stdio: ["ignore", "ignore", "pipe"] });
  const host = running(child, `http://127.0.0.1:${port}/sysmender/`, port, () => "");
  await answering(child, host.base, host.said);
  return host;
}
