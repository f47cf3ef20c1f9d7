'use strict';
// The program's end-to-end cases (tests/cli/cases, format in CONTRIBUTING.md)
// that merge successfully, run through the module: the command line becomes
// load() options, the document must equal the expected stdout as data, and
// stringify() must write that stdout byte for byte. Cases about the process
// (standard input, closed or full descriptors, limits), usage and failures
// are the program's own.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { plyx, assertSameData, tempDir, sourceDir } = require('./helpers');

const casesDir = path.join(sourceDir, 'tests', 'cli', 'cases');

// Splits a command line as the cases' runner does: blanks, '...', "..." with
// \" \\ \$, $'...' with \xHH \n \t \\ \', and a backslash before one character.
function words(line) {
  const out = [];
  let i = 0;
  while (i < line.length) {
    while (line[i] === ' ' || line[i] === '\t') i++;
    if (i >= line.length) break;
    let word = '';
    while (i < line.length && line[i] !== ' ' && line[i] !== '\t') {
      const c = line[i];
      if (c === "'") {
        const end = line.indexOf("'", i + 1);
        word += line.slice(i + 1, end);
        i = end + 1;
      } else if (c === '"') {
        for (i++; line[i] !== '"'; i++) word += line[i] === '\\' && '"\\$'.includes(line[i + 1]) ? line[++i] : line[i];
        i++;
      } else if (c === '$' && line[i + 1] === "'") {
        const bytes = [];
        for (i += 2; line[i] !== "'"; i++) {
          if (line[i] !== '\\') {
            bytes.push(...Buffer.from(line[i]));
          } else if (line[i + 1] === 'x') {
            bytes.push(parseInt(line.slice(i + 2, i + 4), 16));
            i += 3;
          } else {
            bytes.push(...Buffer.from({ n: '\n', t: '\t' }[line[i + 1]] ?? line[i + 1]));
            i++;
          }
        }
        word += Buffer.from(bytes).toString('latin1');
        i++;
      } else if (c === '\\') {
        word += line[i + 1];
        i += 2;
      } else {
        word += c;
        i++;
      }
    }
    out.push(word);
  }
  return out;
}

function parseCase(text) {
  const lines = text.split(/(?<=\n)/);
  const c = { command: null, sections: {}, skipSanitizers: false };
  let current = null;
  for (const line of lines) {
    if (current === null && line.startsWith('$ ')) {
      c.command = line.slice(2).replace(/\n$/, '');
    } else if (line.startsWith('--- ')) {
      current = line.slice(4).replace(/\n$/, '');
      c.sections[current] = '';
    } else if (current !== null) {
      c.sections[current] += line;
    }
  }
  return c;
}

// The command line as a load: files, options and the output settings, or
// why the case is not one the module can run.
function asLoad(command) {
  const argv = words(command);
  const env = {};
  while (argv.length && /^[A-Za-z_][A-Za-z0-9_]*=/.test(argv[0])) {
    const [name, ...rest] = argv.shift().split('=');
    env[name] = rest.join('=');
  }
  if (argv.shift() !== 'plyx') return { skip: 'not a plain run of plyx' };
  const load = { files: [], options: { env, set: [] }, format: undefined, pretty: true, nullAs: undefined };
  const valued = { '--set': 'set', '-f': 'format', '--format': 'format', '--input-format': 'inputFormat', '--null-as': 'nullAs' };
  let options = true;
  for (let i = 0; i < argv.length; i++) {
    let arg = argv[i];
    let value;
    if (options && arg === '--') {
      options = false;
      continue;
    }
    if (!options || !arg.startsWith('-') || arg === '-') {
      if (arg === '-' || /^[<>|&0-9]/.test(arg)) return { skip: `works on the process: ${arg}` };
      load.files.push(arg);
      continue;
    }
    const eq = arg.indexOf('=');
    if (arg.startsWith('--') && eq > 0) [arg, value] = [arg.slice(0, eq), arg.slice(eq + 1)];
    if (arg in valued) {
      if (value === undefined) value = argv[++i];
      if (value === undefined) return { skip: `usage: ${arg} without a value` };
      const name = valued[arg];
      if (name === 'set') load.options.set.push(value);
      else if (name === 'inputFormat') load.options.inputFormat = value;
      else load[name] = value;
    } else if (['--shallow', '--strict', '--interpolate'].includes(arg) && value === undefined) {
      load.options[arg.slice(2)] = true;
    } else if (arg === '--compact' && value === undefined) {
      load.pretty = false;
    } else {
      return { skip: `an option the module has no counterpart for: ${arg}` };
    }
  }
  return load;
}

