'use strict';
// The JavaScript face of plyx.node: argument checks, the PlyxError and
// Datetime classes, and the options in the one shape the module reads.
// index.d.ts documents every function and option.

const native = require('./plyx.node');

class PlyxError extends Error {
  constructor(message, details = {}) {
    super(message, details.cause === undefined ? undefined : { cause: details.cause });
    this.kind = details.kind ?? 'Plain';
    this.hint = details.hint ?? '';
    if (details.location !== undefined) this.location = details.location;
  }
}
Object.defineProperty(PlyxError.prototype, 'name', { value: 'PlyxError', writable: true, configurable: true });

const SHAPE = /^(?:(\d{4})-(\d{2})-(\d{2}))?T?(?:(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?(Z|[+-]\d{2}:\d{2})?$/;

class Datetime {
  // Any TOML date-time text: `1979-05-27T07:32:00Z`, `1979-05-27 07:32`,
  // `1979-05-27`, `07:32:00.25`. Kept in the canonical form the writers use.
  constructor(text) {
    if (typeof text !== 'string') throw new TypeError('Datetime: the text must be a string');
    fill(this, native.canonicalDatetime(text));
  }

  static fromDate(date) {
    if (!(date instanceof Date) || Number.isNaN(date.getTime())) {
      throw new TypeError('Datetime.fromDate: a valid Date is needed');
    }
    return new Datetime(date.toISOString());
  }

  // The instant of an offset date-time, to the millisecond.
  toDate() {
    if (this.kind !== 'offset-datetime') {
      throw new TypeError(`Datetime.toDate: a ${this.kind} is no instant; only an offset-datetime is`);
    }
    return new Date(this.text);
  }

  toString() {
    return this.text;
  }

  toJSON() {
    return this.text;
  }
}

// Sets the parts of `d` from canonical text, and freezes it.
function fill(d, text) {
  const m = SHAPE.exec(text);
  const int = (s) => Number(s);
  d.kind = m[8] !== undefined ? 'offset-datetime' : m[1] === undefined ? 'local-time'
    : m[4] === undefined ? 'local-date' : 'local-datetime';
  d.text = text;
  if (m[1] !== undefined) {
    d.year = int(m[1]);
    d.month = int(m[2]);
    d.day = int(m[3]);
  }
  if (m[4] !== undefined) {
    d.hour = int(m[4]);
    d.minute = int(m[5]);
    d.second = int(m[6] ?? '0');
    d.nanosecond = int(((m[7] ?? '') + '000000000').slice(0, 9));
  }
  if (m[8] !== undefined) {
    d.offsetMinutes = m[8] === 'Z' ? 0 : (m[8][0] === '-' ? -1 : 1) * (int(m[8].slice(1, 3)) * 60 + int(m[8].slice(4)));
  }
  Object.freeze(d);
}

// The module hands over canonical text it wrote itself: no need to check it again.
function makeDatetime(text) {
  const d = Object.create(Datetime.prototype);
  fill(d, text);
  return d;
}

native.init(PlyxError, makeDatetime, Datetime);

const FORMATS = ['json', 'toml'];
const LOAD_OPTIONS = new Set(['set', 'interpolate', 'strict', 'shallow', 'inputFormat', 'env', 'origins', 'largeIntegers']);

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
  if (options.origins) {
    throw new PlyxError(
      'error: origins are not available yet: this version of plyx does not record where each value came from',
      { kind: 'Plain', hint: '' },
    );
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
  return native.load(pathList('load', paths), loadOptions('load', options));
}

function loadText(text, format, options) {
  return native.loadText(...textArgs('loadText', text, format, options));
}

function loadAsync(paths, options) {
  try {
    return native.loadAsync(pathList('loadAsync', paths), loadOptions('loadAsync', options));
  } catch (error) {
    return Promise.reject(error);
  }
}

function loadTextAsync(text, format, options) {
  try {
    return native.loadTextAsync(...textArgs('loadTextAsync', text, format, options));
  } catch (error) {
    return Promise.reject(error);
  }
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

module.exports = { load, loadText, loadAsync, loadTextAsync, stringify, PlyxError, Datetime };
