// plyx as a library: a service reads its configuration. Defaults held in
// memory, the layers base.json and production.json, an optional local.json,
// an override as `--set` would spell it, and ${...} references resolved; then
// each value read as the type the service needs, every failure reported.
//
// Usage: embed [EXAMPLES_DIR]    (the current directory by default)
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <plyx/plyx.hpp>

namespace {

// A failure, told as the plyx program tells it: the error, then each cause.
int fail(const plyx::Error& error) {
  for (const std::string& line : plyx::render_error_chain(error)) std::cerr << line;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : "";

  plyx::Request request;
  request.layers = {
      plyx::Source::in_memory("defaults.toml", "[service]\nport = 80\nstarted = 2026-12-01T09:30:00Z\n"),
      plyx::Source::file(dir + "base.json"),
      plyx::Source::file(dir + "production.json"),
      plyx::Source::optional_file(dir + "local.json"),  // no such file: no layer
      plyx::Source::in_memory("links.json", R"({"db": "postgres://${database.host}:${database.port}/orders"})"),
  };
  auto port = plyx::PathLeaf::from_str("service.port=9090");
  if (!port) return fail(port.error().to_error());
  request.set.push_back(*std::move(port));
  request.interpolate = true;

  auto config = plyx::build(request, plyx::ProcessEnv());
  if (!config) return fail(config.error());
  auto name = config->get<std::string>("service.name");
  auto listen = config->get<std::uint16_t>("service.port");
  auto workers = config->get_or<unsigned>("service.workers", 1);
  auto timeout = config->get_or<double>("service.timeout", 2.5);
  auto features = config->get<std::vector<std::string>>("features");
  auto db = config->get<std::string>("db");
  auto started = config->get<plyx::Datetime>("service.started");
  if (!name) return fail(name.error());
  if (!listen) return fail(listen.error());
  if (!workers) return fail(workers.error());
  if (!timeout) return fail(timeout.error());
  if (!features) return fail(features.error());
  if (!db) return fail(db.error());
  if (!started) return fail(started.error());
  auto since = started->utc();  // a std::chrono::sys_time
  if (!since) return fail(since.error());

  std::cout << *name << " listens on " << *listen << " with " << *workers << " workers, timeout " << *timeout
            << " s\n";
  std::cout << "database: " << *db << "\nfeatures:";
  for (const std::string& feature : *features) std::cout << ' ' << feature;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since->time_since_epoch()).count();
  std::cout << "\nstarted " << seconds << " s after 1970-01-01T00:00:00Z\n";
  return 0;
}
