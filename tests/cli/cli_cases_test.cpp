// Runs every case file in the cases directory against the plyx binary.
//
// A case file:
//
//   # what the case shows (comment lines, at the top)
//   $ plyx ARGS... [REDIRECTIONS]
//   --- a.json            a file written into the working directory
//   {"a": 1}
//   --- conf.d/           a directory
//   --- big.json sparse=N a file of N bytes that takes no disk space (all NUL)
//   --- big.json padded=N the body, then spaces up to N bytes in all
//   --- stdin             what the program reads on standard input
//   --- stdout            exactly what it must print (absent: nothing)
//   --- stderr            exactly what it must report (absent: nothing)
//   --- status            its exit status (absent: 0)
//
// In stdout and stderr a line holding exactly `[...]` stands for any number of
// whole lines, none included, so that a case can show the start and the end
// of an output too long to spell out.
//
// A section's body is every line up to the next `--- ` line, each with its
// line feed, taken literally. The command line is split like a shell's: blanks
// separate words, '...' quotes literally, "..." quotes with \" \\ \$ escapes,
// $'...' understands \xHH \n \t \\ \', and a backslash escapes one character.
// Before `plyx` may come NAME=VALUE words (the program's whole environment;
// the value may be quoted, as in APP_TAGS='["a","b"]') and `ulimit -v KB &&`
// (an address-space limit). After the arguments:
//   >PATH    standard output goes to PATH (for example /dev/full)
//   >&-      standard output is closed
//   | true   standard output is a pipe whose reader has already gone
//   <PATH    standard input comes from PATH (for example /dev/zero)
//   <&-      standard input is closed
//   2>&-     standard error is closed
// Each case runs in a fresh temporary directory that is its working directory.
// A `# sanitizers: skip` line keeps a case out of sanitizer builds, for a case
// whose cost there buys nothing the optimised build does not already check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

enum class Out { Capture, Path, Closed, BrokenPipe };
enum class In { Section, Path, Closed };

struct Case {
  std::vector<std::string> args;  // after `plyx`
  std::vector<std::string> env;   // NAME=VALUE
  std::optional<rlim_t> address_space;
  Out out = Out::Capture;
  std::string out_path;
  In in = In::Section;
  std::string in_path;
  bool err_closed = false;
  std::vector<std::pair<std::string, std::string>> files;  // in file order
  std::string stdin_text;
  std::string expected_stdout;
  std::string expected_stderr;
  int expected_status = 0;
  bool skip_under_sanitizers = false;
};

[[noreturn]] void bad_case(const std::string& why) { throw std::runtime_error("malformed case: " + why); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  bad_case(std::string("bad hex digit '") + c + "'");
}

// Splits a command line into words; a word remembers whether any of it was
// quoted, so that a quoted `>` is an argument and not a redirection, and how
// many of its first characters came before any quoting, so that NAME= is an
// assignment only when written plainly.
struct Word {
  std::string text;
  bool quoted = false;
  std::size_t plain = 0;
};

std::vector<Word> split_words(const std::string& line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    Word w;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      char c = line[i];
      if (c == '\'') {
        std::size_t end = line.find('\'', i + 1);
        if (end == std::string::npos) bad_case("unterminated '");
        w.text += line.substr(i + 1, end - i - 1);
        w.quoted = true;
        i = end + 1;
      } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '\'') {
        i += 2;
        while (true) {
          if (i >= line.size()) bad_case("unterminated $'");
          char d = line[i++];
          if (d == '\'') break;
          if (d != '\\') {
            w.text += d;
            continue;
          }
          if (i >= line.size()) bad_case("dangling backslash");
          char e = line[i++];
          switch (e) {
            case 'n': w.text += '\n'; break;
            case 't': w.text += '\t'; break;
            case '\\': w.text += '\\'; break;
            case '\'': w.text += '\''; break;
            case 'x': {
              if (i + 2 > line.size()) bad_case("short \\x escape");
              w.text += static_cast<char>(hex_digit(line[i]) * 16 + hex_digit(line[i + 1]));
              i += 2;
              break;
            }
            default: bad_case(std::string("unknown escape \\") + e);
          }
        }
        w.quoted = true;
      } else if (c == '"') {
        ++i;
        while (true) {
          if (i >= line.size()) bad_case("unterminated \"");
          char d = line[i++];
          if (d == '"') break;
          if (d == '\\' && i < line.size() && std::strchr("\"\\$`", line[i])) d = line[i++];
          w.text += d;
        }
        w.quoted = true;
      } else if (c == '\\') {
        if (i + 1 >= line.size()) bad_case("dangling backslash");
        w.text += line[i + 1];
        w.quoted = true;
        i += 2;
      } else {
        w.text += c;
        if (!w.quoted) ++w.plain;
        ++i;
      }
    }
    words.push_back(std::move(w));
  }
  return words;
}

