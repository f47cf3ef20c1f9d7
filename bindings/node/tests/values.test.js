'use strict';
// Every kind of value, from a document to JavaScript (load) and back
// (stringify): what JavaScript cannot hold as it is (integers beyond 2^53,
// -0, NaN, date-times, odd keys) is where conversions go wrong.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { plyx, assertSameData } = require('./helpers');

const { Datetime } = plyx;

test('each JSON value becomes its JavaScript value, and stringify writes it back unchanged', () => {
  const text = '{"null":null,"t":true,"f":false,"int":-42,"float":2.5,"tiny":5e-324,"str":"caf\u00e9 \u20ac \\"q\\"\\n",' +
    '"nul":"a\\u0000b","arr":[1,[],{}],"obj":{"z":1,"a":2},"empty":""}\n';
  const document = plyx.loadText(text, 'json');
  assertSameData(document, {
    null: null, t: true, f: false, int: -42, float: 2.5, tiny: 5e-324, str: 'café € "q"\n',
    nul: 'a\u0000b', arr: [1, [], {}], obj: { z: 1, a: 2 }, empty: '',
  });
  assert.equal(plyx.stringify(document, 'json', { pretty: false }), text);
});

test('integers: exact numbers up to 2^53 - 1, BigInt or strings beyond, and BigInt written back', () => {
  const cases = [
    // [text, as number or bigint, as string]
    ['9007199254740991', 9007199254740991, 9007199254740991],
    ['-9007199254740991', -9007199254740991, -9007199254740991],
    ['9007199254740992', 9007199254740992n, '9007199254740992'],
    ['-9007199254740993', -9007199254740993n, '-9007199254740993'],
    ['9223372036854775807', 9223372036854775807n, '9223372036854775807'],
    ['-9223372036854775808', -9223372036854775808n, '-9223372036854775808'],
    ['18446744073709551615', 18446744073709551615n, '18446744073709551615'],
  ];
  for (const [text, big, string] of cases) {
    const json = `{"n":${text}}`;
    assert.equal(plyx.loadText(json, 'json').n, big, text);
    assert.equal(plyx.loadText(json, 'json', { largeIntegers: 'string' }).n, string, text);
    assert.equal(plyx.stringify({ n: big }, 'json', { pretty: false }), `${json}\n`, text);
  }
  // From TOML too, where the integer's text may have been hex or have underscores.
  assert.equal(plyx.loadText('n = 0x7fff_ffff_ffff_ffff', 'toml').n, 9223372036854775807n);
  assert.equal(plyx.stringify({ n: 2n ** 64n - 1n }, 'json', { pretty: false }), '{"n":18446744073709551615}\n');
  assert.throws(() => plyx.stringify({ n: 2n ** 64n }), RangeError);
  assert.throws(() => plyx.stringify({ n: -(2n ** 63n) - 1n }), RangeError);
});

test('numbers: -0, NaN and the infinities survive; integral numbers are written as integers', () => {
  const document = plyx.loadText('z = -0.0\np = 0.0\nn = nan\ni = -inf\nf = 0.1\nw = 3.0\n', 'toml');
  assert.ok(Object.is(document.z, -0));
  assert.ok(Object.is(document.p, 0));
  assert.ok(Number.isNaN(document.n));
  assert.equal(document.i, -Infinity);
  assert.equal(document.f, 0.1);
  assert.equal(document.w, 3);
  assert.equal(plyx.stringify(document, 'toml', { pretty: false }), 'z = -0.0\np = 0\nn = nan\ni = -inf\nf = 0.1\nw = 3\n');
  assert.equal(plyx.stringify({ a: -0, b: 0.1, c: 2 ** 53, d: -(2 ** 53 - 1) }, 'json', { pretty: false }),
    '{"a":-0.0,"b":0.1,"c":9007199254740992.0,"d":-9007199254740991}\n');
});

