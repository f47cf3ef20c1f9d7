/*
 * Checks the exact wording of errors at three stages. attach_hint puts the library's help beside
 * an error, cli::for_program then turns the result into what the command line tells the user, and
 * the render functions lay out a chain of causes as lines. The tests for the first two compare
 * text(), which includes the hint, with message(), which does not. The last tests follow the
 * finished text into a string, a stream and a file descriptor.
 */
#include "plyx/report.hpp"

#include "report/hints.hpp"
#include "report.hpp"
#include "wording.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>

namespace plyx {
namespace {

// The expected help is spelled out here and not taken from the code under test, so a change of
// wording there has to be repeated here on purpose.
const std::string kSyntax =
    "help: a reference is `${key.path}` (with `[n]` for array elements) or `${env:NAME}`; write "
    "`$$` for a literal `$`";
const std::string kUnresolved =
    "help: `${key.path}` names a key in the merged document, `${env:NAME}` an environment variable";
const std::string kNotStringifiable =
    "help: an object or array reference must be the whole string, not embedded in one";
// Expected only where a syntax or unresolved problem is flagged, and then as the last line. It
// names an option, so it has to come from for_program: attach_hint's own text may hold no `--`.
const std::string kDrop = "help: drop --interpolate to pass `${...}` through untouched";

struct HintCase {
  const char* name;
  Error error;
  // Compared with text(), so it holds the message and the hint together.
  std::string message;  // as the program tells it
};

// Joins the pieces with nothing between them, so each piece has to bring its own line end.
std::string rendered_text(const Error& e) {
  std::string out;
  for (const std::string& piece : render_error_chain(e)) out += piece;
  return out;
}

TEST(ProgramWording, ByKind) {
  // A hint takes one of two shapes: it goes on after a colon on the same line, as for stdin and
  // extension, or starts a new `help:` line. The conflict, datetime and plain rows expect no
  // addition. A third constructor argument is the subject, such as `conf.d`, which has to come
  // through both steps unchanged.
  const HintCase rows[] = {
      {"directory", Error(ErrorKind::Directory, "`conf.d` is a directory; plyx takes files as layers", "conf.d"),
       "`conf.d` is a directory; plyx takes files as layers\n"
       "help: `plyx conf.d/*.toml` merges its files as layers"},
      {"stdin", Error(ErrorKind::StdinNeedsFormat, "`-` reads stdin, which has no extension"),
       "`-` reads stdin, which has no extension: pass --input-format json or --input-format toml"},
      {"extension", Error(ErrorKind::UnknownExtension, "cannot infer a format from `app.yaml`", "app.yaml"),
       "cannot infer a format from `app.yaml`: pass --input-format json or --input-format toml"},
      {"conflict", Error(ErrorKind::TypeConflict, "type conflict at `a`: number would be replaced by object"),
       "type conflict at `a`: number would be replaced by object"},
      {"cycle", Error(ErrorKind::InterpCycle, "reference cycle: `a` -> `a`"),
       "reference cycle: `a` -> `a`\n"
       "help: a reference may not resolve, directly or indirectly, to itself"},
      {"non-finite", Error(ErrorKind::NonFiniteFloat, "cannot serialize non-finite number to JSON\n  --> x: `inf`"),
       "cannot serialize non-finite number to JSON\n  --> x: `inf`\n"
       "help: emit TOML with -f toml, which can represent inf and nan"},
      {"null", Error(ErrorKind::NullInToml, "cannot serialize null to TOML\n  --> proxy"),
       "cannot serialize null to TOML\n  --> proxy\n"
       "help: emit JSON with -f json, substitute with --null-as, or remove the null"},
      {"integer", Error(ErrorKind::IntegerOutOfRange, "cannot serialize integer to TOML\n  --> n: `18446744073709551615`"),
       "cannot serialize integer to TOML\n  --> n: `18446744073709551615`\n"
       "help: TOML integers are signed 64-bit; emit JSON with -f json"},
      {"datetime", Error(ErrorKind::BadDatetime, "cannot serialize datetime to TOML\n  --> d: `x`"),
       "cannot serialize datetime to TOML\n  --> d: `x`"},
      {"mixed", Error(ErrorKind::MixedFormats, "inputs mix json and toml formats; an output format must be chosen",
                      "json and toml"),
       "inputs mix json and toml formats; -f is required to choose the output format\n"
       "help: pass -f json or -f toml"},
      // An index can only reach the pipeline from a --set path.
      {"index", Error(ErrorKind::IndexInKeyPath, "`servers[0].host` contains an array index; merge paths take keys only",
                      "servers[0].host"),
       "`servers[0].host` contains an array index; merge paths take keys only\n"
       "help: --set takes KEY.PATH=VALUE; an index like servers[0] can be read\n"
       "      by a ${...} reference but never written \u2014 put the value in a file instead"},
      {"plain", Error("anything else"), "anything else"},
  };
  for (const HintCase& row : rows) {
    SCOPED_TRACE(row.name);
    // The order matters: for_program works on the error that attach_hint has already been through.
    Error hinted = cli::for_program(attach_hint(row.error));
    EXPECT_EQ(hinted.text(), row.message);
    // The hint is added beside the message: the error itself is untouched,
    // but for the one message that names an option.
    if (row.error.kind() != ErrorKind::MixedFormats) {
      // The mixed row is left out because its message changes from `an output format must be
      // chosen` to `-f is required to choose the output format`.
      EXPECT_EQ(hinted.message(), row.error.message());
    }
    EXPECT_EQ(hinted.kind(), row.error.kind());
    EXPECT_EQ(hinted.subject(), row.error.subject());
    // No row has a cause, so neither step may make one up.
    EXPECT_EQ(hinted.cause(), nullptr);
  }
}

// The hints follow a fixed order: syntax, unresolved, not stringifiable, drop. With syntax and
// unresolved both set, the drop line still appears once, not twice.
TEST(ProgramWording, InterpolationProblemsGetEachHintOnceInFixedOrder) {
  struct Row {
    unsigned flags;
    // Each begins with a line break because it is appended straight to the report, which does not
    // end in one.
    std::string hints;
  };
  const Row rows[] = {
      {kProblemSyntax, "\n" + kSyntax + "\n" + kDrop},
      {kProblemUnresolved, "\n" + kUnresolved + "\n" + kDrop},
      {kProblemNotStringifiable, "\n" + kNotStringifiable},
      {kProblemSyntax | kProblemNotStringifiable, "\n" + kSyntax + "\n" + kNotStringifiable + "\n" + kDrop},
      {kProblemUnresolved | kProblemSyntax, "\n" + kSyntax + "\n" + kUnresolved + "\n" + kDrop},
      {kProblemUnresolved | kProblemNotStringifiable,
       "\n" + kUnresolved + "\n" + kNotStringifiable + "\n" + kDrop},
      {kProblemSyntax | kProblemUnresolved | kProblemNotStringifiable,
       "\n" + kSyntax + "\n" + kUnresolved + "\n" + kNotStringifiable + "\n" + kDrop},
  };
  // The same report serves all rows, so a difference in the hints can only come from the flags.
  const std::string report = "2 references failed\n  --> a: `${b}`\n  --> c: `${`";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    // The empty braces fill the subject's place, so that the flags land in the fourth argument.
    Error hinted = cli::for_program(attach_hint(Error(ErrorKind::InterpProblems, report, {}, row.flags)));
    EXPECT_EQ(hinted.text(), report + row.hints);
    EXPECT_EQ(hinted.flags(), row.flags);
  }
}

TEST(ProgramWording, KeepsTheChain) {
  Error chained = Error::context("reading `missing.json`", Error("No such file or directory (os error 2)"));
  Error same = cli::for_program(attach_hint(chained));
  // text() covers the outermost link alone; the cause is reached through cause().
  EXPECT_EQ(same.text(), "reading `missing.json`");
  // An assertion that stops the test, since the next line dereferences the pointer.
  ASSERT_NE(same.cause(), nullptr);
  EXPECT_EQ(same.cause()->message(), "No such file or directory (os error 2)");
}

TEST(AttachHint, TheLibrarysHelpNamesNoCommandLineOption) {
  const ErrorKind kinds[] = {ErrorKind::Directory,       ErrorKind::StdinNeedsFormat, ErrorKind::UnknownExtension,
                             ErrorKind::IndexInKeyPath,  ErrorKind::MixedFormats,     ErrorKind::InterpCycle,
                             ErrorKind::InterpProblems,  ErrorKind::NonFiniteFloat,   ErrorKind::NullInToml,
                             ErrorKind::IntegerOutOfRange};
  for (ErrorKind kind : kinds) {
    // Neither the message nor the subject contains the strings searched for below, so a match can
    // only come from the hint. The flags are there for InterpProblems, whose hints depend on them.
    Error hinted = attach_hint(Error(kind, "message", "subject", kProblemSyntax | kProblemUnresolved));
    SCOPED_TRACE(hinted.text());
    EXPECT_EQ(hinted.text().find("--"), std::string::npos);
    // Searched for separately because a short option such as `-f json` has no double dash.
    EXPECT_EQ(hinted.text().find("-f"), std::string::npos);
    EXPECT_EQ(hinted.text().find("plyx"), std::string::npos);
  }
}

// Only the start of a link gets a prefix, `error: ` for the first and `  caused by: ` for the
// others. Further lines of a message are printed as they stand, without indentation.
TEST(RenderErrorChain, PrefixesTheFirstLineOfEachLink) {
  EXPECT_EQ(rendered_text(Error("plain")), "error: plain\n");
  EXPECT_EQ(rendered_text(Error("two lines\nhelp: second")), "error: two lines\nhelp: second\n");
  EXPECT_EQ(rendered_text(Error::context("a.json: invalid JSON", Error("expected `:` at line 1 column 6"))),
            "error: a.json: invalid JSON\n  caused by: expected `:` at line 1 column 6\n");
  Error three = Error::context("outer", Error::context("middle", Error("inner\nsecond line")));
  // Pieces count links, not lines: this chain renders as four lines but three pieces.
  EXPECT_EQ(render_error_chain(three).size(), 3u);
  EXPECT_EQ(rendered_text(three), "error: outer\n  caused by: middle\n  caused by: inner\nsecond line\n");
}

// A chain prints in one go: as one text, or through a stream.
TEST(RenderErrorChain, AsOneTextOrOnAStream) {
  Error chain = Error::context("reading `a.json`", Error("No such file or directory (os error 2)"));
  const std::string want = "error: reading `a.json`\n  caused by: No such file or directory (os error 2)\n";
  EXPECT_EQ(render_error_text(chain), want);
  std::ostringstream out;
  out << chain;
  EXPECT_EQ(out.str(), want);
}

TEST(PrintErrorChain, WritesTheRenderingToTheDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The whole text is written before anything reads it. That works because the message is far
  // smaller than a pipe's buffer; a long one would block here.
  cli::print_error_chain(Error::context("writing to stdout", Error("No space left on device (os error 28)")), fds[1]);
  // The write end has to be closed before the loop below, or read would wait for more data and
  // never report the end.
  close(fds[1]);
  std::string got;
  char buffer[256];
  // A pipe may hand over the text in parts, so the parts are gathered until read returns zero or
  // an error.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, "error: writing to stdout\n  caused by: No space left on device (os error 28)\n");
}

}  // namespace
}  // namespace plyx
