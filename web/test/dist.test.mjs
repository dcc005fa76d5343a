// SPDX-License-Identifier: GPL-3.0-or-later
// The site as `make dist` publishes it, served as a static host serves it (its `_headers`,
// compressed): the zip's layout, a cold first visit that fetches each file once and keeps
// only the user's catalogue, the page working offline after that visit, and a returning
// visitor moved to a new version whole, or not at all.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { appendFileSync, cpSync, readFileSync, rmSync, statSync } from "node:fs";
import { basename, dirname, join, relative } from "node:path";
import { act, equalBytes, getFile, native, open, putFile, samples, site, tempDir } from "./harness.mjs";
import { serve } from "../dev/serve.mjs";
import { installsSettled, kept } from "./offline.mjs";
import { project, publish } from "./publish.mjs";
import { filesUnder } from "../build/files-under.mjs";
import { describe, problems, watchContext } from "./console.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

let first = null;
const published = () => (first ??= publish(site, "v1"));

test("the zip holds one folder of the version, hashed names that resolve, and its hosts' headers", () => {
  const { zip, checksum, out, root } = published();
  const version = /project\(Sysmender VERSION ([^ )]+)/.exec(readFileSync(join(project, "CMakeLists.txt"), "utf8"))[1];
  assert.equal(zip, join(out, `sysmender-web-${version}.zip`));
  execFileSync("sha256sum", ["--check", "--quiet", checksum], { cwd: out });
  assert.equal(relative(out, root), `sysmender-web-${version}`);
  const files = filesUnder(root);
  for (const fixed of ["index.html", "sw.js", "locale/index.json", "_headers", "nginx.conf"]) assert.ok(files.includes(fixed), fixed);
  assert.ok(!files.some((path) => path.includes("pseudo")), "the pseudo-language is for tests only");
  // Every other name carries the start of its content's digest.
  for (const path of files.filter((path) => !["index.html", "sw.js", "locale/index.json", "_headers", "nginx.conf"].includes(path))) {
    const match = /\.([0-9a-f]{10})\.[a-z]+$/.exec(path);
    assert.ok(match, `${path} has a hashed name`);
    assert.equal(match[1], sha256(readFileSync(join(root, path))).slice(0, 10), path);
  }
  // Every reference in the page and its modules names a file that is there.
  for (const path of files.filter((path) => /\.(html|mjs|webmanifest)$/.test(path))) {
    const text = readFileSync(join(root, path), "utf8");
    for (const [, ref] of text.matchAll(/["']((?:\.\/)?[\w@/-]+\.[0-9a-f]{10}\.[a-z]+)["']/g)) {
      assert.ok(files.includes(join(dirname(path), ref)), `${path} refers to ${ref}, which is missing`);
    }
  }
  const index = JSON.parse(readFileSync(join(root, "locale/index.json"), "utf8"));
  for (const language of index.languages) assert.ok(files.includes(`locale/${index.files[language]}`), language);
  // The hosts send the page's own policy, and keep for good only what has a hashed name.
  const policy = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(readFileSync(join(root, "index.html"), "utf8"))[1];
  const headers = readFileSync(join(root, "_headers"), "utf8");
  assert.ok(headers.includes(`Content-Security-Policy: ${policy}`));
  assert.ok(readFileSync(join(root, "nginx.conf"), "utf8").includes(`Content-Security-Policy "${policy}"`));
  assert.match(headers, /^\/sw\.js\n {2}Cache-Control: no-cache$/m);
  assert.match(headers, /^\/index\.html\n {2}Cache-Control: no-cache$/m);
  assert.match(headers, /^\/engine\/sysmender-engine\.[0-9a-f]{10}\.wasm\n {2}Cache-Control: public, max-age=31536000, immutable$/m);
});

// What a host sees of each entry once unpacked: whether every user may read it, and its
// time, which hosts give browsers as the file's validator.
function entries(zip) {
  return execFileSync("zipinfo", ["-T", zip], { encoding: "utf8" }).split("\n")
    .map((line) => /^([-d][rwx-]{9})\s.*\s(\d{8}\.\d{6})\s(\S+)$/.exec(line))
    .filter(Boolean).map(([, mode, time, path]) => ({ mode, time, path }));
}
const zipTime = (seconds) => new Date(Math.floor(seconds / 2) * 2000).toISOString().replace(/[-:]/g, "").replace("T", ".").slice(0, 15);

test("the zip's entries are readable by everyone and none executable, built and unpacked under umask 077", () => {
  const { zip, root } = publish(site, "umask", { umask: "077" });
  const all = entries(zip);
  assert.ok(all.some(({ path }) => path.endsWith(".wasm")));
  for (const { mode, path } of all) assert.equal(mode, path.endsWith("/") ? "drwxr-xr-x" : "-rw-r--r--", path);
  for (const path of ["", "engine", "locale"]) assert.equal(statSync(join(root, path)).mode & 0o777, 0o755, `${path || "the folder"} unpacked`);
  for (const path of filesUnder(root)) assert.equal(statSync(join(root, path)).mode & 0o777, 0o644, `${path} unpacked`);
});

test("the zip's entries carry SOURCE_DATE_EPOCH, else the commit's time: new times for a new version, one zip for one commit", () => {
  const commit = Number(execFileSync("git", ["-C", project, "log", "-1", "--format=%ct"], { encoding: "utf8" }));
  const built = published();
  const again = publish(site, "again");
  assert.ok(readFileSync(built.zip).equals(readFileSync(again.zip)), "two builds of one commit give one zip");
  assert.deepEqual(new Set(entries(built.zip).map(({ time }) => time)), new Set([zipTime(commit)]));
  assert.equal(statSync(join(built.root, "sw.js")).mtimeMs, Math.floor(commit / 2) * 2000, "unzip keeps the time");

  const epoch = 1_900_000_001;
  const dated = publish(site, "dated", { epoch });
  assert.deepEqual(new Set(entries(dated.zip).map(({ time }) => time)), new Set([zipTime(epoch)]));
  assert.ok(!readFileSync(dated.zip).equals(readFileSync(built.zip)));
  // Only the times differ: the site is the same.
  for (const path of filesUnder(built.root)) assert.ok(readFileSync(join(built.root, path)).equals(readFileSync(join(dated.root, path))), path);
});

test("a cold first visit fetches each file once, keeps one catalogue, and then works offline", async () => {
  const { root } = published();
  const server = await serve(root, 0, { compress: true });
  const requests = [];
  server.on("request", (request) => requests.push(new URL(request.url, "http://host").pathname));
  const browser = await open({ locale: "de-DE", after: { server } });
  const { page } = browser;
  const entries = watchContext(browser.context);
  try {
    await browser.load();
    const { names, paths } = await kept(page, "de");
    assert.deepEqual(problems(entries), [], describe(problems(entries)));
    const counts = new Map();
    for (const path of requests) counts.set(path, (counts.get(path) ?? 0) + 1);
    const again = [...counts].filter(([, count]) => count > 1);
    assert.deepEqual(again, [], `fetched more than once: ${JSON.stringify(again)}`);
    assert.equal(names.length, 1, "one version is kept");
    assert.deepEqual(paths.filter((path) => /^locale\/(?!index)/.test(path)).map((path) => path.split(".")[0]), ["locale/de"]);
    assert.ok(!requests.some((path) => /^\/locale\/(?!index|de\.)/.test(path)), `another catalogue was fetched: ${requests}`);
    const site = filesUnder(root).filter((path) => !["sw.js", "_headers", "nginx.conf"].includes(path) && !path.startsWith("locale/"));
    for (const path of site) assert.ok(paths.includes(path), `${path} is kept`);

    await browser.stopServer();
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await page.getAttribute("html", "lang"), "de");
    // About names the version the zip is named after.
    const version = /^sysmender-web-(.+)\.zip$/.exec(basename(published().zip))[1];
    assert.match(await page.textContent("#aboutVersion"), new RegExp(`\\b${version.replace(".", "\\.")}\\b`));
    const { sysOriginal } = samples();
    await putFile(page, "stick/MPC2000.SYS", sysOriginal);
    await page.evaluate(() => window.sysmenderTest.picks.push("stick"));
    await act(page, () => page.click("#chooseFolder"), "original");
    await act(page, () => page.click("#applyUpdate"), "completed");
    assert.ok(equalBytes(await getFile(page, "stick/MPC2000.SYS"), native("apply", "MPC2000.SYS", sysOriginal)));
  } finally {
    await browser.close();
  }
});

// A second version, published over the first as a host's deploy replaces the folder. The
// visitor's open page keeps running the first; once it is closed, the next visit runs
// the second, whole. A second version whose files the host does not serve as published
// (one file's bytes differ) never takes over: the first stays, whole.
for (const { name, spoil, switches } of [
  { name: "a complete new version replaces the old one whole", spoil: false, switches: true },
  { name: "a new version that cannot be cached whole leaves the old one in charge", spoil: true, switches: false },
]) {
  test(name, async () => {
    const old = published();
    const changed = tempDir("changed-site");
    cpSync(site, changed, { recursive: true });
    appendFileSync(join(changed, "style.css"), "\n/* the second version */\n");
    const next = publish(changed, spoil ? "v2-spoilt" : "v2");
    if (spoil) {
      // A file that is new in the second version, so no cache of the browser holds it.
      const sheet = filesUnder(next.root).find((path) => path.startsWith("style."));
      appendFileSync(join(next.root, sheet), "\n/* not the published bytes */\n");
    }
    const served = tempDir("host");
    cpSync(old.root, served, { recursive: true });
    const server = await serve(served, 0, { compress: true });
    const browser = await open({ after: { server } });
    const stylesheet = (page) => page.getAttribute('link[rel="stylesheet"]', "href");
    try {
      const { page, context } = browser;
      await browser.load();
      const before = await kept(page);
      const oldSheet = await stylesheet(page);

      rmSync(served, { recursive: true, force: true });
      cpSync(next.root, served, { recursive: true });
      // The browser looks for a new service worker when the page is opened again.
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      assert.equal(await stylesheet(page), oldSheet, "the open page still runs the first version");
      const outcome = await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        await registration.update().catch(() => {});
        const worker = registration.installing ?? registration.waiting;
        if (!worker) return registration.waiting ? "installed" : "none";
        if (worker.state === "installed") return "installed";
        return new Promise((resolve) => worker.addEventListener("statechange", () => {
          if (worker.state === "installed" || worker.state === "redundant") resolve(worker.state);
        }));
      });
      assert.equal(outcome, switches ? "installed" : "redundant");

      // Every page of the first version closed, the visitor comes back; the browser moves
      // to the version that waits once the last page of the old one is gone.
      const later = await context.newPage();
      const workers = await context.newCDPSession(later);
      const status = new Map();
      workers.on("ServiceWorker.workerVersionUpdated", ({ versions }) => {
        for (const version of versions) status.set(version.versionId, version.status);
      });
      await workers.send("ServiceWorker.enable");
      await page.close();
      if (switches) {
        for (let waited = 0; ![...status.values()].includes("redundant"); waited += 50) {
          if (waited > 30_000) throw new Error(`the new version did not take over: ${JSON.stringify([...status])}`);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      }
      await later.goto(browser.url);
      await later.waitForSelector("body[data-ready=true]");
      // This visit looks for a new version again; a spoilt one is tried and fails anew.
      await installsSettled(later);
      const after = await kept(later);
      const newSheet = filesUnder(next.root).find((path) => path.startsWith("style."));
      assert.equal(await stylesheet(later), switches ? newSheet : oldSheet);
      if (switches) {
        assert.equal(after.names.length, 1, "only the new version is kept");
        assert.notDeepEqual(after.names, before.names);
        assert.ok(after.paths.includes(newSheet) && !after.paths.includes(oldSheet));
      } else {
        assert.deepEqual(after, before, "the first version is kept as it was");
      }
      assert.equal(await later.isEnabled("#chooseFolder"), true, "the page started");
    } finally {
      await browser.close();
    }
  });
}
