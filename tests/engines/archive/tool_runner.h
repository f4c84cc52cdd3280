// Running the peer tools of the archive tests (GNU tar, bsdtar, lsar) through
// the child-process runner: a shell script in the test's folder, with UTC
// times and the C locale, whose standard output comes back.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/job/cancel_flag.h"
#include "core/subprocess/capture_runner.h"

namespace quorvanta::engines::archive {

// The script's standard output, or nothing (with a test failure) when it
// did not run to a successful exit.
inline std::optional<std::string> run_shell(const std::filesystem::path& folder, const std::string& script) {
  core::CommandLimits limits;
  limits.capture_limit = 8 << 20;
  limits.line_limit = 64 << 10;
  limits.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}, {"TZ", "UTC"}};
  limits.timeout = std::chrono::seconds(120);
  auto spec = core::validate_command("/bin/sh", std::move(limits));
  if (!spec) {
    ADD_FAILURE() << "no /bin/sh";
    return std::nullopt;
  }
  const core::CommandArg args[] = {core::text_arg("-c"), core::text_arg(script)};
  auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), folder, core::ignore_lines);
  if (!ran) {
    ADD_FAILURE() << script << ": " << core::process_failure_text(ran.error());
    return std::nullopt;
  }
  return std::move(ran->stdout);
}

}  // namespace quorvanta::engines::archive
