// SPDX-License-Identifier: GPL-3.0-or-later
// node web/build/catalogue-json.mjs IN.po OUT.json
// Writes one catalogue in the JSON form that the page and the engine read:
//   {"plural": "nplurals=2; plural=(n != 1);", "messages": {"English": ["forms"…]}}
// The input is expected as msgattrib leaves it with --no-fuzzy --no-obsolete: every entry
// is a translation to use. Untranslated entries are left out; the English stands in.
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

function unquote(line) {
  const match = /^"(.*)"\s*$/.exec(line);
  if (!match) throw new Error(`not a string: ${line}`);
  return match[1].replace(/\\(.)/g, (_all, c) => ({ n: "\n", t: "\t", r: "\r", '"': '"', "\\": "\\" })[c] ?? c);
}

export function parsePo(text) {
  const entries = [];
  let entry = null;
  let field = null;
  const finish = () => {
    if (entry) entries.push(entry);
    entry = null;
    field = null;
  };
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (line === "") {
      finish();
      continue;
    }
    if (line.startsWith("#")) continue;
    entry ??= { msgstr: [] };
    const key = /^(msgctxt|msgid_plural|msgid|msgstr(?:\[(\d+)\])?)\s+(".*")$/.exec(line);
    if (key) {
      const value = unquote(key[3]);
      if (key[1] === "msgctxt") field = ["msgctxt"];
      else if (key[1] === "msgid") field = ["msgid"];
      else if (key[1] === "msgid_plural") field = ["msgid_plural"];
      else field = ["msgstr", key[2] === undefined ? 0 : Number(key[2])];
      if (field[0] === "msgstr") entry.msgstr[field[1]] = value;
      else entry[field[0]] = value;
    } else if (line.startsWith('"') && field) {
      if (field[0] === "msgstr") entry.msgstr[field[1]] += unquote(line);
      else entry[field[0]] += unquote(line);
    } else {
      throw new Error(`cannot read: ${line}`);
    }
  }
  finish();
  return entries;
}

export function catalogueOf(entries) {
  const header = entries.find((e) => e.msgid === "" && e.msgctxt === undefined);
  const plural = /Plural-Forms:\s*([^\n]*)/.exec(header?.msgstr[0] ?? "")?.[1]?.trim();
  const messages = {};
  for (const e of entries) {
    // Neither the program nor the page gives a text a context.
    if (e.msgid === "" || e.msgctxt !== undefined) continue;
    if (e.msgstr.every((form) => !form)) continue;
    messages[e.msgid] = e.msgstr;
  }
  return plural ? { plural, messages } : { messages };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [input, output] = process.argv.slice(2);
  writeFileSync(output, JSON.stringify(catalogueOf(parsePo(readFileSync(input, "utf8")))));
}
