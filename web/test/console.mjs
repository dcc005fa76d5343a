// SPDX-License-Identifier: GPL-3.0-or-later
// What a clean page means in every engine: no error and no warning in the console of the
// page, its worker or its service worker, and no uncaught exception. Each driver turns
// what its browser reports into entries { type, text, url }; `problems` keeps the ones
// that count, the same way for every engine.
export function problems(entries) {
  return entries.filter((entry) => /^(error|warn|warning|assert|exception)$/i.test(entry.type));
}

// Collects the entries of a playwright browser context (Chromium): the console of every
// page and worker, the browser's own messages (a policy it cannot read, a file it could
// not load), and uncaught exceptions.
export function watchContext(context) {
  const entries = [];
  context.on("console", (message) => entries.push({ type: message.type(), text: message.text(), url: message.location()?.url ?? "" }));
  context.on("weberror", (error) => entries.push({ type: "exception", text: String(error.error()), url: "" }));
  return entries;
}

// Formats entries for an assertion's message.
export function describe(entries) {
  return entries.map((entry) => `${entry.type}: ${entry.text}${entry.url ? ` (${entry.url})` : ""}`).join("\n");
}
