#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "json/json.hpp"
#include "plyx/format.hpp"
#include "plyx/interp/interp.hpp"
#include "plyx/merge.hpp"
#include "plyx/path.hpp"
#include "plyx/set.hpp"
#include "plyx/value.hpp"
#include "report.hpp"
#include "run.hpp"
#include "targets.hpp"
#include "toml/toml.hpp"
#include "utf8.hpp"

namespace plyx::fuzz {

namespace {

// A fixed environment, plus FUZZ whose text comes from the input.
class FakeEnv final : public Env {
 public:
  explicit FakeEnv(std::optional<std::string_view> fuzz) {
    for (auto [name, raw] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"HOME", "/home/fuzz"},
             {"PORT", "8080"},
             {"EMPTY", ""},
             {"LIST", "[1, \"two\", {\"three\": null}]"},
             {"HUGE", "1e999"},
             {"U64", "18446744073709551615"},
             {"REF", "${HOME}"},
         }) {
      add(name, raw);
    }
    if (fuzz && utf8::valid(*fuzz)) add("FUZZ", *fuzz);
  }

  std::optional<EnvValue> lookup(std::string_view name) const override {
    auto found = vars_.find(name);
    if (found == vars_.end()) return std::nullopt;
    return found->second;
  }

 private:
  void add(std::string_view name, std::string_view raw) {
    vars_.emplace(std::string(name), EnvValue{std::string(raw), json_or_string(std::string(raw))});
  }
  std::map<std::string, EnvValue, std::less<>> vars_;
};

// The run's failure: what the user would read must be well formed.
int clean_error(std::string_view stage, Error error) {
  Error shown = cli::attach_hint(std::move(error));
  check_error(stage, shown);
  for (const std::string& line : cli::render_error_chain(shown)) check_message(stage, line);
  return 0;
}

void check_output(std::string_view stage, const std::string& text) {
  if (text.empty() || text.back() != '\n') finding(std::string(stage) + ": output does not end in a line feed", text);
  if (!utf8::valid(text)) finding(std::string(stage) + ": output is not valid UTF-8", text);
}

// Input: one byte of options, then NUL-separated parts: the first layer, the
// second layer, the value of the FUZZ variable, then up to eight --set
// expressions. Documents cannot hold a NUL, so nothing is lost by cutting at it.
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

  // The command line: --set expressions are checked as UTF-8 and parsed first.
  std::vector<PathLeaf> set;
  for (std::size_t i = 3; i < p.parts.size(); ++i) {
    if (!utf8::valid(p.parts[i])) return 0;
    auto leaf = PathLeaf::from_str(p.parts[i]);
    if (!leaf) return clean_error("--set", leaf.error().to_error());
    set.push_back(std::move(*leaf));
  }
  auto set_layers = cli::build_set_layers(set);
  if (!set_layers) return clean_error("--set layers", std::move(set_layers.error()));

  std::vector<Value> layers;
  for (std::size_t i = 0; i < 2; ++i) {
    auto text = part(i);
    if (!text) continue;
    if (!utf8::valid(*text)) return 0;  // loading refuses it before any parsing
    auto layer = parse(p.formats[i], *text, i == 0 ? "a" : "b");
    if (!layer) return clean_error("parse", std::move(layer.error()));
    layers.push_back(std::move(*layer));
  }
  for (Value& layer : *set_layers) layers.push_back(std::move(layer));

  auto merged = merge_layers(std::move(layers), p.merge);
  if (!merged) return clean_error("merge", merged.error().to_error());
  Value document = std::move(*merged);

  if (p.interpolate) {
    FakeEnv env(part(2));
    auto resolved = interp::interpolate(std::move(document), env);
    if (!resolved) return clean_error("interpolate", resolved.error().to_error());
    document = std::move(*resolved);
  }

  // Whatever was merged and resolved must be written so that it reads back:
  // as JSON, the same tree with date-times as strings; as TOML, the tree in
  // TOML's layout order. Only a document nested past what the readers take
  // (interpolation may nest a value deeper) is spared the reading back.
  bool readable = nesting(document) <= json::kMaxDepth && nesting(document) <= toml::kMaxDepth;

  auto json = emit(document, Format::Json, p.pretty, p.null_as);
  if (json) {
    check_output("JSON output", *json);
    if (readable) {
      auto again = json::read(*json);
      if (!again) finding("JSON output does not read back", *json + "\n" + again.error().message());
      check_equal("JSON output reads back as another tree", json_layout(document), *again);
    }
  } else {
    clean_error("JSON output", std::move(json.error()));
  }

  Value toml_document = document;
  if (p.null_as) replace_nulls(toml_document, *p.null_as);
  auto toml = emit(std::move(document), Format::Toml, p.pretty, p.null_as);
  if (toml) {
    check_output("TOML output", *toml);
    if (readable) {
      auto again = toml::read(*toml);
      if (!again) finding("TOML output does not read back", *toml + "\n" + again.error().message());
      check_equal("TOML output reads back as another tree", toml_layout(toml_document), *again);
    }
  } else {
    clean_error("TOML output", std::move(toml.error()));
  }
  return 0;
}

}  // namespace plyx::fuzz
