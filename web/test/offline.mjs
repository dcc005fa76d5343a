// SPDX-License-Identifier: GPL-3.0-or-later
// What the service worker keeps, seen from the page.

// Waits until the service worker controls the page and keeps the catalogue of `language`
// (none for English). Returns the names of the site's caches and the paths they hold,
// relative to the site, sorted ("" is the site's folder, the page).
export async function kept(page, language = null) {
  return page.evaluate(async (language) => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve));
    }
    const base = new URL("./", location.href).href;
    for (;;) {
      const names = (await caches.keys()).filter((name) => name.startsWith("sysmender-"));
      const paths = [];
      for (const name of names) {
        for (const request of await (await caches.open(name)).keys()) paths.push(request.url.slice(base.length));
      }
      if (!language || paths.some((path) => path.startsWith(`locale/${language}.`))) return { names, paths: paths.sort() };
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }, language);
}
