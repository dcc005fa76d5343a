// SPDX-License-Identifier: GPL-3.0-or-later
// Debian's Firefox ESR driven over WebDriver BiDi by puppeteer-core, headless, with a
// new profile in the test's temporary folder and preferences that keep it off every
// network but the loopback server: its own services are switched off, and whatever is
// left goes to the trap proxy, which refuses it and tells the test.
//
// Environment: SYSMENDER_FIREFOX   the browser (default /usr/bin/firefox-esr)
import { existsSync } from "node:fs";
import { join } from "node:path";
import puppeteer from "puppeteer-core";
import { tempDir } from "../harness.mjs";
import { WATCH_PAGE, pageServer, takeProblems, trapProxy } from "./common.mjs";

const firefoxPath = process.env.SYSMENDER_FIREFOX ?? "/usr/bin/firefox-esr";

function preferences(trapPort, downloads) {
  return {
    // Every address but the loopback one goes to the trap; Firefox never sends the
    // loopback address to a proxy.
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": trapPort,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": trapPort,
    "network.proxy.no_proxies_on": "",
    "network.proxy.allow_hijacking_localhost": false,
    // The browser's own reasons to go online.
    "network.trr.mode": 5,
    "network.dns.disablePrefetch": true,
    "network.prefetch-next": false,
    "network.predictor.enabled": false,
    "network.captive-portal-service.enabled": false,
    "network.connectivity-service.enabled": false,
    "app.update.auto": false,
    "app.normandy.enabled": false,
    "app.shield.optoutstudies.enabled": false,
    "browser.region.network.url": "",
    "browser.region.update.enabled": false,
    "browser.safebrowsing.provider.google4.updateURL": "",
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "browser.topsites.contile.enabled": false,
    "datareporting.usage.uploadEnabled": false,
    "dom.push.connection.enabled": false,
    "dom.push.serverURL": "",
    "extensions.blocklist.enabled": false,
    "extensions.systemAddon.update.enabled": false,
    "geo.provider.network.url": "",
    "identity.fxaccounts.enabled": false,
    "media.gmp-gmpopenh264.enabled": false,
    "media.gmp-manager.url": "",
    "messaging-system.rsexperimentloader.enabled": false,
    // The remote settings' own test address, which makes them stay at home.
    "services.settings.server": "data:,#remote-settings-dummy/v1",
    "security.remote_settings.crlite_filters.enabled": false,
    "security.remote_settings.intermediates.enabled": false,
    "toolkit.telemetry.enabled": false,
    "toolkit.telemetry.server": "",
    "toolkit.telemetry.unified": false,
    // Downloads go to the test's folder, without a question and under their own name.
    "browser.download.dir": downloads,
    "browser.download.folderList": 2,
    "browser.download.useDownloadDir": true,
    "browser.download.always_ask_before_handling_new_types": false,
    "browser.download.start_downloads_in_tmp_dir": false,
    "browser.download.alwaysOpenPanel": false,
    "browser.download.manager.addToRecentDocs": false,
  };
}

// The warnings and errors that Firefox itself put in its console about the page's files
// (a policy it cannot parse, a file it refused) and that WebDriver BiDi does not report:
// read from the browser's console service, in its own privileged context, which the
// driver may enter because of --remote-allow-system-access. Those already in `taken`
// are left out, and the new ones added to it.
async function engineConsole(firefox, url, taken) {
  const tree = await firefox.connection.send("browsingContext.getTree", { "moz:scope": "chrome" });
  const { result } = await firefox.connection.send("script.evaluate", {
    target: { context: tree.result.contexts[0].context },
    awaitPromise: false,
    expression: `JSON.stringify(Services.console.getMessageArray()
      .filter((m) => m instanceof Ci.nsIScriptError && !m.isFromChromeContext && m.sourceName.startsWith(${JSON.stringify(url)}))
      .filter((m) => !(m.flags & Ci.nsIScriptError.infoFlag))
      .map((m) => m.timeStamp + " " + m.category + ": " + m.errorMessage))`,
  });
  const lines = JSON.parse(result.result.value).filter((line) => !taken.has(line));
  for (const line of lines) taken.add(line);
  return lines.map((line) => line.slice(line.indexOf(" ") + 1));
}

// A Firefox on a server of its own, or on the page at `at` that a host of the test serves.
export async function open({ at = null } = {}) {
  if (!existsSync(firefoxPath)) throw new Error(`${firefoxPath} is missing: tools/install-deps installs firefox-esr`);
  const trap = await trapProxy();
  const { server, answered, url } = at ? { server: null, answered: [], url: at } : await pageServer();
  // In the test's temporary folder, which make test keeps under the build folder.
  const profile = tempDir("firefox-profile");
  // Firefox keeps a cache and settings of its own beside the profile, in the home folder.
  const homeDir = tempDir("firefox-home");
  const home = { HOME: homeDir, XDG_CONFIG_HOME: join(homeDir, ".config"), XDG_CACHE_HOME: join(homeDir, ".cache") };
  const downloads = tempDir("firefox-downloads");
  const firefox = await puppeteer.launch({
    browser: "firefox",
    executablePath: firefoxPath,
    protocol: "webDriverBiDi",
    headless: true,
    userDataDir: profile,
    extraPrefsFirefox: preferences(trap.port, downloads),
    // Firefox's own switch for its tests: connections to any address but a local one
    // fail, and the remote settings take the address above.
    env: { ...process.env, MOZ_DISABLE_NONLOCAL_CONNECTIONS: "1", ...home },
    // Lets the test read the browser's own console (see engineConsole).
    args: ["--remote-allow-system-access"],
  });
  const page = (await firefox.pages())[0] ?? await firefox.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  // The engine's own console, as far as WebDriver BiDi reports it: every console call
  // and every uncaught error of the page.
  const seen = [];
  page.on("console", (message) => {
    if (["error", "warn", "warning"].includes(message.type())) seen.push(`console.${message.type()}: ${message.text()}`);
  });
  page.on("pageerror", (error) => seen.push(`uncaught: ${error.message ?? error}`));
  await page.evaluateOnNewDocument(WATCH_PAGE);
  const taken = new Set();

  const browser = {
    url, server, answered, trap, downloads, page,
    newPage: () => firefox.newPage(),
    async load() {
      await page.goto(url);
      await page.waitForSelector("body[data-ready=true]");
    },
    async reload() {
      // What the page caught goes with it: kept first.
      seen.push(...await takeProblems(browser));
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
    },
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    async setFile(id, path) {
      const input = await page.$(`#${id}`);
      await input.uploadFile(path);
    },
    click: (id) => page.click(`#${id}`),
    screenshot: async () => new Uint8Array(await page.screenshot()),
    async problems() {
      const found = [...seen.splice(0), ...await takeProblems(browser), ...await engineConsole(firefox, url, taken)];
      return [...new Set(found)];
    },
    async stopServer() {
      await new Promise((resolve) => server.close(resolve));
      server.closeAllConnections?.();
    },
    async close() {
      await firefox.close();
      if (server?.listening) await browser.stopServer();
      await trap.close();
    },
  };
  return browser;
}
