// SPDX-License-Identifier: GPL-3.0-or-later
// The session's transitions through the page's engine (WebAssembly, run here in Node),
// from the same table as the native test (tests/session_cases.json): the page feeds its
// events to the engine exactly so, and must reach the same states.
//
// Environment: SYSMENDER_ENGINE (the folder with sysmender-engine.mjs and .wasm).
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const engineDir = process.env.SYSMENDER_ENGINE;
assert.ok(engineDir, "SYSMENDER_ENGINE must be set");
const table = JSON.parse(readFileSync(new URL("../session_cases.json", import.meta.url), "utf8"));
let engine;

before(async () => {
  const { default: createEngine } = await import(pathToFileURL(join(engineDir, "sysmender-engine.mjs")).href);
  engine = await createEngine({ wasmBinary: readFileSync(join(engineDir, "sysmender-engine.wasm")) });
});

// Every member `expected` names holds in `actual`, objects member by member.
function assertHolds(actual, expected, where) {
  if (expected === null || typeof expected !== "object") {
    assert.deepEqual(actual, expected, where);
    return;
  }
  assert.ok(actual && typeof actual === "object", `${where} is ${JSON.stringify(actual)}`);
  for (const [name, value] of Object.entries(expected)) {
    assert.ok(name in actual, `${where}.${name} is missing`);
    assertHolds(actual[name], value, `${where}.${name}`);
  }
}

for (const c of table.cases) {
  test(c.name, () => {
    // The first state, as the page has it before it starts.
    let state = engine.session(null, null);
    for (const event of c.events) {
      state = engine.session(state, event);
      assert.equal(state.failure, undefined, `${event.type}: ${state.failure}`);
    }
    assertHolds(state, c.expect, "state");
  });
}

for (const q of table.questions) {
  test(`recovery question: ${q.name}`, () => {
    assertHolds(engine.recoveryQuestion(q.copyName, q.fileName, q.holds, q.keepsCurrent), q.expect, "question");
  });
}

test("an event the session does not know is refused with a sentence, not a state", () => {
  assert.equal(typeof engine.session(null, { type: "nothing" }).failure, "string");
});
