// SPDX-License-Identifier: GPL-3.0-or-later
// The engine, compiled from the program's own C++, runs in a Web Worker (engine-worker.mjs)
// so that identifying and patching an 8 MiB image never holds up the page. This is the
// page's side of the message interface: one call, one promise. A failure of the engine
// arrives as its sentence, already in the user's language, and becomes a Failure; the
// engine's functions and their results are described in its bindings (web/engine/).

import { Failure } from "./failure.mjs";

export class Engine {
  constructor(url = new URL("./engine-worker.mjs", import.meta.url)) {
    this.worker = new Worker(url, { type: "module" });
    this.pending = new Map();
    this.next = 1;
    this.worker.addEventListener("message", (event) => this.answer(event.data));
    this.worker.addEventListener("error", (event) => {
      event.preventDefault();
      this.lost(event.message || "the engine did not start");
    });
  }

  answer({ id, ok, value, sentence, error, lent }) {
    const waiting = this.pending.get(id);
    if (!waiting) return;
    this.pending.delete(id);
    if (waiting.holder) waiting.holder.bytes = lent;
    if (ok) waiting.resolve(value);
    else waiting.reject(sentence !== undefined ? new Failure(sentence) : new Error(error));
  }

  // A worker that fails to start or dies leaves every open call without an answer.
  lost(reason) {
    this.dead = reason;
    for (const { reject } of this.pending.values()) reject(new Error(reason));
    this.pending.clear();
  }

  // Calls the engine's function `op`. Bytes in `args` are copied to the worker, so the
  // page keeps its own.
  call(op, ...args) {
    return this.send(op, args, null);
  }

  // Calls `op` with the bytes of `holder.bytes` (a Uint8Array) first, then `args`. The
  // bytes of a whole image are not copied on their way: they move to the worker and come
  // back with the answer, into `holder.bytes` again. Meanwhile the holder's array is
  // empty, so nothing may read it until the call has answered.
  lend(op, holder, ...args) {
    return this.send(op, [holder.bytes, ...args], holder);
  }

  send(op, args, holder) {
    if (this.dead) return Promise.reject(new Error(this.dead));
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, holder });
      this.worker.postMessage({ id, op, args, lent: Boolean(holder) }, holder ? [holder.bytes.buffer] : []);
    });
  }

  // Loads the update profile and the catalogue of the user's language (its JSON text, or
  // null for English). Returns what About shows.
  start(catalogue) {
    return this.call("start", catalogue);
  }
}