test('date-times of the four TOML shapes come back as Datetime with their parts and text kept', () => {
  const text = 'odt = 1979-05-27T00:32:00.999999999-07:00\nutc = 1979-05-27 07:32:00Z\n' +
    'ldt = 1979-05-27T07:32\nld = 1979-05-27\nlt = 23:59:60.5\n';
  const d = plyx.loadText(text, 'toml');
  const parts = (v) => Object.fromEntries(['kind', 'text', 'year', 'month', 'day', 'hour', 'minute', 'second',
    'nanosecond', 'offsetMinutes'].filter((p) => v[p] !== undefined).map((p) => [p, v[p]]));
  for (const value of Object.values(d)) {
    assert.ok(value instanceof Datetime);
    assert.throws(() => {
      'use strict';
      value.text = 'changed';
    }, TypeError);
  }
  assert.deepEqual(parts(d.odt), {
    kind: 'offset-datetime', text: '1979-05-27T00:32:00.999999999-07:00', year: 1979, month: 5, day: 27,
    hour: 0, minute: 32, second: 0, nanosecond: 999999999, offsetMinutes: -420,
  });
  assert.equal(d.utc.text, '1979-05-27T07:32:00Z');
  assert.equal(d.utc.offsetMinutes, 0);
  assert.deepEqual(parts(d.ldt), {
    kind: 'local-datetime', text: '1979-05-27T07:32', year: 1979, month: 5, day: 27, hour: 7, minute: 32,
    second: 0, nanosecond: 0,
  });
  assert.deepEqual(parts(d.ld), { kind: 'local-date', text: '1979-05-27', year: 1979, month: 5, day: 27 });
  assert.deepEqual(parts(d.lt), { kind: 'local-time', text: '23:59:60.5', hour: 23, minute: 59, second: 60,
    nanosecond: 500000000 });
  // Written back as the same date-times, in TOML; as strings in JSON.
  assert.equal(plyx.stringify(d, 'toml'), 'odt = 1979-05-27T00:32:00.999999999-07:00\nutc = 1979-05-27T07:32:00Z\n' +
    'ldt = 1979-05-27T07:32\nld = 1979-05-27\nlt = 23:59:60.5\n');
  assert.equal(plyx.stringify({ ld: d.ld }, 'json', { pretty: false }), '{"ld":"1979-05-27"}\n');
  assert.equal(JSON.stringify({ ld: d.ld }), '{"ld":"1979-05-27"}');
  assert.equal(`${d.lt}`, '23:59:60.5');
});

test('Datetime: made from text or a Date, an instant only for an offset date-time', () => {
  assert.equal(new Datetime('1979-05-27 07:32:00+01:30').text, '1979-05-27T07:32:00+01:30');
  assert.equal(new Datetime('1979-05-27T07:32:00+01:30').toDate().toISOString(), '1979-05-27T06:02:00.000Z');
  assert.equal(Datetime.fromDate(new Date(Date.UTC(2024, 1, 29, 12, 0, 0, 250))).text, '2024-02-29T12:00:00.25Z');
  assert.throws(() => new Datetime('1979-05-27').toDate(), TypeError);
  for (const bad of ['1979-02-30', '24:00:00', '1979-05-27T07:32:00+24:00', 'yesterday', '']) {
    assert.throws(() => new Datetime(bad), (e) => e instanceof plyx.PlyxError && e.kind === 'BadDatetime', bad);
  }
  // A Date given to stringify is its instant in UTC, to the millisecond.
  assert.equal(plyx.stringify({ at: new Date(Date.UTC(1979, 4, 27, 7, 32)) }, 'toml'), 'at = 1979-05-27T07:32:00Z\n');
  assert.throws(() => plyx.stringify({ at: new Date(NaN) }), RangeError);
  // A Datetime whose text was tampered with is caught before anything is written.
  const forged = Object.create(Datetime.prototype);
  assert.throws(() => plyx.stringify({ at: forged }, 'toml'), TypeError);
});

test('keys: in the document\'s order, any text, and __proto__ a member like any other', () => {
  const document = plyx.loadText('{"b":1,"__proto__":{"x":1},"a":2,"":3,"caf\u00e9":4,"constructor":5}', 'json');
  assert.deepEqual(Object.keys(document), ['b', '__proto__', 'a', '', 'café', 'constructor']);
  assert.equal(Object.getPrototypeOf(document), Object.prototype);
  assert.deepEqual(Object.getOwnPropertyDescriptor(document, '__proto__').value, { x: 1 });
  assert.equal(plyx.stringify(document, 'json', { pretty: false }),
    '{"b":1,"__proto__":{"x":1},"a":2,"":3,"caf\u00e9":4,"constructor":5}\n');
  // JavaScript puts integer-like keys first, whatever the document says.
  assert.deepEqual(Object.keys(plyx.loadText('{"b":1,"10":2,"2":3}', 'json')), ['2', '10', 'b']);
});

