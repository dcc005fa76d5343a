// SPDX-License-Identifier: GPL-3.0-or-later
// The page itself in headless Chromium, on one image put into its origin-private file
// system and chosen through the page's own pickers (the browser tests' stand-ins, which
// hand out handles of that file system): median milliseconds from the press of Choose
// Image to "Ready to update", and from the press of Apply Update to "Update complete";
// beside them sysmender-cli inspect and apply of the same image, whole processes, in the
// same run, each run of the command right before the page's. One JSON line on standard
// output: { choose, apply, inspect, cliApply }.
// usage: SYSMENDER_SITE=BUILD_WEB/site SYSMENDER_BUILD=BUILD node bench/page_in_browser.mjs IMAGE [RUNS]
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { basename, join } from "node:path";
import { build, open, putFile, tempDir } from "../web/test/harness.mjs";

const [image, runsText = "15"] = process.argv.slice(2);
const runs = Number(runsText);
const name = basename(image);
const bytes = new Uint8Array(readFileSync(image));

const median = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// Presses `button` in the page and waits, inside the page, until the work it starts has
// ended in `state`; the milliseconds between, as the page's own clock counts them.
function timed(page, button, state) {
  return page.evaluate(({ button, state }) => new Promise((resolve, reject) => {
    let started = false;
    let saved = false;
    const observer = new MutationObserver(() => {
      const body = document.body;
      // The copy of an image held alone goes where the save picker puts it: the press
      // that opens the picker is answered at once, as a user in a hurry would.
      if (!saved && document.getElementById("saveCopyDialog").open) {
        saved = true;
        document.getElementById("saveCopyAccept").click();
      }
      if (body.getAttribute("aria-busy") === "true") started = true;
      if (!started || body.getAttribute("aria-busy") !== "false") return;
      observer.disconnect();
      const took = performance.now() - t;
      if (body.dataset.state === state) resolve(took);
      else reject(new Error(`${state}: ${document.getElementById("statusDetail").textContent}`));
    });
    observer.observe(document.body, { attributes: true, subtree: true });
    const t = performance.now();
    document.getElementById(button).click();
  }), { button, state });
}

// One run of each command on a copy of the image of its own, whole process.
function commandRun(verb, path) {
  const t = performance.now();
  execFileSync(join(build, "bin/sysmender-cli"), [verb, path], { stdio: "ignore" });
  return performance.now() - t;
}

// The page's runs and the command's take turns, so that both meet the same load of a
// machine shared with other work.
const dir = tempDir("bench");
const times = { choose: [], apply: [], inspect: [], cliApply: [] };
const browser = await open();
try {
  const { page } = browser;
  await browser.load();
  for (let i = 0; i < runs + 2; ++i) {
    const runDir = join(dir, `run-${i}`);
    mkdirSync(runDir);
    copyFileSync(image, join(runDir, name));
    const inspect = commandRun("inspect", join(runDir, name));

    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      for await (const entry of root.keys()) await root.removeEntry(entry, { recursive: true });
    });
    await putFile(page, `bench/${name}`, bytes);
    await page.evaluate((path) => window.sysmenderTest.picks.push(path), `bench/${name}`);
    await page.evaluate(() => { window.sysmenderTest.saveFolder = "bench"; });
    const choose = await timed(page, "chooseImage", "original");

    const cliApply = commandRun("apply", join(runDir, name));
    const apply = await timed(page, "applyUpdate", "completed");
    rmSync(runDir, { recursive: true, force: true });
    if (i >= 2) {  // the first runs warm the engine and the caches up
      for (const [key, value] of Object.entries({ choose, apply, inspect, cliApply })) times[key].push(value);
    }
  }
} finally {
  await browser.close();
}
const result = Object.fromEntries(Object.entries(times).map(([key, list]) => [key, median(list)]));
process.stdout.write(`${JSON.stringify(result)}\n`);
