// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser tests share: the built site served on the loopback address, Debian's
// Chromium driven by playwright-core with a new empty profile under the build folder, the
// project's demonstration files and the native command's output for them, and the
// origin-private file system of the page as the user's disk.
//
// Environment: SYSMENDER_SITE   the assembled site (build-web/site)
//              SYSMENDER_BUILD  the native build folder (sysmender-samples, sysmender-cli)
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serve } from "../dev/serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const site = process.env.SYSMENDER_SITE ?? join(here, "../../build-web/site");
export const build = process.env.SYSMENDER_BUILD ?? join(here, "../../build");
const chromiumPath = process.env.SYSMENDER_CHROMIUM ?? "/usr/bin/chromium";
if (!existsSync(join(site, "index.html"))) throw new Error(`${site} holds no site: run make web first`);

// A folder of the test's own, removed when the test process ends.
const made = [];
process.on("exit", () => {
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});
export function tempDir(name) {
  const dir = mkdtempSync(join(tmpdir(), `sysmender-web-${name}-`));
  made.push(dir);
  return dir;
}

// Flags that keep the browser from reaching anything but the page: no background
// updates, no sync, no QUIC probes, no first-run pages; and gc(), so that a test can have
// the browser collect garbage at the moment it wants.
const FLAGS = [
  "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--js-flags=--expose-gc",
];

// A server for the site and a browser with a profile of its own. `hidePickers` takes the
// file system interface away, as in a browser without it. `after`, a browser that was
// killed, gives its server and profile to this one: the same origin and the same storage,
// as when a user starts the browser again.
export async function open({ hidePickers = false, locale = "en-US", viewport = { width: 1280, height: 800 }, after = null } = {}) {
  const server = after?.server ?? await serve(site, 0);
  const url = `http://127.0.0.1:${server.address().port}/`;
  mkdirSync(join(build, "web-test-profiles"), { recursive: true });
  const profile = after?.profile ?? mkdtempSync(join(build, "web-test-profiles", "chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: FLAGS,
    locale,
    viewport,
    acceptDownloads: true,
  });
  if (hidePickers) await context.addInitScript(() => { window.sysmenderHidePickers = true; });
  await context.addInitScript({ path: join(here, "page-fakes.js") });
  const page = context.pages()[0] ?? (await context.newPage());
  const browser = {
    url, server, context, page, profile,
    async load() {
      await page.goto(url);
      await page.waitForSelector("body[data-ready=true]");
    },
    async stopServer() {
      await new Promise((resolve) => server.close(resolve));
      server.closeAllConnections?.();
    },
    async close() {
      await context.close();
      if (server.listening) await browser.stopServer();
      rmSync(profile, { recursive: true, force: true });
    },
    // Kills the browser at once, as a crash or a power button would, leaving its server
    // and profile for open({ after }).
    async kill() {
      const main = browserProcess(profile);
      if (!main) throw new Error("the browser's process was not found");
      process.kill(main, "SIGKILL");
      await context.close().catch(() => {});
    },
  };
  return browser;
}

// A browser opened and its page loaded, for the tests of a file or of a block, which
// share it: `before(async () => ({ browser, page } = await loaded()))`.
export async function loaded(options) {
  const browser = await open(options);
  await browser.load();
  return { browser, page: browser.page };
}

// The browser's main process: the one started with this profile that is none of its
// helpers (renderers, utilities), which carry a --type.
function browserProcess(profile) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    let args;
    try {
      args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    } catch {
      continue;
    }
    if (args.includes(`--user-data-dir=${profile}`) && !args.some((arg) => arg.startsWith("--type="))) return Number(pid);
  }
  return null;
}

// Runs `action` (clicks, key presses) and waits until the work it started has ended in
// `state`, as the view names it: ready, original, updated, completed, failed. The page
// counts its updates, so an earlier state of the same name does not count; another
// state at the end fails with what the page says.
export async function act(page, action, state) {
  const before = Number(await page.getAttribute("body", "data-updates"));
  await action();
  try {
    await page.waitForFunction(({ before, state }) => {
      const body = document.body;
      return Number(body.dataset.updates) > before && body.getAttribute("aria-busy") === "false";
    }, { before }, { timeout: 60_000 });
  } catch (error) {
    // What the page shows then says where it stopped: a status, a dialog left open.
    const shown = await page.evaluate(() => ({
      state: document.body.dataset.state,
      busy: document.body.getAttribute("aria-busy"),
      title: document.getElementById("statusTitle").textContent,
      detail: document.getElementById("statusDetail").textContent,
      dialogs: [...document.querySelectorAll("dialog[open]")].map((dialog) => dialog.id),
      unanswered: window.sysmenderTest?.unanswered?.(),
    })).catch((reason) => `unreadable: ${reason.message}`);
    throw new Error(`waiting for ${state}: ${error.message}; the page shows ${JSON.stringify(shown)}`);
  }
  const now = await page.getAttribute("body", "data-state");
  if (now !== state) throw new Error(`the page ended in ${now}, not ${state}: ${JSON.stringify(await status(page))}`);
}

export async function status(page) {
  return page.evaluate(() => ({
    title: document.getElementById("statusTitle").textContent,
    detail: document.getElementById("statusDetail").textContent,
    error: document.getElementById("statusDisplay").classList.contains("error"),
  }));
}

// --- files --------------------------------------------------------------------------

