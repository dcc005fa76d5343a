// SPDX-License-Identifier: GPL-3.0-or-later
// Every file under a site's folder, as the path a page refers to it by: relative to the
// folder, with "/" between names.
import { readdirSync } from "node:fs";
import { join, relative, sep } from "node:path";

export function filesUnder(root, dir = root) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory() ? filesUnder(root, path) : [relative(root, path).split(sep).join("/")];
  });
}