void parse_command(const std::string& line, Case& c) {
  std::vector<Word> words = split_words(line);
  std::size_t i = 0;
  if (i < words.size() && !words[i].quoted && words[i].text == "ulimit") {
    if (i + 3 >= words.size() || words[i + 1].text != "-v" || words[i + 3].text != "&&") {
      bad_case("expected `ulimit -v KB && plyx ...`");
    }
    c.address_space = static_cast<rlim_t>(std::stoull(words[i + 2].text)) * 1024;
    i += 4;
  }
  while (i < words.size() && words[i].text.find('=') < words[i].plain && words[i].text != "plyx") {
    c.env.push_back(words[i++].text);
  }
  if (i >= words.size() || words[i].text != "plyx") bad_case("the command must run plyx");
  for (++i; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.quoted) {
      c.args.push_back(w.text);
    } else if (w.text == ">&-") {
      c.out = Out::Closed;
    } else if (w.text == "<&-") {
      c.in = In::Closed;
    } else if (w.text == "2>&-") {
      c.err_closed = true;
    } else if (w.text == "|") {
      if (i + 1 >= words.size() || words[i + 1].text != "true") bad_case("only `| true` is supported");
      c.out = Out::BrokenPipe;
      ++i;
    } else if (w.text.starts_with('>') || w.text.starts_with('<')) {
      std::string path = w.text.substr(1);
      if (path.empty()) {
        if (i + 1 >= words.size()) bad_case("redirection without a path");
        path = words[++i].text;
      }
      if (w.text[0] == '>') {
        c.out = Out::Path;
        c.out_path = path;
      } else {
        c.in = In::Path;
        c.in_path = path;
      }
    } else {
      c.args.push_back(w.text);
    }
  }
}

Case load_case(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();

  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }

  Case c;
  std::size_t i = 0;
  for (; i < lines.size() && (lines[i].starts_with('#') || lines[i].empty()); ++i) {
    if (lines[i] == "# sanitizers: skip") c.skip_under_sanitizers = true;
  }
  if (i >= lines.size() || !lines[i].starts_with("$ ")) bad_case("expected a `$ plyx ...` line");
  parse_command(lines[i].substr(2), c);
  ++i;

  while (i < lines.size()) {
    if (!lines[i].starts_with("--- ")) bad_case("expected a `--- ` section, found: " + lines[i]);
    std::string name = lines[i].substr(4);
    std::string body;
    for (++i; i < lines.size() && !lines[i].starts_with("--- "); ++i) body += lines[i] + "\n";
    if (name == "stdin") {
      c.stdin_text = body;
    } else if (name == "stdout") {
      c.expected_stdout = body;
    } else if (name == "stderr") {
      c.expected_stderr = body;
    } else if (name == "status") {
      c.expected_status = std::stoi(body);
    } else {
      c.files.emplace_back(name, body);
    }
  }
  return c;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
  int signal = 0;
};

// A fresh directory, removed again with everything the case left in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "plyx-case-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

