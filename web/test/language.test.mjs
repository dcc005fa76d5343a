// SPDX-License-Identifier: GPL-3.0-or-later
// The page speaks the user's language by the program's rules, from the same catalogues;
// in the pseudo-language every text it shows is translated (bracketed), in every state.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLanguage } from "../site/texts.mjs";
import { nativeCopySize, open, samples, site, tempDir } from "./harness.mjs";
import { walkDownload, walkInPlace } from "./states.mjs";

const AVAILABLE = ["de", "es", "fr", "it", "ja", "pt_BR", "pt", "en@pseudo"];

test("the language is chosen from the browser's list as the program chooses it", () => {
  const cases = [
    [["de-AT", "en"], "de"], // a region without a catalogue falls back to its language
    [["de"], "de"],
    [["pt-BR"], "pt_BR"],
    [["pt-PT"], "pt"], // every other Portuguese reads the Brazilian catalogue, as "pt"
    [["pt"], "pt"],
    [["sv-SE", "fr-CA"], "fr"], // the first with a catalogue wins
    [["en-GB", "de"], "en"], // English is the texts' own: it ends the search
    [["sv", "zh-Hant-TW"], "en"], // nothing fits: English
    [["ja-JP"], "ja"],
    [["JA"], "ja"],
    [["en-XA"], "en@pseudo"], // Chromium's pseudo-locale
    [[], "en"],
  ];
  for (const [tags, want] of cases) assert.equal(chooseLanguage(tags, AVAILABLE), want, tags.join(","));
  // A Portuguese catalogue of its own would be taken as "pt" by the same rule.
  assert.equal(chooseLanguage(["en-XA"], ["de"]), "en", "no pseudo catalogue in the site");
});

describe("the page in a language", () => {
  const catalogue = (name) => JSON.parse(readFileSync(join(site, "locale", `${name}.json`), "utf8")).messages;
  for (const [locale, name, lang] of [["de-AT", "de", "de"], ["ja-JP", "ja", "ja"], ["pt-PT", "pt", "pt"]]) {
    test(`${locale} reads the ${name} catalogue`, async () => {
      const browser = await open({ locale });
      try {
        await browser.load();
        const { page } = browser;
        const messages = catalogue(name);
        for (const [id, english] of [
          ["#chooseImage", "Choose Image…"], ["#applyUpdate", "Apply Update"], ["#statusTitle", "Ready"],
          ["#featuresHeading", "Included in this update"],
        ]) {
          assert.notEqual(messages[english][0], english);
          assert.equal(await page.textContent(id), messages[english][0], id);
        }
        // The engine's own texts come in the same language: the first line of the update.
        const feature = "REGIONS: 16 / 8 / 4 · waveform editor · STEP recording";
        assert.equal(await page.textContent("#features li"), messages[feature][0]);
        assert.equal(await page.getAttribute("html", "lang"), lang);
      } finally {
        await browser.close();
      }
    });
  }
});

// A size is written by the engine's one rule for every face: the copy chooser in French
// shows the size the command's backups prints in French.
test("fr-FR writes a copy's size as the command does in French", async () => {
  const browser = await open({ locale: "fr-FR" });
  try {
    await browser.load();
    const sizes = [];
    await walkInPlace(browser.page, async (state) => {
      if (state === "copy-chooser") sizes.push(...await browser.page.$$eval("#copyList .copy-size", (all) => all.map((el) => el.textContent)));
    });
    const expected = nativeCopySize(samples().sysOriginal, "fr_FR.UTF-8");
    assert.match(expected, / ko$/, "the command speaks French");
    // The copy laid there and the one the update made, both of the original file.
    assert.deepEqual(sizes, [expected, expected]);
  } finally {
    await browser.close();
  }
});

// Every text a person meets, seen or read out: text, labels, titles, alternatives.
async function shownTexts(page) {
  return page.evaluate(() => {
    const texts = [];
    const visible = (el) => el.checkVisibility?.() ?? el.offsetParent !== null;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      // A date is a value in the language's own format, not a text of the program.
      if (node.parentElement.closest("time")) continue;
      if (node.textContent.trim() && visible(node.parentElement)) texts.push(node.textContent.trim());
    }
    for (const el of document.querySelectorAll("[aria-label], [title], [alt]")) {
      if (!visible(el)) continue;
      for (const attribute of ["aria-label", "title", "alt"]) {
        const value = el.getAttribute(attribute);
        if (value) texts.push(value.trim());
      }
    }
    return texts;
  });
}

// Names of files and of the program are no texts to translate.
const NAMES = /Sysmender|(MPC2000\.SYS|FLOPPY\.HFE|DISK\.IMG)(\.backup-[0-9A-F-]{36})?|SAMPLER/g;

function unbracketed(text) {
  // Brackets nest where a translated sentence holds another one.
  let rest = text.replace(NAMES, "");
  for (let before = ""; before !== rest;) {
    before = rest;
    rest = rest.replace(/\[[^[\]]*\]/g, "");
  }
  return /\p{L}/u.test(rest) ? rest : null;
}

describe("the pseudo-language leaves no text untranslated", () => {
  test("in place", async () => {
    const browser = await open({ locale: "en-XA" });
    try {
      await browser.load();
      const left = [];
      await walkInPlace(browser.page, async (state) => {
        for (const text of await shownTexts(browser.page)) if (unbracketed(text)) left.push(`${state}: ${text}`);
      });
      assert.deepEqual(left, []);
    } finally {
      await browser.close();
    }
  });

  test("download", async () => {
    const browser = await open({ locale: "en-XA", hidePickers: true });
    try {
      await browser.load();
      const left = [];
      await walkDownload(browser.page, async (state) => {
        for (const text of await shownTexts(browser.page)) if (unbracketed(text)) left.push(`${state}: ${text}`);
      }, tempDir("pseudo"));
      assert.deepEqual(left, []);
    } finally {
      await browser.close();
    }
  });
});
