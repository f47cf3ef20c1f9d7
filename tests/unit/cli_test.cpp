/*
 * Runs tables of command lines through the parser and compares what comes back with the expected
 * outcome. An accepted command line is flattened by describe() into one string, so a row shows at
 * once what was set and that nothing else was; a refused or early-ending one is checked by its
 * exit status, output and message. One test goes further and builds documents from temporary
 * files, to compare the output format planned from the arguments with the one the run picks. The
 * help tests compare the short help with fixed lines and the long help with the declared
 * arguments.
 */
#include "cli.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <stdlib.h>

#include "run.hpp"

namespace plyx::cli {
namespace {

// Puts the program name in front, as a real argv has it. The views point into the caller's
// strings, so `args` must live until the call returns.
std::expected<Cli, EarlyExit> parse(const std::vector<std::string>& args) {
  std::vector<std::string_view> argv{"plyx"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Cli::parse(argv);
}

// `<a>[0]<b>` for a.b[0]... as parsed: keys and indexes told apart.
std::string segments(const RefPath& path) {
  // `servers[0].host` becomes `<servers>[0]<host>`. A key spelled `0` would show as `<0>`, so it
  // cannot pass for an index, and a blank or dot inside a key stays visible between its brackets.
  std::string out;
  for (const Seg& s : path.segs) {
    out += s.is_key() ? '<' : '[';
    out += s.is_key() ? s.key() : std::to_string(s.index());
    out += s.is_key() ? '>' : ']';
  }
  return out;
}

// Only what differs from an empty command line, so a row names exactly what
// its arguments should set.
std::string describe(const Cli& cli) {
  // Fields come out in the order of the code below, not of the command line: `--annotate -f toml`
  // gives `format=toml annotate`. Expected strings must follow that order; a new option needs a
  // line here, or rows that set it will not show it.
  std::string out;
  auto field = [&](const std::string& text) { out += (out.empty() ? "" : " ") + text; };
  if (!cli.files.empty()) {
    std::string list;
    for (const std::string& f : cli.files) list += (list.empty() ? "" : ",") + f;
    field("files=[" + list + "]");
  }
  if (cli.input_format) field("input_format=" + std::string(format_name(*cli.input_format)));
  for (const std::string& text : cli.set) {
    // The command line keeps the text as given, so it is parsed again here. Dereferencing without
    // a check relies on Cli::parse having refused malformed values already, as the rows of
    // UsageErrors demand.
    PathLeaf leaf = *PathLeaf::from_str(text);
    field("set " + segments(leaf.path) + "='" + leaf.value + "'");
  }
  if (cli.shallow) field("shallow");
  if (cli.format) field("format=" + std::string(format_name(*cli.format)));
  // Tests whether the option was given, not whether its string is empty: `--null-as=` must show as
  // `null_as=''` and differ from no option at all.
  if (cli.null_as) field("null_as='" + *cli.null_as + "'");
  if (cli.interpolate) field("interpolate");
  if (cli.strict) field("strict");
  if (cli.compact) field("compact");
  for (const std::string& path : cli.explain) field("explain '" + path + "'");
  if (cli.origins) field("origins");
  if (cli.annotate) field("annotate");
  if (cli.env_prefix) field("env_prefix='" + *cli.env_prefix + "'");
  for (const std::string& text : cli.arrays) {
    ArrayRule rule = *ArrayRule::parse(text);
    // Indexed by the numeric value of the rule's kind, so the order must match the enumerators.
    // The field name is appended for each kind, which gives `by:name` for a rule by field and
    // relies on the field being empty for the other three.
    static constexpr const char* kKinds[] = {"replace", "append", "union", "by:"};
    std::string keys;
    for (const std::string& key : rule.path) keys += "<" + key + ">";
    field("array " + keys + "=" + kKinds[static_cast<int>(rule.kind)] + rule.field);
  }
  for (const std::string& text : cli.unset) field("unset " + segments(*RefPath::from_str(text, PathForm::Quoted)));
  if (cli.get) field("get '" + *cli.get + "'");
  return out;
}

// `fields` is the exact string describe() gives for `args`.
struct Valid {
  std::vector<std::string> args;
  std::string fields;
};

TEST(CliParse, ValidCommandLines) {
  // The rows fix how values are split and taken. The first `=` ends the path, so `url=a=b` sets
  // `url` to `a=b`, and blanks after it belong to the value. A lone `-` may follow an option as
  // its value, but something like `--strict` must be joined with `=`. After `--`, whatever follows
  // is a file, even a second `--`.
  const Valid rows[] = {
      {{}, ""},
      {{"a.json", "b.toml"}, "files=[a.json,b.toml]"},
      {{"base.json", "-", "--input-format", "json"}, "files=[base.json,-] input_format=json"},
      {{"--input-format=toml", "-"}, "files=[-] input_format=toml"},
      {{"a.json", "--set", "x=1", "b.json"}, "files=[a.json,b.json] set <x>='1'"},
      {{"--set", "a=1", "--set=a=2"}, "set <a>='1' set <a>='2'"},
      {{"--set", "url=a=b"}, "set <url>='a=b'"},
      {{"--set", "empty="}, "set <empty>=''"},
      {{"--set", "a b.c= 42 "}, "set <a b><c>=' 42 '"},
      {{"--set", "servers[0].host=x"}, "set <servers>[0]<host>='x'"},
      {{"--set", "a=-x"}, "set <a>='-x'"},
      {{"--null-as="}, "null_as=''"},
      {{"--null-as", "none"}, "null_as='none'"},
      {{"--null-as", "-"}, "null_as='-'"},
      {{"--null-as=--strict"}, "null_as='--strict'"},
      {{"-f", "toml"}, "format=toml"},
      {{"-fjson"}, "format=json"},
      {{"-f=json"}, "format=json"},
      {{"--format=toml"}, "format=toml"},
      {{"--format", "json"}, "format=json"},
      {{"--compact", "--strict", "--interpolate", "--shallow"}, "shallow interpolate strict compact"},
      {{"-"}, "files=[-]"},
      {{"--", "--strict", "-f", "-"}, "files=[--strict,-f,-]"},
      {{"a.json", "--", "--"}, "files=[a.json,--]"},
      {{"\xff\xfe.json"}, "files=[\xff\xfe.json]"},
      {{"--explain", "server.port", "--explain=servers[0].host"}, "explain 'server.port' explain 'servers[0].host'"},
      {{"--explain", "a b.c", "--explain", "env:HOME"}, "explain 'a b.c' explain 'env:HOME'"},
      {{"--origins", "-f", "toml", "--compact", "--null-as=x"}, "format=toml null_as='x' compact origins"},
      {{"--explain", "a", "-f", "json"}, "format=json explain 'a'"},
      {{"a.toml", "--annotate"}, "files=[a.toml] annotate"},
      {{"--annotate", "-f", "toml"}, "format=toml annotate"},
      // The output format is not known before the run: the run decides.
      {{"a.toml", "b.json", "--annotate"}, "files=[a.toml,b.json] annotate"},
      {{"-", "--annotate"}, "files=[-] annotate"},
      {{"--env-prefix", "APP_"}, "env_prefix='APP_'"},
      {{"--env-prefix=app"}, "env_prefix='app'"},
      {{"--array", "hosts=union", "--array=services=by:name", "--array", "a b.c=append", "--array", "x=replace"},
       "array <hosts>=union array <services>=by:name array <a b><c>=append array <x>=replace"},
      {{"--array", "s=by:a=b"}, "array <s>=by:a=b"},
      // Indexes are the run's to refuse, as in a --set path.
      {{"--unset", "debug", "--unset=database.pool", "--unset", "servers[0]"},
       "unset <debug> unset <database><pool> unset <servers>[0]"},
      {{"--get", "servers[0].host"}, "get 'servers[0].host'"},
      {{"a.toml", "b.json", "--get=a", "-f", "toml", "--compact", "--null-as="},
       "files=[a.toml,b.json] format=toml null_as='' compact get 'a'"},
      {{"--get", "a", "--env-prefix", "P_", "--unset", "b", "--array", "c=append", "--strict", "--shallow"},
       "shallow strict env_prefix='P_' array <c>=append unset <b> get 'a'"},
  };
  for (const Valid& row : rows) {
    std::string joined;
    for (const std::string& a : row.args) joined += " " + a;
    SCOPED_TRACE("plyx" + joined);
    auto cli = parse(row.args);
    // Stops the test at a refused row, since the next line dereferences the result; a mere
    // mismatch lets the remaining rows run.
    ASSERT_TRUE(cli.has_value()) << cli.error().err;
    EXPECT_EQ(describe(*cli), row.fields);
  }
}

// The vector is compared directly because describe() would print `files=[]` for one empty name and
// for two alike.
TEST(CliParse, EmptyArgumentIsAFile) {
  auto cli = parse({""});
  ASSERT_TRUE(cli.has_value());
  EXPECT_EQ(cli->files, std::vector<std::string>{""});
}

// `first_line` is the whole first line of the message without its newline; `also` is a whole line
// too, with its leading blanks.
struct Invalid {
  std::vector<std::string> args;
  std::string first_line;
  std::string also = {};  // a further line the message must hold, if any
};

TEST(CliParse, UsageErrors) {
  // Messages name the option as it was typed, so the same option appears as `-f <FORMAT>` in one
  // row and `--format <FORMAT>` in another. Bytes that are not UTF-8 must be shown as the
  // replacement character U+FFFD, here EF BF BD: the argument `k` followed by FF is quoted as `k`
  // and those three bytes.
  const Invalid rows[] = {
      {{"--strct"}, "error: unknown option '--strct'", "  tip: did you mean '--strict'?"},
      {{"--bogus=1"}, "error: unknown option '--bogus'"},
      {{"-x"}, "error: unknown option '-x'", "  tip: to name a file that begins with '-', write './-x' or put it after '--'"},
      {{"-f"}, "error: '-f <FORMAT>' needs a value"},
      {{"--set"}, "error: '--set <KEY.PATH=VALUE>' needs a value"},
      {{"--null-as", "--compact"}, "error: '--null-as <STRING>' needs a value",
       "  tip: to pass '--compact' as its value, write '--null-as=--compact'"},
      {{"-f", "yaml"}, "error: invalid value 'yaml' for '-f <FORMAT>'", "  [possible values: json, toml]"},
      {{"-f", "JSON"}, "error: invalid value 'JSON' for '-f <FORMAT>'", "  tip: did you mean 'json'?"},
      {{"--input-format", "yml"}, "error: invalid value 'yml' for '--input-format <FORMAT>'",
       "  [possible values: json, toml]"},
      {{"--format="}, "error: invalid value '' for '--format <FORMAT>'"},
      {{"--set", "a"}, "error: invalid value 'a' for '--set <KEY.PATH=VALUE>': expected KEY.PATH=VALUE"},
      {{"missing.json", "--set", "a"},
       "error: invalid value 'a' for '--set <KEY.PATH=VALUE>': expected KEY.PATH=VALUE"},
      {{"--set", "=5"}, "error: invalid value '=5' for '--set <KEY.PATH=VALUE>': empty path"},
      {{"--set", "a.=1"},
       "error: invalid value 'a.=1' for '--set <KEY.PATH=VALUE>': empty segment in path `a.`"},
      {{"--set=a[x]=1"},
       "error: invalid value 'a[x]=1' for '--set <KEY.PATH=VALUE>': malformed index in path `a[x]`"},
      {{"--set", "k\xff=1"},
       "error: invalid value 'k\xEF\xBF\xBD=1' for '--set <KEY.PATH=VALUE>': not valid UTF-8"},
      {{"--null-as=\xc3"}, "error: invalid value '\xEF\xBF\xBD' for '--null-as <STRING>': not valid UTF-8"},
      {{"-f", "json", "-f", "toml"}, "error: '-f <FORMAT>' may be given only once"},
      {{"--input-format=json", "--input-format=json"},
       "error: '--input-format <FORMAT>' may be given only once"},
      {{"--null-as=", "--null-as=x"}, "error: '--null-as <STRING>' may be given only once"},
      {{"--strict", "--strict"}, "error: '--strict' may be given only once"},
      {{"--compact", "a.json", "--compact"}, "error: '--compact' may be given only once"},
      {{"--strict=true"}, "error: unexpected value 'true' for '--strict', which takes no value"},
      {{"--shallow="}, "error: unexpected value '' for '--shallow', which takes no value"},
      {{"--help=all"}, "error: unexpected value 'all' for '--help', which takes no value"},
      {{"--explain"}, "error: '--explain <KEY.PATH>' needs a value"},
      {{"--explain", "a..b"},
       "error: invalid value 'a..b' for '--explain <KEY.PATH>': empty segment in path `a..b`"},
      {{"--explain=a[x]"},
       "error: invalid value 'a[x]' for '--explain <KEY.PATH>': malformed index in path `a[x]`"},
      {{"--explain="}, "error: invalid value '' for '--explain <KEY.PATH>': empty path"},
      {{"--explain", "k\xff"}, "error: invalid value 'k\xEF\xBF\xBD' for '--explain <KEY.PATH>': not valid UTF-8"},
      {{"--origins", "--origins"}, "error: '--origins' may be given only once"},
      {{"--annotate=yes"}, "error: unexpected value 'yes' for '--annotate', which takes no value"},
      // Two of the options that print something else than the document, in
      // either order; a bad argument after them still comes first.
      {{"--explain", "a", "--origins"}, "error: '--origins' cannot be used with '--explain <KEY.PATH>'"},
      {{"--origins", "--explain", "a"}, "error: '--origins' cannot be used with '--explain <KEY.PATH>'"},
      {{"--annotate", "-f", "toml", "--explain", "a"},
       "error: '--annotate' cannot be used with '--explain <KEY.PATH>'"},
      {{"--origins", "--annotate", "-f", "toml"}, "error: '--annotate' cannot be used with '--origins'"},
      {{"--origins", "--explain", "a", "--annotate"},
       "error: '--origins' cannot be used with '--explain <KEY.PATH>'"},
      {{"--origins", "--annotate", "--bogus"}, "error: unknown option '--bogus'"},
      // --annotate where the output is JSON.
      {{"--annotate"}, "error: '--annotate' needs TOML output; this command line prints JSON, which has no comments",
       "  tip: add '-f toml' to print the document as TOML"},
      {{"a.json", "b.JSON", "--annotate"},
       "error: '--annotate' needs TOML output; this command line prints JSON, which has no comments"},
      {{"a.toml", "-f", "json", "--annotate"},
       "error: '--annotate' needs TOML output; this command line prints JSON, which has no comments"},
      {{"a.toml", "--input-format", "json", "--annotate"},
       "error: '--annotate' needs TOML output; this command line prints JSON, which has no comments"},
      // Left to right, the first decisive argument wins.
      {{"--bogus", "-h"}, "error: unknown option '--bogus'"},
      {{"--env-prefix="}, "error: invalid value '' for '--env-prefix <PREFIX>': an empty prefix would take every variable"},
      {{"--env-prefix", "A_", "--env-prefix", "B_"}, "error: '--env-prefix <PREFIX>' may be given only once"},
      {{"--env-prefix", "\xff"}, "error: invalid value '\xEF\xBF\xBD' for '--env-prefix <PREFIX>': not valid UTF-8"},
      {{"--array"}, "error: '--array <KEY.PATH=RULE>' needs a value"},
      {{"--array", "tags"}, "error: invalid value 'tags' for '--array <KEY.PATH=RULE>': expected KEY.PATH=RULE"},
      {{"--array", "tags=concat"},
       "error: invalid value 'tags=concat' for '--array <KEY.PATH=RULE>': unknown array rule `concat`: "
       "expected replace, append, union or by:FIELD"},
      {{"--array", "tags="},
       "error: invalid value 'tags=' for '--array <KEY.PATH=RULE>': unknown array rule ``: "
       "expected replace, append, union or by:FIELD"},
      {{"--array", "s=by:"}, "error: invalid value 's=by:' for '--array <KEY.PATH=RULE>': `by:` needs the name of a field"},
      {{"--array", "=append"}, "error: invalid value '=append' for '--array <KEY.PATH=RULE>': empty path"},
      {{"--array", "s[0].tags=append"},
       "error: invalid value 's[0].tags=append' for '--array <KEY.PATH=RULE>': `s[0].tags` contains an array index; "
       "merge paths take keys only"},
      {{"--unset"}, "error: '--unset <KEY.PATH>' needs a value"},
      {{"--unset", "a..b"}, "error: invalid value 'a..b' for '--unset <KEY.PATH>': empty segment in path `a..b`"},
      {{"--unset="}, "error: invalid value '' for '--unset <KEY.PATH>': empty path"},
      {{"--get"}, "error: '--get <KEY.PATH>' needs a value"},
      {{"--get", "a", "--get", "b"}, "error: '--get <KEY.PATH>' may be given only once"},
      {{"--get", "a[x]"}, "error: invalid value 'a[x]' for '--get <KEY.PATH>': malformed index in path `a[x]`"},
      {{"--get", "a", "--explain", "b"}, "error: '--get <KEY.PATH>' cannot be used with '--explain <KEY.PATH>'"},
      {{"--origins", "--get", "a"}, "error: '--get <KEY.PATH>' cannot be used with '--origins'"},
      {{"--get", "a", "--annotate", "-f", "toml"}, "error: '--get <KEY.PATH>' cannot be used with '--annotate'"},
  };
  for (const Invalid& row : rows) {
    std::string joined;
    for (const std::string& a : row.args) joined += " " + a;
    SCOPED_TRACE("plyx" + joined);
    auto cli = parse(row.args);
    // error() may not be called on a result that holds a value, so a command line wrongly accepted
    // ends the test here.
    ASSERT_FALSE(cli.has_value());
    const EarlyExit& e = cli.error();
    // A usage error has status 2 and leaves the normal output empty, with the whole message in
    // `err`.
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    ASSERT_TRUE(e.err.ends_with("\n"));
    EXPECT_EQ(e.err.substr(0, e.err.find('\n')), row.first_line);
    EXPECT_TRUE(e.err.ends_with("\nFor more information, try '--help'.\n")) << e.err;
    if (!row.also.empty()) {
      // The newlines on both sides make this match a complete line, so a tip with further words at
      // its end does not pass.
      EXPECT_NE(e.err.find("\n" + row.also + "\n"), std::string::npos) << e.err;
    }
  }
}

struct Planned {
  std::vector<std::string> args;
  std::optional<Format> format;  // nothing: left to the run
};

// The output format settled before the run must be the one the run chooses:
// -f, else JSON without files (even with --input-format), else
// --input-format, else the one extension every file has. Where the files
// can be read, the run is asked too: each is written as an empty document
// of its format and the command line built.
TEST(CliParse, PlannedOutputFormat) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, and `dir` can
  // be taken from it only after the call.
  char made[] = "/tmp/plyx-planned-format-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::filesystem::path dir = made;
  // `--input-format toml` without files still plans JSON, as there is no input for it to describe.
  // Extensions match in any letter case, while a file named just `toml` has none. Where files
  // disagree or one has no known format, the plan stays open unless `-f` or `--input-format`
  // settles it.
  const Planned rows[] = {
      {{}, Format::Json},
      {{"--set", "a=1"}, Format::Json},
      {{"--input-format", "toml"}, Format::Json},
      {{"-f", "toml"}, Format::Toml},
      {{"a.json", "-f", "toml"}, Format::Toml},
      {{"a.toml", "b.json", "-f", "json"}, Format::Json},
      {{"settings.ini", "-f", "toml"}, Format::Toml},
      {{"a.toml"}, Format::Toml},
      {{"a.toml", "conf.d/b.TOML"}, Format::Toml},
      {{"a.json", "b.Json"}, Format::Json},
      {{"a.json", "--input-format", "toml"}, Format::Toml},
      {{"-", "--input-format", "toml"}, Format::Toml},
      {{"a.toml", "-", "--input-format", "json"}, Format::Json},
      {{"a.toml", "b.json"}, std::nullopt},
      {{"a.toml", "settings.ini"}, std::nullopt},
      {{"a.toml", "toml"}, std::nullopt},
      {{"a.toml", "-"}, std::nullopt},
      {{"-"}, std::nullopt},
  };
  for (const Planned& row : rows) {
    std::string joined;
    for (const std::string& a : row.args) joined += " " + a;
    SCOPED_TRACE("plyx" + joined);
    auto cli = parse(row.args);
    ASSERT_TRUE(cli.has_value()) << cli.error().err;
    EXPECT_EQ(planned_output_format(*cli), row.format);

    // With no format planned there is nothing to compare the run with.
    if (!row.format) continue;
    bool readable = true;
    // Each row starts without the files of the one before; create_directories below makes the
    // directory again when a file needs it.
    std::filesystem::remove_all(dir);
    // By reference, because the name is replaced below with the path of the file written, and it
    // is this changed command line that the run gets. The file name is kept at the end of the
    // path, so its extension still decides the format as before.
    for (std::string& file : cli->files) {
      // `--input-format` goes before the extension, so that the content suits the parser that will
      // read it: with `--input-format toml`, `a.json` is written as TOML.
      std::optional<Format> format = cli->input_format ? cli->input_format : format_from_path(file);
      // `-` would read stdin, and a name like `settings.ini` tells no format to write. One such
      // file takes the whole row out of the second check, even when earlier files of it were
      // already written.
      if (file == "-" || !format) readable = false;
      if (!readable) break;
      std::filesystem::path path = dir / file;
      std::filesystem::create_directories(path.parent_path());
      // An empty file is a valid TOML document, but JSON needs at least `{}`.
      std::ofstream(path) << (*format == Format::Json ? "{}" : "");
      file = path.string();
    }
    if (!readable) continue;
    // Rows without files get here too, so `--set a=1` alone is built and must give JSON. Both
    // steps are asserted, as each result is dereferenced by what follows.
    auto prepared = prepare(request_options(*cli));
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
    auto document = build(prepared->request, ProcessEnv());
    ASSERT_TRUE(document.has_value()) << document.error().message();
    EXPECT_EQ(document->format(), row.format);
  }
  std::filesystem::remove_all(dir);
}

// `out` is the complete text expected, since such an exit must leave the error text empty.
struct Early {
  std::vector<std::string> args;
  std::string out;
};

TEST(CliParse, HelpAndVersionWin) {
  // The first decisive argument wins: `-h --bogus` prints help because `-h` is met first, and
  // `-Vh` is read as `-V` then `-h` and prints the version. Options that exclude each other do not
  // get in the way of a later `-h`, so that check has to wait until the arguments are read. The
  // help rows show just which text is chosen; its content is tested further down.
  const Early rows[] = {
      {{"-h"}, short_help()},
      {{"--help"}, long_help()},
      {{"-V"}, "plyx 0.3.0\n"},
      {{"--version"}, "plyx 0.3.0\n"},
      {{"missing.json", "-", "--set", "a[0]=1", "-h"}, short_help()},
      {{"-f", "toml", "--version"}, "plyx 0.3.0\n"},
      {{"-h", "--bogus"}, short_help()},
      {{"-Vh"}, "plyx 0.3.0\n"},
      {{"--explain", "a", "--origins", "-h"}, short_help()},
      {{"--annotate", "--version"}, "plyx 0.3.0\n"},
  };
  for (const Early& row : rows) {
    std::string joined;
    for (const std::string& a : row.args) joined += " " + a;
    SCOPED_TRACE("plyx" + joined);
    auto cli = parse(row.args);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().status, 0);
    EXPECT_EQ(cli.error().out, row.out);
    EXPECT_EQ(cli.error().err, "");
  }
}

TEST(CliHelp, ShortHelpListsEveryArgumentOnOneLine) {
  const std::string help = short_help();
  EXPECT_TRUE(help.starts_with(
      "Merge layered configuration files and print the result\n\nUsage: plyx [OPTIONS] [FILE]...\n\n"));
  // Each piece starts and ends with a newline, so it matches whole lines, with the column of the
  // descriptions and the end of each line included. The first piece also ties the Arguments
  // section to the Options heading that follows it.
  const char* lines[] = {
      "\nArguments:\n  [FILE]...  Files to merge as layers; `-` reads stdin\n\nOptions:\n",
      "\n      --input-format <FORMAT>  Treat every input as this format; required for `-` "
      "[possible values: json, toml]\n",
      "\n      --set <KEY.PATH=VALUE>   Inline terminal layer, applied after all files\n",
      "\n      --shallow                Merge top-level keys only, replacing each value whole\n",
      "\n  -f, --format <FORMAT>        Output format; required when inputs are mixed "
      "[possible values: json, toml]\n",
      "\n      --null-as <STRING>       Write this string in place of null when emitting TOML\n",
      "\n      --interpolate            Resolve ${key.path} and ${env:VAR} references in the merged "
      "document\n",
      "\n      --strict                 Error when a layer changes the type of an existing key\n",
      "\n      --compact                Disable pretty-printing\n",
      "\n      --explain <KEY.PATH>     Show where the value at a path came from, instead of the document\n",
      "\n      --origins                Print where every value came from as JSON, instead of the document\n",
      "\n      --annotate               Follow each TOML line with a comment naming where its value came "
      "from\n",
      "\n      --env-prefix <PREFIX>    Merge environment variables whose names begin with PREFIX as a layer\n",
      "\n      --array <KEY.PATH=RULE>  Merge the arrays at a path by RULE: replace, append, union or by:FIELD\n",
      "\n      --unset <KEY.PATH>       Remove a key once every layer is merged\n",
      "\n      --get <KEY.PATH>         Print only the value at a path, as a script reads it\n",
      "\n  -h, --help                   Print help (see more with '--help')\n",
      "\n  -V, --version                Print version\n",
  };
  std::size_t at = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    std::size_t found = help.find(line, at);
    ASSERT_NE(found, std::string::npos) << help;
    // Searching on from the last match enforces the order. It moves by one character, not past the
    // whole match, because the newline that ends one line is also the one that begins the next
    // piece.
    at = found + 1;
  }
  // Nothing may follow the last option, not even an empty line.
  EXPECT_TRUE(help.ends_with("Print version\n"));
}

