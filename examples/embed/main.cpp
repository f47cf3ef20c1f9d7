// plyx as a library: the layers of `plyx base.json production.json
// --set service.port=9090 --interpolate`, plus one layer held in memory,
// merged into one document; one value is read from it, then it is printed.
//
// Usage: embed [EXAMPLES_DIR]    (the current directory by default)
#include <iostream>
#include <string>
#include <utility>

#include <plyx/plyx.hpp>

namespace {

// A failed run, told as the plyx program tells it: the error, then each cause.
int fail(const plyx::Error& error) {
  for (const std::string& line : plyx::render_error_chain(error)) std::cerr << line;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : "";

  plyx::Request request;
  request.layers = {
      plyx::Source::file(dir + "base.json"),
      plyx::Source::file(dir + "production.json"),
      // A layer held in memory: its name gives its format and appears in its errors.
      plyx::Source::in_memory(
          "links.json", R"({"database": {"url": "postgres://${database.host}:${database.port}/${database.name}"}})"),
  };
  auto port = plyx::PathLeaf::from_str("service.port=9090");  // as --set spells it
  if (!port) return fail(port.error().to_error());
  request.set.push_back(*std::move(port));
  request.interpolate = true;

  // ${env:NAME} references would read the process environment.
  const plyx::ProcessEnv env;
  auto document = plyx::build(request, env);
  if (!document) return fail(document.error());

  // `service.port`, step by step.
  if (const plyx::Map* root = document->root().if_object()) {
    if (const plyx::Value* service = root->find("service"); service && service->if_object()) {
      if (const plyx::Value* value = service->if_object()->find("port");
          value && value->is_number() && value->num_form() == plyx::NumForm::Int) {
        std::cout << "service.port is " << value->unchecked_int() << "\n\n";
      }
    }
  }

  // The document as `plyx` prints it: pretty JSON, the format of its layers.
  plyx::StringSink text;
  if (auto written = plyx::write(*document, request.output, text); !written) return fail(written.error());
  std::cout << text.text;
  return 0;
}
