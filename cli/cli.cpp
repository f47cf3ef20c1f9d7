/*
 * Turns the command line into a Cli, or into an EarlyExit that carries a help text, the version or
 * a usage error. One table, kArgs, describes the arguments, and the parser, both help screens, the
 * spelling tips and the exported list all read it, so they cannot disagree. Parser walks the
 * arguments once, finds the table entry for each option, checks the value in accept and lets the
 * entry's store function write it into the Cli. The first refusal or help request ends the walk.
 * What concerns several options together is judged after the last argument, so their order does
 * not matter there. No input file is opened here: formats are inferred from names alone.
 */
#include "cli.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "plyx/utf8.hpp"

namespace plyx::cli {

namespace {

constexpr std::string_view kProgram = "plyx";
constexpr std::string_view kVersion = PLYX_VERSION;  // the project's version, from CMake
// Shared by the help screens and by usage_error, so a change here shows in both.
constexpr std::string_view kUsage = "Usage: plyx [OPTIONS] [FILE]...";
constexpr std::string_view kMoreInfo = "For more information, try '--help'.";

constexpr std::string_view kAbout = "Merge layered configuration files and print the result";

// The text starts right after the opening bracket, since a line break there would put an empty
// line at the top of the help. help_text writes it without indentation, unlike the long help of
// the options.
constexpr std::string_view kLongAbout =
    R"(Merge layered configuration files and print the result.

Files are layers, merged left to right in argument order. JSON and TOML may be
mixed freely. Exactly one document goes to stdout.

  plyx base.toml prod.toml
  plyx base.json - --input-format json          # stdin as a layer
  plyx defaults.json --set server.port=8080 -f toml
  plyx base.toml prod.toml --shallow            # top-level keys only

Objects merge key by key, recursively. Arrays, scalars and null all replace
wholesale — null is an ordinary value that overwrites, not a delete
instruction. This is jq's `a * b`; --shallow gives jq's `a + b`.)";

// Like the other long texts of options, this is written flush left: append_indented adds the ten
// blanks of the help screen, and the examples keep their own extra indentation on top of that.
constexpr std::string_view kInputFormatLong =
    R"(Treat every input as this format, overriding extension inference.

Required for `-`, which has no extension. Note that it applies to all inputs,
not only stdin, so it cannot be used to mix a stdin layer of one format with
files of another.)";

constexpr std::string_view kSetLong =
    R"(Inline terminal layer, applied after all files. Repeatable; multiple --set apply
left to right.

The value is parsed as JSON, falling back to a string when that fails:

  port=8080       -> 8080     (number)
  debug=true      -> true     (bool)
  name=foo        -> "foo"    (not valid JSON, so a string)
  proxy=null      -> null     (an error under -f toml, like any other null)
  tags=["a","b"]  -> array
  tags=[a,b]      -> "[a,b]"  (not valid JSON, so a string)

Sharp edge: version=1.0 is the number 1.0, not the string "1.0". Force a string
by quoting into JSON: --set version='"1.0"'.

Dotted paths nest, so keys containing a literal dot are not addressable from
--set; use a file. Brackets name array elements only in ${...} references, so
--set 'a[0]=1' is an error rather than a write into an array or to a key
literally spelled a[0]; only a file can carry either.)";

constexpr std::string_view kShallowLong =
    R"(Merge top-level keys only, replacing each value whole.

The default is a deep merge, like jq's `a * b`: objects recurse key by key.
--shallow is jq's `a + b`: a later layer's value for a top-level key replaces
the earlier one entirely, so keys it omits are dropped:

  plyx base.toml prod.toml --shallow    # [db] is prod's [db], entirely

Arrays replace wholesale either way; nothing is ever concatenated.

This applies to --set layers too, which are ordinary layers: --shallow
--set db.host=x leaves db with nothing but host.)";

constexpr std::string_view kNullAsLong =
    R"(Write this string in place of null when emitting TOML.

TOML has no null, so a null reaching TOML output is an error by default. This
substitutes a value of your choosing instead:

  plyx base.toml override.json -f toml --null-as=none

It applies to TOML output only. JSON can hold a null, so under -f json the flag
has nothing to rescue and is ignored rather than corrupting a document that was
never in trouble.

The substitution writes a value that appeared in none of the inputs, which is
why it is opt-in and why the string is yours to pick. It also applies inside
arrays, where a null cannot simply be dropped without shifting every index
after it.)";

constexpr std::string_view kInterpolateLong =
    R"(Resolve ${key.path} and ${env:VAR} references in the merged document.

Opt-in, and off by default. plyx sits upstream of tools whose own syntax is
${...} — compose files, GitHub Actions workflows, Helm charts, systemd units —
so eating those without being asked would be silent corruption. Off, the output
is exactly what it is today.

The pass runs once, on the merged document, never per layer:

  root     = "/srv"
  data_dir = "${root}/data"    -> "/srv/data"
  port     = "${env:PORT}"     -> 8080  (a number, not a string)
  url      = "x:${env:PORT}"   -> "x:8080"
  literal  = "$${NOT_A_REF}"   -> "${NOT_A_REF}"

A reference that is the *whole* string takes the referent's value and type, so
${port} can yield a number, an array or a table. A reference *embedded* in text
stringifies; an object or array has no format-independent spelling there, so it
is an error rather than a guess. An environment variable is spliced as raw text
when embedded and typed like --set's right-hand side when it is the whole
string.

$$ is a literal $. A $ followed by anything else is ordinary text, so `USD $5`
needs no escaping.

Document references resolve transitively and in any order; environment values
are terminal and are never re-scanned. Cycles are an error.

`env:` is a reserved prefix, matched literally: ${a:b} is the ordinary key
`a:b`, and only keys that literally begin `env:` are unaddressable.