int open_or_die(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

Outcome run_plyx(const Case& c, const std::vector<std::string>& args, const fs::path& root) {
  fs::path work = root / "work";
  fs::create_directories(work);
  for (const auto& [name, body] : c.files) {
    fs::path target = work / name;
    if (name.ends_with('/')) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    if (auto sparse = name.find(" sparse="); sparse != std::string::npos) {
      target = work / name.substr(0, sparse);
      std::ofstream(target, std::ios::binary).close();
      fs::resize_file(target, std::stoull(name.substr(sparse + 8)));
      continue;
    }
    if (auto padded = name.find(" padded="); padded != std::string::npos) {
      target = work / name.substr(0, padded);
      std::size_t size = std::stoull(name.substr(padded + 8));
      if (size < body.size()) bad_case(name + " holds more than its size");
      std::ofstream(target, std::ios::binary) << body << std::string(size - body.size(), ' ');
      continue;
    }
    std::ofstream(target, std::ios::binary) << body;
  }
  std::ofstream(root / "stdin", std::ios::binary) << c.stdin_text;

  int in_fd = -1;
  if (c.in == In::Section) in_fd = open_or_die((root / "stdin").string(), O_RDONLY);
  if (c.in == In::Path) in_fd = open_or_die(c.in_path.starts_with('/') ? c.in_path : (work / c.in_path).string(), O_RDONLY);
  int out_fd = -1;
  if (c.out == Out::Capture) out_fd = open_or_die((root / "stdout").string(), O_WRONLY | O_CREAT | O_TRUNC);
  if (c.out == Out::Path) {
    out_fd = open_or_die(c.out_path.starts_with('/') ? c.out_path : (work / c.out_path).string(),
                         O_WRONLY | O_CREAT | O_TRUNC);
  }
  if (c.out == Out::BrokenPipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(fds[0]);  // the reader is gone before plyx writes a byte
    out_fd = fds[1];
  }
  int err_fd = open_or_die((root / "stderr").string(), O_WRONLY | O_CREAT | O_TRUNC);

  std::vector<std::string> argv_text{"plyx"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program sees only the case's variables, plus the sanitizers' own.
  std::vector<std::string> env_text = c.env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env_text.push_back(std::string(name) + "=" + v);
  }
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = PLYX_BINARY;
  std::string work_dir = work.string();

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(work_dir.c_str()) != 0) _exit(126);
    if (in_fd >= 0) dup2(in_fd, 0); else close(0);
    if (out_fd >= 0) dup2(out_fd, 1); else close(1);
    if (c.err_closed) close(2); else dup2(err_fd, 2);
    if (c.address_space) {
      rlimit limit{*c.address_space, *c.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) ::close(fd);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }

  Outcome o;
  if (c.out == Out::Capture) o.out = slurp(root / "stdout");
  o.err = slurp(root / "stderr");
  if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) o.signal = WTERMSIG(wstatus);
  return o;
}

// ---- the cases ------------------------------------------------------------------

// Found when the runner starts, not compiled in, so a new case file needs no
// rebuild: ctest lists the tests anew before every run.
std::vector<fs::path> case_files() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(PLYX_CASES_DIR)) {
    if (entry.path().extension() == ".case") files.push_back(entry.path());
  }
  std::ranges::sort(files);
  return files;
}

// Whether `actual` is `expected`, where each `[...]` line of `expected` may
// stand for any run of whole lines. The pieces between the gaps are matched
// leftmost first, which is enough for the few gaps a case holds.
bool matches(const std::string& expected, const std::string& actual) {
  constexpr std::string_view kGap = "[...]\n";
  std::vector<std::string_view> pieces;
  std::string_view rest = expected;
  while (true) {
    std::size_t gap = rest.starts_with(kGap) ? 0 : rest.find("\n[...]\n");
    if (gap == std::string_view::npos) break;
    std::size_t cut = gap == 0 ? 0 : gap + 1;
    pieces.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut + kGap.size());
  }
  if (pieces.empty()) return expected == actual;
  pieces.push_back(rest);
  std::string_view text = actual;
  if (!text.starts_with(pieces.front())) return false;
  text.remove_prefix(pieces.front().size());
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    std::size_t at = 0;
    while (true) {
      at = text.find(pieces[i], at);
      if (at == std::string_view::npos) return false;
      if (at == 0 || text[at - 1] == '\n') break;
      ++at;
    }
    text.remove_prefix(at + pieces[i].size());
  }
  const std::string_view last = pieces.back();
  if (!text.ends_with(last)) return false;
  std::size_t start = text.size() - last.size();
  return start == 0 || text[start - 1] == '\n';
}

std::string shown(const std::string& bytes) {
  return bytes.empty() ? "(nothing)" : "\n" + bytes;
}

class CliCase : public testing::TestWithParam<fs::path> {};

TEST_P(CliCase, Matches) {
  const fs::path& file = GetParam();
  SCOPED_TRACE(file.string());
  Case c = load_case(file);
#if defined(__SANITIZE_ADDRESS__)
  if (c.address_space) GTEST_SKIP() << "an address-space limit cannot coexist with AddressSanitizer";
  if (c.skip_under_sanitizers) GTEST_SKIP() << "left to the optimised build";
#endif
  TempDir dir;
  Outcome o = run_plyx(c, c.args, dir.path());
  ASSERT_EQ(o.signal, 0) << "plyx was killed by signal " << o.signal << "; stderr:" << shown(o.err);
  EXPECT_TRUE(matches(c.expected_stdout, o.out))
      << "stdout:" << shown(o.out) << "\nexpected:" << shown(c.expected_stdout);
  EXPECT_TRUE(matches(c.expected_stderr, o.err))
      << "stderr:" << shown(o.err) << "\nexpected:" << shown(c.expected_stderr);
  EXPECT_EQ(o.status, c.expected_status);
}

std::string test_name(const testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cli, CliCase, testing::ValuesIn(case_files()), test_name);

}  // namespace
