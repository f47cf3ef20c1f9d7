'use strict';
// load() and its kin with origins: true: the Traced they return, where each
// value came from, and that without origins load() is what it always was.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const util = require('node:util');
const { plyx, packageDir, assertSameData, tempDir, sourceDir } = require('./helpers');

const DEFAULTS = `# défauts: every environment starts here
[service]
name = "orders"
port = 80
labels = ["é", "b"]

[[backends]]
host = "one"
[[backends]]
host = "two"

[db]
pool.max = 5
host = "localhost"
url = "postgres://\${db.host}:\${env:PORT}/orders"
listen = "\${env:PORT}"
`;
const PRODUCTION = `{
  "service": {"port": 8080, "labels": []},
  "db": {"pool": {"max": 50}, "host": "db.internal"}
}
`;
const OVERRIDE = 'service.port=9090';

const dir = tempDir({ 'defaults.toml': DEFAULTS, 'production.json': PRODUCTION });
const files = [path.join(dir, 'defaults.toml'), path.join(dir, 'production.json')];
const options = { set: [OVERRIDE], interpolate: true, env: { PORT: '8080', UNREAD: 'x' } };
const traced = plyx.load(files, { ...options, origins: true });
const [defaults, production, override, port] = traced.layers;

// The place of the nth `marker` in `text`, counted here rather than by the
// library: a column counts characters (code points) from 1.
function at(layer, text, marker, nth = 0) {
  let start = -1;
  for (let i = 0; i <= nth; i++) start = text.indexOf(marker, start + 1);
  assert.ok(start >= 0, marker);
  const before = text.slice(0, start);
  const lineStart = before.lastIndexOf('\n') + 1;
  return { layer, line: before.split('\n').length, column: [...before.slice(lineStart)].length + 1 };
}

// Every path under `value` in document order, each container before its
// members (the fixture has no integer-like keys, which JavaScript reorders).
function* pathsOf(value, prefix = '') {
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      yield `${prefix}[${i}]`;
      yield* pathsOf(value[i], `${prefix}[${i}]`);
    }
  } else if (value !== null && typeof value === 'object') {
    for (const key of Object.keys(value)) {
      const below = prefix === '' ? key : `${prefix}.${key}`;
      yield below;
      yield* pathsOf(value[key], below);
    }
  }
}

test('the layers, in merge order, with the variables that references read', () => {
  assert.deepEqual(traced.layers, [
    { kind: 'file', name: files[0], index: 0 },
    { kind: 'file', name: files[1], index: 1 },
    { kind: 'set', name: OVERRIDE, index: 2 },
    { kind: 'env', name: 'PORT', index: 3 },
  ]);
  assert.ok(Object.isFrozen(traced.layers) && Object.isFrozen(defaults));
  // Each place holds the layer itself.
  assert.equal(traced.origin('service.name').place.layer, defaults);
});

test('a value, and the values it replaced, newest first', () => {
  const origin = traced.origin('service.port');
  assert.deepEqual(origin, {
    place: { layer: override, line: 1, column: 'service.port='.length + 1 },
    overrode: [
      { place: at(production, PRODUCTION, '8080'), kind: 'number', text: '8080' },
      { place: at(defaults, DEFAULTS, '80\n'), kind: 'number', text: '80' },
    ],
    merged: [],
    via: null,
    references: [],
    contributors: [],
  });
  assert.deepEqual(traced.origin('service.labels').overrode,
    [{ place: at(defaults, DEFAULTS, '["é"'), kind: 'array', text: '[2 elements]' }]);
  assert.deepEqual(at(defaults, DEFAULTS, '["é"'), { layer: defaults, line: 5, column: 10 });
});

test('a table overridden in part, an array of tables and a dotted key', () => {
  const service = traced.origin('service');
  assert.deepEqual(service.place, at(defaults, DEFAULTS, '[service]'));
  assert.deepEqual(service.merged, [{ layer: override, line: 1, column: 1 }, at(production, PRODUCTION, '{"port"')]);
  assert.deepEqual(service.contributors, [defaults, production, override]);
  const places = [
    ['service.name', at(defaults, DEFAULTS, '"orders"')],
    ['backends', at(defaults, DEFAULTS, '[[backends]]')],
    ['backends[1]', at(defaults, DEFAULTS, '[[backends]]', 1)],
    ['backends[1].host', at(defaults, DEFAULTS, '"two"')],
    ['db.pool', at(defaults, DEFAULTS, 'pool.max')],
    ['db.pool.max', at(production, PRODUCTION, '50')],
  ];
  for (const [where, place] of places) assert.deepEqual(traced.origin(where).place, place, where);
  const pool = traced.origin('db.pool');
  assert.deepEqual(pool.merged, [at(production, PRODUCTION, '{"max"')]);
  assert.deepEqual(pool.contributors, [production]);
});

test('interpolated values: their references, and a value copied whole from a variable', () => {
  assert.equal(traced.data.db.url, 'postgres://db.internal:8080/orders');
  const url = traced.origin('db.url');
  assert.deepEqual(url.place, at(defaults, DEFAULTS, '"postgres'));
  assert.deepEqual(url.references, [
    { reference: 'db.host', target: at(production, PRODUCTION, '"db.internal"') },
    { reference: 'env:PORT', target: { layer: port, line: null, column: null } },
  ]);
  const listen = traced.origin('db.listen');
  assert.equal(traced.data.db.listen, 8080);
  assert.deepEqual(listen.place, { layer: port, line: null, column: null });
  assert.deepEqual(listen.via, { reference: 'env:PORT', place: at(defaults, DEFAULTS, '"${env:PORT}"') });
  assert.deepEqual(traced.origin('db').contributors, [defaults, production, port]);
});

