'use strict';
// The JavaScript face of plyx.node: argument checks, the PlyxError,
// Datetime and Traced classes, and the options in the one shape the module
// reads.
// index.d.ts documents every function and option.

const fs = require('node:fs');
const path = require('node:path');

// The module compiled at install time (install.js) when there is one, else
// the one prebuilt for this platform.
function nativeModule() {
  const built = path.join(__dirname, 'build', 'plyx.node');
  const prebuilt = path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, 'plyx.node');
  for (const file of [built, prebuilt]) {
    if (fs.existsSync(file)) return require(file);
  }
  throw new Error(`plyx: no compiled module for ${process.platform}-${process.arch}: ` +
    'reinstall with `npm install --build-from-source plyx` (needs CMake and a C++23 compiler)');
}

const native = nativeModule();

class PlyxError extends Error {
  constructor(message, details = {}) {
    super(message, details.cause === undefined ? undefined : { cause: details.cause });
    this.kind = details.kind ?? 'Plain';
    this.hint = details.hint ?? '';
    if (details.location !== undefined) this.location = details.location;
    // The module hands a schema's violations over as JSON text.
    this.violations = typeof details.violations === 'string' ? violationsOf(details.violations)
      : Array.isArray(details.violations) ? details.violations : [];
  }
}
Object.defineProperty(PlyxError.prototype, 'name', { value: 'PlyxError', writable: true, configurable: true });

