// SPDX-License-Identifier: GPL-3.0-or-later
// The demonstration files: the only files the shipped profile recognises, made on the
// user's computer by the engine from the project's synthetic firmware, byte for byte what
// sysmender-samples writes into its original/ folder. A first visit needs them to try
// anything; nothing is fetched for them.

import { _, fill } from "./texts.mjs";
import { Failure, sentenceOf } from "./failure.mjs";
import { listFolder, removeOnceFree } from "./files.mjs";

// A folder the user picks for the files, asked for writing at once: the files go in
// right after.
export async function pickFolder() {
  return window.showDirectoryPicker({ id: "sysmender-demonstration", mode: "readwrite" });
}

// Writes `made` ([{ name, bytes }]) into `folder`. A folder that already holds a file of
// one of their names, in any letter case, is refused before anything is written: the
// user's own MPC2000.SYS is never replaced by a demonstration.
export async function writeInto(folder, made) {
  const names = new Set(made.map((file) => file.name.toUpperCase()));
  // The name as the folder holds it: the user looks for disk.img, not DISK.IMG.
  const clash = (await listFolder(folder)).find((entry) => names.has(entry.name.toUpperCase()));
  if (clash) {
    // TRANSLATORS: %1$s is the name of the chosen folder, %2$s a file name such as DISK.IMG.
    throw new Failure(fill(_("The folder %1$s already holds %2$s. Choose another folder for the demonstration files. Nothing was written."),
      [folder.name, clash.name]));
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
    throw new Failure(sentenceOf(error, folder.name));
  }
}

// The sentence that follows the check of the folder the files were written into.
export function writtenSentence(folderName) {
  // TRANSLATORS: %1$s is the name of the folder the user chose for the demonstration files.
  return fill(_("The demonstration files MPC2000.SYS, DISK.IMG and FLOPPY.HFE are now in the folder %1$s."), [folderName]);
}

// What "Get demonstration files" is about to do, said as its folder picker opens.
export function pickingSentence() {
  // TRANSLATORS: said as the browser's folder picker opens; Chromium then asks whether
  // the page may save changes in the chosen folder.
  return _("Choose a folder for the demonstration files MPC2000.SYS, DISK.IMG and FLOPPY.HFE. They are written into it, and the browser asks first whether this page may save changes there.");
}
