// SPDX-License-Identifier: GPL-3.0-or-later
// Not part of the suite: screenshots of download mode after Apply Update, for the note.
import { writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { samples, tempDir } from "../harness.mjs";
import { act, status, takeDownloads } from "./common.mjs";
const which = process.argv[2];
const { open } = await import(`./${which}.mjs`);
const browser = await open();
try {
  await browser.load();
  const dir = tempDir("shot");
  writeFileSync(join(dir, "DISK.IMG"), samples().imgOriginal);
  await act(browser, () => browser.setFile("imageInput", join(dir, "DISK.IMG")), "original");
  writeFileSync(`/tmp/wt37-shots/${which}-checked.png`, await browser.screenshot());
  console.log(JSON.stringify(await status(browser)));
  await act(browser, () => browser.click("applyUpdate"), "completed");
  const s = await status(browser);
  console.log(JSON.stringify(s));
  const copy = /as (DISK\.IMG\.backup-[0-9A-F-]{36}),/.exec(s.detail)[1];
  const got = await takeDownloads(browser, ["DISK.IMG", copy], tempDir("got"));
  console.log(Object.entries(got).map(([n, b]) => `${n} ${b.length}`).join("; "));
  writeFileSync(`/tmp/wt37-shots/${which}-downloaded.png`, await browser.screenshot());
} finally {
  await browser.close();
}