const SHAPE = /^(?:(\d{4})-(\d{2})-(\d{2}))?T?(?:(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?(Z|[+-]\d{2}:\d{2})?$/;
// Lets the module's own canonical text in without another check.
const TRUSTED = Symbol('trusted');

class Datetime {
  #text;
  #kind;
  #parts;

  // Any TOML date-time text: `1979-05-27T07:32:00Z`, `1979-05-27 07:32`,
  // `1979-05-27`, `07:32:00.25`. Kept in the canonical form the writers use.
  constructor(text, trusted) {
    if (trusted !== TRUSTED) {
      if (typeof text !== 'string') throw new TypeError('Datetime: the text must be a string');
      text = native.canonicalDatetime(text);
    }
    this.#text = text;
    // The canonical shapes tell themselves apart by a few characters.
    const n = text.length;
    this.#kind = text[n - 1] === 'Z' || ((text[n - 6] === '+' || text[n - 6] === '-') && text[n - 3] === ':')
      ? 'offset-datetime'
      : text[2] === ':' ? 'local-time' : n === 10 ? 'local-date' : 'local-datetime';
  }

  static fromDate(date) {
    if (!(date instanceof Date) || Number.isNaN(date.getTime())) {
      throw new TypeError('Datetime.fromDate: a valid Date is needed');
    }
    return new Datetime(date.toISOString());
  }

  get text() {
    return this.#text;
  }

  get kind() {
    return this.#kind;
  }

  get year() {
    return this.#part('year');
  }

  get month() {
    return this.#part('month');
  }

  get day() {
    return this.#part('day');
  }

  get hour() {
    return this.#part('hour');
  }

  get minute() {
    return this.#part('minute');
  }

  get second() {
    return this.#part('second');
  }

  get nanosecond() {
    return this.#part('nanosecond');
  }

  get offsetMinutes() {
    return this.#part('offsetMinutes');
  }

  // Read from the text when first asked for: most date-times of a document
  // are never taken apart.
  #part(name) {
    if (this.#parts === undefined) {
      const m = SHAPE.exec(this.#text);
      const parts = {};
      if (m[1] !== undefined) Object.assign(parts, { year: +m[1], month: +m[2], day: +m[3] });
      if (m[4] !== undefined) {
        Object.assign(parts, { hour: +m[4], minute: +m[5], second: +(m[6] ?? 0),
          nanosecond: +((m[7] ?? '') + '000000000').slice(0, 9) });
      }
      if (m[8] !== undefined) {
        parts.offsetMinutes = m[8] === 'Z' ? 0 : (m[8][0] === '-' ? -1 : 1) * (+m[8].slice(1, 3) * 60 + +m[8].slice(4));
      }
      this.#parts = parts;
    }
    return this.#parts[name];
  }

  // The instant of an offset date-time, to the millisecond.
  toDate() {
    if (this.#kind !== 'offset-datetime') {
      throw new TypeError(`Datetime.toDate: a ${this.#kind} is no instant; only an offset-datetime is`);
    }
    return new Date(this.#text);
  }

  toString() {
    return this.#text;
  }

  toJSON() {
    return this.#text;
  }

  [Symbol.for('nodejs.util.inspect.custom')]() {
    return `Datetime(${this.#text})`;
  }
}

native.init(PlyxError, Datetime);

// `__proto__` is a member like any other in a document.
function member(node, key) {
  return key === '__proto__' ? Object.getOwnPropertyDescriptor(node, key).value : node[key];
}

// The module's answer, [text] or [text, specials] (see src/module.hpp), as
// the document; with origins, [that, traced] as a Traced.
function fromNative(answer, origins) {
  if (origins) return new Traced(fromNative(answer[0], false), answer[1], TRUSTED);
  const [text, specials] = answer;
  const document = JSON.parse(text);
  if (specials !== undefined) {
    for (const entry of JSON.parse(specials)) {
      const last = entry.length - 3;
      let node = document;
      for (let i = 0; i < last; i++) node = member(node, entry[i]);
      const key = entry[last];
      const code = entry[last + 1];
      const t = entry[last + 2];
      const value = code === '0' ? new Datetime(t, TRUSTED)
        : code === '1' ? BigInt(t)
        : t === 'nan' ? NaN : t === 'inf' ? Infinity : -Infinity;
      if (key === '__proto__') {
        Object.defineProperty(node, key, { value, writable: true, enumerable: true, configurable: true });
      } else {
        node[key] = value;
      }
    }
  }
  return document;
}

// A place as the module writes one, {layer, line, column} (layer an index,
// null when unknown; line and column null for an environment variable's
// value), with its Layer object in place of the index.
function placeOf(p, layers) {
  return { layer: layers[p.layer] ?? null, line: p.line, column: p.column };
}

// One entry of the module's origins (see src/module.hpp) as an Origin.
function originOf(entry, contributors, layers) {
  return {
    place: placeOf(entry, layers),
    overrode: (entry.overrode ?? []).map((o) => ({ place: placeOf(o, layers), kind: o.kind, text: o.value })),
    merged: (entry.merged ?? []).map((p) => placeOf(p, layers)),
    via: entry.via === undefined ? null : { reference: entry.via.reference, place: placeOf(entry.via, layers) },
    references: (entry.references ?? []).map((r) => ({ reference: r.reference, target: placeOf(r, layers) })),
    contributors: contributors.map((i) => layers[i]),
  };
}

class Traced {
  #handle;

  // Made by load() and its kin with `origins: true`; the handle owns the
  // library's document, which answers origin() and origins().
  constructor(data, [handle, layers], trusted) {
    if (trusted !== TRUSTED) throw new TypeError('Traced: made by load() with origins: true, not by new');
    this.#handle = handle;
    this.data = data;
    this.layers = Object.freeze(layers.map((layer) => Object.freeze(layer)));
  }

  origin(path) {
    if (typeof path !== 'string') fail('origin', 'the path must be a string');
    const entry = JSON.parse(native.origin(this.#handle, path));
    return originOf(entry, entry.contributors, this.layers);
  }

  * origins() {
    for (const [path, entry] of JSON.parse(native.origins(this.#handle))) {
      yield [path, originOf(entry, entry.contributors, this.layers)];
    }
  }
}

// The violations of a schema as the module writes them (see
// src/module.hpp, violations_json), each origin's layers as Layer objects.
function violationsOf(text) {
  const { layers, violations } = JSON.parse(text);
  const frozen = layers.map((layer) => Object.freeze(layer));
  return violations.map((v) => ({
    path: v.path,
    value: v.value,
    origin: v.origin === null ? null : originOf(v.origin, v.origin.contributors, frozen),
    keyword: v.keyword,
    schemaPlace: v.schemaPlace,
    message: v.message,
  }));
}

const FORMATS = ['json', 'toml'];
const LOAD_OPTIONS = new Set(['set', 'interpolate', 'strict', 'shallow', 'inputFormat', 'env', 'origins', 'largeIntegers',
  'schema', 'schemaMaps', 'schemaFormats']);

function fail(where, what) {
  throw new TypeError(`${where}: ${what}`);
}

function loadOptions(where, options, allowed = LOAD_OPTIONS) {
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object') fail(where, 'the options must be an object');
  for (const key of Object.keys(options)) {
    if (!allowed.has(key)) fail(where, `unknown option '${key}'`);
  }
  const out = {
    set: [],
    interpolate: Boolean(options.interpolate),
    strict: Boolean(options.strict),
    shallow: Boolean(options.shallow),
    inputFormat: undefined,
    env: undefined,
    largeIntegers: 'bigint',
  };
  if (options.set !== undefined) {
    const set = typeof options.set === 'string' ? [options.set] : options.set;
    if (!Array.isArray(set) || !set.every((s) => typeof s === 'string')) {
      fail(where, "set must be a string or an array of strings, each 'KEY.PATH=VALUE'");
    }
    out.set = set;
  }
  if (options.inputFormat !== undefined) {
    if (!FORMATS.includes(options.inputFormat)) fail(where, "inputFormat must be 'json' or 'toml'");
    out.inputFormat = options.inputFormat;
  }
  if (options.env !== undefined) {
    if (options.env === null || typeof options.env !== 'object') fail(where, 'env must be an object of strings');
    out.env = [];
    for (const [name, value] of Object.entries(options.env)) {
      if (typeof value !== 'string') fail(where, `env.${name} must be a string`);
      out.env.push(name, value);
    }
  }
  if (options.largeIntegers !== undefined) {
    if (options.largeIntegers !== 'bigint' && options.largeIntegers !== 'string') {
      fail(where, "largeIntegers must be 'bigint' or 'string'");
    }
    out.largeIntegers = options.largeIntegers;
  }
  out.origins = Boolean(options.origins);
  if (options.schema !== undefined) {
    if (typeof options.schema !== 'string') fail(where, 'schema must be the path of a schema file, a string');
    const maps = [];
    if (options.schemaMaps !== undefined) {
      if (options.schemaMaps === null || typeof options.schemaMaps !== 'object') {
        fail(where, 'schemaMaps must be an object of URI prefixes to directories');
      }
      for (const [prefix, directory] of Object.entries(options.schemaMaps)) {
        if (prefix === '') fail(where, 'schemaMaps: a URI prefix must not be empty');
        if (typeof directory !== 'string' || directory === '') {
          fail(where, `schemaMaps['${prefix}'] must be a directory, a non-empty string`);
        }
        maps.push(prefix, directory);
      }
    }
    out.schema = { path: options.schema, maps, formats: Boolean(options.schemaFormats) };
  } else if (options.schemaMaps !== undefined || options.schemaFormats !== undefined) {
    fail(where, 'schemaMaps and schemaFormats need a schema');
  }
  return out;
}

function pathList(where, paths) {
  if (typeof paths === 'string') return [paths];
  if (!Array.isArray(paths) || !paths.every((p) => typeof p === 'string')) {
    fail(where, 'paths must be a string or an array of strings');
  }
  return paths;
}

const TEXT_OPTIONS = new Set([...LOAD_OPTIONS, 'name']);
TEXT_OPTIONS.delete('inputFormat');

function textArgs(where, text, format, options) {
  if (typeof text !== 'string') fail(where, 'the text must be a string');
  if (!FORMATS.includes(format)) fail(where, "the format must be 'json' or 'toml'");
  const name = options?.name ?? '<text>';
  if (typeof name !== 'string') fail(where, 'name must be a string');
  return [text, format, name, loadOptions(where, options, TEXT_OPTIONS)];
}

function load(paths, options) {
  const settings = loadOptions('load', options);
  return fromNative(native.load(pathList('load', paths), settings), settings.origins);
}

function loadText(text, format, options) {
  const args = textArgs('loadText', text, format, options);
  return fromNative(native.loadText(...args), args[3].origins);
}

async function loadAsync(paths, options) {
  const settings = loadOptions('loadAsync', options);
  return fromNative(await native.loadAsync(pathList('loadAsync', paths), settings), settings.origins);
}

async function loadTextAsync(text, format, options) {
  const args = textArgs('loadTextAsync', text, format, options);
  return fromNative(await native.loadTextAsync(...args), args[3].origins);
}

function stringify(value, format = 'json', options) {
  if (value === null || typeof value !== 'object' || Array.isArray(value) || value instanceof Datetime ||
      value instanceof Date) {
    fail('stringify', 'the value must be an object: a document is one');
  }
  if (!FORMATS.includes(format)) fail('stringify', "the format must be 'json' or 'toml'");
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object') fail('stringify', 'the options must be an object');
  for (const key of Object.keys(options)) {
    if (key !== 'pretty' && key !== 'nullAs') fail('stringify', `unknown option '${key}'`);
  }
  const nullAs = options.nullAs;
  if (nullAs !== undefined && typeof nullAs !== 'string') fail('stringify', 'nullAs must be a string');
  return native.stringify(value, format, options.pretty ?? true, nullAs);
}

module.exports = { load, loadText, loadAsync, loadTextAsync, stringify, PlyxError, Datetime, Traced };
