#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "read/json.hpp"
#include "plyx/pipeline.hpp"
#include "report/hints.hpp"
#include "plyx/report.hpp"
#include "check/output_checks.hpp"
#include "targets.hpp"
#include "read/toml.hpp"
#include "plyx/utf8.hpp"

namespace plyx::fuzz {

namespace {

// A fixed environment, plus FUZZ and APP_FUZZ__TEXT whose text comes from the
// input. It lists its variables in one pass, or (`listing` false) gives only
// its names, as an Env of a caller's may.
class FakeEnv final : public Env {
 public:
  FakeEnv(std::optional<std::string_view> fuzz, bool listing) : listing_(listing) {
    for (auto [name, raw] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"HOME", "/home/fuzz"},
             {"PORT", "8080"},
             {"EMPTY", ""},
             {"LIST", "[1, \"two\", {\"three\": null}]"},
             {"HUGE", "1e999"},
             {"U64", "18446744073709551615"},
             {"REF", "${HOME}"},
             {"APP_SERVER", "{\"host\": \"h\", \"port\": 1}"},
             {"APP_SERVER__PORT", "9090"},
             {"APP_LIST", "[1, 2]"},
         }) {
      add(name, raw);
    }
    if (fuzz && utf8::valid(*fuzz)) {
      add("FUZZ", *fuzz);
      add("APP_FUZZ__TEXT", *fuzz);
    }
  }

