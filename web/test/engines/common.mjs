// SPDX-License-Identifier: GPL-3.0-or-later
// What the Firefox and WebKit tests share, whatever drives the browser: the site served
// on the loopback address with a log of what it answered, a trap that stands as the
// browser's proxy for every other address and records whatever reaches it, the page's
// own way of saying when work has ended, and the downloads folder read back as bytes.
//
// A driver, as firefox.mjs and webkit.mjs make one, offers
//   load() reload()         the page, until it says it is ready
//   evaluate(fn, arg)       fn(arg) run in the page, its result (awaited) returned
//   setFile(id, path)       one file put into the file input with that id
//   click(id)               a press of the button with that id
//   screenshot()            the page as PNG bytes, for a look at it
//   problems()              the console errors and warnings, uncaught errors and policy
//                           violations seen since the last call
//   downloads               the folder the browser saves downloads into
//   stopServer() close()
import { once } from "node:events";
import { readdirSync, readFileSync, renameSync, statSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { serve } from "../../dev/serve.mjs";
import { site } from "../harness.mjs";

// The page's server, remembering every request it answered and how.
export async function pageServer() {
  const server = await serve(site, 0);
  const answered = [];
  server.on("request", (request, response) => {
    response.on("finish", () => answered.push({ url: request.url, status: response.statusCode }));
  });
  return { server, answered, url: `http://127.0.0.1:${server.address().port}/` };
}

// A proxy that forwards nothing: the browser is told to send every request for an
// address other than the loopback one here, so anything the browser tries to reach
// on its own (updates, telemetry, safe browsing, a mistaken URL of the page) is
// refused and recorded, and the test can say that nothing was.
export async function trapProxy() {
  const reached = [];
  const trap = createServer((socket) => {
    // The connection counts even if it never says what it wanted.
    const index = reached.push("a connection that sent nothing") - 1;
    socket.once("data", (data) => (reached[index] = String(data).split("\r\n")[0]));
    socket.on("error", () => {});
    // An answer the browser understands as a refusal, then the end.
    socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  trap.listen(0, "127.0.0.1");
  await once(trap, "listening");
  return { reached, port: trap.address().port, close: () => new Promise((resolve) => trap.close(resolve)) };
}

// Put into the page to see what only the page sees: console calls of its own code,
// errors nobody caught, and requests its policy refused. The console of the engine
// itself (a policy the browser cannot parse, a failed load) is the driver's to read
// where it can.
export const WATCH_PAGE = `(() => {
  if (window.sysmenderProblems) return;
  const problems = (window.sysmenderProblems = []);
  for (const level of ["error", "warn"]) {
    const original = console[level];
    console[level] = function (...args) {
      problems.push("console." + level + ": " + args.map(String).join(" "));
      return original.apply(this, args);
    };
  }
  // In the capture phase, so that a file the page failed to load is seen as well.
  addEventListener("error", (event) => problems.push("error: " + (event.message || event.target?.src || event.target?.href || event.type)), true);
  addEventListener("unhandledrejection", (event) => problems.push("unhandled rejection: " + event.reason));
  document.addEventListener("securitypolicyviolation", (event) => problems.push("policy violation: " + event.violatedDirective + " " + event.blockedURI));
})();`;

// The page's problems collected so far, taken out of it.
export function takeProblems(browser) {
  return browser.evaluate(() => {
    const found = window.sysmenderProblems ?? [];
    window.sysmenderProblems = [];
    return found;
  });
}

// Waits until `test` returns something true, asking again and again; gives up after
// `limit` milliseconds with `what` in the message. A guard against a page that never
// gets there, not a measure of speed.
export async function until(test, what, limit = 60_000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}

export function status(browser) {
  return browser.evaluate(() => ({
    title: document.getElementById("statusTitle").textContent,
    detail: document.getElementById("statusDetail").textContent,
    error: document.getElementById("statusDisplay").classList.contains("error"),
  }));
}

// Runs `action` and waits until the work it started has ended in `state`, as the view
// names it (ready, original, updated, completed, failed). The page counts its updates,
// so an earlier state of the same name does not count.
export async function act(browser, action, state) {
  const updates = () => browser.evaluate(() => ({
    count: Number(document.body.dataset.updates),
    busy: document.body.getAttribute("aria-busy"),
    state: document.body.dataset.state,
  }));
  const before = (await updates()).count;
  await action();
  const after = await until(async () => {
    const now = await updates();
    return now.count > before && now.busy === "false" ? now : null;
  }, state);
  if (after.state !== state) throw new Error(`the page ended in ${after.state}, not ${state}: ${JSON.stringify(await status(browser))}`);
}

// The downloads named `names` once the browser has finished saving them: the only
// entries of the downloads folder, at sizes that hold still. They are moved out into
// the folder `into`, so that the next download of the same name keeps that name.
// Returns their bytes by name.
export async function takeDownloads(browser, names, into) {
  const wanted = [...names].sort();
  let sizes = "";
  await until(() => {
    const entries = readdirSync(browser.downloads).sort();
    if (entries.join("/") !== wanted.join("/")) return false;
    const now = entries.map((name) => statSync(join(browser.downloads, name)).size);
    const still = now.join("/") === sizes && now.every((size) => size > 0);
    sizes = now.join("/");
    return still;
  }, `the downloads ${wanted.join(", ")} (the folder holds ${readdirSync(browser.downloads).join(", ") || "nothing"})`);
  const bytes = {};
  for (const name of wanted) {
    renameSync(join(browser.downloads, name), join(into, name));
    bytes[name] = new Uint8Array(readFileSync(join(into, name)));
  }
  return bytes;
}
