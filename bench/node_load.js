#!/usr/bin/env node
// The Node module's load() beside what a Node program does without it:
// smol-toml or JSON.parse for each layer, then a deep merge in JavaScript.
// Both run in this one process, one after the other, each run after a full
// garbage collection, so that neither pays for the other's garbage.
//
// Usage: node --expose-gc node_load.js MODULE_DIR [QUICK] NAME=LAYER,LAYER ...
//   MODULE_DIR  the laid-out package (build/bench/bindings/node/package)
//   QUICK       1 for a quick pass
// smol-toml comes from NODE_PATH, as for bench/peers/merge.js.
//
// For each data set it checks that both give the same data, times both, and
// shows where the module's time goes: the library's part (reading, parsing,
// merging, writing the JSON text, making it a string) and JSON.parse with
// the values put back after it; beside them two floors for making the same
// objects in V8: JSON.parse of the merged document's JSON text, and
// structuredClone of the document. Prints progress, then one JSON line:
// {"sets": [{name, files, runs, plyx, peer, native, parse, floor_parse,
// floor_clone}]}, each timing {mean, min} in seconds.
'use strict';
const fs = require('fs');
const path = require('path');

const [moduleDir, quickArg, ...sets] = process.argv.slice(2);
if (!moduleDir || sets.length === 0 || typeof gc !== 'function') {
  process.stderr.write('usage: node --expose-gc node_load.js MODULE_DIR QUICK NAME=LAYER,LAYER ...\n');
  process.exit(2);
}
const quick = quickArg === '1';
const plyx = require(path.resolve(moduleDir));
const native = require(path.resolve(moduleDir, 'plyx.node'));
const toml = require('smol-toml');

function isTable(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) && !(value instanceof Date);
}

function merge(into, layer) {
  if (!isTable(into) || !isTable(layer)) return layer;
  for (const key of Object.keys(layer)) {
    into[key] = Object.hasOwn(into, key) ? merge(into[key], layer[key]) : layer[key];
  }
  return into;
}

function peer(files) {
  let document;
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8');
    const layer = file.endsWith('.toml') ? toml.parse(text) : JSON.parse(text);
    document = document === undefined ? layer : merge(document, layer);
  }
  return document;
}

// Same data, members in the same order. A date-time is a plyx Datetime on one
// side and a Date on the other: both only count as date-times here.
function firstDifference(a, b, where = '') {
  const isDate = (v) => v instanceof plyx.Datetime || v instanceof Date;
  if (isDate(a) || isDate(b)) return isDate(a) && isDate(b) ? null : where || '(root)';
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return where || '(root)';
    for (let i = 0; i < a.length; i++) {
      const d = firstDifference(a[i], b[i], `${where}[${i}]`);
      if (d) return d;
    }
    return null;
  }
  if (a !== null && b !== null && typeof a === 'object' && typeof b === 'object') {
    const ka = Object.keys(a);
    const kb = Object.keys(b);
    if (ka.length !== kb.length || ka.some((k, i) => k !== kb[i])) return `${where} (members)`;
    for (const k of ka) {
      const d = firstDifference(a[k], b[k], where ? `${where}.${k}` : k);
      if (d) return d;
    }
    return null;
  }
  return Object.is(a, b) ? null : where || '(root)';
}

function seconds(fn, runs) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    gc();
    const start = process.hrtime.bigint();
    fn();
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  return { mean: times.reduce((a, b) => a + b, 0) / runs, min: Math.min(...times) };
}

const OPTIONS = { set: [], interpolate: false, strict: false, shallow: false, inputFormat: undefined, env: undefined,
  largeIntegers: 'bigint' };
const results = [];
for (const set of sets) {
  const [name, list] = set.split('=');
  const files = list.split(',');
  const small = files.every((f) => fs.statSync(f).size < 1 << 20);
  const runs = small ? (quick ? 200 : 2000) : quick ? 2 : 5;
  process.stderr.write(`== node load, ${name}: checking ...\n`);
  let document = plyx.load(files);
  const difference = firstDifference(document, peer(files));
  if (difference) {
    results.push({ name, files, failure: `the peer's data differs at ${difference}` });
    continue;
  }
  const text = JSON.stringify(document);
  document = null;
  process.stderr.write(`   timing ${runs} runs of each ...\n`);
  const entry = { name, files, runs };
  // Interleaved by rounds, so that a busy moment of the machine falls on both.
  const rounds = small ? 1 : runs;
  const per = small ? runs : 1;
  const timed = { plyx: [], peer: [], native: [], parse: [] };
  for (let r = 0; r < rounds; r++) {
    timed.plyx.push(seconds(() => plyx.load(files), per));
    timed.peer.push(seconds(() => peer(files), per));
    let answer;
    timed.native.push(seconds(() => { answer = native.load(files, OPTIONS); }, 1));
    timed.parse.push(seconds(() => {
      const d = JSON.parse(answer[0]);
      if (answer[1] !== undefined) JSON.parse(answer[1]);
      return d;
    }, 1));
    answer = null;
  }
  for (const [key, list] of Object.entries(timed)) {
    entry[key] = { mean: list.reduce((a, t) => a + t.mean, 0) / list.length, min: Math.min(...list.map((t) => t.min)) };
  }
  entry.floor_parse = seconds(() => JSON.parse(text), small ? runs : Math.min(runs, 3));
  document = plyx.load(files);
  entry.floor_clone = seconds(() => structuredClone(document), small ? runs : Math.min(runs, 3));
  document = null;
  results.push(entry);
}
process.stdout.write(`${JSON.stringify({ sets: results })}\n`);
