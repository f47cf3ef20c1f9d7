// plyx for Node: merge layered JSON and TOML configuration into plain objects.

/** What a document holds: what load() returns and stringify() takes. */
export type PlyxValue =
  | null
  | boolean
  | number
  | bigint
  | string
  | Datetime
  | PlyxValue[]
  | { [key: string]: PlyxValue };

export type PlyxObject = { [key: string]: PlyxValue };

export type Format = 'json' | 'toml';

export interface LoadOptions {
  /**
   * Overrides applied after every layer, left to right: 'KEY.PATH=VALUE', as
   * the program's --set. The value is JSON when the whole text is JSON, else
   * a string.
   */
  set?: string | string[];
  /** Resolve `${key.path}` and `${env:NAME}` references in strings. */
  interpolate?: boolean;
  /** A replacement that changes a value's kind (object by string, ...) is an error. */
  strict?: boolean;
  /** Only the top level merges; a later value replaces an earlier one whole. */
  shallow?: boolean;
  /** The format of every layer; absent, each file's own from its `.json` or `.toml` name. */
  inputFormat?: Format;
  /**
   * The variables `${env:NAME}` reads, instead of the process environment.
   * A value is typed as a --set value is when a reference is the whole string.
   */
  env?: { [name: string]: string };
  /**
   * How integers outside Number's exact range (beyond +-(2^53 - 1)) come back:
   * as BigInt (the default) or as their decimal text. Integers within it are
   * always numbers.
   */
  largeIntegers?: 'bigint' | 'string';
  /**
   * Record where each value came from: load() and its kin then return a
   * Traced (the document as `data`, with origin() and origins()) instead of
   * the document. Recording costs some time and memory, and the Traced keeps
   * the library's document (the merged layers' text) until it is collected.
   */
  origins?: boolean;
  /**
   * A JSON Schema file (JSON or TOML) the merged document must hold to, as
   * the program's --schema; else a PlyxError whose `violations` name each
   * failing value, the layer it came from and the schema's keyword. A schema
   * is compiled once and kept for later loads while its file stays the same
   * (size and modification time).
   */
  schema?: string;
  /**
   * URI prefix to directory: a $ref whose URI starts with the prefix is read
   * from the file at the rest of the URI under the directory, as
   * --schema-map. Nothing is ever fetched. Only with `schema`.
   */
  schemaMaps?: { [uriPrefix: string]: string };
  /** Assert the common formats (date-time, email, ipv4, uri, ...), as --schema-formats. Only with `schema`. */
  schemaFormats?: boolean;
}

export interface LoadTextOptions extends Omit<LoadOptions, 'inputFormat'> {
  /** The name that messages and error locations give the text; '<text>' by default. */
  name?: string;
}

export interface StringifyOptions {
  /** Indented output (the default), or compact as the program's --compact. */
  pretty?: boolean;
  /** TOML only: the string written in place of each null, which TOML cannot hold. */
  nullAs?: string;
}

/**
 * Merges the layer files left to right (objects key by key, anything else,
 * null included, replaces the earlier value whole), applies `set`, resolves
 * references when asked and returns the document: plain objects whose keys
 * are in the document's order (JavaScript lists integer-like keys such as
 * "10" first, whatever the document's order), arrays, strings, booleans,
 * null, numbers (-0, NaN and the infinities included), BigInt or strings for
 * integers beyond 2^53 (see largeIntegers), and Datetime for TOML date-times.
 * Every path is a file; a path is read as given, relative to the process's
 * working directory. Throws a PlyxError.
 */
export function load(paths: string | string[], options: LoadOptions & { origins: true }): Traced;
export function load(paths: string | string[], options?: LoadOptions & { origins?: false }): PlyxObject;
export function load(paths: string | string[], options?: LoadOptions): PlyxObject | Traced;

/** load() on a worker thread: reading, parsing, merging and interpolation run off the main thread. */
export function loadAsync(paths: string | string[], options: LoadOptions & { origins: true }): Promise<Traced>;
export function loadAsync(paths: string | string[], options?: LoadOptions & { origins?: false }): Promise<PlyxObject>;
export function loadAsync(paths: string | string[], options?: LoadOptions): Promise<PlyxObject | Traced>;

