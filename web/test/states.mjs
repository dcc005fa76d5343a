// SPDX-License-Identifier: GPL-3.0-or-later
// Leads a page through every state it has, by real gestures on demonstration files, and
// calls `visit(name)` in each: the accessibility and language tests check each state,
// the screenshots photograph it. Passing states (a check, a write) are held where they
// are by the test stand-ins, never waited out.
import { putFile, samples, act } from "./harness.mjs";

const test = (page, fn, arg) => page.evaluate(fn, arg);

async function held(page, name) {
  await page.waitForFunction((n) => window.sysmenderTest.held.has(n), name);
}

export const IN_PLACE_STATES = [
  "ready", "about", "checking", "original", "writing", "writing-progress", "completed", "copy-chooser",
  "confirm-recovery", "updated", "save-copy", "failed", "unsupported",
];

export async function walkInPlace(page, visit) {
  const { sysOriginal, hfeUpdated } = samples();
  const token = "0F8E3A1C-2B4D-4C6E-8A9B-1C2D3E4F5A6B";
  await putFile(page, "SAMPLER/MPC2000.SYS", sysOriginal);
  await putFile(page, `SAMPLER/MPC2000.SYS.backup-${token}`, sysOriginal);
  await putFile(page, "images/FLOPPY.HFE", hfeUpdated);
  await test(page, () => { window.sysmenderTest.saveFolder = "images"; });

  await visit("ready");
  await page.click("#about");
  await visit("about");
  await page.click("#aboutClose");

  await test(page, () => { window.sysmenderTest.hold("getFile"); window.sysmenderTest.picks.push("SAMPLER"); });
  await page.click("#chooseFolder");
  await held(page, "getFile");
  await visit("checking");
  await act(page, () => test(page, () => window.sysmenderTest.release("getFile")), "original");
  await visit("original");

  await test(page, () => window.sysmenderTest.hold("queryPermission"));
  await page.click("#applyUpdate");
  await held(page, "queryPermission");
  await visit("writing");
  await test(page, () => { window.sysmenderTest.hold("close"); window.sysmenderTest.release("queryPermission"); });
  await held(page, "close");
  await visit("writing-progress");
  await act(page, () => test(page, () => window.sysmenderTest.release("close")), "completed");
  await visit("completed");

  await page.click("#recoverCopy");
  await page.waitForSelector("#copyList input:checked");
  await visit("copy-chooser");
  await page.click("#copyChoose");
  await page.waitForSelector("#confirmDialog[open]");
  await visit("confirm-recovery");
  await page.click("#confirmCancel");

  await test(page, () => window.sysmenderTest.picks.push("images/FLOPPY.HFE"));
  await act(page, () => page.click("#chooseImage"), "updated");
  await visit("updated");
  await page.click("#restoreOriginal");
  await page.waitForSelector("#saveCopyDialog[open]");
  await visit("save-copy");
  await act(page, () => page.click("#saveCopyCancel"), "failed");
  await visit("failed");

  // A file the build does not know, as a real sampler's is to a demonstration build.
  await putFile(page, "unknown/FLOPPY.HFE", new Uint8Array(4096).fill(0x5a));
  await test(page, () => window.sysmenderTest.picks.push("unknown/FLOPPY.HFE"));
  await act(page, () => page.click("#chooseImage"), "failed");
  await visit("unsupported");
}

export async function walkDownload(page, visit, dir) {
  await visit("download-ready");
  await page.click("#getDemonstration");
  await page.waitForSelector("#demonstrationDialog[open]");
  await visit("download-demonstration");
  await page.click("#demonstrationClose");
  const path = `${dir}/FLOPPY.HFE`;
  const { writeFileSync } = await import("node:fs");
  writeFileSync(path, samples().hfeOriginal);
  await act(page, async () => {
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#chooseImage")]);
    await chooser.setFiles(path);
  }, "original");
  await visit("download-original");
  await act(page, () => page.click("#applyUpdate"), "completed");
  await page.waitForSelector("#downloadsDialog[open]");
  await visit("download-offered");
  for (const id of ["#downloadFile1", "#downloadFile2"]) {
    await Promise.all([page.waitForEvent("download"), page.click(id)]);
  }
  await page.click("#downloadsClose");
  await visit("download-completed");
}
