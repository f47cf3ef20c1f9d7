#!/usr/bin/env node
// Benchmark peer: merges JSON or TOML layers the way plyx does and prints the
// result.
//
// Usage: node merge.js --to pretty|compact|toml [--schema SCHEMA.json] LAYER...
//
// A layer named *.toml is read with smol-toml (installed by `make bench` into
// build/bench-peers; NODE_PATH must point at its node_modules), anything else
// with JSON.parse. With --schema, the merged document is validated by ajv
// (2020-12, every error collected, the schema compiled once) before it is
// printed; an invalid one prints its first errors and exits with status 1. Objects merge key by key, recursively; arrays, scalars and
// null in a later layer replace the earlier value whole. `pretty` is
// JSON.stringify with a two-space indent, `compact` without one, `toml` is
// smol-toml's stringify.
'use strict';
const fs = require('fs');

const [flag, to, ...layers] = process.argv.slice(2);
const schemaPath = layers[0] === '--schema' ? layers.splice(0, 2)[1] : undefined;
if (flag !== '--to' || !['pretty', 'compact', 'toml'].includes(to) || layers.length === 0) {
  process.stderr.write('usage: node merge.js --to pretty|compact|toml [--schema SCHEMA.json] LAYER...\n');
  process.exit(2);
}

let toml;
function read(path) {
  const text = fs.readFileSync(path, 'utf8');
  if (!path.endsWith('.toml')) return JSON.parse(text);
  toml ??= require('smol-toml');
  return toml.parse(text);
}

// A TOML date-time is an object too, but a value rather than a table.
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

let document = read(layers[0]);
for (const path of layers.slice(1)) document = merge(document, read(path));

if (schemaPath !== undefined) {
  const Ajv2020 = require('ajv/dist/2020');
  const ajv = new Ajv2020({ allErrors: true, allowUnionTypes: true });
  const validate = ajv.compile(JSON.parse(fs.readFileSync(schemaPath, 'utf8')));
  if (!validate(document)) {
    process.stderr.write(JSON.stringify(validate.errors.slice(0, 10), null, 2) + '\n');
    process.exit(1);
  }
}

let text;
if (to === 'toml') {
  toml ??= require('smol-toml');
  text = toml.stringify(document);
} else {
  text = JSON.stringify(document, null, to === 'pretty' ? 2 : undefined);
}
process.stdout.write(text.endsWith('\n') ? text : text + '\n');
