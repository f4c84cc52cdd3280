// The desktop's preferences as one value, and its JSON form in settings.json.
//
// Reading is tolerant: every member is read on its own and a missing or
// unusable member gives that field's default. Plain values and pure
// functions; safe on any thread (the recipe catalog is shared read-only).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ranking/learned_order.h"

namespace quorvanta::desktop::persist {

using core::WheelRing;

enum class Appearance : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class CompressFormat : std::uint8_t { Zip, SevenZ, TarGz, TarXz, TarZst };
enum class TriggerMode : std::uint8_t { Press, Tap };
enum class CollisionStyle : std::uint8_t { SpaceNumber, ParenNumber };

// The wheel keys: which ring each opens, none when the key is off.
struct KeySlots {
  std::optional<WheelRing> shift = WheelRing::Convert;
  std::optional<WheelRing> command = WheelRing::Tools;  // Ctrl on Linux
  std::optional<WheelRing> control = WheelRing::Actions;  // Alt on Linux
  bool operator==(const KeySlots&) const = default;
};

struct SettingsRecord {
  std::vector<std::string> recipe_stars;
  bool most_used_first = true;
  bool learned_order_cleared = false;
  core::LearnedOrder learned_order;
  Appearance appearance = Appearance::System;
  CompressFormat compress_format = CompressFormat::Zip;
  bool show_progress = true;
  bool sound_effects = true;
  bool haptic_feedback = true;
  bool redact_scan_on_open = true;
  bool background_removal_cpu_only = false;
  bool show_wheels = true;
  TriggerMode trigger_mode = TriggerMode::Press;
  KeySlots keys;
  // Raw bytes of the folder's path; none = results go beside their source.
  std::optional<std::string> output_folder;
  CollisionStyle collision_style = CollisionStyle::SpaceNumber;
  bool reveal_after_convert = true;

  bool operator==(const SettingsRecord&) const = default;
};

std::string_view appearance_name(Appearance value);
std::string_view compress_format_name(CompressFormat value);

// Every field at its default; the stars are the catalog's starred recipes.
SettingsRecord default_settings();

// Never fails: a root that is not an object gives the defaults.
SettingsRecord read_settings_fields(const nlohmann::json& root);

// The writer's form, with "version": 1. Members sort by key at every level.
nlohmann::json settings_to_json(const SettingsRecord& record);

// The file's text: two-space indentation, no trailing newline.
std::string settings_file_text(const SettingsRecord& record);

nlohmann::json wheel_ring_to_json(std::optional<WheelRing> ring);
std::optional<WheelRing> read_key_slot(const nlohmann::json& root, std::string_view slot,
                                       std::optional<WheelRing> fallback);

// Catalog recipe ids from a JSON array, in order, without repeats.
std::vector<std::string> read_recipe_stars(const nlohmann::json& array);

}  // namespace quorvanta::desktop::persist
