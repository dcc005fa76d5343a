// SPDX-License-Identifier: GPL-3.0-or-later
// The page itself in headless Chromium, on one image put into its origin-private file
// system and chosen through the page's own pickers (the browser tests' stand-ins, which
// hand out handles of that file system): median milliseconds from the press of Choose
// Image to "Ready to update", and from the press of Apply Update to "Update complete";
// beside them sysmender-cli inspect and apply of the same image, whole processes, in the
// same run. One JSON line on standard output.
// usage: SYSMENDER_SITE=BUILD_WEB/site SYSMENDER_BUILD=BUILD node bench/page_in_browser.mjs IMAGE [RUNS]
import { execFileSync } from "node:child_process";
import { copyFileSync, readFileSync } from "node:fs";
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

async function page() {
  const browser = await open();
  try {
    const { page } = browser;
    await browser.load();
    const choose = [];
    const apply = [];
    for (let i = 0; i < runs + 2; ++i) {
      await page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        for await (const entry of root.keys()) await root.removeEntry(entry, { recursive: true });
      });
      await putFile(page, `bench/${name}`, bytes);
      await page.evaluate((path) => window.sysmenderTest.picks.push(path), `bench/${name}`);
      await page.evaluate(() => { window.sysmenderTest.saveFolder = "bench"; });
      const c = await timed(page, "chooseImage", "original");
      const a = await timed(page, "applyUpdate", "completed");
      if (i >= 2) {  // the first runs warm the engine and the browser's caches up
        choose.push(c);
        apply.push(a);
      }
    }
    return { choose: median(choose), apply: median(apply) };
  } finally {
    await browser.close();
  }
}

function command(verb, prepare) {
  const cli = join(build, "bin/sysmender-cli");
  const times = [];
  for (let i = 0; i < runs + 2; ++i) {
    const path = prepare();
    const t = performance.now();
    execFileSync(cli, [verb, path], { stdio: "ignore" });
    if (i >= 2) times.push(performance.now() - t);
  }
  return median(times);
}

const dir = tempDir("bench");
const inspectPath = join(dir, name);
copyFileSync(image, inspectPath);
const inspect = command("inspect", () => inspectPath);
let n = 0;
const apply = command("apply", () => {
  const runDir = join(dir, `apply-${n++}`);
  execFileSync("mkdir", [runDir]);
  copyFileSync(image, join(runDir, name));
  return join(runDir, name);
});
const inBrowser = await page();
process.stdout.write(`${JSON.stringify({ ...inBrowser, inspect, cliApply: apply })}\n`);
