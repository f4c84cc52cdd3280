// A configurable engine for framework tests: fixed id, domain and operation
// list, and a run function supplied by the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/engine/engine.h"

namespace quorvanta::testing {

// Takes its behaviour from constructor arguments, and a test hands the engine over as a
// core::Engine.
class TestEngine : public core::Engine {
 public:
  using RunFn =
      std::function<core::Result<core::EngineOutput>(const core::PlannedJob&, core::JobContext&)>;

  // Leaving out run stores an empty function. Such an engine can still be identified and
  // described, but calling engine_run on it throws std::bad_function_call.
  TestEngine(std::string id, core::EngineDomain domain, std::vector<std::string> operations,
             RunFn run = {})
      : id_(std::move(id)),
        domain_(domain),
        operations_(std::move(operations)),
        run_(std::move(run)) {}

  // The view points into id_, so it must not outlive the engine.
  std::string_view engine_id() const override { return id_; }
  core::EngineDomain engine_domain() const override { return domain_; }
  core::EngineDescriptor engine_describe() const override {
    ++describe_calls;
    core::EngineDescriptor descriptor;
    descriptor.display = id_ + " (test)";
    descriptor.operations.insert(operations_.begin(), operations_.end());
    return descriptor;
  }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job,
                                              core::JobContext& context) const override {
    return run_(job, context);
  }

  // Mutable because engine_describe is const yet counts its calls. It is public so that a test can
  // see how often the engine was asked for its descriptor.
  mutable int describe_calls = 0;

 private:
  std::string id_;
  core::EngineDomain domain_;
  std::vector<std::string> operations_;
  RunFn run_;
};

}  // namespace quorvanta::testing
