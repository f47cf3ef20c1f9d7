// The functions index.js calls. index.js checks every argument's type and
// hands them over in one fixed shape, so here they are read without checks of
// their own; see index.d.ts for what each option means.
#include <napi.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format.hpp"
#include "module.hpp"
#include "plyx/env.hpp"
#include "plyx/pipeline.hpp"
#include "plyx/request.hpp"
#include "read/datetime.hpp"

extern char** environ;

namespace plyx::node {

Classes& classes(Napi::Env env) { return *env.GetInstanceData<Classes>(); }

namespace {

// The process's variables, copied on the main thread: a worker thread must
// not read the environment while JavaScript may be changing it.
MapEnv process_env() {
  MapEnv env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    // A value that is not UTF-8 is kept: MapEnv refuses it, as ProcessEnv
    // does.
    if (eq == std::string_view::npos || eq == 0) continue;
    env.set(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return env;
}

// One load: everything read from the arguments, so that it can run on
// another thread.
struct Job {
  RequestOptions options;
  std::optional<MapEnv> env;  // absent: the process's own, read as it builds
  LargeIntegers large = LargeIntegers::BigInt;
  bool origins = false;
  // Set when the document fails its schema (see violations_json).
  std::string violations;
};

std::optional<Format> format_arg(const Napi::Value& v) {
  if (!v.IsString()) return std::nullopt;
  return format_from_name(v.As<Napi::String>().Utf8Value());
}

std::vector<std::string> strings(const Napi::Value& v) {
  std::vector<std::string> out;
  if (!v.IsArray()) return out;
  auto array = v.As<Napi::Array>();
  out.reserve(array.Length());
  for (std::uint32_t i = 0; i < array.Length(); ++i) out.push_back(array.Get(i).As<Napi::String>().Utf8Value());
  return out;
}

// options: {set, interpolate, strict, shallow, env (a flat [name, value, ...]
// array or undefined), largeIntegers, origins, schema (undefined or
// {path, maps: [prefix, directory, ...], formats})}
Job job_of(const Napi::Object& options) {
  Job job;
  job.options.set = strings(options.Get("set"));
  job.options.interpolate = options.Get("interpolate").ToBoolean();
  job.options.strict = options.Get("strict").ToBoolean();
  job.options.shallow = options.Get("shallow").ToBoolean();
  if (Napi::Value env = options.Get("env"); env.IsArray()) {
    std::vector<std::string> pairs = strings(env);
    job.env.emplace();
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) job.env->set(std::move(pairs[i]), std::move(pairs[i + 1]));
  }
  if (options.Get("largeIntegers").ToString().Utf8Value() == "string") job.large = LargeIntegers::String;
  job.origins = options.Get("origins").ToBoolean();
  job.options.track_origins = job.origins;
  if (Napi::Value schema = options.Get("schema"); schema.IsObject()) {
    auto settings = schema.As<Napi::Object>();
    job.options.schema = settings.Get("path").As<Napi::String>().Utf8Value();
    std::vector<std::string> maps = strings(settings.Get("maps"));
    for (std::size_t i = 0; i + 1 < maps.size(); i += 2) {
      job.options.schema_maps.emplace_back(std::move(maps[i]), std::move(maps[i + 1]));
    }
    job.options.schema_formats = settings.Get("formats").ToBoolean();
  }
  return job;
}

Job file_job(const Napi::CallbackInfo& info) {
  Job job = job_of(info[1].As<Napi::Object>());
  std::optional<Format> format = format_arg(info[1].As<Napi::Object>().Get("inputFormat"));
  for (std::string& path : strings(info[0])) job.options.layers.push_back(Source::file(std::move(path), format));
  return job;
}

// loadText(text, format, name, options)
Job text_job(const Napi::CallbackInfo& info) {
  Job job = job_of(info[3].As<Napi::Object>());
  job.options.layers.push_back(Source::in_memory(info[2].As<Napi::String>().Utf8Value(),
                                                 info[0].As<Napi::String>().Utf8Value(), format_arg(info[1])));
  return job;
}

// Schemas compiled by any load of the process, kept while their files stay
// as they were; loads on worker threads share it.
SchemaCache& schemas() {
  static SchemaCache* cache = new SchemaCache;  // never destroyed: a worker may still use it at exit
  return *cache;
}

BuildResult run(Job& job, const Env& env) {
  auto prepared = prepare(std::move(job.options), &schemas());
  if (!prepared) return std::unexpected(for_js(std::move(prepared.error())));
  auto built = build(prepared->request, env);
  if (!built) return std::unexpected(for_js(std::move(built.error())));
  if (auto rejected = check(*prepared, *built, env)) {
    job.violations = violations_json(rejected->violations, rejected->layers);
    return std::unexpected(for_js(std::move(rejected->error)));
  }
  return built;
}

BuildResult run_here(Job& job) {
  if (job.env) return run(job, *job.env);
  return run(job, ProcessEnv());
}

// The document's [text] or [text, specials] (see to_js); with origins,
// [that, [handle, layers]] (see traced_to_js).
Napi::Value answer(Napi::Env env, const JsonDocument& text, std::optional<Document> traced) {
  Napi::Value document = to_js(env, text);
  if (!traced) return document;
  Napi::Array out = Napi::Array::New(env, 2);
  out.Set(0u, document);
  out.Set(1u, traced_to_js(env, std::move(*traced)));
  return out;
}

Napi::Value finish(Napi::Env env, BuildResult& built, const Job& job) {
  if (!built) throw Napi::Error(env, to_js_error(env, built.error(), job.violations));
  JsonDocument text = to_json_text(built->root(), job.large);
  if (!job.origins) return answer(env, text, std::nullopt);
  return answer(env, text, std::move(*built));
}

Napi::Value Load(const Napi::CallbackInfo& info) {
  Job job = file_job(info);
  BuildResult built = run_here(job);
  return finish(info.Env(), built, job);
}

Napi::Value LoadText(const Napi::CallbackInfo& info) {
  Job job = text_job(info);
  BuildResult built = run_here(job);
  return finish(info.Env(), built, job);
}

// Reading, parsing, merging, resolving and writing the text run on a thread
// of libuv's pool; only the strings and the objects are made on the main
// thread, when the work is done.
class LoadWorker final : public Napi::AsyncWorker {
 public:
  LoadWorker(Napi::Env env, Job job)
      : Napi::AsyncWorker(env, "plyx.load"), deferred_(Napi::Promise::Deferred::New(env)), job_(std::move(job)) {
    if (!job_.env) job_.env = process_env();
  }
  Napi::Promise promise() { return deferred_.Promise(); }

