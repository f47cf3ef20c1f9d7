#include <string>
#include <string_view>
#include <vector>

#include "module.hpp"
#include "plyx/hints.hpp"
#include "plyx/report.hpp"

namespace plyx::node {

namespace {

// The library's help names its C++ settings (Output::null_as, "give the
// source a format"); a JavaScript caller knows the options of load() and
// stringify() instead.
constexpr HelpWords kJavaScript{
    .format = ": pass inputFormat: 'json' or inputFormat: 'toml'",
    .set_index = "\nhelp: set takes 'KEY.PATH=VALUE'; an index like servers[0] can be read\n"
                 "      by a ${...} reference but never written \u2014 put the value in a file instead",
    .directory = "\nhelp: name the directory's files as layers instead",
    .mixed_formats = "",
    .mixed_message = "",
    .unresolved = "\nhelp: `${key.path}` names a key in the merged document, `${env:NAME}` an environment "
                  "variable (options.env when given)",
    .drop_interpolate = "\nhelp: leave out interpolate: true to pass `${...}` through untouched",
    .non_finite = "",
    .null_in_toml = "\nhelp: write JSON, pass nullAs: '...' to write a string in place of null, or remove the null",
    .integer_out_of_range = "",
    .schema_maps = " (schemaMaps)",
};

const char* kind_name(ErrorKind kind) { return error_kind_name(kind); }

}  // namespace

Error for_js(Error error) { return with_help(std::move(error), kJavaScript); }

Napi::Value to_js_error(Napi::Env env, const Error& error, const std::string& violations) {
  // Innermost first, so that each error can be handed its cause.
  Napi::Value cause = env.Undefined();
  std::vector<const Error*> chain;
  for (const Error* e = &error; e != nullptr; e = e->cause()) chain.push_back(e);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Error& e = **it;
    std::string message;
    for (const std::string& piece : render_error_chain(e)) message += piece;
    // The rendering ends in a line feed, as the program's standard error
    // does; a JavaScript message has none at its end.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    Napi::Object details = Napi::Object::New(env);
    details.Set("kind", kind_name(e.kind()));
    details.Set("hint", e.hint());
    if (const auto& where = e.location()) {
      Napi::Object location = Napi::Object::New(env);
      location.Set("source", where->source);
      location.Set("line", static_cast<double>(where->line));
      location.Set("column", static_cast<double>(where->column));
      details.Set("location", location);
    }
    if (!cause.IsUndefined()) details.Set("cause", cause);
    if (&e == &error && !violations.empty()) details.Set("violations", json_to_js(env, violations, "the violations"));
    cause = classes(env).plyx_error.New({Napi::String::New(env, message), details});
  }
  return cause;
}

}  // namespace plyx::node
