// SPDX-License-Identifier: GPL-3.0-or-later
// node web/dev/screenshots.mjs OUT_DIR [LANGUAGE...]
// Photographs the page in every state, in English, German, French and Japanese (or only in
// the LANGUAGEs named, such as "en fr"), on a desktop screen (1280×800) and a phone's
// (390×844): writing in place, and in a browser without the file system interface, where
// results are downloads. Each state is reached by real
// gestures on the demonstration files (web/test/states.mjs). SYSMENDER_SITE and
// SYSMENDER_BUILD name the site and the native build, as for the tests.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { open, tempDir } from "../test/harness.mjs";
import { walkDownload, walkInPlace } from "../test/states.mjs";

const [out, ...chosen] = process.argv.slice(2);
const ALL_LANGUAGES = [["en", "en-US"], ["de", "de-DE"], ["fr", "fr-FR"], ["ja", "ja-JP"]];
const known = ALL_LANGUAGES.map(([language]) => language);
const LANGUAGES = chosen.length ? ALL_LANGUAGES.filter(([language]) => chosen.includes(language)) : ALL_LANGUAGES;
if (!out || chosen.some((language) => !known.includes(language))) {
  console.error(`usage: node web/dev/screenshots.mjs OUT_DIR [LANGUAGE...]   (LANGUAGE: ${known.join(", ")})`);
  process.exit(2);
}
mkdirSync(out, { recursive: true });

const SCREENS = [["1280x800", { width: 1280, height: 800 }], ["390x844", { width: 390, height: 844 }]];

for (const [language, locale] of LANGUAGES) {
  for (const [screen, viewport] of SCREENS) {
    for (const hidePickers of [false, true]) {
      const browser = await open({ locale, viewport, hidePickers });
      try {
        await browser.load();
        const shoot = async (state) => {
          const file = join(out, `page-${language}-${screen}-${state}.png`);
          // The focus ring of the last press is not part of the state.
          await browser.page.evaluate(() => document.activeElement?.closest("dialog") || document.activeElement?.blur());
          await browser.page.screenshot({ path: file });
          console.log(file);
        };
        if (hidePickers) await walkDownload(browser.page, shoot, tempDir("shots"));
        else await walkInPlace(browser.page, shoot);
      } finally {
        await browser.close();
      }
    }
  }
}
