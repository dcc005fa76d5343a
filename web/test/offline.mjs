// SPDX-License-Identifier: GPL-3.0-or-later
// What the service worker keeps, seen from the page.

// Waits until the service worker controls the page and keeps the catalogue of `language`
// (none for English). Returns the names of the site's caches and the paths they hold,
// relative to the site, sorted ("" is the site's folder, the page). Fails after a minute
// without it: a service worker that cannot install never gets there.
export async function kept(page, language = null) {
  return page.evaluate(async (language) => {
    const end = Date.now() + 60_000;
    const late = () => new Promise((_resolve, reject) => setTimeout(() => reject(new Error("the service worker kept nothing in a minute")), end - Date.now()));
    await Promise.race([navigator.serviceWorker.ready, late()]);
    if (!navigator.serviceWorker.controller) {
      await Promise.race([new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve)), late()]);
    }
    const base = new URL("./", location.href).href;
    for (;;) {
      if (Date.now() > end) throw new Error(`the service worker did not keep the catalogue of ${language}`);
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

// Waits until no new version of the service worker is installing: the browser looks for
// one at each visit, and an install that will fail still fills a cache of its own until
// it does. Asks for that look itself, so one that a visit started is settled too (the
// browser runs them one after another).
export async function installsSettled(page) {
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update().catch(() => {});
    const worker = registration.installing;
    if (!worker) return;
    await new Promise((resolve) => {
      const done = () => worker.state !== "installing" && resolve();
      worker.addEventListener("statechange", done);
      done();
    });
  });
}