// A long text as --help shows it: indented under its heading, its empty
// lines left empty.
std::string indented(std::string_view text) {
  // `a`, an empty line and `b` become ten blanks and `a`, an empty line, then ten blanks and `b`,
  // each ended by a newline. The result ends in a newline even when the text does not.
  std::string out;
  std::size_t start = 0;
  // `<=` lets an empty text through once, giving a single newline; likewise, a text that already
  // ends in a newline gains an empty line.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty()) out += "          " + std::string(line);
    out += '\n';
    start = nl + 1;
  }
  return out;
}

// --help against the declaration that the manual page is checked against:
// under each argument's heading, in declaration order, its long text and then
// its possible values, one empty line between options and nothing after the
// last. The wording itself is the help-long end-to-end case's to check.
TEST(CliHelp, LongHelpCarriesEveryLongText) {
  const std::string help = long_help();
  // One block of the expected help; heading and text are joined and compared as a unit.
  struct Entry {
    std::string heading;
    std::string text;
  };
  std::vector<Entry> entries;
  // The first option carries the Options heading in its block. Later ones begin with just the
  // empty line that parts them from the option before.
  bool first_option = true;
  for (const ArgumentDoc& a : arguments()) {
    // An empty long name marks the positional argument. Its block carries the Arguments heading,
    // where the comparison below starts, so it must be declared before the options.
    if (a.long_name.empty()) {
      entries.push_back({"\nArguments:\n  [" + std::string(a.value_name) + "]...\n", indented(a.long_help)});
      continue;
    }
    std::string heading = first_option ? "\nOptions:\n  " : "\n  ";
    first_option = false;
    // Four characters either way: `-f, ` or four blanks, so the long names line up whether or not
    // there is a short one.
    heading += a.short_name != 0 ? std::string{'-', a.short_name, ',', ' '} : std::string(4, ' ');
    heading += "--" + std::string(a.long_name);
    if (!a.value_name.empty()) heading += " <" + std::string(a.value_name) + ">";
    std::string text = indented(a.long_help);
    if (!a.possible_values.empty()) {
      // The leading newline puts an empty line between the long text, which already ends its own
      // last line, and the list of values.
      text += "\n          Possible values:\n";
      for (std::string_view value : a.possible_values) text += "          - " + std::string(value) + "\n";
    }
    entries.push_back({heading + "\n", text});
  }
  // Skips the description and usage before the first heading, which this test leaves alone.
  std::size_t at = help.find("\nArguments:\n");
  ASSERT_NE(at, std::string::npos);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.heading);
    std::string block = e.heading + e.text;
    // Blocks must follow each other without a gap, so an undeclared option or a stray empty line
    // in between shows up as a mismatch in the next block. Asserted because the offset means
    // nothing once a block differs; while they match, it cannot pass the end of the text, where
    // substr would throw.
    ASSERT_EQ(help.substr(at, block.size()), block);
    at += block.size();
  }
  // The last block must end exactly where the help ends, so there is no trailing text or empty
  // line.
  EXPECT_EQ(at, help.size());
  // Guards the layout as a whole, including the part before the first heading that the blocks do
  // not cover.
  EXPECT_EQ(help.find(" \n"), std::string::npos) << "a line ends in a blank";
}

}  // namespace
}  // namespace plyx::cli
