// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery copies the page has begun to write beside a file and not yet finished,
// kept in the browser's own database so that they outlive a tab closed or a browser
// killed in the middle of a write. A browser creates a file empty the moment the page
// asks for it; what remains empty of a copy recorded here is the page's own leftover,
// which the next check of that folder removes. A copy the page did not make is never
// recorded, so an empty copy of any other origin stays as it is.
// Each record: the copy's name (its key, unique by its UUID) and its folder's handle.
// Without the database (a browser that refuses it) nothing is recorded: such a copy is
// then listed as an empty file and never put back.

const STORE = "copies";
let opened = null;

function database() {
  opened ??= new Promise((resolve, reject) => {
    const request = indexedDB.open("sysmender-unfinished", 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  return opened;
}

// One transaction; `strict` makes it wait until the record is on the disk, so that a
// copy is never created without its record.
async function run(mode, work, strict = false) {
  const db = await database();
  return new Promise((resolve, reject) => {
    const transaction = db.transaction(STORE, mode, { durability: strict ? "strict" : "default" });
    const request = work(transaction.objectStore(STORE));
    transaction.oncomplete = () => resolve(request.result);
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
}

// Records the copy `name` in `folder` before it is created.
export async function begun(folder, name) {
  await run("readwrite", (store) => store.put({ folder, name }, name), true).catch(() => {});
}

export async function finished(name) {
  await run("readwrite", (store) => store.delete(name)).catch(() => {});
}

// The names of the unfinished copies recorded in `folder`.
export async function namesIn(folder) {
  let records = [];
  try {
    records = await run("readonly", (store) => store.getAll());
  } catch {
    return [];
  }
  const names = [];
  for (const record of records) {
    if (await record.folder.isSameEntry(folder).catch(() => false)) names.push(record.name);
  }
  return names;
}