test('origins() lists every value in document order, as origin() answers for it', () => {
  const listed = [...traced.origins()];
  assert.deepEqual(listed.map(([where]) => where), [...pathsOf(traced.data)]);
  for (const [where, origin] of listed) assert.deepEqual(origin, traced.origin(where), where);
});

test('keys that hold dots: origins() quotes them, and origin() reads each path back', () => {
  const text = JSON.stringify({
    'editor.tabSize': 4,
    '[python]': { 'editor.formatOnSave': true },
    hosts: { 'db.internal': { port: 5432 }, '': 'empty', 'say "hi" \\o/.': [1] },
  });
  const dotted = plyx.loadText(text, 'json', { origins: true });
  const quote = (key) => (key === '' || /[.[\]]/.test(key)
    ? `["${key.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"]` : null);
  function* quotedPathsOf(value, prefix = '') {
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        yield `${prefix}[${i}]`;
        yield* quotedPathsOf(value[i], `${prefix}[${i}]`);
      }
    } else if (value !== null && typeof value === 'object') {
      for (const key of Object.keys(value)) {
        const below = prefix + (quote(key) ?? (prefix === '' ? key : `.${key}`));
        yield below;
        yield* quotedPathsOf(value[key], below);
      }
    }
  }
  const listed = [...dotted.origins()];
  assert.deepEqual(listed.map(([where]) => where), [...quotedPathsOf(dotted.data)]);
  assert.ok(listed.some(([where]) => where === 'hosts["say \\"hi\\" \\\\o/."][0]'));
  for (const [where, origin] of listed) assert.deepEqual(dotted.origin(where), origin, where);
});

test('origin() of nothing, and arguments of the wrong type', () => {
  assert.throws(() => traced.origin('backends[2]'),
    (e) => e instanceof plyx.PlyxError && e.kind === 'NotFound' && e.message === 'error: no value at `backends[2]`');
  assert.throws(() => traced.origin(['service']), TypeError);
  assert.throws(() => new plyx.Traced({}, [null, []]), TypeError);
});

test('the async forms and loadText trace too; without origins the document is as before', async () => {
  const later = await plyx.loadAsync(files, { ...options, origins: true });
  assert.ok(later instanceof plyx.Traced);
  assert.deepEqual([...later.origins()], [...traced.origins()]);
  for (const origins of [false, undefined, 0]) {
    const plain = plyx.load(files, { ...options, origins });
    assert.equal(Object.getPrototypeOf(plain), Object.prototype);
    assertSameData(plain, traced.data);
    assertSameData(await plyx.loadTextAsync(PRODUCTION, 'json', { origins }), plyx.loadText(PRODUCTION, 'json'));
  }
  const text = await plyx.loadTextAsync(PRODUCTION, 'json', { name: 'prod.json', set: 'db.port=1', origins: true });
  assert.deepEqual(text.layers,
    [{ kind: 'text', name: 'prod.json', index: 0 }, { kind: 'set', name: 'db.port=1', index: 1 }]);
  assert.deepEqual(text.origin('db.host').place, at(text.layers[0], PRODUCTION, '"db.internal"'));
});

test('a Traced that is collected frees its document', () => {
  // Without the finalizer, 40 documents of over 1 MiB of text each, and
  // their trees, would stay. Node runs finalizers on a later turn of the
  // event loop, hence the turns.
  const script = `
    const plyx = require(${JSON.stringify(path.resolve(packageDir))});
    const { setImmediate: turn } = require('node:timers/promises');
    const text = JSON.stringify({ items: Array.from({ length: 40000 }, (_, i) => ({ id: i, name: 'item ' + i })) });
    const once = async () => {
      plyx.loadText(text, 'json', { origins: true }).origin('items[7].name');
      global.gc();
      await turn();
    };
    (async () => {
      for (let i = 0; i < 5; i++) await once();
      const before = process.memoryUsage().rss;
      for (let i = 0; i < 40; i++) await once();
      console.log(Math.round((process.memoryUsage().rss - before) / 1048576));
    })();
  `;
  const grown = Number(execFileSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' }));
  assert.ok(grown < 40, `${grown} MiB more after 40 documents`);
});

test("the README's origins example prints what the README shows", () => {
  const readme = fs.readFileSync(path.join(sourceDir, 'README.md'), 'utf8');
  const start = readme.indexOf('\n## Node\n');
  const lines = readme.slice(start, readme.indexOf('\n## ', start + 1)).split('\n');
  // The ```js block that a ```text block follows, after one blank line.
  const block = (from) => lines.slice(from + 1, lines.indexOf('```', from + 1)).join('\n') + '\n';
  const js = lines.findIndex((line, i) => line === '```js' && lines[lines.indexOf('```', i + 1) + 2] === '```text');
  assert.ok(js >= 0, 'no example with its output');
  const code = block(js);
  const shown = block(lines.indexOf('```', js + 1) + 2);
  const printed = [];
  const cwd = process.cwd();
  process.chdir(path.join(sourceDir, 'examples'));
  try {
    new Function('plyx', 'console', code)(plyx, { log: (...args) => printed.push(util.format(...args)) });
  } finally {
    process.chdir(cwd);
  }
  assert.equal(printed.map((line) => `${line}\n`).join(''), shown);
});
