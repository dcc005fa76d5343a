// SPDX-License-Identifier: GPL-3.0-or-later
// What a static host must send with the site: the page's own Content-Security-Policy, the
// same as its <meta> tag, with every file, so that the workers run under it too; a file
// whose name carries its content's hash may be kept for good, and the few that keep their
// names (the page, the service worker, the list of languages) are checked with the host
// at every visit. Run as a program, it writes these headers beside the published site in
// SITE_DIR for the usual hosts: `_headers` (Netlify, Cloudflare Pages and the hosts that
// read the same file) and `nginx.conf`, a snippet to include where nginx serves the site.
// The development server reads the policy and the `_headers` file through the functions
// below, so that it sends what such a host sends.
// usage: node web/build/host-headers.mjs SITE_DIR
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { filesUnder } from "./files-under.mjs";

const HASHED = /\.[0-9a-f]{10}\.[a-z]+$/;
const FOR_GOOD = "public, max-age=31536000, immutable";

// The policy of the page in the site's folder ROOT, as its index.html declares it.
export function contentSecurityPolicy(root) {
  const page = readFileSync(join(root, "index.html"), "utf8");
  const match = /<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i.exec(page);
  if (!match) throw new Error("index.html has no Content-Security-Policy");
  return match[1];
}

// The rules of a `_headers` file: a path (where "*" stands for anything) on a line of its
// own, then its headers indented, "Name: value". Returns a function from a path to the
// headers that the rules give it, later rules over earlier ones.
export function hostRules(text) {
  const rules = [];
  for (const line of text.split("\n")) {
    if (!line.trim() || line.trim().startsWith("#")) continue;
    if (!/^\s/.test(line)) {
      const pattern = line.trim().split("*").map((part) => part.replace(/[.+?^${}()|[\]\\]/g, "\\$&")).join(".*");
      rules.push({ path: new RegExp(`^${pattern}$`), headers: {} });
    } else if (rules.length) {
      const at = line.indexOf(":");
      rules.at(-1).headers[line.slice(0, at).trim()] = line.slice(at + 1).trim();
    }
  }
  return (path) => Object.assign({}, ...rules.filter((rule) => rule.path.test(path)).map((rule) => rule.headers));
}

function writeHostFiles(site) {
  const policy = contentSecurityPolicy(site);
  const files = filesUnder(site).filter((path) => path !== "_headers" && path !== "nginx.conf").sort();
  const hashed = files.filter((path) => HASHED.test(path));
  const named = ["", ...files.filter((path) => !HASHED.test(path))];

  // One rule a path: hosts join the values of a header that two rules give, so no header
  // is given twice.
  const rules = [
    "/*",
    `  Content-Security-Policy: ${policy}`,
    "  X-Content-Type-Options: nosniff",
    "  Referrer-Policy: no-referrer",
    ...named.flatMap((path) => [`/${path}`, "  Cache-Control: no-cache"]),
    ...hashed.flatMap((path) => [`/${path}`, `  Cache-Control: ${FOR_GOOD}`]),
  ];
  writeFileSync(join(site, "_headers"), `${rules.join("\n")}\n`);

  const common = [
    `add_header Content-Security-Policy "${policy}" always;`,
    "add_header X-Content-Type-Options nosniff always;",
    "add_header Referrer-Policy no-referrer always;",
  ];
  writeFileSync(join(site, "nginx.conf"), `# Include in the location that serves this folder, under any path, with root (not alias)
# and without a slash at the end, so that the path without it is sent on to the folder:
#   location /sysmender { root /srv/www; include /srv/www/sysmender/nginx.conf; }
# It is no file of the page: the page never asks for it, and nginx keeps it and _headers
# to itself.
types {
  text/html html;
  text/javascript mjs js;
  text/css css;
  application/json json;
  application/manifest+json webmanifest;
  application/wasm wasm;
  image/svg+xml svg;
  image/png png;
}
gzip on;
# nginx compresses at level 1 unless told; at level 6 the site takes about 15 % less.
gzip_comp_level 6;
gzip_types text/javascript text/css application/json application/manifest+json application/wasm image/svg+xml;
# A folder asked for without its slash is sent on to it by a relative address, right
# behind a proxy that speaks HTTPS too.
absolute_redirect off;
${common.join("\n")}
add_header Cache-Control "no-cache" always;
location ~ "/(nginx\\.conf|_headers)$" {
  return 404;
}
# A name with its content's hash never changes its bytes. nginx gives a location only the
# add_header lines of its own, so the common ones are repeated here.
location ~ "\\.[0-9a-f]{10}\\.[a-z]+$" {
  ${common.join("\n  ")}
  add_header Cache-Control "${FOR_GOOD}" always;
}
`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) writeHostFiles(process.argv[2]);
