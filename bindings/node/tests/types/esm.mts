// index.d.ts as an ES module sees it: the default export and the named ones.
import plyx, { load, loadAsync, stringify, Datetime, PlyxError, Traced } from 'plyx';
import type { Origin, PlyxObject, PlyxValue } from 'plyx';
// Without Node's types there is no console: values are handed to this.
declare function use(...values: unknown[]): void;

const config: PlyxObject = load(['base.toml', 'production.json'], { set: ['service.port=9090'], interpolate: true });
const port: PlyxValue = config.service;
const traced: Traced = plyx.load('base.toml', { origins: true });
const origin: Origin = traced.origin('service.port');
const line: number | null = origin.place.line;
for (const [path, where] of traced.origins()) use(path, where.place.layer?.name);
const pending: Promise<PlyxObject> = loadAsync('base.toml', { env: { PORT: '1' }, largeIntegers: 'string' });
const text: string = stringify({ at: new Datetime('1979-05-27'), n: 1n, list: [1, 'a', null] }, 'toml', { pretty: false });
try {
  load('missing.toml');
} catch (error) {
  if (error instanceof PlyxError) use(error.kind, error.hint, error.location?.line);
}
// @ts-expect-error: inputFormat is 'json' or 'toml'
load('a.conf', { inputFormat: 'yaml' });
// @ts-expect-error: a document is an object
stringify([1, 2]);
// @ts-expect-error: without origins there is no origin()
load('a.toml').origin('x');
use(port, line, pending, text);
