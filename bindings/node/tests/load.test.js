'use strict';
// load() and its options, loadText(), the async forms, and the errors each
// of them throws.
const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');
const { plyx, assertSameData, tempDir, sourceDir } = require('./helpers');

const { PlyxError } = plyx;
const examples = path.join(sourceDir, 'examples');

test('load merges files of both formats left to right, with overrides after them', () => {
  const dir = tempDir({
    'a.toml': 'name = "api"\n[db]\nhost = "x"\nport = 1\n',
    'b.json': '{"db": {"port": 2}, "tags": ["a"]}',
  });
  const files = [path.join(dir, 'a.toml'), path.join(dir, 'b.json')];
  assertSameData(plyx.load(files, { set: ['db.port=3', 'tags=["b"]', 'extra=x y'] }),
    { name: 'api', db: { host: 'x', port: 3 }, tags: ['b'], extra: 'x y' });
  assertSameData(plyx.load(files, { shallow: true }), { name: 'api', db: { port: 2 }, tags: ['a'] });
  assertSameData(plyx.load(path.join(dir, 'b.json')), { db: { port: 2 }, tags: ['a'] });
  assertSameData(plyx.load([], { set: 'a.b=1' }), { a: { b: 1 } });
  // inputFormat is the format of every layer, whatever its name.
  const odd = tempDir({ 'conf.txt': 'x = 1\n' });
  assertSameData(plyx.load(path.join(odd, 'conf.txt'), { inputFormat: 'toml' }), { x: 1 });
});

test('interpolation reads the env option instead of the process environment', () => {
  const text = '{"root": "/srv", "data": "${root}/data", "port": "${env:PORT}", "url": "http://h:${env:PORT}"}';
  process.env.PORT = '1';
  assertSameData(plyx.loadText(text, 'json', { interpolate: true, env: { PORT: '8080' } }),
    { root: '/srv', data: '/srv/data', port: 8080, url: 'http://h:8080' });
  assertSameData(plyx.loadText(text, 'json', { interpolate: true }),
    { root: '/srv', data: '/srv/data', port: 1, url: 'http://h:1' });
  // Given, it is the whole environment: PORT is set in the process, not in it.
  assert.throws(() => plyx.loadText(text, 'json', { interpolate: true, env: {} }), (e) => e.kind === 'InterpProblems');
  delete process.env.PORT;
  // Off by default: references pass through.
  assert.equal(plyx.loadText(text, 'json').data, '${root}/data');
});

// [what, call, kind, message, location]
const failures = [
  ['a missing file', () => plyx.load([path.join(examples, 'base.json'), 'no/such.json']), 'FileNotFound',
    'error: reading `no/such.json`\n  caused by: No such file or directory (os error 2)', undefined],
  ['a directory', () => plyx.load(examples), 'Directory',
    `error: \`${examples}\` is a directory; plyx takes files as layers\n` +
    'help: name the directory\'s files as layers instead', undefined],
  ['a name without a format', () => plyx.load('settings.ini'), 'UnknownExtension',
    "error: cannot infer a format from `settings.ini`: pass inputFormat: 'json' or inputFormat: 'toml'", undefined],
  ['broken JSON', () => plyx.load(path.join(examples, 'broken.json')), 'Syntax',
    `error: ${path.join(examples, 'broken.json')}: invalid JSON\n` +
    '  caused by: trailing comma before `}`: JSON allows none at line 2 column 36',
    { source: path.join(examples, 'broken.json'), line: 2, column: 36 }],
  ['broken TOML, named', () => plyx.loadText('a = 1\nb = \n', 'toml', { name: 'inline.toml' }), 'Syntax',
    null, { source: 'inline.toml', line: 2, column: 5 }],
  ['a top level that is no object', () => plyx.loadText('[1]', 'json'), 'NotAnObject', null, undefined],
  ['a strict conflict', () => plyx.loadText('{"db": {}}', 'json', { strict: true, set: 'db=none' }), 'TypeConflict',
    'error: type conflict at `db`: object would be replaced by string', undefined],
  ['an override with an index', () => plyx.load([], { set: ['servers[0].host=x'] }), 'IndexInKeyPath',
    'error: `servers[0].host` contains an array index; merge paths take keys only\n' +
    "help: set takes 'KEY.PATH=VALUE'; an index like servers[0] can be read\n" +
    '      by a ${...} reference but never written \u2014 put the value in a file instead', undefined],
  ['an override without =', () => plyx.load([], { set: ['port'] }), 'PathSyntax',
    "error: invalid set entry 'port': expected KEY.PATH=VALUE", undefined],
  ['a reference cycle', () => plyx.loadText('{"a": "${b}", "b": "${a}"}', 'json', { interpolate: true }),
    'InterpCycle', 'error: reference cycle: `a` -> `b` -> `a`\n' +
    'help: a reference may not resolve, directly or indirectly, to itself', undefined],
  ['unresolved references', () => plyx.load(path.join(examples, 'paths.toml'), { interpolate: true, env: {} }),
    'InterpProblems', 'error: unresolved reference\n  --> port: `env:PORT`\n  --> health: `env:PORT`\n' +
    'help: `${key.path}` names a key in the merged document, `${env:NAME}` an environment variable ' +
    '(options.env when given)\nhelp: leave out interpolate: true to pass `${...}` through untouched', undefined],
  ['origin() of a path that names nothing', () => plyx.loadText('{"a": [1]}', 'json', { origins: true }).origin('b'),
    'NotFound', 'error: no value at `b`', undefined],
  ['origin() through a scalar', () => plyx.loadText('{"a": [1]}', 'json', { origins: true }).origin('a[0].b'),
    'WrongKind', 'error: expected an object at `a[0]`, found an integer', undefined],
];

