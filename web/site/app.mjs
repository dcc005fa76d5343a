// SPDX-License-Identifier: GPL-3.0-or-later
// The page's start: the texts in the user's language, the engine in its worker, the model
// and the view; and the service worker that keeps the whole site for use without a network.

import { loadTexts } from "./texts.mjs";
import { Engine } from "./engine.mjs";
import { Model } from "./model.mjs";
import { View } from "./view.mjs";
import { canWriteInPlace } from "./files.mjs";

async function main() {
  const { language, catalogue } = await loadTexts(navigator.languages?.length ? navigator.languages : [navigator.language]);
  let view = null;
  const model = new Model(new Engine(), {
    inPlace: canWriteInPlace(),
    askCopyLocation: (name) => view.askCopyLocation(name),
  });
  const about = await model.start(catalogue);
  view = new View(model, about);
  document.body.dataset.ready = "true";
  keepOffline(language, catalogue);
}

// Offline use is a convenience; the page works the same without it. The service worker
// starts once the page has loaded its files, so that it finds them in the browser's cache
// rather than fetching them a second time; it keeps only the catalogue the page reads.
function keepOffline(language, catalogue) {
  if (!("serviceWorker" in navigator)) return;
  navigator.serviceWorker.register("./sw.js").catch(() => {});
  if (catalogue) {
    navigator.serviceWorker.ready.then((registration) => registration.active?.postMessage({ catalogue: language }), () => {});
  }
}

main();
