// plyx as a library: a service reads its configuration. Defaults held in
// memory, the layers base.json and production.json, an optional local.json,
// an override as `--set` would spell it, the environment variables named
// ORDERS_..., and ${...} references resolved; then the whole configuration
// read into the service's own structs in one call, every failure reported
// with the place of the value at fault.
//
// Usage: embed [EXAMPLES_DIR]    (the current directory by default)
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <plyx/plyx.hpp>

namespace {

struct Pool {
  unsigned min = 1;
  unsigned max = 10;
};
PLYX_FIELDS(Pool, min, max)

struct Database {
  std::string host;
  std::uint16_t port = 5432;
  Pool pool;
};
PLYX_FIELDS(Database, host, port, pool)

struct Replica {
  std::string host;
  unsigned weight = 1;
};
struct Queue {
  unsigned workers = 1;
  std::chrono::seconds retry{60};
};
PLYX_FIELDS(Replica, host, weight)
auto plyx_fields(const Queue*) { return PLYX_FIELD_LIST(Queue, workers, retry).keep_defaults(); }

struct Service {
  std::string name;
  std::uint16_t port = 80;
  unsigned workers = 1;
  std::chrono::milliseconds timeout{2500};  // "2.5s", "250ms" or a number of seconds
  plyx::Datetime started;
};
PLYX_FIELDS(Service, name, port, workers, timeout, started)

struct Settings {
  Service service;
  Database database;
  std::vector<std::string> features;
  std::vector<Replica> replicas;
  std::map<std::string, Queue> queues;
  std::string db;
};
PLYX_FIELDS(Settings, service, database, features, replicas, queues, db)

// A failure, told as the plyx program tells it: the error, then each cause.
int fail(const plyx::Error& error) {
  std::cerr << error;
  return 1;
}

constexpr const char* kDefaults = R"(
[service]
port = 80
timeout = "2.5s"
started = 2026-12-01T09:30:00Z

[[replicas]]
host = "replica-1"
weight = 2

[queues.emails]
workers = 2
retry = "30s"

[queues.invoices]
retry = "1h30m"
)";

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : "";

  plyx::Request request;
  request.layers = {
      plyx::Source::in_memory("defaults.toml", kDefaults),
      plyx::Source::file(dir + "base.json"),
      plyx::Source::file(dir + "production.json"),
      plyx::Source::optional_file(dir + "local.json"),  // no such file: no layer
      plyx::Source::in_memory("links.json", R"({"db": "postgres://${database.host}:${database.port}/orders"})"),
  };
  auto port = plyx::PathLeaf::from_str("service.port=9090");
  if (!port) return fail(port.error().to_error());
  request.set.push_back(*std::move(port));
  request.env_prefix = "ORDERS_";  // ORDERS_SERVICE__STARTED=2026-12-24T18:00:00Z is service.started
  request.interpolate = true;
  request.track_origins = true;  // so that an error names the file, line and column of a wrong value

  auto config = plyx::build(request, plyx::ProcessEnv());
  if (!config) return fail(config.error());
  auto settings = config->get<Settings>();
  if (!settings) return fail(settings.error());
  const Service& service = settings->service;
  auto since = service.started.utc();  // a std::chrono::sys_time
  if (!since) return fail(since.error());

  std::cout << service.name << " listens on " << service.port << " with " << service.workers << " workers, timeout "
            << service.timeout.count() << " ms\n";
  std::cout << "database: " << settings->db << ", pool " << settings->database.pool.min << " to "
            << settings->database.pool.max << "\nfeatures:";
  for (const std::string& feature : settings->features) std::cout << ' ' << feature;
  std::cout << "\nreplicas:";
  for (const Replica& replica : settings->replicas) std::cout << ' ' << replica.host << " (weight " << replica.weight << ")";
  std::cout << "\nqueues:";
  for (const auto& [name, queue] : settings->queues) {
    std::cout << ' ' << name << " (workers " << queue.workers << ", retry " << queue.retry.count() << " s)";
  }
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since->time_since_epoch()).count();
  std::cout << "\nstarted " << seconds << " s after 1970-01-01T00:00:00Z\n";
  return 0;
}
