// Streams, registries and small readers of parsed documents for the
// presentation tests: output captured in strings, a stream that fails like a
// closed pipe, and registries of stand-in engines with chosen operations.
#pragma once

#include <cerrno>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/present/cli_console.h"
#include "core/engine/engine_registry.h"
#include "core/json/json_tree.h"

namespace quorvanta::testing {

class StringStream : public cli::CliStream {
 public:
  std::expected<void, core::IoError> write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  bool is_terminal() const override { return terminal; }

  std::string text;
  bool terminal = false;
};

// Accepts `budget` writes, then fails every write with `errnum`.
class FailingStream : public cli::CliStream {
 public:
  explicit FailingStream(int errnum = EPIPE, int budget = 0) : errnum_(errnum), budget_(budget) {}
  std::expected<void, core::IoError> write(std::string_view bytes) override {
    if (budget_-- > 0) {
      text.append(bytes);
      return {};
    }
    return std::unexpected(core::IoError::from_errno(errnum_));
  }
  std::string text;

 private:
  int errnum_;
  int budget_;
};

struct CapturedConsole {
  StringStream out;
  StringStream err;
  cli::CliConsole console{out, err};
};

// An engine that serves the given operations and carries the given notes.
class StandInEngine : public core::Engine {
 public:
  StandInEngine(std::string id, core::EngineDomain domain, std::vector<std::string> operations,
                std::map<std::string, std::string, std::less<>> notes = {})
      : id_(std::move(id)), domain_(domain), operations_(std::move(operations)), notes_(std::move(notes)) {}

  std::string_view engine_id() const override { return id_; }
  core::EngineDomain engine_domain() const override { return domain_; }
  core::EngineDescriptor engine_describe() const override {
    core::EngineDescriptor descriptor;
    descriptor.display = id_ + " (stand-in)";
    descriptor.operations.insert(operations_.begin(), operations_.end());
    descriptor.notes = notes_;
    return descriptor;
  }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob&, core::JobContext&) const override {
    return std::unexpected(core::error_new(core::ErrorKind::UnsupportedConversion, "run stand-in", {}, "not here"));
  }

 private:
  std::string id_;
  core::EngineDomain domain_;
  std::vector<std::string> operations_;
  std::map<std::string, std::string, std::less<>> notes_;
};

inline void add_engine(core::EngineRegistry& registry, std::string id, core::EngineDomain domain,
                       std::vector<std::string> operations,
                       std::map<std::string, std::string, std::less<>> notes = {}) {
  core::register_engine(registry, std::make_shared<StandInEngine>(std::move(id), domain,
                                                                  std::move(operations), std::move(notes)));
}

// The member of a parsed object under `key`, or null.
inline const core::JsonValue* member(const core::JsonValue& object, std::string_view key) {
  for (const auto& m : object.members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// The keys of a parsed object in written order.
inline std::vector<std::string> keys_of(const core::JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& m : object.members) keys.push_back(m.key);
  return keys;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace quorvanta::testing
