// SPDX-License-Identifier: GPL-3.0-or-later
// The site published as `make dist` publishes it, for the tests of what a host serves.
import { execFileSync } from "node:child_process";
import { cpSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { tempDir } from "./harness.mjs";

export const project = join(dirname(fileURLToPath(import.meta.url)), "../..");

// Publishes `siteDir` as `make dist` does, into a folder of the test's own, and unpacks
// the zip, its files' times kept. `epoch` is the SOURCE_DATE_EPOCH of the build (none:
// the commit's time), `umask` the builder's, which also unpacks it. Returns the zip, its
// checksum file and the unpacked site.
export function publish(siteDir, name, { epoch = null, umask = null } = {}) {
  const buildWeb = tempDir(`${name}-web`);
  cpSync(siteDir, join(buildWeb, "site"), { recursive: true });
  const out = tempDir(`${name}-dist`);
  // A zip's times are of no zone; the test unpacks them as the UTC they were written in.
  const env = { ...process.env, TZ: "UTC" };
  delete env.SOURCE_DATE_EPOCH;
  if (epoch !== null) env.SOURCE_DATE_EPOCH = String(epoch);
  const run = (command, args) => (umask === null
    ? execFileSync(command, args, { encoding: "utf8", env })
    : execFileSync("bash", ["-c", `umask ${umask} && exec "$0" "$@"`, command, ...args], { encoding: "utf8", env }));
  const zip = run(join(project, "web/build/dist"), [buildWeb, out]).trim();
  run("unzip", ["-q", zip, "-d", out]);
  const [folder] = readdirSync(out).filter((entry) => !entry.endsWith(".zip") && !entry.endsWith(".sha256"));
  return { zip, checksum: `${zip}.sha256`, out, root: join(out, folder) };
}