let demo = null;
// The demonstration files, made once per test process by the project's own tool.
export function samples() {
  if (demo) return demo;
  const dir = tempDir("samples");
  execFileSync(join(build, "bin/sysmender-samples"), [dir], { stdio: "ignore" });
  const read = (path) => new Uint8Array(readFileSync(join(dir, path)));
  demo = {
    dir,
    sysOriginal: read("original/MPC2000.SYS"),
    sysUpdated: read("updated/MPC2000.SYS"),
    hfeOriginal: read("original/FLOPPY.HFE"),
    hfeUpdated: read("updated/FLOPPY.HFE"),
    imgOriginal: read("original/DISK.IMG"),
  };
  return demo;
}

function sbin(tool) {
  for (const dir of [...(process.env.PATH ?? "").split(":"), "/usr/sbin", "/sbin"]) {
    try {
      execFileSync("test", ["-x", join(dir, tool)]);
      return join(dir, tool);
    } catch {
      // not here
    }
  }
  throw new Error(`${tool} not found: tools/install-deps installs dosfstools and mtools`);
}

// An 8,000 KiB FAT16 volume made by mkfs.fat (one sector a cluster, so that it has the
// clusters FAT16 needs) with the system file copied in by mcopy, as a disk tool leaves it.
export function fat16Image(system) {
  const dir = tempDir("fat16");
  const image = join(dir, "STICK.IMG");
  const sys = join(dir, "MPC2000.SYS");
  execFileSync(sbin("mkfs.fat"), ["-F", "16", "-s", "1", "-i", "5a5a0001", "-C", image, "8000"], { stdio: "ignore" });
  execFileSync("sh", ["-c", 'cat > "$1"', "sh", sys], { input: system });
  execFileSync(sbin("mcopy"), ["-i", image, sys, "::MPC2000.SYS"], { env: { ...process.env, MTOOLS_SKIP_CHECK: "1" } });
  const bytes = new Uint8Array(readFileSync(image));
  rmSync(dir, { recursive: true, force: true });
  return bytes;
}

// What the native command makes of `bytes` named `name`: run on a copy in a folder of
// its own. Returns the file's new bytes.
export function native(verb, name, bytes) {
  const dir = tempDir("native");
  const path = join(dir, name);
  execFileSync("sh", ["-c", 'cat > "$1"', "sh", path], { input: bytes });
  execFileSync(join(build, "bin/sysmender-cli"), [verb, name.toUpperCase().endsWith(".SYS") ? dir : path], {
    stdio: "ignore",
    env: { ...process.env, LANGUAGE: "", LC_ALL: "C.UTF-8" },
  });
  const out = new Uint8Array(readFileSync(path));
  rmSync(dir, { recursive: true, force: true });
  return out;
}

// The size the native command's `backups` prints for a recovery copy of `bytes`, in the
// language of `locale` ("C.UTF-8" for English): the page must write that size alike.
export function nativeCopySize(bytes, locale = "C.UTF-8") {
  const dir = tempDir("backups");
  const copy = join(dir, "MPC2000.SYS.backup-0F8E3A1C-2B4D-4C6E-8A9B-1C2D3E4F5A6B");
  execFileSync("sh", ["-c", 'cat > "$1"', "sh", copy], { input: bytes });
  const out = execFileSync(join(build, "bin/sysmender-cli"), ["backups", dir], {
    env: { ...process.env, LANGUAGE: locale.split(".")[0].split("_")[0].replace(/^C$/, ""), LC_ALL: locale },
  }).toString();
  rmSync(dir, { recursive: true, force: true });
  // A line for the target, then one a copy: time, size, contents, name, two spaces or
  // more apart.
  return out.trim().split("\n")[1].trim().split(/\s{2,}/)[1];
}

// --- the page's origin-private file system ---------------------------------------------

// Writes `bytes` to `path` in the page's private file system, folders included.
export async function putFile(page, path, bytes) {
  await page.evaluate(async ({ path, data }) => {
    const parts = path.split("/");
    const name = parts.pop();
    let dir = await navigator.storage.getDirectory();
    for (const part of parts) dir = await dir.getDirectoryHandle(part, { create: true });
    const file = await dir.getFileHandle(name, { create: true });
    const stream = await file.createWritable();
    const raw = atob(data);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i += 1) out[i] = raw.charCodeAt(i);
    await stream.write(out);
    await stream.close();
  }, { path, data: Buffer.from(bytes).toString("base64") });
}

export async function getFile(page, path) {
  const data = await page.evaluate(async (path) => {
    const parts = path.split("/");
    const name = parts.pop();
    let dir = await navigator.storage.getDirectory();
    for (const part of parts) dir = await dir.getDirectoryHandle(part);
    const bytes = new Uint8Array(await (await (await dir.getFileHandle(name)).getFile()).arrayBuffer());
    let raw = "";
    for (let i = 0; i < bytes.length; i += 0x8000) raw += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(raw);
  }, path);
  return new Uint8Array(Buffer.from(data, "base64"));
}

// The names in a folder of the private file system, sorted.
export async function list(page, path) {
  return page.evaluate(async (path) => {
    let dir = await navigator.storage.getDirectory();
    for (const part of path.split("/").filter(Boolean)) dir = await dir.getDirectoryHandle(part);
    const names = [];
    for await (const name of dir.keys()) names.push(name);
    return names.sort();
  }, path);
}

export async function clearStorage(page) {
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  });
}

export function equalBytes(a, b) {
  return Buffer.from(a).equals(Buffer.from(b));
}