  void Execute() override {
    try {
      BuildResult built = run(job_, *job_.env);
      if (built) {
        document_ = to_json_text(built->root(), job_.large);
        if (job_.origins) traced_.emplace(std::move(*built));
      } else {
        error_.emplace(std::move(built.error()));
      }
    } catch (const std::bad_alloc&) {
      SetError("out of memory");
    } catch (const std::exception& e) {
      SetError(std::string("internal error: ") + e.what());
    }
  }
  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    try {
      if (error_) {
        deferred_.Reject(to_js_error(env, *error_, job_.violations));
      } else {
        deferred_.Resolve(answer(env, document_, std::move(traced_)));
      }
    } catch (const Napi::Error& e) {
      deferred_.Reject(e.Value());
    }
  }
  void OnError(const Napi::Error& e) override { deferred_.Reject(e.Value()); }

 private:
  Napi::Promise::Deferred deferred_;
  Job job_;
  // Made on the pool's thread, where the document is released too, unless
  // it is kept for its origins (traced_).
  JsonDocument document_;
  std::optional<Document> traced_;
  std::optional<Error> error_;
};

Napi::Value LoadAsync(const Napi::CallbackInfo& info) {
  auto* worker = new LoadWorker(info.Env(), file_job(info));
  Napi::Promise promise = worker->promise();
  worker->Queue();  // the worker deletes itself once it has settled the promise
  return promise;
}

Napi::Value LoadTextAsync(const Napi::CallbackInfo& info) {
  auto* worker = new LoadWorker(info.Env(), text_job(info));
  Napi::Promise promise = worker->promise();
  worker->Queue();
  return promise;
}

// stringify(value, format, pretty, nullAs)
Napi::Value Stringify(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Value document = from_js(env, info[0]);
  Format format = format_arg(info[1]).value_or(Format::Json);
  std::optional<std::string> null_as;
  if (info[3].IsString()) null_as = info[3].As<Napi::String>().Utf8Value();
  auto text = emit(document, format, info[2].ToBoolean(), null_as);
  if (!text) throw Napi::Error(env, to_js_error(env, for_js(std::move(text.error()))));
  return Napi::String::New(env, *text);
}

// canonicalDatetime(text) -> the canonical text
Napi::Value CanonicalDatetime(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string text = info[0].As<Napi::String>().Utf8Value();
  auto parts = toml::parse_datetime(text);
  if (!parts) {
    Error error(ErrorKind::BadDatetime, "`" + text + "` is not a TOML date-time", text);
    throw Napi::Error(env, to_js_error(env, error));
  }
  return Napi::String::New(env, toml::canonical_text(*parts));
}

// init(PlyxError, Datetime), once, before anything else.
Napi::Value Init(const Napi::CallbackInfo& info) {
  auto* c = new Classes;
  c->plyx_error = Napi::Persistent(info[0].As<Napi::Function>());
  c->datetime = Napi::Persistent(info[1].As<Napi::Function>());
  info.Env().SetInstanceData(c);
  return info.Env().Undefined();
}

// A C++ exception other than a JavaScript one must not cross into Node.
template <Napi::Value (*F)(const Napi::CallbackInfo&)>
Napi::Value guarded(const Napi::CallbackInfo& info) {
  try {
    return F(info);
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw Napi::Error::New(info.Env(), "out of memory");
  } catch (const std::length_error&) {
    throw Napi::Error::New(info.Env(), "out of memory");
  } catch (const std::exception& e) {
    throw Napi::Error::New(info.Env(), std::string("internal error: ") + e.what());
  }
}

}  // namespace

Napi::Object module_exports(Napi::Env env, Napi::Object exports) {
  exports.Set("init", Napi::Function::New<guarded<Init>>(env, "init"));
  exports.Set("load", Napi::Function::New<guarded<Load>>(env, "load"));
  exports.Set("loadText", Napi::Function::New<guarded<LoadText>>(env, "loadText"));
  exports.Set("loadAsync", Napi::Function::New<guarded<LoadAsync>>(env, "loadAsync"));
  exports.Set("loadTextAsync", Napi::Function::New<guarded<LoadTextAsync>>(env, "loadTextAsync"));
  exports.Set("stringify", Napi::Function::New<guarded<Stringify>>(env, "stringify"));
  exports.Set("origin", Napi::Function::New<guarded<TracedOrigin>>(env, "origin"));
  exports.Set("origins", Napi::Function::New<guarded<TracedOrigins>>(env, "origins"));
  exports.Set("canonicalDatetime", Napi::Function::New<guarded<CanonicalDatetime>>(env, "canonicalDatetime"));
  return exports;
}

}  // namespace plyx::node

namespace {

Napi::Object plyx_exports(Napi::Env env, Napi::Object exports) { return plyx::node::module_exports(env, exports); }

}  // namespace

NODE_API_MODULE(plyx, plyx_exports)
