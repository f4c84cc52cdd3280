// Finding the system's bsdtar for RAR archives: candidates in order
// (QUORVANTA_BSDTAR when absolute, /usr/bin/bsdtar, /usr/local/bin/bsdtar,
// then bsdtar in the absolute directories of PATH), each probed with
// "--version" and accepted from libarchive 3.4.0 on. Runs once when the
// archive engine is built (by the command-line tool only when an archive
// operation or a listing first needs it); reads the environment.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvanta::engines::archive {

struct BsdtarTool {
  std::filesystem::path path;
  std::string description;  // "RAR: libarchive 3.6.2 (system bsdtar)"
};

// The version after the first "libarchive" token of a probe output, when it
// has exactly three numeric parts and is 3.4.0 or later.
std::optional<std::array<std::uint64_t, 3>> parse_libarchive_version(std::string_view output);

// The first candidate that is a usable bsdtar; unusable ones are skipped.
std::optional<BsdtarTool> probe_bsdtar_candidates(std::span<const std::filesystem::path> candidates);

std::optional<BsdtarTool> locate_bsdtar();

}  // namespace quorvanta::engines::archive
