// SPDX-License-Identifier: GPL-3.0-or-later
// The page's own texts in the user's language, from the same catalogues as the program
// (po/), turned into JSON by web/build/assemble; the engine reads the same catalogue for
// its sentences. The markers are the program's: _() looks a text up now, and fill() puts
// values into the numbered placeholders %1$s, %2$s…. The page counts nothing in words of
// its own: the sentences with a count are the engine's, with the catalogue's plural rules.

let messages = new Map();
let language = "en";

// The catalogue to use for a list of browser language tags ("de-AT", "pt", "en-US"), by
// the program's rules: the first tag that has a catalogue wins, a region without one falls
// back to its language, and Portuguese of any region reads the Brazilian catalogue until a
// catalogue of its own exists (web/build/assemble lays it out as "pt"). English is the texts'
// own language, so an English tag ends the search. Chromium's pseudo-locale en-XA asks
// for the pseudo-language that tests and screenshots use.
export function chooseLanguage(tags, available) {
  const have = new Set(available);
  for (const tag of tags) {
    const parts = String(tag).split(/[-_]/);
    const base = parts[0].toLowerCase();
    const region = parts.slice(1).find((p) => /^([a-z]{2}|\d{3})$/i.test(p));
    if (base === "en") {
      if (region && region.toUpperCase() === "XA" && have.has("en@pseudo")) return "en@pseudo";
      return "en";
    }
    if (region && have.has(`${base}_${region.toUpperCase()}`)) return `${base}_${region.toUpperCase()}`;
    if (have.has(base)) return base;
  }
  return "en";
}

// Loads the catalogue chosen for `tags` from the site's locale/ folder. English needs none.
// Returns the language and the catalogue's JSON text, which the engine reads as well. The
// index names each catalogue's file where a published site gives them hashed names. A
// catalogue that cannot be had (a language chosen after the visit that cached the site,
// and no network now) leaves the page in English, the texts' own language.
export async function loadTexts(tags, base = new URL("./locale/", import.meta.url)) {
  const index = await fetchJSON(new URL("index.json", base));
  language = chooseLanguage(tags, index.languages);
  messages = new Map();
  let text = null;
  if (language !== "en") {
    try {
      text = await fetchText(new URL(index.files?.[language] ?? `${language}.json`, base));
      messages = new Map(Object.entries(JSON.parse(text).messages));
    } catch {
      language = "en";
      text = null;
    }
  }
  return { language, catalogue: text };
}

async function fetchText(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url.pathname}: ${response.status}`);
  return response.text();
}

async function fetchJSON(url) {
  return JSON.parse(await fetchText(url));
}

// The BCP 47 tag of the language in use, for the document and for dates and numbers.
export function languageTag() {
  if (language === "en@pseudo") return "en-XA";
  return language.replace("_", "-");
}

// The catalogue's JSON form is the one the engine reads too: each English text maps to its
// forms, one for a plain message; an empty form counts as none, as in gettext.
export function _(text) {
  const found = messages.get(text)?.[0];
  return found ? found : text;
}

// The text with %N$s replaced by the Nth value and %% by a percent sign, in one pass, so
// that a value holding "%1$s" stays as it is.
export function fill(text, values) {
  return text.replace(/%(%|(\d+)\$s)/g, (whole, _all, number) => {
    if (whole === "%%") return "%";
    const value = values[Number(number) - 1];
    return value === undefined ? whole : String(value);
  });
}
