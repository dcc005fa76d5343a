// SPDX-License-Identifier: GPL-3.0-or-later
// The site published as `make dist` publishes it, for the tests of what a host serves.
import { execFileSync } from "node:child_process";
import { cpSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { tempDir } from "./harness.mjs";

export const project = join(dirname(fileURLToPath(import.meta.url)), "../..");

// Publishes `siteDir` as `make dist` does, into a folder of the test's own, and unpacks
// the zip. Returns the zip, its checksum file and the unpacked site.
export function publish(siteDir, name) {
  const buildWeb = tempDir(`${name}-web`);
  cpSync(siteDir, join(buildWeb, "site"), { recursive: true });
  const out = tempDir(`${name}-dist`);
  const zip = execFileSync(join(project, "web/dist"), [buildWeb, out], { encoding: "utf8" }).trim();
  execFileSync("unzip", ["-q", zip, "-d", out]);
  const [folder] = readdirSync(out).filter((entry) => !entry.endsWith(".zip") && !entry.endsWith(".sha256"));
  return { zip, checksum: `${zip}.sha256`, out, root: join(out, folder) };
}

