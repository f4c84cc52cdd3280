// The least forms of the presentation pieces the commands call, until the
// presentation library provides them.
#include "cli/command/present_bridge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "cli/command/failure_report.h"
#include "core/error/utf8.h"
#include "core/intake/intake.h"

namespace quorvanta::cli {

namespace {

// The stream lock is held over the write, the flush and the reading of errno, so another thread's
// output cannot land between them.
CliResult<void> write_out(std::string_view text) {
  ::flockfile(stdout);
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  // fwrite may only fill the buffer. Flushing here brings a full disk or a closed pipe to light in
  // this call, while the caller can still answer with a failure.
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  ::funlockfile(stdout);
  if (written != text.size() || !flushed) {
    return std::unexpected(cli_failure(std::strerror(error), kFailureFailed));
  }
  return {};
}

// Serves the listings that answer no value; inspect_inputs answers an int and therefore builds the
// same kind of failure itself.
CliResult<void> not_built(std::string_view what) {
  return std::unexpected(cli_failure(fmt::format("{} is unavailable in this build", what), kFailureFailed));
}

}  // namespace

CliResult<void> print_json(const JsonValue& value) {
  return write_out(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

JsonValue path_json(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  // path_lossy tells the reader of the JSON that "path" had bytes replaced and may not name the
  // file any more.
  return JsonValue{{"path", core::utf8_lossy(bytes)}, {"path_lossy", !core::is_valid_utf8(bytes)}};
}

CliResult<void> print_out_line(std::string_view line) { return write_out(fmt::format("{}\n", line)); }

CliResult<void> print_out_raw(std::string_view text) { return write_out(text); }

void print_err_line(std::string_view line) {
  // Line and newline are joined first, so that one write under the lock puts out the whole line.
  const std::string text = fmt::format("{}\n", line);
  ::flockfile(stderr);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
  ::funlockfile(stderr);
}

CliResult<core::IntakeRecord> intake_cli_input(core::PinnedInputs& inputs, const std::filesystem::path& path,
                                               bool lenient) {
  auto key = core::inspect_input(inputs, path.native(), lenient ? core::IntakeMode::Lenient : core::IntakeMode::Strict);
  if (!key) return std::unexpected(cli_failure_from_error(key.error(), kFailureFailed));
  // The key just answered is looked up in the same registry. The caller receives a copy of the
  // record, not a pointer into the registry.
  const core::IntakeRecord* record = core::find_pinned_input(inputs, *key);
  if (record == nullptr) {
    return std::unexpected(cli_failure(
        fmt::format("inspect '{}': input registry lost snapshot", core::utf8_lossy(path.native())), kFailureFailed));
  }
  return *record;
}

CliResult<void> list_formats(bool) { return not_built("the formats listing"); }
CliResult<void> list_recipes(bool) { return not_built("the recipes listing"); }
CliResult<void> list_operations(std::optional<core::OperationClass>, bool, bool, const core::EngineRegistry&) {
  return not_built("the operations listing");
}
CliResult<void> list_engines(bool, const core::EngineRegistry&) { return not_built("the engines listing"); }
CliResult<void> show_menus(const std::vector<std::filesystem::path>&, bool, const core::EngineRegistry&) {
  return not_built("the menus listing");
}
CliResult<int> inspect_inputs(const std::vector<std::filesystem::path>&, bool) {
  return std::unexpected(cli_failure("the inspect listing is unavailable in this build", kFailureFailed));
}

}  // namespace quorvanta::cli
