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

// The members' order, at every depth: deepStrictEqual ignores it.
function shape(value) {
  if (Array.isArray(value)) return value.map(shape);
  if (value !== null && typeof value === 'object' && !(value instanceof plyx.Datetime)) {
    return Object.keys(value).map((key) => [key, shape(value[key])]);
  }
  return null;
}

// Same values (Object.is for numbers: -0 and NaN count), same order.
function assertSameData(actual, expected, message) {
  assert.deepStrictEqual(actual, expected, message);
  assert.deepStrictEqual(shape(actual), shape(expected), message && `${message} (order of members)`);
}

// A fresh directory holding the given files; removed when the process ends.
function tempDir(files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plyx-node-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  return dir;
}

module.exports = { plyx, assertSameData, tempDir, sourceDir: path.join(__dirname, '..', '..', '..') };