A reference may read an array element — ${servers[0].host} — with all the same
rules: whole-string it takes the element's value and type, embedded it
stringifies. Brackets are part of the grammar, so a key literally spelled
`a[0]` cannot be addressed by a reference or written by --set, exactly as a
key containing a literal dot never could; only a file can carry one.

An unset variable or a missing key is an error naming every offender, never
passed through as literal text.)";

constexpr std::string_view kExplainLong =
    R"(Print where the value at KEY.PATH came from, instead of the document.
Repeatable; the paths are explained in order, one empty line between them.

KEY.PATH is read as a ${...} reference is: server.port, servers[0].host. Each
explanation is the path and its value, as JSON writes it (a long string cut,
a table or an array by its size), then its history, newest first:

  server.port = 9090
    set in      --set server.port=9090
    overrode    8443 from production.json:2:23
    overrode    8080 from defaults.toml:6:8

A place is FILE:LINE:COLUMN, where the value starts (columns count characters,
a tab is one); an override is named --set KEY.PATH=VALUE, an environment
variable ${env:NAME}. A table is `defined in` the place of its first
definition and `merged in` each later one, and lists the layers its keys came
from (`keys from`). With --interpolate, a value copied whole by a reference
says which and where it was written (`copied by`), and a string made with
references says where each one's value came from (`reference`).

All or nothing: every path is looked up first, and when any has no value,
nothing is printed but an error for each such path, and the status is 1.
Nothing is written, so what the output format could not hold does not matter,
and -f, --compact and --null-as change nothing.)";

// This raw string ends at the first closing bracket that is directly followed by a double quote.
// The text is full of both characters, so keep that pair from forming when editing it.
constexpr std::string_view kOriginsLong =
    R"(Print where every value came from as one JSON document, instead of the
document: for scripts and editors.

  {"version": 1, "layers": [...], "values": [...]}

"layers" are the layers in merge order: each FILE as given ("file", or
"stdin" named "<stdin>"), each --set ("set", named KEY.PATH=VALUE, with its
"index" among them), then each variable a ${env:NAME} reference read ("env").
"values" has one line per value, a table or an array before its members:
its "path" as a JSON Pointer ("" for the whole document, "/servers/0/host"),
the "layer" it came from (an index into "layers"), its "line" and "column"
(null for an environment variable), and, when there are any: "overrode", the
values it replaced, newest first, each with its place, "kind" and "value" (a
short text); "merged", the places of later definitions merged into a table;
"via", the reference that copied it whole and where that was written;
"references", each reference of a string made with references and where its
value came from.

A reader should check "version", which is 1. Nothing else is written, so -f,
--compact and --null-as change nothing.)";

constexpr std::string_view kAnnotateLong =
    R"(Follow each key/value line and table header of TOML output with a comment
naming where its value came from:

  [server]  # defaults.toml:4:1
  port = 9090  # --set server.port=9090
  workers = 16  # production.json:2:40

A place is FILE:LINE:COLUMN, where the value starts (a table: its first
definition); an override is named --set KEY.PATH=VALUE, an environment
variable ${env:NAME}. The comments are all that changes: the text reads back
as the same document.

JSON has no comments, so the output must be TOML: -f toml, or files that are
all TOML, by name or by --input-format. A command line that prints JSON is a
usage error.)";

constexpr std::string_view kEnvPrefixLong =
    R"(Merge the environment variables whose names begin with PREFIX as one
layer, after the files and before any --set. The rest of a name is the key
path: `__` separates levels, ASCII letters are lowercased, and a single `_`
stays in the key. With --env-prefix APP_:

  APP_SERVER__PORT=9090     -> server.port = 9090
  APP_DB__MAX_CONN=20       -> db.max_conn = 20
  APP_FEATURES='["a","b"]'  -> features = ["a", "b"]
  APP_NAME=orders           -> name = "orders"

Values are typed as --set's are: JSON when the text is JSON, else a string.
The variables merge in the order of their names, byte by byte, so
APP_DB='{"port":1}' comes before APP_DB__PORT=2, which wins; every --set
comes after them all.

The prefix is matched exactly, case included; end it with `_`. It may not be
empty, which would take every variable. A name that leaves an empty key
(APP_, APP___PORT, APP_DB__) is an error naming the variable, and so is one
that is not UTF-8. Without this option, plyx reads no variable but those
that ${env:NAME} references name under --interpolate.)";

constexpr std::string_view kArrayLong =
    R"(Merge the arrays at KEY.PATH by RULE instead of replacing the earlier
one whole. Repeatable; of several rules for one path, the last wins.

  replace    the later array replaces the earlier one (the default)
  append     the later array's elements follow the earlier one's
  union      the same, leaving out each element that is already there
  by:FIELD   tables matched by the value of FIELD: a match merges into the
             earlier element key by key, any other element is appended

  plyx base.toml prod.toml --array hosts=union --array services=by:name

A rule applies where two layers both hold an array at its path: files, the
environment layer and --set layers alike; anything else there replaces as
usual. union compares elements as data: 1 and 1.0 differ, and tables are
equal with the same keys in the same order. With by:FIELD, every element of
both arrays must be a table that has FIELD, or the merge fails naming the
first that is not. A path goes through the elements of an array merged by a
field, so services.ports=append appends the ports of matched services.

KEY.PATH names keys only, as --set's does; a malformed rule is a usage
error. --strict checks kinds inside merged elements too.

An --array rule is the one exception to the whole replacement of arrays that
--shallow and the default merge share: with --shallow, a rule for a top-level
key still combines its arrays; rules for deeper keys do not apply.)";

constexpr std::string_view kUnsetLong =
    R"(Remove the key at KEY.PATH from the merged document: after the files,
the environment layer and every --set, before interpolation. Repeatable. A
path with nothing there is no error, so a script can drop a key whether or
not a layer sets it:

  plyx base.toml prod.toml --unset debug --unset database.pool