/** One layer held in memory, merged with the overrides as load() does. */
export function loadText(text: string, format: Format, options: LoadTextOptions & { origins: true }): Traced;
export function loadText(text: string, format: Format, options?: LoadTextOptions & { origins?: false }): PlyxObject;
export function loadText(text: string, format: Format, options?: LoadTextOptions): PlyxObject | Traced;

export function loadTextAsync(
  text: string,
  format: Format,
  options: LoadTextOptions & { origins: true },
): Promise<Traced>;
export function loadTextAsync(
  text: string,
  format: Format,
  options?: LoadTextOptions & { origins?: false },
): Promise<PlyxObject>;
export function loadTextAsync(text: string, format: Format, options?: LoadTextOptions): Promise<PlyxObject | Traced>;

/**
 * One layer of a traced document. Frozen, and shared by every place in it.
 * - kind: 'file' (load), 'text' (loadText), 'set' (an override), or 'env'
 *   (an environment variable that a `${env:NAME}` reference read);
 * - name: the path as given, the text's name, the override as given
 *   ('KEY.PATH=VALUE'), or the variable's name;
 * - index: its position in Traced.layers, the order the layers merged in:
 *   the sources, the overrides, then the variables in the order first read.
 */
export interface Layer {
  readonly kind: 'file' | 'text' | 'set' | 'env';
  readonly name: string;
  readonly index: number;
}

/**
 * A place in a layer's text. line and column count from 1, the column in
 * characters (a tab is one). An override's text is its one line,
 * 'KEY.PATH=VALUE'. An environment variable's value has no place: line and
 * column are null.
 */
export interface Place {
  layer: Layer;
  line: number | null;
  column: number | null;
}

/** A value that a later layer replaced. */
export interface Overridden {
  place: Place;
  kind: 'null' | 'bool' | 'number' | 'string' | 'datetime' | 'array' | 'object';
  /** Short: a scalar as JSON writes it (a long string cut), a container by its size ('[3 elements]', '{2 keys}'). */
  text: string;
}

/** Where one value came from. */
export interface Origin {
  /**
   * Where it was written; for a table that several layers define, where it
   * was first defined (a TOML table at its header, a table made by a dotted
   * key at that key). A value copied whole by a reference keeps the place
   * of what it copied.
   */
  place: Place;
  /** The values it replaced, newest first. */
  overrode: Overridden[];
  /** A table's later definitions that merged into it, newest first. */
  merged: Place[];
  /**
   * The reference that copied it whole ('server', 'env:PORT': its text
   * without `${` and `}`), and where the string holding it was written; null
   * when it was not copied.
   */
  via: { reference: string; place: Place } | null;
  /** An interpolated string's references, in order, each with the place of the value it resolved to. */
  references: { reference: string; target: Place }[];
  /** A table's layers that its members came from, in layer order. */
  contributors: Layer[];
}

/** A document loaded with `origins: true`, and where each of its values came from. */
export class Traced {
  private constructor();
  /** The document, as load() returns it without origins. */
  readonly data: PlyxObject;
  /** The layers, in the order they merged. */
  readonly layers: readonly Layer[];
  /**
   * Where the value at `path` ('server.port', 'servers[0].host') came from.
   * Throws a PlyxError: kind 'NotFound' when nothing is there, 'WrongKind'
   * for a path through a string or a number, 'PathSyntax' for a malformed
   * path.
   */
  origin(path: string): Origin;
  /**
   * [path, origin] for every value under the top level, in document order,
   * a table or an array before its members. Paths are in the grammar that
   * origin() takes, so each can be asked about again: a key holding '.',
   * '[' or ']', or the empty key, is written in brackets and quotes
   * ('["a.b"].c'). Each call walks the document afresh.
   */
  origins(): Generator<[string, Origin], void, undefined>;
}

/**
 * The document as the program would write it, ending in a line feed. Takes
 * what load() returns and any plain object: a number with an integral value
 * within +-(2^53 - 1) is an integer (1.0 is written 1), any other number a
 * float (-0 is -0.0); a BigInt is an integer (-2^63 to 2^64 - 1); a Datetime
 * or a Date (an offset date-time in UTC, to the millisecond) is a date-time,
 * written as a string in JSON; an object's own enumerable string keys are its
 * members, in JavaScript's order, and a member whose value is undefined is
 * left out. Functions, symbols and undefined elsewhere are a TypeError.
 * Throws a PlyxError for what the format cannot hold (null or integers beyond
 * 64-bit signed in TOML, NaN and infinities in JSON).
 */
