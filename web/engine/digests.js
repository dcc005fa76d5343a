// SPDX-License-Identifier: GPL-3.0-or-later
// Appended to the engine's module (--post-js): SHA-256 from the browser's crypto.subtle.
//
// The engine asks for a digest synchronously, in the middle of its work, and
// crypto.subtle answers only later. So a call that needs a digest not known yet gets
// none: its bytes are kept, that call's result is dropped, the browser digests the bytes,
// and the same call runs again, now finding them. The engine is deterministic, so each
// round gets at least one digest further, and a call needs only a few (the file, the
// system inside an image, the prepared result). The caller must not change the bytes it
// passed until the call has answered. The digests of one call stay known to the next,
// over copies of their bytes: a write prepares the very bytes its check identified, and
// each digest it finds known saves a round, which would run the whole call again.
// A call that returns new bytes (a prepared write) has their digest worked out once it
// has answered, while the page writes them: the check of the written file finds it known.
// Calls run one at a time, in the order made. A page that gives the module a synchronous
// `sha256` of its own never comes here.

var sysmenderKnownDigests = [];
var sysmenderWantedDigests = [];
var sysmenderLastDigests = [];
var sysmenderQueue = Promise.resolve();
// The memory of copies no longer kept, for the next copies: a new buffer of several MiB
// costs a page fault for every 4 KiB, many times the copy itself.
var sysmenderSpare = [];
// The copy of the bytes the last call returned, whose digest is still to be learnt.
var sysmenderForeseen = null;

// Smaller buffers come from the allocator's own pools and cost nothing to get.
var SYSMENDER_LARGE = 1048576;

function sysmenderCopy(bytes) {
  if (bytes.length < SYSMENDER_LARGE) return bytes.slice();
  var index = sysmenderSpare.findIndex(function (buffer) { return buffer.byteLength >= bytes.length; });
  var copy = index >= 0 ? new Uint8Array(sysmenderSpare.splice(index, 1)[0], 0, bytes.length) : new Uint8Array(bytes.length);
  copy.set(bytes);
  return copy;
}

// Keeps the memory of a copy no longer known for the next copies.
function sysmenderDrop(known) {
  if (known.bytes.length >= SYSMENDER_LARGE && sysmenderSpare.length < 4) sysmenderSpare.push(known.bytes.buffer);
}

function sysmenderSameBytes(a, b) {
  if (a.length !== b.length) return false;
  var whole = a.length >>> 2;
  var i = 0;
  if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    var wa = new Uint32Array(a.buffer, a.byteOffset, whole);
    var wb = new Uint32Array(b.buffer, b.byteOffset, whole);
    for (; i < whole; ++i) if (wa[i] !== wb[i]) return false;
    i = whole * 4;
  }
  for (; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// The digest of `bytes` if it is known, marking it as used by this call.
function sysmenderKnown(bytes) {
  for (var i = 0; i < sysmenderKnownDigests.length; ++i) {
    var known = sysmenderKnownDigests[i];
    if (sysmenderSameBytes(known.bytes, bytes)) {
      known.used = true;
      return known.digest;
    }
  }
  return null;
}

// Called by the engine (firmware/sha256.cc): the digest of `bytes`, or null for now.
Module["sysmenderDigestOf"] = function (bytes) {
  var digest = sysmenderKnown(bytes);
  if (digest === null) sysmenderWantedDigests.push(sysmenderCopy(bytes));
  return digest;
};

async function sysmenderLearn(bytes) {
  var digest = await crypto.subtle.digest("SHA-256", bytes);
  sysmenderKnownDigests.push({ bytes: bytes, digest: new Uint8Array(digest), used: true });
}

async function sysmenderSettle(call, input) {
  sysmenderKnownDigests = sysmenderLastDigests;
  sysmenderLastDigests = [];
  try {
    // Every one of these calls digests its whole input: asked for at once, it saves a round.
    if (sysmenderKnown(input) === null) await sysmenderLearn(sysmenderCopy(input));
    for (var round = 0; round < 16; ++round) {
      var result = call();
      if (sysmenderWantedDigests.length === 0) {
        // Copied now: the caller may hand the bytes on as soon as it has them.
        if (result && result.bytes instanceof Uint8Array) sysmenderForeseen = sysmenderCopy(result.bytes);
        return result;
      }
      var wanted = sysmenderWantedDigests.splice(0);
      for (var i = 0; i < wanted.length; ++i) await sysmenderLearn(wanted[i]);
    }
    throw new Error("the engine asked for more digests than any of its calls needs");
  } finally {
    // Only what this call used is kept for the next: the cache holds one call's digests.
    sysmenderLastDigests = sysmenderKnownDigests.filter(function (known) {
      var used = known.used;
      known.used = false;
      if (!used) sysmenderDrop(known);
      return used;
    });
    sysmenderKnownDigests = [];
    sysmenderWantedDigests = [];
  }
}

// Learns the digest of the bytes the last call returned, for the next call.
async function sysmenderForesee() {
  var bytes = sysmenderForeseen;
  sysmenderForeseen = null;
  if (bytes === null) return;
  var digest = await crypto.subtle.digest("SHA-256", bytes);
  sysmenderLastDigests.push({ bytes: bytes, digest: new Uint8Array(digest), used: false });
}

addOnPostRun(function () {
  if (typeof Module["sha256"] === "function") return;
  ["loadProfile", "identify", "prepareWrite", "copyContents"].forEach(function (name) {
    var direct = Module[name];
    Module[name] = function () {
      var args = arguments;
      var run = sysmenderQueue.then(function () {
        return sysmenderSettle(function () { return direct.apply(null, args); }, args[0]);
      });
      sysmenderQueue = run.then(sysmenderForesee, function () {}).catch(function () {});
      return run;
    };
  });
});
