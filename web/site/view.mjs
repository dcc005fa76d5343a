// SPDX-License-Identifier: GPL-3.0-or-later
// The page's content: shows what the model holds and forwards every gesture to it. It
// holds no logic beyond layout, enabling rules and the drop highlight, as the window.

import { _, fill, languageTag } from "./texts.mjs";
import { download } from "./files.mjs";

const byId = (id) => document.getElementById(id);

export class View {
  // `about` is what the engine says of itself: { version, description, licence,
  // profileNote, features, demonstration }, in the user's language; null when it could
  // not start.
  constructor(model, about) {
    this.model = model;
    this.dropTargeted = false;
    this.copyRows = [];
    for (const id of [
      "version", "intro", "filePicker", "locationText", "fileName", "folderPath", "chooseImage", "chooseFolder",
      "keptSelection", "note", "featuresHeading", "features", "statusDisplay", "statusTitle", "statusPercent", "statusDetail",
      "statusProgress", "recoverCopy", "about", "restoreOriginal", "applyUpdate", "imageInput", "systemInput",
      "demonstrationNote", "demonstrationText", "getDemonstration", "demonstrationDialog", "demonstrationTitle",
      "demonstrationAbout", "demonstrationFiles", "demonstrationClose",
      "downloadsDialog", "downloadsTitle", "downloadsText", "downloadsFiles", "downloadsClose",
      "aboutDialog", "aboutVersion", "aboutText", "aboutPrivacy", "aboutProfileNote", "aboutLicence", "aboutClose",
      "aboutIcon", "copyDialog", "copyTitle", "copyMessage", "copyList", "copyListName", "copyEmpty", "copyCancel",
      "copyChoose", "confirmDialog", "confirmTitle", "confirmText", "confirmDetails", "confirmCancel",
      "confirmAccept", "saveCopyDialog", "saveCopyTitle", "saveCopyText", "saveCopyCancel", "saveCopyAccept",
    ]) {
      this[id] = byId(id);
    }
    this.fixedTexts(about ?? { version: "", description: "", licence: "", profileNote: "", features: [], demonstration: false });
    this.wire();
    this.wireDialogs();
    model.addEventListener("change", () => this.refresh());
    this.refresh();
  }

  fixedTexts(about) {
    document.documentElement.lang = languageTag();
    this.version.textContent = about.version;
    this.intro.textContent = _("Update your ZAZ2000 Adadozo 1.72 system.");
    this.note.textContent = this.model.inPlace
      ? _("Updates MPC2000.SYS or the selected disk image in place. A recovery copy is kept.")
      : _("This browser cannot change files in place or keep a recovery copy: the new file is offered as a download, and the chosen file stays as it is.");
    // A build with the project's demonstration profile recognises nothing but its own
    // demonstration files; the page says so under the title, as the window does, and
    // makes them right there, since a page user has no command to make them with.
    this.demonstrationNote.hidden = !about.demonstration;
    this.demonstrationText.textContent = _("This demonstration page recognises only the files it makes itself, not a sampler's real system file.");
    this.getDemonstration.textContent = _("Get demonstration files");
    this.demonstrationTitle.textContent = _("Demonstration files");
    this.demonstrationAbout.textContent = _("Each file holds the original system that this demonstration recognises. Download one, then choose it to try the update.");
    this.demonstrationClose.textContent = _("Close");
    this.downloadsClose.textContent = _("Close");
    this.chooseImage.textContent = _("Choose Image…");
    this.keptSelection.textContent = _("Still selected");
    this.featuresHeading.textContent = _("Included in this update");
    this.features.replaceChildren(...about.features.map((line) => {
      const item = document.createElement("li");
      item.textContent = line;
      return item;
    }));
    this.recoverCopy.textContent = _("Recover from a Copy…");
    this.about.textContent = _("About Sysmender");
    this.restoreOriginal.textContent = _("Restore Original");
    this.applyUpdate.textContent = _("Apply Update");
    this.filePicker.setAttribute("role", "group");

    this.aboutVersion.textContent = about.version;
    this.aboutIcon.alt = _("Sysmender icon");
    // Where the browser only downloads, nothing is updated in place and no copy is kept.
    this.aboutText.textContent = this.model.inPlace
      ? about.description
      : _("Updates the ZAZ2000 Adadozo system file MPC2000.SYS, alone or in a disk image. In this browser the new file is a download, which you copy onto the stick after keeping the old one.");
    this.aboutPrivacy.textContent = _("This page works on your computer only: the files you choose are never sent anywhere.");
    // The program's note names a command; a page user makes the files with a button.
    // TRANSLATORS: "Get demonstration files" is the name of the page's button: use its
    // translation here.
    this.aboutProfileNote.textContent = _("This page recognises only the demonstration files that “Get demonstration files” makes on your computer, not a sampler's real system file.");
    this.aboutProfileNote.hidden = !about.demonstration;
    this.aboutLicence.textContent = about.licence;
    this.aboutClose.textContent = _("Close");

    this.copyTitle.textContent = _("Choose a recovery copy");
    this.copyCancel.textContent = _("Cancel");
    // TRANSLATORS: the button that takes the recovery copy chosen in the list.
    this.copyChoose.textContent = _("Choose");
    this.confirmCancel.textContent = _("Cancel");
    this.saveCopyTitle.textContent = _("Save the recovery copy");
    this.saveCopyCancel.textContent = _("Cancel");
    this.saveCopyAccept.textContent = _("Save Recovery Copy…");
  }

