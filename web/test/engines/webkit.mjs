// SPDX-License-Identifier: GPL-3.0-or-later
// Debian's WebKitGTK: its MiniBrowser driven by WebKitWebDriver through selenium-webdriver.
// The MiniBrowser of WebKitGTK 2.50 has no headless mode, so it runs on an X server of
// its own (Xvfb). Its home is a folder of the test's, whose XDG settings name the
// downloads folder: under automation the MiniBrowser saves every download there without
// a question. Every address but the loopback one goes to the trap proxy.
//
// The console: WebKitWebDriver reports none, and a MiniBrowser under automation, whose
// website data is ephemeral, writes none of its console anywhere. So the page's own
// catches (console calls, uncaught errors, refused requests) are read from the moment
// each load is ready, and the engine's console is read from one more load of the page
// by a MiniBrowser of its own, not under automation, that writes its console out and
// quits once the page has loaded: whatever the engine says while it parses and starts
// the page (a policy it cannot parse, a file it refuses) is there.
//
// Environment: SYSMENDER_WEBKIT_DRIVER   the driver (default /usr/bin/WebKitWebDriver)
//              SYSMENDER_MINIBROWSER     the browser (default: Debian's MiniBrowser)
import { spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { Builder, By } from "selenium-webdriver";
import { tempDir } from "../harness.mjs";
import { WATCH_PAGE, pageServer, takeProblems, trapProxy, until } from "./common.mjs";

const driverPath = process.env.SYSMENDER_WEBKIT_DRIVER ?? "/usr/bin/WebKitWebDriver";
const browserPath = process.env.SYSMENDER_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

// The children this process started, ended with it even when a test fails on the way.
const children = new Set();
process.on("exit", () => {
  for (const child of children) child.kill("SIGKILL");
});
function start(command, args, options) {
  const child = spawn(command, args, options);
  children.add(child);
  child.on("exit", () => children.delete(child));
  return child;
}

async function freePort() {
  const probe = createServer().listen(0, "127.0.0.1");
  await once(probe, "listening");
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// An X server on the first free display, which it names once it is ready.
async function xServer() {
  const xvfb = start("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const [display] = await Promise.race([
    once(xvfb.stdio[3], "data"),
    once(xvfb, "error").then(([error]) => { throw new Error(`Xvfb did not start (tools/install-deps installs xvfb): ${error.message}`); }),
  ]);
  return { xvfb, display: `:${String(display).trim()}` };
}

// The MiniBrowser's environment: the display and a home folder of the test's.
function environment(display, home) {
  return {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_DATA_HOME: join(home, ".local", "share"),
  };
}

// Every address but the loopback one goes to the trap.
const proxied = (trap) => [`--proxy=http://127.0.0.1:${trap.port}`, "--ignore-host=127.0.0.1", "--ignore-host=localhost"];

// The errors and warnings of the engine's console during one load of `url`, by a
// MiniBrowser not under automation. Its lines read "URL:LINE:COLUMN: CONSOLE SOURCE
// LEVEL message", or without the place.
async function consoleOfOneLoad(url, display, trap) {
  const args = ["--enable-write-console-messages-to-stdout=true", "--exit-after-load", ...proxied(trap), url];
  const browser = start(browserPath, args, {
    stdio: ["ignore", "pipe", "pipe"],
    env: environment(display, tempDir("webkit-console-home")),
  });
  // Whatever the setting's name says, the lines come on standard error; both are read.
  let output = "";
  for (const stream of [browser.stdout, browser.stderr]) stream.on("data", (data) => (output += data));
  // A load that never ends is a fault of its own, not a wait for ever.
  const guard = setTimeout(() => browser.kill(), 60_000);
  // "close", not "exit": the lines come from the web process, which may write them out
  // after the browser itself has ended.
  const [code, signal] = await once(browser, "close");
  clearTimeout(guard);
  if (code !== 0) throw new Error(`the MiniBrowser that loads the page alone ended with ${signal ?? code}`);
  return output.split("\n").filter((line) => /\bCONSOLE \S+ (ERROR|WARN)/.test(line)).map((line) => `engine: ${line.trim()}`);
}

export async function open() {
  for (const path of [driverPath, browserPath]) {
    if (!existsSync(path)) throw new Error(`${path} is missing: tools/install-deps installs webkit2gtk-driver`);
  }
  const trap = await trapProxy();
  const { server, answered, url } = await pageServer();
  const { xvfb, display } = await xServer();
  const home = tempDir("webkit-home");
  const downloads = tempDir("webkit-downloads");
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(join(home, ".config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  // The problems seen so far and not yet taken, the engine's console first.
  const seen = await consoleOfOneLoad(url, display, trap);
  const port = await freePort();
  const driverProcess = start(driverPath, [`--port=${port}`], { stdio: "ignore", env: environment(display, home) });
  const address = `http://127.0.0.1:${port}`;
  await until(() => fetch(`${address}/status`).then((r) => r.ok, () => false), "WebKitWebDriver to listen");
  const driver = await new Builder().usingServer(address).withCapabilities({
    browserName: "MiniBrowser",
    "webkitgtk:browserOptions": {
      binary: browserPath,
      args: ["--automation", ...proxied(trap)],
    },
  }).build();
  await driver.manage().window().setRect({ width: 1280, height: 800 });

  const ready = async () => {
    await until(() => browser.evaluate(() => document.body.dataset.ready === "true"), "the page to be ready");
    await driver.executeScript(WATCH_PAGE);
  };
  const browser = {
    url, server, answered, trap, downloads,
    async load() {
      await driver.get(url);
      await ready();
    },
    async reload() {
      // What the page caught goes with it: kept first.
      seen.push(...await takeProblems(browser));
      await driver.navigate().refresh();
      await ready();
    },
    // The page's function as its source, called with the argument; a promise it
    // returns is awaited by the driver.
    evaluate: (fn, arg) => driver.executeScript(`return (${fn})(arguments[0]);`, arg),
    // A file input takes a path as typed keys, even while it is hidden.
    setFile: (id, path) => driver.findElement(By.id(id)).sendKeys(path),
    click: (id) => driver.findElement(By.id(id)).click(),
    screenshot: async () => new Uint8Array(Buffer.from(await driver.takeScreenshot(), "base64")),
    problems: async () => [...seen.splice(0), ...await takeProblems(browser)],
    async stopServer() {
      await new Promise((resolve) => server.close(resolve));
      server.closeAllConnections?.();
    },
    async close() {
      await driver.quit().catch(() => {});
      driverProcess.kill();
      xvfb.kill();
      if (server.listening) await browser.stopServer();
      await trap.close();
    },
  };
  return browser;
}
