'use strict';
// load() and its kin with `schema`: the merged document checked against a
// JSON Schema, each violation on the PlyxError as data, at the layer that
// set it.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { plyx, tempDir } = require('./helpers');

const SCHEMA = `{
  "type": "object",
  "properties": {
    "service": {
      "type": "object",
      "required": ["name", "owner"],
      "properties": {
        "name": {"type": "string", "pattern": "^[a-z]+$"},
        "port": {"type": "integer", "maximum": 65535},
        "level": {"enum": ["debug", "info", "warn"]}
      }
    }
  }
}
`;
const dir = tempDir({
  'defaults.toml': '[service]\nname = "Orders"\nport = 8080\nlevel = "info"\n',
  'production.json': '{"service": {"level": "verbose"}}\n',
  'schema.json': SCHEMA,
});
const files = [path.join(dir, 'defaults.toml'), path.join(dir, 'production.json')];
const schema = path.join(dir, 'schema.json');

function rows(error) {
  return error.violations.map((v) => [v.path, v.value, v.keyword, v.origin.place.layer.name, v.origin.place.line,
    v.schemaPlace.line, v.message]);
}

const EXPECTED = [
  ['service', '{3 keys}', 'required', files[0], 1, 6, 'required key "owner" is missing'],
  ['service.name', '"Orders"', 'pattern', files[0], 2, 8, 'expected a string matching ^[a-z]+$'],
  ['service.port', '70000', 'maximum', 'service.port=70000', 1, 9, 'expected at most 65535'],
  ['service.level', '"verbose"', 'enum', files[1], 1, 10, 'expected one of "debug", "info", "warn"'],
];

test('each violation names its layer, its keyword and its place in the schema, sync and async alike', async () => {
  const options = { set: ['service.port=70000'], schema };
  let thrown;
  try {
    plyx.load(files, options);
  } catch (error) {
    thrown = error;
  }
  assert.ok(thrown instanceof plyx.PlyxError);
  assert.match(thrown.message, /^error: the document does not match the schema .*schema\.json \(4 violations\)/);
  assert.deepEqual(rows(thrown), EXPECTED);
  const level = thrown.violations[3];
  assert.equal(level.origin.overrode[0].text, '"info"');
  assert.deepEqual(level.schemaPlace, { source: schema, line: 10, column: 27 });
  await assert.rejects(plyx.loadAsync(files, options), (error) => {
    assert.deepEqual(rows(error), EXPECTED);
    return true;
  });
});

test('a document that holds loads as it does without a schema', async () => {
  const holds = path.join(dir, 'holds.json');
  fs.writeFileSync(holds, '{"properties": {"service": {"required": ["name"]}}}');
  assert.deepEqual(plyx.load(files, { schema: holds }), plyx.load(files));
  assert.deepEqual(plyx.load(files, { schema: holds, origins: true }).data, plyx.load(files));
  assert.deepEqual(await plyx.loadTextAsync('{"service": {"name": "x"}}', 'json', { schema: holds }),
    { service: { name: 'x' } });
});

test('a changed schema file is compiled again', () => {
  const changing = path.join(dir, 'changing.json');
  fs.writeFileSync(changing, '{"properties": {"n": {"maximum": 5}}}');
  assert.deepEqual(plyx.loadText('{"n": 3}', 'json', { schema: changing }), { n: 3 });
  // Same size, a later time: still noticed.
  fs.writeFileSync(changing, '{"properties": {"n": {"maximum": 2}}}');
  const later = new Date(Date.now() + 5000);
  fs.utimesSync(changing, later, later);
  assert.throws(() => plyx.loadText('{"n": 3}', 'json', { schema: changing }),
    (error) => error.violations.length === 1 && error.violations[0].keyword === 'maximum');
});

test('schemaMaps serve references from a directory; schemaFormats asserts formats', () => {
  const vendor = path.join(dir, 'vendor');
  fs.mkdirSync(vendor);
  fs.writeFileSync(path.join(vendor, 'when.json'), '{"type": "string", "format": "date"}');
  const mapped = path.join(dir, 'mapped.json');
  fs.writeFileSync(mapped, '{"properties": {"when": {"$ref": "https://schemas.example.com/when.json"}}}');
  const options = { schema: mapped, schemaMaps: { 'https://schemas.example.com/': vendor } };
  const text = '{"when": "not a date"}';
  assert.deepEqual(plyx.loadText(text, 'json', options), { when: 'not a date' });
  assert.throws(() => plyx.loadText(text, 'json', { ...options, schemaFormats: true }),
    (error) => error.violations[0].schemaPlace.source === path.join(vendor, 'when.json'));
});

test('bad schema options', () => {
  fs.writeFileSync(path.join(dir, 'bad.json'), '{"type": 7}');
  const cases = [
    [{ schema: path.join(dir, 'missing.json') }, plyx.PlyxError, /missing\.json/],
    [{ schema: path.join(dir, 'bad.json') }, plyx.PlyxError, /bad\.json/],
    [{ schemaMaps: { 'x:': dir } }, TypeError, /need a schema/],
    [{ schemaFormats: true }, TypeError, /need a schema/],
    [{ schema: 7 }, TypeError, /schema must be/],
    [{ schema, schemaMaps: { '': dir } }, TypeError, /URI prefix/],
  ];
  for (const [options, kind, words] of cases) {
    assert.throws(() => plyx.load(files, options), (error) => {
      assert.ok(error instanceof kind, `${JSON.stringify(options)}: ${error}`);
      assert.match(error.message, words);
      if (error instanceof plyx.PlyxError) assert.deepEqual(error.violations, []);
      return true;
    });
  }
});