function outputFormat(load) {
  if (load.format) return load.format;
  const formats = new Set(load.files.map((f) => load.options.inputFormat ?? path.extname(f).slice(1).toLowerCase()));
  return formats.size === 1 ? [...formats][0] : 'json';
}

function withNullsAs(value, text) {
  if (value === null) return text;
  if (Array.isArray(value)) return value.map((v) => withNullsAs(v, text));
  if (typeof value === 'object' && !(value instanceof plyx.Datetime)) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withNullsAs(v, text)]));
  }
  return value;
}

// What the program printed, read back. A document may nest deeper than a
// layer may be read (an override's path and its value add up), so such JSON
// is read by JSON.parse, which here loses nothing: no case of that kind holds
// an integer beyond 2^53.
function expectedData(text, format) {
  try {
    return plyx.loadText(text, format);
  } catch (error) {
    if (format !== 'json' || !/nesting deeper/.test(error.cause?.message)) throw error;
    return JSON.parse(text);
  }
}

// A float with an integral value is a whole Number in JavaScript, so it is
// written back as an integer: the data is the same, the text is not.
const TEXT_DIFFERS = {
  'set-value-typing.case': 'version=1.0 is the float 1.0, which JavaScript holds as 1',
};

const ran = [];
for (const name of fs.readdirSync(casesDir).filter((n) => n.endsWith('.case')).sort()) {
  const c = parseCase(fs.readFileSync(path.join(casesDir, name), 'latin1'));
  const stdout = c.sections.stdout;
  const status = (c.sections.status ?? '0\n').trim();
  const load = asLoad(c.command);
  const skip = status !== '0' ? `fails, with status ${status}`
    : 'stdin' in c.sections ? 'reads standard input'
    : c.sections.stderr ? 'writes to standard error'
    : stdout === undefined ? 'prints nothing'
    : /^\[\.\.\.\]$/m.test(stdout) ? 'shows part of its output'
    : load.skip;
  if (skip) continue;
  ran.push(name);
  test(`case ${name}`, () => {
    const files = {};
    for (const [section, body] of Object.entries(c.sections)) {
      if (!['stdout', 'stderr', 'status'].includes(section) && !section.includes(' ') && !section.endsWith('/')) {
        files[section] = Buffer.from(body, 'latin1');
      }
    }
    const dir = tempDir(files);
    const format = outputFormat(load);
    const document = plyx.load(load.files.map((f) => path.join(dir, f)), load.options);
    const expectedText = Buffer.from(stdout, 'latin1').toString('utf8');
    const expected = expectedData(expectedText, format);
    const shown = format === 'toml' && load.nullAs !== undefined ? withNullsAs(document, load.nullAs) : document;
    assertSameData(shown, expected);
    const written = plyx.stringify(document, format, { pretty: load.pretty, nullAs: load.nullAs });
    if (name in TEXT_DIFFERS) {
      assert.notEqual(written, expectedText, `${name} is listed as differing but no longer does`);
    } else {
      assert.equal(written, expectedText);
    }
  });
}

test('the table holds the merges it should', () => {
  // A change to the cases or to the parsing above that drops a merge shows here.
  for (const name of ['deep-merge.case', 'shallow-merge.case', 'interpolate.case', 'set-value-typing.case',
    'mixed-formats-with-f.case', 'null-as-empty.case', 'input-format-applies-to-every-file.case']) {
    assert.ok(ran.includes(name), `${name} was not run`);
  }
});