  wire() {
    const model = this.model;
    this.chooseImage.addEventListener("click", () => (model.inPlace ? model.chooseImage() : this.imageInput.click()));
    // A file input that takes a folder reads every file in it, and browsers ask the user
    // whether to upload them all, which reads as the opposite of what the page does. The
    // page needs only the system file: without the folder picker it asks for that file.
    this.chooseFolder.addEventListener("click", () => (model.inPlace ? model.chooseFolder() : this.systemInput.click()));
    for (const input of [this.imageInput, this.systemInput]) {
      input.addEventListener("change", () => {
        const chosen = [...input.files];
        input.value = "";
        if (chosen.length === 1) model.selectLoose(chosen, null);
      });
    }
    this.getDemonstration.addEventListener("click", () => (model.inPlace ? model.writeDemonstrationFiles() : this.offerDemonstrationFiles()));
    this.demonstrationClose.addEventListener("click", () => this.demonstrationDialog.close());
    this.applyUpdate.addEventListener("click", () => model.apply(false).then(() => this.offerDownloads()));
    this.restoreOriginal.addEventListener("click", () => model.apply(true).then(() => this.offerDownloads()));
    // The bytes go with the dialog.
    this.downloadsDialog.addEventListener("close", () => this.downloadsFiles.replaceChildren());
    this.downloadsClose.addEventListener("click", () => this.downloadsDialog.close());
    this.recoverCopy.addEventListener("click", () => this.chooseCopy());
    this.about.addEventListener("click", () => this.aboutDialog.showModal());
    this.aboutClose.addEventListener("click", () => this.aboutDialog.close());

    // Any drag of files may hover; whether the drop is taken is the model's call when it
    // lands, and the outline shows in advance what that call will be.
    const zone = this.filePicker;
    const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes("Files");
    zone.addEventListener("dragenter", (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      this.setDropTargeted(true);
    });
    zone.addEventListener("dragover", (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      // Only the name is taken: never "move", which would let the source delete the file.
      event.dataTransfer.dropEffect = model.canChoose ? "copy" : "none";
    });
    zone.addEventListener("dragleave", (event) => {
      if (!zone.contains(event.relatedTarget)) this.setDropTargeted(false);
    });
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      this.setDropTargeted(false);
      model.drop(event.dataTransfer);
    });
    // A drop anywhere else must not make the browser open the file in place of the page.
    window.addEventListener("dragover", (event) => event.preventDefault());
    window.addEventListener("drop", (event) => event.preventDefault());
    // Closing the tab in the middle of a write would leave it half done: the browser asks.
    window.addEventListener("beforeunload", (event) => {
      if (!model.writing) return;
      event.preventDefault();
      event.returnValue = "";
    });
  }

  setDropTargeted(targeted) {
    this.dropTargeted = targeted;
    this.filePicker.classList.toggle("targeted", targeted && this.model.canChoose);
  }

  refresh() {
    const model = this.model;
    if (!model.fileName) {
      this.fileName.textContent = _("Drop a folder or disk image here");
      this.folderPath.textContent = _("Original Classic 1.72 firmware");
      this.locationText.title = _("Drop a folder, IMG or HFE here.");
      this.chooseFolder.textContent = this.folderButtonText(false);
      this.filePicker.setAttribute("aria-label", _("Drop zone for a folder or disk image, nothing selected"));
    } else {
      this.fileName.textContent = model.fileName;
      // A browser tells a page the name of a chosen folder, never where it lies.
      this.folderPath.textContent = model.folderName || model.selection?.labelText || "";
      this.locationText.title = model.folderName ? `${model.folderName}/${model.fileName}` : model.fileName;
      // An image alone leaves the folder still to be chosen.
      this.chooseFolder.textContent = this.folderButtonText(Boolean(model.folderName));
      // TRANSLATORS: %1$s is the name of the chosen folder or disk image.
      this.filePicker.setAttribute("aria-label", fill(_("Drop zone for a folder or disk image, selected: %1$s"), [model.fileName]));
    }

    // After a refused choice, the file chosen before is still the one a write goes to.
    this.keptSelection.hidden = !(model.kept && model.fileName);
    this.chooseImage.disabled = !model.canChoose;
    this.chooseFolder.disabled = !model.canChoose;
    this.getDemonstration.disabled = !model.canChoose;
    this.restoreOriginal.disabled = !model.canRestore;
    this.applyUpdate.disabled = !model.canApply;
    this.recoverCopy.disabled = !model.canRecover;
    this.recoverCopy.hidden = !model.inPlace;
    this.filePicker.classList.toggle("targeted", this.dropTargeted && model.canChoose);

    this.statusTitle.textContent = model.status.title;
    this.statusDetail.textContent = model.status.detail;
    this.statusDisplay.classList.toggle("error", model.status.error);
    this.statusPercent.hidden = !(model.busy && model.progress > 0);
    // Whole percent by dropping the fraction: 99.9 is not yet 100.
    this.statusPercent.textContent = `${Math.trunc(model.progress * 100)}%`;
    this.statusProgress.hidden = !model.busy || model.picking;
    if (model.progress > 0) this.statusProgress.value = model.progress;
    else this.statusProgress.removeAttribute("value"); // a moving bar until the first fraction
    document.body.setAttribute("aria-busy", String(model.busy));
    // For tests and screenshots, which wait for the next state rather than for a time.
    if (model.engineReady) document.body.dataset.state = this.stateName();
    this.updates = (this.updates ?? 0) + 1;
    document.body.dataset.updates = String(this.updates);
  }

  // Where the page cannot hold a folder, the button asks for the system file itself.
  folderButtonText(folderChosen) {
    if (!this.model.inPlace) return _("Choose MPC2000.SYS…");
    return folderChosen ? _("Change Folder…") : _("Choose Folder…");
  }

  // Where the page can only download: the demonstration files, one download button each,
  // so that every download is a press of the user's own, which browsers let through.
  async offerDemonstrationFiles() {
    if (this.demonstrationDialog.open) return;
    const made = await this.model.demonstrationFiles();
    this.demonstrationFiles.replaceChildren(...made.map(({ name, bytes }) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.id = `download${name.replace(/\W/g, "")}`;
      // TRANSLATORS: %1$s is a file name, such as DISK.IMG.
      button.textContent = fill(_("Download %1$s"), [name]);
      button.addEventListener("click", () => download(bytes, name));
      item.append(button);
      return item;
    }));
    this.demonstrationDialog.showModal();
  }

  // Where the browser only downloads: the files of the write, a button each, in the
  // order they go onto the stick, under what the status says of them.
  offerDownloads() {
    const offered = this.model.takeDownloads();
    if (!offered) return;
    this.downloadsTitle.textContent = this.model.status.title;
    this.downloadsText.textContent = this.model.status.detail;
    this.downloadsFiles.replaceChildren(...offered.map(({ name, bytes }, index) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.id = `downloadFile${index + 1}`;
      // TRANSLATORS: %1$s is a file name, such as DISK.IMG.
      button.textContent = fill(_("Download %1$s"), [name]);
      button.addEventListener("click", () => download(bytes, name));
      item.append(button);
      return item;
    }));
    this.downloadsDialog.showModal();
  }

  stateName() {
    const model = this.model;
    if (model.busy) return "busy";
    if (model.status.error) return "failed";
    if (model.completed) return "completed";
    if (model.selection) return model.selection.state;
    return "ready";
  }

  // --- the recovery copy chooser and its question -------------------------------------

  async chooseCopy() {
    const model = this.model;
    if (!model.canRecover) return;
    // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
    this.copyMessage.textContent = fill(_("The chosen copy of %1$s is put back in its place."), [model.fileName]);
    this.copyListName.textContent = fill(_("Recovery copies of %1$s"), [model.fileName]);
    this.copyEmpty.hidden = false;
    this.copyEmpty.textContent = _("Reading the recovery copies…");
    this.copyList.replaceChildren(this.copyListName);
    this.copyChoose.disabled = true;
    this.copyDialog.showModal();
    const rows = await model.copyRows();
    this.copyRows = rows;
    const dates = new Intl.DateTimeFormat(languageTag(), { dateStyle: "medium", timeStyle: "medium" });
    // TRANSLATORS: what a recovery copy holds, in the list's "Contents" column.
    const holds = (row) => ({
      system: row.state === "original" ? _("Original Classic 1.72 system") : _("Updated system"),
      unsupported: _("Not a supported system"),
      unreadable: _("Cannot be read now"),
      empty: _("Empty file"),
    })[row.kind];
    // The newest copy that can be put back is the one offered; the others are listed too,
    // so that nobody wonders about them, but cannot be chosen.
    const offered = rows.findIndex((row) => row.recoverable);
    rows.forEach((row, index) => {
      const label = document.createElement("label");
      const radio = document.createElement("input");
      radio.type = "radio";
      radio.name = "copy";
      radio.value = String(index);
      radio.checked = index === offered;
      radio.disabled = !row.recoverable;
      const date = document.createElement("time");
      date.dateTime = new Date(row.lastModified).toISOString();
      date.textContent = dates.format(new Date(row.lastModified));
      const contents = document.createElement("span");
      contents.className = "copy-contents";
      contents.textContent = holds(row);
      contents.title = row.description;
      const size = document.createElement("span");
      size.className = "copy-size";
      size.textContent = row.sizeText;
      const name = document.createElement("span");
      name.className = "copy-name";
      name.textContent = row.name;
      label.append(radio, date, contents, size, name);
      this.copyList.append(label);
    });
    this.copyEmpty.hidden = rows.length > 0;
    if (rows.length === 0) {
      this.copyEmpty.textContent = fill(_("There are no recovery copies of %1$s left in its folder."), [model.fileName]);
    }
    this.copyChoose.disabled = offered < 0;
    this.copyList.querySelector("input:checked")?.focus();
  }

  wireDialogs() {
    this.copyCancel.addEventListener("click", () => this.copyDialog.close());
    this.copyChoose.addEventListener("click", () => {
      const picked = this.copyList.querySelector("input:checked");
      this.copyDialog.close();
      if (picked) this.confirmCopy(this.copyRows[Number(picked.value)]);
    });
    this.confirmCancel.addEventListener("click", () => this.confirmDialog.close());
    this.confirmAccept.addEventListener("click", () => {
      this.confirmDialog.close();
      const row = this.confirmedRow;
      this.confirmedRow = null;
      if (row) this.model.recover(row);
    });
  }

  async confirmCopy(row) {
    const question = await this.model.confirmation(row);
    this.confirmTitle.textContent = question.title;
    this.confirmText.textContent = question.text;
    this.confirmDetails.textContent = question.details;
    this.confirmAccept.textContent = question.accept;
    this.confirmedRow = row;
    this.confirmDialog.showModal();
  }

  // Asks where the recovery copy goes when the page holds only the file. The save picker
  // needs a press of the user's own: the one that started the write went to the browser's
  // question about writing.
  askCopyLocation(suggestedName) {
    // TRANSLATORS: %1$s is the name the recovery copy is saved under.
    this.saveCopyText.textContent = fill(_("Before the file is replaced, save its recovery copy, %1$s, where you can find it again."), [suggestedName]);
    return new Promise((resolve) => {
      const done = (handle) => {
        this.saveCopyAccept.onclick = null;
        this.saveCopyCancel.onclick = null;
        this.saveCopyDialog.onclose = null;
        this.saveCopyDialog.close();
        resolve(handle);
      };
      this.saveCopyAccept.onclick = async () => {
        try {
          done(await window.showSaveFilePicker({ id: "sysmender-copy", suggestedName }));
        } catch {
          done(null);
        }
      };
      this.saveCopyCancel.onclick = () => done(null);
      this.saveCopyDialog.onclose = () => done(null);
      this.saveCopyDialog.showModal();
    });
  }
}