for (const [what, call, kind, message, location] of failures) {
  test(`PlyxError: ${what}`, () => {
    assert.throws(call, (e) => {
      assert.ok(e instanceof PlyxError && e instanceof Error, `${e}`);
      assert.equal(e.name, 'PlyxError');
      assert.equal(e.kind, kind);
      if (message !== null) assert.equal(e.message, message);
      assert.ok(e.message.startsWith('error: '));
      assert.ok(e.message.endsWith(e.hint));
      assert.deepEqual(e.location, location);
      return true;
    });
  });
}

test('PlyxError: the chain of causes, each rendered from itself on', () => {
  const e = (() => {
    try {
      plyx.load('no/such.json');
    } catch (error) {
      return error;
    }
  })();
  assert.ok(e.cause instanceof PlyxError);
  assert.equal(e.cause.message, 'error: No such file or directory (os error 2)');
  assert.equal(e.cause.kind, 'FileNotFound');
  assert.equal(e.cause.cause, undefined);
  assert.equal(e.hint, '');
});

test('arguments of the wrong type are a TypeError, before anything is read', () => {
  const bad = [
    () => plyx.load(42),
    () => plyx.load(['a.json', 1]),
    () => plyx.load([], { sett: ['a=1'] }),
    () => plyx.load([], { set: [1] }),
    () => plyx.load([], { inputFormat: 'yaml' }),
    () => plyx.load([], { env: { PORT: 8080 } }),
    () => plyx.load([], { largeIntegers: 'number' }),
    () => plyx.load([], 'strict'),
    () => plyx.loadText({}, 'json'),
    () => plyx.loadText('{}', 'yaml'),
    () => plyx.loadText('{}', 'json', { inputFormat: 'json' }),
  ];
  for (const call of bad) assert.throws(call, TypeError, call.toString());
});

test('loadAsync and loadTextAsync give what load and loadText give, and reject with PlyxError', async () => {
  const files = [path.join(examples, 'base.toml'), path.join(examples, 'production.toml')];
  const options = { set: ['service.port=9090'], largeIntegers: 'string' };
  // Several at once, on the pool's threads.
  const results = await Promise.all([0, 1, 2, 3].map(() => plyx.loadAsync(files, options)));
  for (const result of results) assertSameData(result, plyx.load(files, options));
  assertSameData(await plyx.loadTextAsync('x = "${env:A}"', 'toml', { interpolate: true, env: { A: '[1]' } }),
    { x: [1] });
  await assert.rejects(plyx.loadAsync('no/such.json'), (e) => e instanceof PlyxError && e.kind === 'FileNotFound' &&
    e.message === 'error: reading `no/such.json`\n  caused by: No such file or directory (os error 2)');
  await assert.rejects(plyx.loadTextAsync('a = ', 'toml'), (e) => e.kind === 'Syntax' && e.location.line === 1);
  // A bad argument rejects too, rather than throwing.
  await assert.rejects(plyx.loadAsync(7), TypeError);
});

test('loadAsync without env reads the process environment as it was when called', async () => {
  process.env.PLYX_NODE_TEST = 'before';
  const pending = plyx.loadTextAsync('{"v": "${env:PLYX_NODE_TEST}"}', 'json', { interpolate: true });
  process.env.PLYX_NODE_TEST = 'after';
  assert.equal((await pending).v, 'before');
  delete process.env.PLYX_NODE_TEST;
});