  std::optional<EnvValue> lookup(std::string_view name) const override {
    auto found = vars_.find(name);
    if (found == vars_.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> names() const override {
    std::vector<std::string> all;
    for (const auto& [name, value] : vars_) all.push_back(name);
    return all;
  }
  std::optional<std::vector<EnvVariable>> variables() const override {
    if (!listing_) return std::nullopt;
    std::vector<EnvVariable> all;
    for (const auto& [name, value] : vars_) all.push_back(EnvVariable{name, value});
    return all;
  }

 private:
  bool listing_;
  void add(std::string_view name, std::string_view raw) {
    vars_.emplace(std::string(name), EnvValue{std::string(raw), json_or_string(std::string(raw))});
  }
  std::map<std::string, EnvValue, std::less<>> vars_;
};

// The run's failure, its help attached by the pipeline: what the user would
// read must be well formed.
int clean_error(std::string_view stage, const Error& error) {
  check_error(stage, error);
  for (const std::string& line : render_error_chain(error)) check_message(stage, line);
  return 0;
}

void check_output(std::string_view stage, const std::string& text) {
  if (text.empty() || text.back() != '\n') finding(std::string(stage) + ": output does not end in a line feed", text);
  if (!utf8::valid(text)) finding(std::string(stage) + ": output is not valid UTF-8", text);
}

// Input: one byte of options, then NUL-separated parts: the first layer, the
// second layer, the value of the FUZZ variable, then up to eight --set
// expressions; one that begins with `%` is an array rule instead
// (`%KEY.PATH=RULE`), one that begins with `!` a key to unset, one that
// begins with `$` the prefix of an environment layer (`$$` with an Env that
// lists its variables in one pass). Documents cannot hold a NUL, so nothing
// is lost by cutting at it.
struct Plan {
  Format formats[2] = {Format::Json, Format::Json};
  MergeOptions merge;
  bool interpolate = false;
  bool pretty = true;
  std::optional<std::string> null_as;
  std::vector<std::string_view> parts;
};

Plan plan(std::string_view input) {
  Plan p;
  if (input.empty()) return p;
  auto options = static_cast<unsigned char>(input[0]);
  p.formats[0] = options & 0x01 ? Format::Toml : Format::Json;
  p.formats[1] = options & 0x02 ? Format::Toml : Format::Json;
  p.merge.strict = (options & 0x04) != 0;
  p.merge.shallow = (options & 0x08) != 0;
  p.interpolate = (options & 0x10) == 0;  // mostly on: it is the stage with the most to find
  p.pretty = (options & 0x20) == 0;
  if (options & 0x40) p.null_as = options & 0x80 ? "~" : "";
  std::string_view rest = input.substr(1);
  constexpr std::size_t kMaxParts = 11;
  while (p.parts.size() < kMaxParts) {
    std::size_t nul = rest.find('\0');
    p.parts.push_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return p;
}

}  // namespace

int pipeline(const std::uint8_t* data, std::size_t size) {
  Plan p = plan(as_text(data, size));
  auto part = [&](std::size_t i) -> std::optional<std::string_view> {
    if (i < p.parts.size()) return p.parts[i];
    return std::nullopt;
  };

  // The request as the program would make it. The output format is forced,
  // so that layers of mixed formats still reach the later stages; both
  // formats are written below.
  Request request;
  for (std::size_t i = 0; i < 2; ++i) {
    if (auto text = part(i)) request.layers.push_back(Source::in_memory(i == 0 ? "a" : "b", std::string(*text), p.formats[i]));
  }
  // The command line checks --set expressions as UTF-8 and parses them.
  bool listing = false;
  for (std::size_t i = 3; i < p.parts.size(); ++i) {
    if (!utf8::valid(p.parts[i])) return 0;
    if (p.parts[i].starts_with('%')) {
      auto rule = ArrayRule::parse(p.parts[i].substr(1));
      if (!rule) return clean_error("array rule", rule.error());
      p.merge.arrays.push_back(std::move(*rule));
      continue;
    }
    if (p.parts[i].starts_with('$')) {
      listing = p.parts[i].starts_with("$$");
      request.env_prefix = std::string(p.parts[i].substr(listing ? 2 : 1));
      continue;
    }
    if (p.parts[i].starts_with('!')) {
      auto path = RefPath::from_str(p.parts[i].substr(1));
      if (!path) return clean_error("unset", path.error().to_error());
      request.unset.push_back(std::move(*path));
      continue;
    }
    auto leaf = PathLeaf::from_str(p.parts[i]);
    if (!leaf) return clean_error("--set", attach_hint(leaf.error().to_error()));
    request.set.push_back(std::move(*leaf));
  }
  request.merge = p.merge;
  request.interpolate = p.interpolate;
  request.output = Output{Format::Json, p.pretty, p.null_as};

  FakeEnv env(part(2), listing);
  auto built = build(request, env);
  if (!built) return clean_error("build", built.error());
  const Value& document = built->root();

  // Whatever was merged and resolved must be written so that it reads back:
  // as JSON, the same tree with date-times as strings; as TOML, the tree in
  // TOML's layout order. Only a document nested past what the readers take
  // (interpolation may nest a value deeper) is spared the reading back.
  bool readable = nesting(document) <= json::kMaxDepth && nesting(document) <= toml::kMaxDepth;

  StringSink json;
  if (auto written = write(*built, request.output, json); written) {
    check_output("JSON output", json.text);
    if (readable) {
      Arena arena;
      Builder builder(arena);
      auto again = json::read(json.text, builder);
      if (!again) finding("JSON output does not read back", json.text + "\n" + again.error().message());
      check_equal("JSON output reads back as another tree", json_layout(document), *again);
    }
  } else {
    clean_error("JSON output", written.error());
  }

  Output as_toml = request.output;
  as_toml.format = Format::Toml;
  StringSink toml;
  if (auto written = write(*built, as_toml, toml); written) {
    check_output("TOML output", toml.text);
    if (readable) {
      Value toml_document = document;
      if (p.null_as) replace_nulls(toml_document, *p.null_as);
      Arena arena;
      Builder builder(arena);
      auto again = toml::read(toml.text, builder);
      if (!again) finding("TOML output does not read back", toml.text + "\n" + again.error().message());
      check_equal("TOML output reads back as another tree", toml_layout(toml_document), *again);
    }
  } else {
    clean_error("TOML output", written.error());
  }
  return 0;
}

}  // namespace plyx::fuzz