KEY.PATH names keys only, as --set's does: an index, as in servers[0], is an
error before any file is read. A key removed is gone for ${...} references
too.)";

constexpr std::string_view kGetLong =
    R"(Print only the value at KEY.PATH of the finished document (merged, with
--set, --unset and interpolation applied), instead of the document, as a
script reads it:

  port=$(plyx base.toml prod.toml --get server.port)

KEY.PATH is read as a ${...} reference is: server.port, servers[0].host.
What is printed always ends in one line feed:

  a string, a date-time  its text as it is, unquoted and unescaped
  a number, a boolean    as the format writes it; integers exactly
  a table                a document of the output format
  an array               as the format writes a key's value; one line with
                         --compact
  null                   null in JSON; in TOML an error, or with --null-as=none
                         its text, none

The output format is chosen as for the document, and -f, --compact and
--null-as apply. But when the files mix formats and there is no -f, a string,
a boolean, an integer or a date-time is printed all the same, as both formats
write it alike; a float, a table, an array or a null needs -f. Only the
value printed must be one the format can hold, not the whole document.

A path with no value is an error (status 1), and nothing is printed. It is
given once: with one value a run, $(...) takes it whole, where no separator
could tell apart values that may hold any text. It cannot be used with
--explain, --origins or --annotate.)";

constexpr std::string_view kSchemaLong =
    R"(Check the finished document (merged, with --set, the environment layer,
--unset and interpolation applied) against the JSON Schema in FILE, a JSON or
a TOML file, before anything is printed:

  plyx defaults.toml production.json --schema schema.json

When it holds, the run prints what it prints without this option. When it
does not, nothing is printed, the status is 1, and standard error lists
every violation in document order: the value's path and where it came from
(FILE:LINE:COLUMN, --set KEY.PATH=VALUE or ${env:NAME}), what it replaced,
what was expected, and the keyword's place in the schema:

  error: the document does not match the schema schema.json (1 violation)
    --> service.port = 70000 from --set service.port=70000, overriding 8080 from defaults.toml:2:8
        expected at most 65535 (maximum at schema.json:9:40)

The dialect is the schema's $schema: draft-04, draft-06, draft-07, 2019-09
or 2020-12 (2020-12 when it has none). Nothing is fetched: a $ref resolves
within the schema, to a file in the schema's folder or a folder below it,
to the five dialects' meta-schemas (bundled), or through --schema-map; one
that leads out of those folders is an error. Patterns run in time linear in
the text; one that cannot (lookaround, backreferences) is an error at its
place, as is any schema that is not valid. With --get, --explain, --origins
or --annotate, the document is checked first.)";

constexpr std::string_view kSchemaMapLong =
    R"(Read a schema reference whose URI begins with URI from the file at the
rest of the URI under DIR. Repeatable; the longest matching URI wins:

  plyx app.toml --schema schema.json \
      --schema-map https://schemas.example.com/=vendor/schemas

The file must be in DIR or a folder below it. Nothing is ever fetched over
a network; a reference that no map, no file in the schema's folder (or
below) and no bundled meta-schema answers is an error naming it.)";

constexpr std::string_view kSchemaFormatsLong =
    R"(Make the schema's `format` an assertion for date-time, date, time,
duration, email, hostname, ipv4, ipv6, uri, uri-reference, uuid, regex and
json-pointer. Without it, as the 2020-12 dialect says, `format` is only an
annotation and checks nothing. Other formats stay annotations.)";

// accept checks a format value against this list before to_format dereferences what
// format_from_name returns. A name added here must therefore be one that format_from_name knows.
constexpr std::array<std::string_view, 2> kFormatNames = {"json", "toml"};

// The kind decides how Parser treats an entry: Positional goes straight to accept, Value takes an
// attached text or the next argument, Flag refuses any value, and Help and Version end the run
// with a text instead of storing anything.
enum class ArgKind { Positional, Value, Flag, Help, Version };

// Stores one accepted value (or `true` for a flag) into the Cli; a non-empty
// result is the reason the value is refused.
using Store = std::string (*)(Cli&, std::string_view);

// One row of kArgs. The defaults stand for absence, so a row names just the fields that matter to
// it, in the order of declaration, which designated initializers require.
struct ArgSpec {
  ArgKind kind;
  std::string_view long_name = {};  // without the leading `--`
  // Zero means that there is no short form; help_left then prints four blanks in its place.
  char short_name = 0;
  std::string_view value_name = {};
  std::string_view help = {};
  std::string_view long_help = {};  // empty: the short help serves both screens
  // When not empty, accept refuses any value outside this list, and both help screens print it.
  // The comparison is exact, so case counts.
  std::span<const std::string_view> possible_values = {};
  // When false, accept refuses a second occurrence, even one that repeats the same value.
  bool repeatable = false;
  // Left false for FILE, --schema and --schema-map, whose values name files or folders and may be
  // arbitrary bytes on some platforms. Such values reach the Cli byte for byte, and just the error
  // messages pass them through lossy.
  bool needs_utf8 = false;
  // Stays null for Help and Version, which option answers without calling accept. A Value, Flag or
  // Positional row must set it, because accept calls it without a check.
  Store store = nullptr;
};

// Dereferences without a check, so it must be called with a name from kFormatNames. The rows that
// use it list those names as possible_values, and accept tests them before it calls store.
Format to_format(std::string_view name) { return *format_from_name(name); }

