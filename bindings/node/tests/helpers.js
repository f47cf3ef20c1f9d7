'use strict';
// What every test file shares: the module under test and an order-aware
// comparison of documents.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// The package as the build lays it out (what `npm pack` packs); the tests
// registered with ctest name it, a run by hand finds the release build's.
const packageDir = process.env.PLYX_NODE_PACKAGE ??
  path.join(__dirname, '..', '..', '..', 'build', 'release', 'bindings', 'node', 'package');
const plyx = require(packageDir);

// Objects as lists of members, so that their order counts, and date-times as
// their text, which deepStrictEqual cannot see (it is a private field).
function comparable(value) {
  if (Array.isArray(value)) return value.map(comparable);
  if (value instanceof plyx.Datetime) return { datetime: value.text };
  if (value !== null && typeof value === 'object') {
    return { members: Object.keys(value).map((key) => [key, comparable(value[key])]) };
  }
  return value;
}

// Same values (Object.is for numbers: -0 and NaN count), same order.
function assertSameData(actual, expected, message) {
  assert.deepStrictEqual(comparable(actual), comparable(expected), message);
}

// A fresh directory holding the given files; removed when the process ends.
function tempDir(files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plyx-node-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  return dir;
}

module.exports = { plyx, packageDir, assertSameData, tempDir, sourceDir: path.join(__dirname, '..', '..', '..') };
