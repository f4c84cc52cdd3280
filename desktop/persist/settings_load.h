// Finding and loading settings.json at start-up.
//
// Loading never stops start-up: every problem ends with the defaults in use.
// A file whose content is unusable (malformed JSON, not an object, too large,
// not a regular file) is moved aside to a backup name with a notice. A file
// that merely could not be read this time (permission, I/O error, descriptor
// limit) is left untouched and no writer runs, so the user's settings are
// never replaced by defaults. Runs on the interface thread before the writer
// exists.
#pragma once

#include <cerrno>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/persist/settings_record.h"
#include "desktop/persist/settings_writer.h"

namespace quorvanta::desktop::persist {

inline constexpr std::size_t kSettingsReadLimit = 1'048'576;
inline constexpr std::string_view kSettingsReadNotice =
    "Your Quorvanta settings couldn’t be read, so the defaults are in use.";

// Reads at most `limit` bytes of a file, or the errno of the failed open or read.
using SettingsReader =
    std::function<std::expected<std::string, int>(const std::filesystem::path&, std::size_t)>;

// The environment's two variables, as a seam for tests.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// quorvanta/settings.json below $XDG_CONFIG_HOME or $HOME/.config (absolute
// values only); none when neither is usable.
std::optional<std::filesystem::path> settings_path(const EnvLookup& env = {});

struct SettingsLoad {
  SettingsStore store;
  SettingsRecord record;
  std::optional<std::string> notice;
};

std::expected<std::string, int> read_settings_bytes(const std::filesystem::path& path,
                                                    std::size_t limit);

SettingsLoad load_settings(const std::optional<std::filesystem::path>& path,
                           SaveOutcomeSink on_save_outcome,
                           const SettingsReader& reader = read_settings_bytes);

}  // namespace quorvanta::desktop::persist
