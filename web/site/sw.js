// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the whole site in the browser's cache at the first visit, and answers every
// request of the site from there, so the page works with no network at all.
//
// web/build/worker-digests.mjs writes the version, which changes with the bytes of any
// file, and the SHA-256 of every file. A version's files go into a cache of their own and
// are checked against those digests, so a half-finished install or a file of another
// version never serves the page: an install that cannot get every file right fails, and
// the version before it stays in charge. The old caches go only once the new one is
// complete and active. The new version takes over when no page of the old one is open any
// more, so a page never runs on the files of two versions.
//
// The page has just loaded most of these files, and the browser keeps them in its HTTP
// cache; each file is taken from there first, and fetched again only when its bytes are
// not the ones this version expects. So a first visit fetches every file once.
//
// Of the catalogues, only the one the page reads is kept: the page names it once it has
// loaded it, and an update keeps the same one. Others are kept as the page asks for them.

const VERSION = "@VERSION@";
const FILES = {/* @FILES@ */};
const CATALOGUES = {/* @CATALOGUES@ */};
const PREFIX = "sysmender-";
const CACHE = `${PREFIX}${VERSION}`;

const scope = new URL(self.registration.scope);
const href = (path) => new URL(path, scope).href;

function hex(buffer) {
  return [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

// The response for `path` whose bytes have `digest`: from the HTTP cache when it holds
// them, otherwise from the server. Throws when the server has other bytes.
async function verified(path, digest) {
  for (const mode of ["force-cache", "no-cache"]) {
    const response = await fetch(href(path), { cache: mode });
    if (!response.ok) continue;
    const bytes = await response.clone().arrayBuffer();
    if (hex(await crypto.subtle.digest("SHA-256", bytes)) === digest) return response;
  }
  throw new Error(`${path} does not hold the bytes of version ${VERSION}`);
}

async function keep(cache, files) {
  await Promise.all(Object.entries(files).map(async ([path, digest]) => {
    const response = await verified(path, digest);
    await cache.put(href(path), response.clone());
    // The page is what the site's folder answers; it is index.html as well.
    if (path === "./") await cache.put(href("index.html"), response.clone());
  }));
}

// The languages whose catalogues an older version keeps, by their paths in the site
// (locale/de.json, or locale/de.HASH.json where the names carry their content's hash).
async function cataloguesInUse() {
  const languages = new Set();
  for (const name of await caches.keys()) {
    if (!name.startsWith(PREFIX) || name === CACHE) continue;
    for (const request of await (await caches.open(name)).keys()) {
      const path = request.url.slice(scope.href.length);
      const match = /^locale\/([^/]+?)(?:\.[0-9a-f]{10})?\.json$/.exec(path);
      if (match && CATALOGUES[match[1]]) languages.add(match[1]);
    }
  }
  return [...languages];
}

function catalogueFiles(languages) {
  return Object.fromEntries(languages.filter((lang) => CATALOGUES[lang]).map((lang) => [CATALOGUES[lang].path, CATALOGUES[lang].sha256]));
}

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    try {
      await keep(cache, { ...FILES, ...catalogueFiles(await cataloguesInUse()) });
    } catch (error) {
      await caches.delete(CACHE);
      throw error;
    }
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// { catalogue: "de" } from the page: the language it reads, to keep for use offline.
self.addEventListener("message", (event) => {
  const language = event.data?.catalogue;
  if (typeof language !== "string" || !CATALOGUES[language]) return;
  event.waitUntil(caches.open(CACHE).then((cache) => keep(cache, catalogueFiles([language]))).catch(() => {}));
});

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  // Only the site's own files; the page asks for nothing else.
  if (event.request.method !== "GET" || url.origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const cached = await cache.match(event.request, { ignoreSearch: true });
    if (cached) return cached;
    const response = await fetch(event.request);
    // A catalogue not kept yet: a language chosen after the first visit.
    const path = url.href.slice(scope.href.length);
    const language = Object.keys(CATALOGUES).find((lang) => CATALOGUES[lang].path === path);
    if (language && response.ok) {
      event.waitUntil(keep(cache, catalogueFiles([language])).catch(() => {}));
    }
    return response;
  })());
});
