// index.d.ts as CommonJS sees it.
import plyx = require('plyx');
// Without Node's types there is no console: values are handed to this.
declare function use(...values: unknown[]): void;

const doc: plyx.PlyxObject = plyx.loadText('a = 1', 'toml', { name: 'inline' });
const when: plyx.Datetime = plyx.Datetime.fromDate(new Date(0));
const kind: 'offset-datetime' | 'local-datetime' | 'local-date' | 'local-time' = when.kind;
const later: Promise<plyx.Traced> = plyx.loadTextAsync('{}', 'json', { origins: true });
// @ts-expect-error: the format is 'json' or 'toml'
plyx.loadText('a = 1', 'ini');
use(doc, kind, later);