export function stringify(value: PlyxObject, format?: Format, options?: StringifyOptions): string;

/** The library's error kinds. */
export type ErrorKind =
  | 'Plain'
  | 'FileNotFound'
  | 'Unreadable'
  | 'NotUtf8'
  | 'FileChanged'
  | 'Directory'
  | 'UnknownExtension'
  | 'StdinNeedsFormat'
  | 'Syntax'
  | 'NotAnObject'
  | 'PathSyntax'
  | 'IndexInKeyPath'
  | 'TypeConflict'
  | 'InterpCycle'
  | 'InterpProblems'
  | 'InterpTooDeep'
  | 'InterpTooLarge'
  | 'MixedFormats'
  | 'NonFiniteFloat'
  | 'NullInToml'
  | 'IntegerOutOfRange'
  | 'BadDatetime'
  | 'Output'
  | 'NotFound'
  | 'WrongKind'
  | 'OutOfRange';

export interface Location {
  /** The source's name as messages give it: the path, or loadText's name. */
  source: string;
  /** 1-based. */
  line: number;
  /** 1-based, in characters. */
  column: number;
}

/**
 * A failure of plyx. `message` is what the program prints on standard error
 * for it, less the last line feed, in this module's words (its options
 * where the program names flags; a schema violation's place as
 * `set KEY=VALUE` or `env:NAME`): "error: ..." (with its help), then a
 * "  caused by: ..." line for each cause. `cause` is the next error of the
 * chain, itself a PlyxError whose message renders the chain from there.
 */
/** One way a loaded document fails its schema. */
export interface Violation {
  /** The value's path ('servers[2].host'); '' for the document itself. */
  path: string;
  /** The value, short, as the program shows it: '70000', '{2 keys}'. */
  value: string;
  /** Where the value came from and what it replaced; for a missing required key, the object's own. */
  origin: Origin | null;
  /** The keyword that failed: 'maximum', 'required'. */
  keyword: string;
  /** Where that keyword is written in the schema's file. */
  schemaPlace: Location;
  /** What was expected, in words: 'at most 65535'. */
  message: string;
}

export class PlyxError extends Error {
  constructor(
    message: string,
    details?: { kind?: ErrorKind; hint?: string; location?: Location; cause?: PlyxError; violations?: Violation[] },
  );
  readonly name: 'PlyxError';
  /** What went wrong, of the outermost error: a cause's kind and location carry up to it. */
  kind: ErrorKind;
  /** The help the message ends with ("\nhelp: ..." lines, or words that continue its line); '' when none. */
  hint: string;
  /** Where in a source's text, when that is known. */
  location?: Location;
  cause?: PlyxError;
  /** Of a document that fails its schema: each violation, in document order; else empty. */
  violations: Violation[];
}

/**
 * A TOML date-time, exactly as written: JavaScript's Date is an instant in
 * milliseconds, which holds neither a local date or time nor an offset nor
 * nanoseconds. Immutable; JSON.stringify and String() give `text`.
 */
export class Datetime {
  /** Any TOML date-time text; a PlyxError (kind 'BadDatetime') for anything else. */
  constructor(text: string);
  /** The instant of a Date, as an offset date-time in UTC to the millisecond. */
  static fromDate(date: Date): Datetime;
  readonly kind: 'offset-datetime' | 'local-datetime' | 'local-date' | 'local-time';
  /** Canonical: `1979-05-27T07:32:00Z`, `1979-05-27T00:32:00.5-07:00`, `1979-05-27`, `07:32:00`. */
  readonly text: string;
  /** With a date: year 0 to 9999, month 1 to 12, day 1 to 31. */
  readonly year?: number;
  readonly month?: number;
  readonly day?: number;
  /** With a time; second is 0 when the text has none, up to 60 (a leap second). */
  readonly hour?: number;
  readonly minute?: number;
  readonly second?: number;
  readonly nanosecond?: number;
  /** offset-datetime only: minutes east of UTC (`Z` is 0). */
  readonly offsetMinutes?: number;
  /** The instant of an offset-datetime, to the millisecond; a TypeError for the other kinds. */
  toDate(): Date;
  toString(): string;
  toJSON(): string;
}