test('stringify: what it takes from JavaScript and what it refuses', () => {
  class Point {
    constructor() {
      this.x = 1;
    }
  }
  const inherited = Object.create({ hidden: 1 });
  inherited.own = 2;
  assert.equal(plyx.stringify({ u: undefined, p: new Point(), i: inherited, n: Object.create(null) }, 'json',
    { pretty: false }), '{"p":{"x":1},"i":{"own":2},"n":{}}\n');
  for (const bad of [{ f() {} }, { s: Symbol('s') }, { a: [undefined] }]) {
    assert.throws(() => plyx.stringify(bad), TypeError);
  }
  // A Map or a Set has no members of its own to read: refused, not written as {}.
  for (const [bad, message] of [[new Map([['a', 1]]), /a Map is no document value; pass Object\.fromEntries\(map\)/],
    [{ a: [new Map()] }, /a Map/], [{ s: new Set([1]) }, /a Set is no document value; pass \[\.\.\.set\]/]]) {
    assert.throws(() => plyx.stringify(bad), { name: 'TypeError', message });
  }
  const cycle = { a: {} };
  cycle.a.b = cycle;
  assert.throws(() => plyx.stringify(cycle), RangeError);
  for (const notADocument of [[], 'text', 1, null, new Date(), new Datetime('07:32')]) {
    assert.throws(() => plyx.stringify(notADocument), TypeError);
  }
  assert.throws(() => plyx.stringify({}, 'yaml'), TypeError);
  assert.throws(() => plyx.stringify({}, 'json', { indent: 2 }), TypeError);
});

test('stringify: the checks before writing, worded for this module', () => {
  const cases = [
    [{ a: null, b: [1, null] }, 'toml', {}, 'NullInToml',
      'error: cannot serialize null to TOML\n  --> a\n  --> b[1]\n' +
      "help: write JSON, pass nullAs: '...' to write a string in place of null, or remove the null"],
    [{ big: 2n ** 63n }, 'toml', {}, 'IntegerOutOfRange',
      'error: cannot serialize integer to TOML\n  --> big: `9223372036854775808`\n' +
      'help: TOML integers are signed 64-bit; write JSON instead'],
    [{ x: NaN, y: [Infinity] }, 'json', {}, 'NonFiniteFloat', null],
  ];
  for (const [value, format, options, kind, message] of cases) {
    assert.throws(() => plyx.stringify(value, format, options), (e) => {
      assert.ok(e instanceof plyx.PlyxError);
      assert.equal(e.kind, kind);
      if (message !== null) assert.equal(e.message, message);
      return true;
    });
  }
  assert.equal(plyx.stringify({ a: null, b: [1, null] }, 'toml', { nullAs: '', pretty: false }),
    'a = ""\nb = [1, ""]\n');
});

test('values JSON text cannot carry are put back wherever they are, under any key', () => {
  const text = 'a = [[1, 9007199254740993], {x = nan, "__proto__" = 07:32:00}]\n' +
    '[t."__proto__"]\nd = 1979-05-27\n"10" = -inf\n[[t.list]]\nbig = -9007199254740993\n[[t.list]]\nbig = 1\n';
  const d = plyx.loadText(text, 'toml');
  const own = (o) => Object.getOwnPropertyDescriptor(o, '__proto__').value;
  assert.ok(Number.isNaN(d.a[1].x));
  assert.equal(own(d.a[1]).text, '07:32:00');
  assert.equal(own(d.t).d.text, '1979-05-27');
  assert.equal(own(d.t)['10'], -Infinity);
  assert.equal(d.t.list[0].big, -9007199254740993n);
  assert.equal(Object.getPrototypeOf(d.t), Object.prototype);
  assert.deepEqual(Object.keys(d), ['a', 't']);
  assert.equal(d.a[0][1], 9007199254740993n);
});

test('text beyond ASCII arrives whole, wherever it falls in a string or a key', () => {
  // Characters of each UTF-8 length, the ends of their ranges among them,
  // beside the characters JSON escapes, at every offset around the blocks in
  // which the module scans text.
  const characters = ['\u0080', '\u00e9', '\u07ff', '\u0800', '\u20ac', '\uffff', '\u{10000}', '\u{1f600}',
    '\u{10ffff}', '"', '\\', '\n', '\u001f'];
  const strings = [];
  for (const c of characters) {
    for (const at of [0, 1, 7, 15, 16, 17, 31, 32]) strings.push(`${'x'.repeat(at)}${c}${'y'.repeat(at % 5)}`);
  }
  strings.push(characters.join(''), characters.join('ab'));
  const document = Object.fromEntries(strings.map((s, i) => [`${s}${i}`, [s, { [s]: i }]]));
  const text = JSON.stringify(document);
  assertSameData(plyx.loadText(text, 'json'), JSON.parse(text));
  // Beside a value that JSON cannot carry, whose path is listed apart.
  const toml = 'when = 1979-05-27T07:32:00Z\n["caf\u00e9 \u{1f600}"]\n"\u20ac" = 1979-05-27\n';
  const withDates = plyx.loadText(toml, 'toml');
  assert.deepEqual(Object.keys(withDates), ['when', 'café 😀']);
  assert.equal(withDates['café 😀']['€'].text, '1979-05-27');
});
