// SPDX-License-Identifier: GPL-3.0-or-later
// The published site (make dist), served as a host serves it (its `_headers`, brotli or
// gzip), scored by Lighthouse in Debian's Chromium on the desktop and the mobile preset,
// and a cold first visit measured: the requests that reach the host and the bytes of
// content it sends, until the service worker keeps the whole site, from that host and
// from Debian's nginx with the zip's snippet. One line a figure.
// usage: node bench/published_site.mjs BUILD_DIST     (the folder that holds sysmender-web-*.zip)
//        environment: CHROME_PATH (default /usr/bin/chromium); SYSMENDER_SCORES_ONLY=1 leaves
//        out the cold visits
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { serve } from "../web/dev/serve.mjs";
import { startNginx } from "../web/test/hosts.mjs";

// The page's tools are installed once, as web/package.json declares them, and a bare name
// is looked up beside the file that imports it: these are looked up under web/.
const webPackages = createRequire(new URL("../web/package.json", import.meta.url));
const load = (name) => import(pathToFileURL(webPackages.resolve(name)).href);
const chromeLauncher = await load("chrome-launcher");
const { default: lighthouse } = await load("lighthouse");
const { default: desktopConfig } = await load("lighthouse/core/config/desktop-config.js");

const dist = resolve(process.argv[2] ?? "build-dist");
const zip = readdirSync(dist).find((name) => /^sysmender-web-.*\.zip$/.test(name));
if (!zip) throw new Error(`${dist} holds no sysmender-web-*.zip: run make dist`);
const work = mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), "sysmender-lighthouse-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));
execFileSync("unzip", ["-q", join(dist, zip), "-d", work]);
const root = join(work, zip.replace(/\.zip$/, ""));
const chromePath = process.env.CHROME_PATH ?? "/usr/bin/chromium";

// Nothing but the page: no background traffic, no component updates, no sync.
const FLAGS = [
  "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic",
  "--disable-default-apps", "--disable-extensions", "--no-default-browser-check", "--mute-audio",
];

// Serves the site and counts what reaches the host, as a host's log would.
async function host() {
  const server = await serve(root, 0, { compress: true });
  const seen = { requests: 0, bytes: 0, paths: [] };
  server.on("request", (request, response) => {
    seen.requests += 1;
    seen.paths.push(new URL(request.url, "http://host").pathname);
    const end = response.end;
    response.end = function (body, ...rest) {
      seen.bytes += body?.length ?? 0;
      return end.call(this, body, ...rest);
    };
  });
  return {
    server, seen: () => seen, url: `http://127.0.0.1:${server.address().port}/`,
    stop: async () => {
      await new Promise((done) => server.close(done));
      server.closeAllConnections?.();
    },
  };
}

// The site behind nginx under /sysmender/, counted from nginx's own log.
async function nginxHost() {
  const www = mkdtempSync(join(work, "www-"));
  cpSync(root, join(www, "sysmender"), { recursive: true });
  const prefix = mkdtempSync(join(work, "nginx-"));
  const nginx = await startNginx(www, prefix);
  const start = readFileSync(join(prefix, "access.log"), "utf8").length;
  return {
    url: nginx.base,
    seen: () => {
      const lines = readFileSync(join(prefix, "access.log"), "utf8").slice(start).split("\n").filter(Boolean).map((line) => line.split(" "));
      return { requests: lines.length, bytes: lines.reduce((sum, [, , bytes]) => sum + Number(bytes), 0), paths: lines.map(([path]) => path) };
    },
    stop: () => nginx.stop(),
  };
}

const CATEGORIES = ["performance", "accessibility", "best-practices", "seo"];

async function score(preset) {
  const { server, url } = await host();
  const userDataDir = mkdtempSync(join(work, "profile-"));
  const chrome = await chromeLauncher.launch({ chromePath, chromeFlags: [...FLAGS, `--user-data-dir=${userDataDir}`] });
  try {
    const flags = { port: chrome.port, output: "json", logLevel: "error", onlyCategories: CATEGORIES };
    const result = await lighthouse(url, flags, preset === "desktop" ? desktopConfig : undefined);
    const lhr = result.lhr;
    const scores = CATEGORIES.map((name) => `${name} ${Math.round(lhr.categories[name].score * 100)}`);
    console.log(`lighthouse ${preset.padEnd(7)} ${scores.join(", ")}`);
    // What keeps a category below 100: its weighted audits that did not pass.
    for (const name of CATEGORIES) {
      for (const ref of lhr.categories[name].auditRefs) {
        const audit = lhr.audits[ref.id];
        if (ref.weight > 0 && audit.score !== null && audit.score < 1) {
          console.log(`  ${name}: ${audit.id} ${audit.score} ${audit.displayValue ?? ""}`);
        }
      }
    }
    const metric = (id) => lhr.audits[id]?.displayValue ?? "-";
    console.log(`  FCP ${metric("first-contentful-paint")}, LCP ${metric("largest-contentful-paint")}, TBT ${metric("total-blocking-time")}, CLS ${metric("cumulative-layout-shift")}`);
  } finally {
    await chrome.kill();
    await new Promise((done) => server.close(done));
    server.closeAllConnections?.();
  }
}

// A cold first visit in a new profile: everything the host serves until the service
// worker has kept the site and the page's catalogue.
async function coldVisit(locale, where = host) {
  const { seen: counted, url, stop } = await where();
  const userDataDir = mkdtempSync(join(work, "profile-"));
  const chrome = await chromeLauncher.launch({
    chromePath,
    chromeFlags: [...FLAGS, `--user-data-dir=${userDataDir}`, `--lang=${locale}`, `--accept-lang=${locale}`],
  });
  try {
    const { default: puppeteer } = await load("puppeteer-core");
    const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${chrome.port}` });
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForSelector("body[data-ready=true]");
    await page.evaluate(async (language) => {
      await navigator.serviceWorker.ready;
      for (;;) {
        const names = (await caches.keys()).filter((name) => name.startsWith("sysmender-"));
        const keys = names.length ? await (await caches.open(names[0])).keys() : [];
        if (language === "en" ? keys.length > 0 : keys.some((request) => request.url.includes(`/locale/${language}.`))) return;
        await new Promise((done) => setTimeout(done, 50));
      }
    }, locale.split("-")[0]);
    // Let anything the browser still sends after that arrive before counting.
    await new Promise((done) => setTimeout(done, 500));
    const seen = counted();
    const again = seen.paths.filter((path, i) => seen.paths.indexOf(path) !== i);
    console.log(`cold first visit (${locale}${where === host ? "" : ", nginx with the snippet"}): ${seen.requests} requests, ${seen.bytes} bytes of content from the host (compressed); asked for twice: ${again.length ? again.join(" ") : "none"}`);
    await browser.disconnect();
  } finally {
    await chrome.kill();
    await stop();
  }
}

console.log(`== the published site ${zip}, served with its headers and compression`);
if (!process.env.SYSMENDER_SCORES_ONLY) await coldVisit("en-US");
if (!process.env.SYSMENDER_SCORES_ONLY) await coldVisit("de-DE");
if (!process.env.SYSMENDER_SCORES_ONLY) await coldVisit("en-US", nginxHost);
if (!process.env.SYSMENDER_SCORES_ONLY) await coldVisit("de-DE", nginxHost);
await score("desktop");
await score("mobile");
