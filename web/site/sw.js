// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the whole site in the browser's cache at the first visit, and answers every
// request of the site from there, so the page works with no network at all. web/assemble
// writes the list of files and a version that changes with their bytes: a new version
// is cached whole before it takes over, and the old one is then dropped.

const VERSION = "@VERSION@";
const FILES = [/* @FILES@ */];
const CACHE = `sysmender-${VERSION}`;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith("sysmender-") && name !== CACHE)
        .map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  // Only the site's own files; the page asks for nothing else.
  if (event.request.method !== "GET" || url.origin !== self.location.origin) return;
  event.respondWith(
    caches.open(CACHE).then(async (cache) => {
      const cached = await cache.match(event.request, { ignoreSearch: true });
      return cached ?? fetch(event.request);
    }),
  );
});
