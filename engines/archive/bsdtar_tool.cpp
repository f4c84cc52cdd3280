/*
 * Picks a bsdtar by running candidates and reading the libarchive version they print. A candidate
 * that cannot be run, or whose output names no acceptable version, yields none rather than an
 * error, and the next one is tried. The caller therefore gets a tool or nothing, never a reason.
 */
#include "engines/archive/bsdtar_tool.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/job/cancel_flag.h"
#include "core/subprocess/capture_runner.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/program_search.h"

namespace quorvanta::engines::archive {

namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The next white-space separated token of `text` from `at`, or empty.
std::string_view next_token(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_white_space(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !is_white_space(text[at])) ++at;
  return text.substr(start, at - start);
}

// Digits only: an empty text, a sign or a value past 64 bits gives none instead of a wrapped
// number.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// The time and capture limits keep a candidate that hangs or floods its output from holding up the
// search. The version is looked for in stdout first, then in stderr.
std::optional<BsdtarTool> probe(const std::filesystem::path& candidate) {
  core::CommandLimits limits;
  limits.capture_limit = 65536;
  limits.line_limit = 8192;
  limits.timeout = std::chrono::seconds(5);
  auto spec = core::validate_command(candidate.native(), std::move(limits));
  if (!spec) return std::nullopt;
  const core::CommandArg args[] = {core::text_arg("--version")};
  auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), std::nullopt, core::ignore_lines);
  if (!ran) return std::nullopt;
  auto version = parse_libarchive_version(ran->stdout);
  if (!version) version = parse_libarchive_version(ran->stderr);
  if (!version) return std::nullopt;
  return BsdtarTool{candidate, fmt::format("RAR: libarchive {}.{}.{} (system bsdtar)", (*version)[0],
                                           (*version)[1], (*version)[2])};
}

}  // namespace

// Only the first "libarchive" token decides: in "bsdtar 3.6.2 - libarchive 3.6.2" the token after
// it is parsed, and a bad or old version there ends the search.
std::optional<std::array<std::uint64_t, 3>> parse_libarchive_version(std::string_view output) {
  if (!core::is_valid_utf8(output)) return std::nullopt;
  std::size_t at = 0;
  for (std::string_view token = next_token(output, at); !token.empty(); token = next_token(output, at)) {
    if (token != "libarchive") continue;
    const std::string_view version = next_token(output, at);
    std::array<std::uint64_t, 3> parts{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t dot = version.find('.', start);
      if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;  // not exactly three parts
      const auto part = decimal(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
      if (!part) return std::nullopt;
      parts[i] = *part;
      start = dot + 1;
    }
    // 3.4.0 and 4.0.0 pass, 3.3.9 does not.
    if (parts[0] > 3 || (parts[0] == 3 && parts[1] >= 4)) return parts;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<BsdtarTool> probe_bsdtar_candidates(std::span<const std::filesystem::path> candidates) {
  for (const std::filesystem::path& candidate : candidates) {
    if (auto tool = probe(candidate)) return tool;
  }
  return std::nullopt;
}

std::optional<BsdtarTool> locate_bsdtar() {
  std::vector<std::filesystem::path> candidates;
  // A relative value is ignored, since what it names would depend on the working directory. The
  // configured path goes first, so it wins when usable.
  if (const char* configured = std::getenv("QUORVANTA_BSDTAR"); configured != nullptr && configured[0] == '/') {
    candidates.emplace_back(configured);
  }
  candidates.emplace_back("/usr/bin/bsdtar");
  candidates.emplace_back("/usr/local/bin/bsdtar");
  if (auto on_path = core::find_program_on_path("bsdtar")) candidates.push_back(std::move(*on_path));
  return probe_bsdtar_candidates(candidates);
}

}  // namespace quorvanta::engines::archive