// The nineteen arguments, in the order both help screens list them (the three
// that print where values came from, then those for scripts and deploys, in
// the order a run uses them, then the schema's), followed by the two entries
// every parser of ours adds.
constexpr std::array<ArgSpec, 21> kArgs = {{
    {.kind = ArgKind::Positional,
     .value_name = "FILE",
     .help = "Files to merge as layers; `-` reads stdin",
     .repeatable = true,
     .store = [](Cli& c, std::string_view v) {
       // Files are appended as they appear, also between options, and this order is the order in
       // which the layers merge. '-' is kept as it is and gets its meaning later.
       c.files.emplace_back(v);
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "input-format",
     .value_name = "FORMAT",
     .help = "Treat every input as this format; required for `-`",
     .long_help = kInputFormatLong,
     .possible_values = kFormatNames,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       c.input_format = to_format(v);
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "set",
     .value_name = "KEY.PATH=VALUE",
     .help = "Inline terminal layer, applied after all files",
     .long_help = kSetLong,
     .repeatable = true,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       // Parsed here just to refuse a malformed path while the option that holds it can still be
       // named. The result is dropped and the raw text is what the Cli keeps, so a later user has
       // to parse it again.
       auto leaf = PathLeaf::from_str(v);
       if (!leaf) return leaf.error().message();
       c.set.emplace_back(v);
       return std::string();
     }},
    {.kind = ArgKind::Flag,
     .long_name = "shallow",
     .help = "Merge top-level keys only, replacing each value whole",
     .long_help = kShallowLong,
     .store = [](Cli& c, std::string_view) {
       c.shallow = true;
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "format",
     .short_name = 'f',
     .value_name = "FORMAT",
     .help = "Output format; required when inputs are mixed",
     .possible_values = kFormatNames,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       c.format = to_format(v);
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "null-as",
     .value_name = "STRING",
     .help = "Write this string in place of null when emitting TOML",
     .long_help = kNullAsLong,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       // The optional tells an absent option from an empty string: '--null-as=' stores an empty
       // text, which is not the same as leaving the option out.
       c.null_as.emplace(v);
       return std::string();
     }},
    {.kind = ArgKind::Flag,
     .long_name = "interpolate",
     .help = "Resolve ${key.path} and ${env:VAR} references in the merged document",
     .long_help = kInterpolateLong,
     .store = [](Cli& c, std::string_view) {
       c.interpolate = true;
       return std::string();
     }},
    {.kind = ArgKind::Flag,
     .long_name = "strict",
     .help = "Error when a layer changes the type of an existing key",
     .store = [](Cli& c, std::string_view) {
       c.strict = true;
       return std::string();
     }},
    {.kind = ArgKind::Flag,
     .long_name = "compact",
     .help = "Disable pretty-printing",
     .store = [](Cli& c, std::string_view) {
       c.compact = true;
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "explain",
     .value_name = "KEY.PATH",
     .help = "Show where the value at a path came from, instead of the document",
     .long_help = kExplainLong,
     .repeatable = true,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       // A syntax check only. Whether the path leads to a value cannot be known before the layers
       // are merged.
       auto path = RefPath::from_str(v, PathForm::Quoted);
       if (!path) return path.error().message();
       c.explain.emplace_back(v);
       return std::string();
     }},
    {.kind = ArgKind::Flag,
     .long_name = "origins",
     .help = "Print where every value came from as JSON, instead of the document",
     .long_help = kOriginsLong,
     .store = [](Cli& c, std::string_view) {
       c.origins = true;
       return std::string();
     }},
    {.kind = ArgKind::Flag,
     .long_name = "annotate",
     .help = "Follow each TOML line with a comment naming where its value came from",
     .long_help = kAnnotateLong,
     .store = [](Cli& c, std::string_view) {
       c.annotate = true;
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "env-prefix",
     .value_name = "PREFIX",
     .help = "Merge environment variables whose names begin with PREFIX as a layer",
     .long_help = kEnvPrefixLong,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       // Reached by '--env-prefix=' or by an empty argument after the option. Refusing it here
       // keeps an empty optional as the one way to say that no environment layer was asked for.
       if (v.empty()) return std::string("an empty prefix would take every variable");
       c.env_prefix = std::string(v);
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "array",
     .value_name = "KEY.PATH=RULE",
     .help = "Merge the arrays at a path by RULE: replace, append, union or by:FIELD",
     .long_help = kArrayLong,
     .repeatable = true,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       // The rule is checked by parsing and then kept as text. Rules for the same path are not
       // compared here: they are all appended in the order given.
       auto rule = ArrayRule::parse(v);
       if (!rule) return rule.error().message();
       c.arrays.emplace_back(v);
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "unset",
     .value_name = "KEY.PATH",
     .help = "Remove a key once every layer is merged",
     .long_help = kUnsetLong,
     .repeatable = true,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       auto path = RefPath::from_str(v, PathForm::Quoted);
       if (!path) return path.error().message();
       c.unset.emplace_back(v);
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "get",
     .value_name = "KEY.PATH",
     .help = "Print only the value at a path, as a script reads it",
     .long_help = kGetLong,
     .needs_utf8 = true,
     .store = [](Cli& c, std::string_view v) {
       // Checked in the same form as --explain. The row is not repeatable, so the assignment below
       // cannot overwrite an earlier path.
       auto path = RefPath::from_str(v, PathForm::Quoted);
       if (!path) return path.error().message();
       c.get = std::string(v);
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "schema",
     .value_name = "FILE",
     .help = "Check the finished document against a JSON Schema, naming every violation",
     .long_help = kSchemaLong,
     .store = [](Cli& c, std::string_view v) {
       c.schema = std::string(v);
       return std::string();
     }},
    {.kind = ArgKind::Value,
     .long_name = "schema-map",
     .value_name = "URI=DIR",
     .help = "Read schema references that begin with URI from files under DIR",
     .long_help = kSchemaMapLong,
     .repeatable = true,
     .store = [](Cli& c, std::string_view v) {
       // Splits at the first '=', so the directory may contain one but the URI cannot: 'x:/=b=c'
       // gives the URI 'x:/' and the directory 'b=c'. Both halves must be non-empty, which the
       // three tests below check in turn, each with its own reason.
       std::size_t eq = v.find('=');
       if (eq == std::string_view::npos) return std::string("expected URI=DIR");
       if (eq == 0) return std::string("the URI is empty");
       if (eq + 1 == v.size()) return std::string("the directory is empty");
       c.schema_maps.emplace_back(std::string(v.substr(0, eq)), std::string(v.substr(eq + 1)));
       return std::string();
     }},
    {.kind = ArgKind::Flag,
     .long_name = "schema-formats",
     .help = "Check the common formats of the schema (date-time, email, uri, ...)",
     .long_help = kSchemaFormatsLong,
     .store = [](Cli& c, std::string_view) {
       c.schema_formats = true;
       return std::string();
     }},
    {.kind = ArgKind::Help,
     .long_name = "help",
     .short_name = 'h',
     .help = "Print help (see more with '--help')",
     .long_help = "Print help (see a summary with '-h')"},
    {.kind = ArgKind::Version, .long_name = "version", .short_name = 'V', .help = "Print version"},
}};

// FILE must stay the first row: the help screens list the options from kPositional + 1 on, and the
// parser takes the row for plain arguments from this index.
constexpr std::size_t kPositional = 0;

// ---- texts -----------------------------------------------------------------

// Joins texts. (GCC 12 warns falsely about `"literal" + std::string(...)`.)
template <class... Parts>
std::string cat(const Parts&... parts) {
  // Each part has to convert to a string_view, which a single char does not; callers wrap one as
  // std::string(1, c).
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

using utf8::lossy;

// `-f, --format <FORMAT>` as the help lists it.
std::string help_left(const ArgSpec& a) {
  // Names FILE as an optional, repeatable argument, without dashes. The parser accepts a run
  // without files, and the brackets say so.
  if (a.kind == ArgKind::Positional) return cat("[", a.value_name, "]...");
  // The four blanks are as wide as '-f, ', so the long names line up whether or not an option has
  // a short one.
  std::string s = a.short_name ? cat("-", std::string(1, a.short_name), ", ") : std::string("    ");
  s += "--";
  s += a.long_name;
  if (a.kind == ArgKind::Value) s += cat(" <", a.value_name, ">");
  return s;
}

// `--format <FORMAT>` or `-f <FORMAT>`, as the user spelled the option.
std::string display(const ArgSpec& a, std::string_view spelled) {
  // A flag is shown as spelled. For a Value the placeholder is added, so '-f' becomes '-f
  // <FORMAT>' in an error message. The spelling comes from the caller because a row may have both
  // a long and a short name.
  if (a.kind != ArgKind::Value) return std::string(spelled);
  return cat(spelled, " <", a.value_name, ">");
}

// Gives 'json, toml' for the format options, used by the short help and by the refusal of an
// unlisted value. An empty list gives an empty string, so callers test the list first.
std::string joined_values(const ArgSpec& a) {
  std::string s;
  for (std::string_view v : a.possible_values) {
    if (!s.empty()) s += ", ";
    s += v;
  }
  return s;
}

// Copies the text line by line and ends with a line feed whether or not the text has one. Empty
// lines get no indentation, so the help has no trailing blanks. A text that itself ends in a line
// feed would yield one more empty line.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  while (true) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty()) {
      out += indent;
      out += line;
    }
    out += '\n';
    // The last line is recognised by the missing line feed. The test must come before
    // remove_prefix, because npos + 1 wraps round to 0 and the loop would then repeat the same
    // line forever.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// Builds either screen from kArgs. The short one puts every option on one line in two columns; the
// full one puts the long help below the option, indented by ten blanks, with empty lines between
// options.
std::string help_text(bool full) {
  std::string out;
  out += full ? kLongAbout : kAbout;
  out += "\n\n";
  out += kUsage;
  out += "\n\nArguments:\n";

  const ArgSpec& files = kArgs[kPositional];
  std::string left = help_left(files);
  if (full) {
    out += "  " + left + "\n";
    append_indented(out, files.help, "          ");
  } else {
    out += "  " + left + "  " + std::string(files.help) + "\n";
  }

  out += "\nOptions:\n";
  // The width of the left column is the longest left part, measured over the same rows that are
  // printed below. That is why width - left.size(), an unsigned subtraction, cannot wrap round. A
  // loop that printed a row not measured here could break this.
  std::size_t width = 0;
  for (std::size_t i = kPositional + 1; i < kArgs.size(); ++i) {
    width = std::max(width, help_left(kArgs[i]).size());
  }
  for (std::size_t i = kPositional + 1; i < kArgs.size(); ++i) {
    const ArgSpec& a = kArgs[i];
    left = help_left(a);
    if (full) {
      if (i > kPositional + 1) out += '\n';
      out += "  " + left + "\n";
      // An option without a long text shows its one-line help on the full screen too.
      append_indented(out, a.long_help.empty() ? a.help : a.long_help, "          ");
      if (!a.possible_values.empty()) {
        out += "\n          Possible values:\n";
        for (std::string_view v : a.possible_values) {
          out += "          - ";
          out += v;
          out += '\n';
        }
      }
    } else {
      // Pads to the common width plus two blanks. '    --input-format <FORMAT>' is 27 wide, the
      // longest with --array, and gets 2 blanks; '-h, --help' is 10 wide and gets 27 - 10 + 2 =
      // 19.
      out += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(a.help);
      if (!a.possible_values.empty()) out += cat(" [possible values: ", joined_values(a), "]");
      out += '\n';
    }
  }
  return out;
}

// ---- usage errors ------------------------------------------------------------

EarlyExit usage_error(std::string message) {
  // Builds the result for every mistake found in this file: status 2, and a text in err that ends
  // with the usage line and a pointer to the help. A message may hold further lines, such as a
  // tip; it should not end in a line feed, since the empty line after it is added here.
  EarlyExit e;
  e.status = 2;
  e.err = cat("error: ", message, "\n\n", kUsage, "\n\n", kMoreInfo, "\n");
  return e;
}

// The number of single-byte insertions, deletions and substitutions that turn a into b. It keeps
// one row of the usual table, where row[j] is the distance from the part of a read so far to the
// first j bytes of b. Two swapped letters count as 2. For 'gt' and 'get' the row goes from 0 1 2 3
// to 1 0 1 2 to 2 1 1 1, so the distance is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the value up and to the left of the cell being computed. It has to be saved before
    // row[0] is overwritten, as the row is updated in place.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved because the next line overwrites it, while the following column still needs it as
      // its diagonal.
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The long option a mistyped name most likely meant: a near spelling, or the
// only option the name begins.
const ArgSpec* similar_option(std::string_view name) {
  // Near spellings go first and prefixes second. 'fromat' is 2 away from 'format' and is found by
  // distance; 'inter' is too far from 'interpolate' for that, but no other option begins with it.
  const ArgSpec* best = nullptr;
  // Together with the strict comparison below, this admits distances of at most 2. Among equally
  // near names the one listed first wins: 'xet' is 1 away from both 'set' and 'get', and the tip
  // names 'set'.
  std::size_t best_distance = 3;
  for (const ArgSpec& a : kArgs) {
    // FILE has no long name, and an empty name is within 2 of any name of one or two bytes, so
    // without this test it could be suggested as an option.
    if (a.long_name.empty()) continue;
    std::size_t d = edit_distance(name, a.long_name);
    if (d < best_distance) {
      best = &a;
      best_distance = d;
    }
  }
  // One letter is too little to guess from by prefix: '--v' gets no tip, although just one option
  // begins with it.
  if (best != nullptr || name.size() < 2) return best;
  for (const ArgSpec& a : kArgs) {
    if (a.long_name.starts_with(name)) {
      // Two options begin with the name, so neither is suggested: 'in' could be 'input-format' or
      // 'interpolate'.
      if (best != nullptr) return nullptr;
      best = &a;
    }
  }
  return best;
}

// The message and its tip for an option that is not in the table. spelled is what the message
// shows, dashes included; long_name is the bare name to compare. It is empty for a short option,
// or when nothing stands before the '=', and then the tip explains how to name a file that begins
// with a dash.
EarlyExit unknown_option(std::string_view spelled, std::string_view long_name) {
  // The argument has not been checked for UTF-8 at this point, so it is shown through lossy.
  std::string shown = lossy(spelled);
  std::string message = cat("unknown option '", shown, "'");
  const ArgSpec* near = long_name.empty() ? nullptr : similar_option(long_name);
  if (near != nullptr) {
    message += cat("\n  tip: did you mean '--", near->long_name, "'?");
  } else {
    message += cat("\n  tip: to name a file that begins with '-', write './", shown,
                   "' or put it after '--'");
  }
  return usage_error(std::move(message));
}

// ---- the arguments together ----------------------------------------------------

// `--explain <KEY.PATH>`, as the usage errors about two options name one.
std::string named(std::string_view long_name) {
  // The search result is dereferenced without a check, so the name must be the long name of a row
  // in kArgs. Renaming a row means changing the names that judge passes here.
  const ArgSpec& a = *std::ranges::find(kArgs, long_name, &ArgSpec::long_name);
  return display(a, cat("--", long_name));
}

// What no single argument is wrong about: the three options that print
// where values came from, and --get, each print something of their own, so
// they exclude each other, and the comments of --annotate need an output
// that can hold them.
std::optional<EarlyExit> judge(const Cli& cli) {
  // The order of this list, not of the command line, decides the wording: with --get and --explain
  // given in either order, the message says that '--get <KEY.PATH>' cannot be used with '--explain
  // <KEY.PATH>'.
  const std::pair<bool, std::string_view> modes[] = {{!cli.explain.empty(), "explain"},
                                                     {cli.origins, "origins"},
                                                     {cli.annotate, "annotate"},
                                                     {cli.get.has_value(), "get"}};
  // Remembers the first mode that was given. A second one ends the loop with an error, so with
  // three modes given the message names the first two of the list.
  std::optional<std::string_view> first;
  for (const auto& [given, name] : modes) {
    if (!given) continue;
    if (first) return usage_error(cat("'", named(name), "' cannot be used with '", named(*first), "'"));
    first = name;
  }
  // These options only change how a schema is read or applied, so without --schema they would
  // silently do nothing. When both are given, the message names --schema-formats.
  if (!cli.schema && (!cli.schema_maps.empty() || cli.schema_formats)) {
    return usage_error(cat("'", named(cli.schema_formats ? "schema-formats" : "schema-map"),
                           "' needs '--schema <FILE>'"));
  }
  // An undecided format is an empty optional, which is not equal to Json, so 'a.toml b.json
  // --annotate' passes this test. '--set a=1 --annotate' without files is refused, because a run
  // with no files plans JSON.
  if (cli.annotate && planned_output_format(cli) == Format::Json) {
    return usage_error(
        "'--annotate' needs TOML output; this command line prints JSON, which has no comments"
        "\n  tip: add '-f toml' to print the document as TOML");
  }
  return std::nullopt;
}

// ---- the parser ---------------------------------------------------------------

class Parser {
 public:
  // Keeps a view: both the span and the strings it refers to must outlive the parser. The Cli
  // receives its own copies of the values.
  explicit Parser(std::span<const std::string_view> argv) : argv_(argv) {}

  // Consumes the parser: cli_ is moved out at the end and seen_ is not reset, so run is meant to
  // be called once on each object.
  std::expected<Cli, EarlyExit> run() {
    bool options_ended = false;
    // Starts at 1 to skip the program's name; an empty argv is fine and yields a Cli without
    // arguments. The loop header has no increment because next_ advances in two places: here for
    // the argument itself, and in option for a value that stands in an argument of its own.
    for (next_ = 1; next_ < argv_.size();) {
      std::string_view arg = argv_[next_++];
      std::optional<EarlyExit> stop;
      // A lone '-' is a file, and so is an empty argument, which does not begin with a dash. After
      // '--' everything is a file, including a second '--'. Files and options may be mixed freely
      // before that.
      if (options_ended || arg == "-" || !arg.starts_with('-')) {
        stop = accept(kArgs[kPositional], "", arg);
      } else if (arg == "--") {
        options_ended = true;
      } else if (arg.starts_with("--")) {
        stop = long_option(arg.substr(2));
      } else {
        stop = short_options(arg);
      }
      // The first problem or help request wins: '--help --bogus' prints the help, '--bogus --help'
      // reports the unknown option. What was stored up to then is dropped with the parser.
      if (stop) return std::unexpected(std::move(*stop));
    }
    // Runs after the last argument, when all options are known. Help and version return earlier,
    // so they work even next to options that exclude each other.
    if (auto stop = judge(cli_)) return std::unexpected(std::move(*stop));
    return std::move(cli_);
  }

 private:
  std::optional<EarlyExit> long_option(std::string_view body) {
    // Splits at the first '=', so '--set=a=b' gives the name 'set' and the value 'a=b'.
    std::size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    // An empty optional means that no value was attached; '--null-as=' attaches an empty one.
    // option depends on the difference: only in the first case does it look at the next argument.
    std::optional<std::string_view> attached;
    if (eq != std::string_view::npos) attached = body.substr(eq + 1);
    auto found = std::ranges::find(kArgs, name, &ArgSpec::long_name);
    std::string spelled = cat("--", name);
    // This test must come before found is used: an argument such as '--=x' has an empty name,
    // which the search matches with FILE, the row whose long name is empty.
    if (name.empty()) return unknown_option(cat("--", body), name);
    if (found == kArgs.end()) return unknown_option(spelled, name);
    return option(*found, spelled, attached);
  }

  // `-f json`, `-fjson`, `-f=json`; flags may cluster (`-hV`).
  std::optional<EarlyExit> short_options(std::string_view arg) {
    // Reads the letters after the dash one at a time. An option that takes a value claims the rest
    // of the argument and ends the loop. Help and version end the run at their letter, so in '-hV'
    // the V is not read.
    for (std::size_t i = 1; i < arg.size(); ++i) {
      char c = arg[i];
      auto found = std::ranges::find(kArgs, c, &ArgSpec::short_name);
      if (found == kArgs.end()) {
        // Takes in the continuation bytes that follow, so that the message shows a whole
        // character: for 'é', the bytes C3 A9, len becomes 2. Showing the first byte alone would
        // produce invalid UTF-8.
        std::size_t len = 1;
        while (i + len < arg.size() && (static_cast<unsigned char>(arg[i + len]) & 0xC0) == 0x80) ++len;
        return unknown_option(cat("-", arg.substr(i, len)), {});
      }
      std::string spelled = cat("-", std::string(1, c));
      if (found->kind == ArgKind::Value) {
        std::string_view rest = arg.substr(i + 1);
        // Drops a single '=', so '-f=json' and '-fjson' both give 'json', while '-f==x' gives
        // '=x'.
        if (rest.starts_with('=')) rest.remove_prefix(1);
        std::optional<std::string_view> attached;
        // Tests the length of the argument and not rest, which may have become empty: '-f='
        // attaches an empty value, which accept then refuses, while '-f' attaches none and takes
        // the next argument.
        if (arg.size() > i + 1) attached = rest;
        return option(*found, spelled, attached);
      }
      if (auto stop = option(*found, spelled, std::nullopt)) return stop;
    }
    return std::nullopt;
  }

  // Carries out one option once its row is known, for both the long and the short form. attached
  // is the text written in the same argument, if there was any; spelled is the option as the user
  // wrote it, used in messages and to choose between the two help screens.
  std::optional<EarlyExit> option(const ArgSpec& a, const std::string& spelled,
                                  std::optional<std::string_view> attached) {
    switch (a.kind) {
      // The spelling picks the screen: '--help' gives the long one and '-h' the short one. An
      // attached value is refused first, so '--help=x' is a usage error with status 2 and not a
      // help text with status 0.
      case ArgKind::Help: return value_refused(spelled, attached).value_or(EarlyExit{0, help_text(spelled == "--help"), {}});
      case ArgKind::Version: return value_refused(spelled, attached).value_or(EarlyExit{0, version_text(), {}});
      case ArgKind::Flag:
        if (auto stop = value_refused(spelled, attached)) return stop;
        return accept(a, spelled, {});
      case ArgKind::Value: break;
      case ArgKind::Positional: return std::nullopt;
    }
    if (attached) return accept(a, spelled, *attached);
    // The next argument serves as the value unless it looks like an option, so that a forgotten
    // value is reported instead of swallowing the option after it. '-' alone is accepted, and '--'
    // is not. A value that begins with a dash has to be attached, as in '--null-as=-x'.
    if (next_ < argv_.size() && (argv_[next_] == "-" || !argv_[next_].starts_with('-'))) {
      // Moves next_ past the value, so run does not read it a second time as a file.
      return accept(a, spelled, argv_[next_++]);
    }
    std::string message = cat("'", display(a, spelled), "' needs a value");
    // Here the next argument, if there is one, begins with a dash. The tip shows how to attach it,
    // as in '--get=-x', and is left out for options with a fixed list of values, where no text
    // that begins with a dash could be accepted.
    if (next_ < argv_.size() && a.possible_values.empty()) {
      std::string next = lossy(argv_[next_]);
      message += cat("\n  tip: to pass '", next, "' as its value, write '", spelled, "=", next, "'");
    }
    return usage_error(std::move(message));
  }

  static std::optional<EarlyExit> value_refused(const std::string& spelled,
                                                std::optional<std::string_view> attached) {
    // Goes by whether a value was attached, not by its length: '--shallow=' is refused like
    // '--shallow=yes'. An empty result means there was nothing to refuse, which the callers use to
    // go on.
    if (!attached) return std::nullopt;
    return usage_error(
        cat("unexpected value '", lossy(*attached), "' for '", spelled, "', which takes no value"));
  }

  // The one way into the Cli for files, flags and values alike. The checks run from general to
  // particular: repetition, encoding, the list of values, then the row's own store function, which
  // can therefore rely on the ones before it. A flag arrives with an empty value.
  std::optional<EarlyExit> accept(const ArgSpec& a, std::string_view spelled, std::string_view value) {
    // The row's position, taken from its address. So a must refer to an element of kArgs itself; a
    // copy of a row would give a meaningless index into seen_.
    std::size_t index = static_cast<std::size_t>(&a - kArgs.data());
    // The slot belongs to the row, not to the spelling, so '-f json --format toml' is refused as a
    // repetition.
    if (!a.repeatable && seen_[index]) {
      return usage_error(cat("'", display(a, spelled), "' may be given only once"));
    }
    seen_[index] = true;
    // `reason` continues the first line: ": why", or further lines.
    auto refuse = [&](std::string_view reason) {
      return usage_error(cat("invalid value '", lossy(value), "' for '", display(a, spelled), "'", reason));
    };
    // Comes before the comparisons and the store functions, so those that parse paths or rules
    // receive valid UTF-8 from the rows that ask for it.
    if (a.needs_utf8 && !utf8::valid(value)) return refuse(": not valid UTF-8");
    if (!a.possible_values.empty() && std::ranges::find(a.possible_values, value) == a.possible_values.end()) {
      std::string listing = cat("\n  [possible values: ", joined_values(a), "]");
      // The possible values are lower case: one written in capitals is meant.
      std::string lowered(value);
      // Lowers ASCII letters only, and just for the tip: 'JSON' is still refused, but the message
      // suggests 'json'.
      for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      for (std::string_view v : a.possible_values) {
        // The typing error is measured on the value as given, with at most one edit: 'tom' leads
        // to 'toml', while 'jsno' is 2 away from 'json' and gets no tip. The first name that fits
        // is suggested.
        if (v == lowered || edit_distance(v, value) <= 1) {
          listing += cat("\n  tip: did you mean '", v, "'?");
          break;
        }
      }
      return refuse(listing);
    }
    // The last check and the act of storing are one call: a store function that returns a reason
    // has left the Cli unchanged, and an empty string means that the value was taken.
    std::string reason = a.store(cli_, value);
    if (!reason.empty()) return refuse(": " + reason);
    return std::nullopt;
  }

  std::span<const std::string_view> argv_;
  // The index of the next argument not yet read; option advances it as well as run.
  std::size_t next_ = 1;
  // One mark for each row of kArgs, at the same index, so that its size follows the table.
  std::array<bool, kArgs.size()> seen_{};
  Cli cli_;
};

}  // namespace

// Both screens are built afresh on each call. Parser reaches the same text through help_text, so a
// caller of these functions gets exactly what -h and --help print.
std::string short_help() { return help_text(false); }
std::string long_help() { return help_text(true); }
std::string version_text() { return cat(kProgram, " ", kVersion, "\n"); }

// Exports the table in its own order, FILE first, then the options, with help and version at the
// end. The texts are passed on as views of constants with static storage, so they stay valid after
// the vector is gone. A FILE entry is recognised by its empty long name, and long_help is filled
// from the short help when a row has none.
std::vector<ArgumentDoc> arguments() {
  std::vector<ArgumentDoc> docs;
  for (const ArgSpec& a : kArgs) {
    docs.push_back({.long_name = a.long_name,
                    .short_name = a.short_name,
                    .value_name = a.value_name,
                    .help = a.help,
                    .long_help = a.long_help.empty() ? a.help : a.long_help,
                    .possible_values = a.possible_values,
                    .repeatable = a.repeatable});
  }
  return docs;
}

// Tells the output format from the command line alone, or nothing when it cannot be decided. The
// order of the tests is the order of precedence: -f, then JSON for a run without files, then
// --input-format, then the one format that all file names agree on.
std::optional<Format> planned_output_format(const Cli& cli) {
  if (cli.format) return cli.format;
  // Comes before --input-format, so a run without files plans JSON even with '--input-format
  // toml'. It also ensures that the loop below sees at least one file.
  if (cli.files.empty()) return Format::Json;
  if (cli.input_format) return cli.input_format;
  std::optional<Format> shared;
  for (const std::string& file : cli.files) {
    // `-` has no name to infer from; without --input-format the run refuses it.
    std::optional<Format> format = file == "-" ? std::nullopt : format_from_path(file);
    // One name without a known format, or two names that differ, leave the question open: 'a.toml
    // b.toml' gives TOML, 'a.toml b.json' gives nothing. For the first file shared is still empty,
    // so there is nothing to compare with.
    if (!format || (shared && *shared != *format)) return std::nullopt;
    shared = format;
  }
  return shared;
}

// The first element of argv must be the program's name, which is skipped; a caller that leaves it
// out loses its first argument. The parser is a temporary, so each call starts with fresh state.
std::expected<Cli, EarlyExit> Cli::parse(std::span<const std::string_view> argv) {
  return Parser(argv).run();
}

}  // namespace plyx::cli
