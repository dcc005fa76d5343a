// SPDX-License-Identifier: GPL-3.0-or-later
// The demonstration files: the only files the shipped profile recognises, made on the
// user's computer by the engine from the project's synthetic firmware, byte for byte what
// sysmender-samples writes into its original/ folder. A first visit needs them to try
// anything; nothing is fetched for them.

import { Failure } from "./failure.mjs";
import { listFolder, removeOnceFree } from "./files.mjs";

// A folder the user picks for the files, asked for writing at once: the files go in
// right after.
export async function pickFolder() {
  return window.showDirectoryPicker({ id: "sysmender-demonstration", mode: "readwrite" });
}

// Writes `made` ([{ name, bytes }]) into `folder`. A folder that already holds a file of
// one of their names, in any letter case, is refused before anything is written: the
// user's own MPC2000.SYS is never replaced by a demonstration. `words` are the model's
// ways to its sentences: say(id, ...values) and sentenceOf(error, name).
export async function writeInto(folder, made, words) {
  const names = new Set(made.map((file) => file.name.toUpperCase()));
  // The name as the folder holds it: the user looks for disk.img, not DISK.IMG.
  const clash = (await listFolder(folder)).find((entry) => names.has(entry.name.toUpperCase()));
  if (clash) {
    throw new Failure(await words.say("demonstrationClash", folder.name, clash.name));
  }
  // A write that fails takes back the files it made, so that the folder is as it was and
  // a second try is not refused for their names.
  const created = [];
  try {
    for (const { name, bytes } of made) {
      const handle = await folder.getFileHandle(name, { create: true });
      created.push(name);
      const stream = await handle.createWritable();
      try {
        await stream.write(bytes);
        await stream.close();
      } catch (error) {
        await stream.abort().catch(() => {});
        throw error;
      }
    }
  } catch (error) {
    for (const name of created) await removeOnceFree(() => folder.removeEntry(name)).catch(() => {});
    throw new Failure(await words.sentenceOf(error, folder.name));
  }
}
