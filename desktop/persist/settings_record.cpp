/*
 * Converts the settings record to and from JSON. Reading starts from default_settings and
 * overwrites a field only when its member has the right type and a known value, so one bad member
 * does not disturb the others. Writing emits the whole record, and the names and shapes it uses
 * are the ones the readers accept, so the two directions must be changed together. Both recipe
 * stars and their defaults are drawn from the recipe catalog.
 */
#include "desktop/persist/settings_record.h"

#include <algorithm>

#include "core/error/utf8.h"
#include "core/recipes/recipe.h"

namespace quorvanta::desktop::persist {
namespace {

using nlohmann::json;

// Indexed by the enum's numeric value, so the order here must match the declaration of Appearance.
constexpr std::array<std::string_view, 3> kAppearanceNames = {"system", "light", "dark"};
// Used in both directions: writing indexes by the value of CompressFormat, and reading casts the
// matching index back to it. A new format needs its name at the same position as its enumerator.
constexpr std::array<std::string_view, 5> kCompressNames = {"zip", "7z", "tar.gz", "tar.xz",
                                                            "tar.zst"};

// Strict about type: the number 1 or the string "true" gives the fallback.
bool read_bool(const json& root, const char* key, bool fallback) {
  const auto it = root.find(key);
  return it != root.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// The pointer refers to the string inside root, so it is valid only while root lives unchanged.
// Null stands for both a missing member and one of another type.
const std::string* read_string(const json& root, const char* key) {
  const auto it = root.find(key);
  return it != root.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Accepts the two forms settings_to_json writes for a folder: a plain string, or an object with
// the path's bytes as numbers. For example, {"unix_bytes": [47, 116, 109, 112]} gives /tmp. One
// bad element rejects the whole path, since dropping a byte would name a different folder.
std::optional<std::string> read_output_folder(const json& root) {
  const auto it = root.find("output_folder");
  if (it == root.end()) return std::nullopt;
  std::string bytes;
  if (it->is_string()) {
    bytes = it->get<std::string>();
  } else if (it->is_object()) {
    const auto raw = it->find("unix_bytes");
    if (raw == it->end() || !raw->is_array()) return std::nullopt;
    for (const json& element : *raw) {
      // Integers only: a fraction or an exponent makes the whole member none.
      if (!element.is_number_integer()) return std::nullopt;
      // The parser stores non-negative integers as unsigned and negative ones as signed. Checking
      // each in its own type keeps a huge unsigned value from wrapping into the range 0 to 255.
      if (element.is_number_unsigned()) {
        const auto value = element.get<std::uint64_t>();
        if (value > 255) return std::nullopt;
        bytes.push_back(static_cast<char>(value));
      } else {
        const auto value = element.get<std::int64_t>();
        if (value < 0 || value > 255) return std::nullopt;
        bytes.push_back(static_cast<char>(value));
      }
    }
  } else {
    return std::nullopt;
  }
  // A NUL would end the path early in system calls, so a path holding one is refused, as is an
  // empty one.
  if (bytes.empty() || bytes.find('\0') != std::string::npos) return std::nullopt;
  return bytes;
}

}  // namespace

std::string_view appearance_name(Appearance value) {
  return kAppearanceNames[static_cast<std::size_t>(value)];
}

std::string_view compress_format_name(CompressFormat value) {
  return kCompressNames[static_cast<std::size_t>(value)];
}

SettingsRecord default_settings() {
  SettingsRecord record;
  // Without a catalog the stars simply stay empty; the other defaults do not depend on it.
  if (auto catalog = core::recipe_catalog()) {
    for (const core::Recipe& recipe : (*catalog)->recipes) {
      if (recipe.starred) record.recipe_stars.push_back(recipe.id);
    }
  }
  return record;
}

// Ids the catalog does not know, repeats and non-strings are skipped one by one. With a and b in
// the catalog, ["a", "b", "a", 7] gives a, b.
std::vector<std::string> read_recipe_stars(const json& array) {
  std::vector<std::string> stars;
  auto catalog = core::recipe_catalog();
  if (!catalog || !array.is_array()) return stars;
  for (const json& element : array) {
    if (!element.is_string()) continue;
    const auto& id = element.get_ref<const std::string&>();
    if ((*catalog)->find(id) == nullptr) continue;
    if (std::find(stars.begin(), stars.end(), id) != stars.end()) continue;
    stars.push_back(id);
  }
  return stars;
}

// Null and unusable are different answers: null means the key is off and returns none, while a
// missing member, another type or an unknown ring name returns the fallback. Treating null as
// missing would switch a disabled key back on at the next load.
std::optional<WheelRing> read_key_slot(const json& root, std::string_view slot,
                                       std::optional<WheelRing> fallback) {
  if (!root.is_object()) return fallback;
  const auto keys = root.find("keys");
  if (keys == root.end() || !keys->is_object()) return fallback;
  const auto member = keys->find(std::string(slot));
  if (member == keys->end()) return fallback;
  if (member->is_null()) return std::nullopt;
  if (!member->is_string()) return fallback;
  if (auto ring = core::wheel_ring_from_name(member->get_ref<const std::string&>())) return ring;
  return fallback;
}

SettingsRecord read_settings_fields(const json& root) {
  SettingsRecord record = default_settings();
  if (!root.is_object()) return record;

  // An empty array is a valid choice and replaces the default stars; only a missing member or one
  // that is no array keeps them.
  if (const auto it = root.find("recipe_stars"); it != root.end() && it->is_array()) {
    record.recipe_stars = read_recipe_stars(*it);
  }
  record.most_used_first = read_bool(root, "most_used_first", record.most_used_first);
  record.learned_order_cleared =
      read_bool(root, "learned_order_cleared", record.learned_order_cleared);
  record.show_progress = read_bool(root, "show_progress", record.show_progress);
  record.sound_effects = read_bool(root, "sound_effects", record.sound_effects);
  record.haptic_feedback = read_bool(root, "haptic_feedback", record.haptic_feedback);
  record.redact_scan_on_open = read_bool(root, "redact_scan_on_open", record.redact_scan_on_open);
  record.background_removal_cpu_only =
      read_bool(root, "background_removal_cpu_only", record.background_removal_cpu_only);
  record.show_wheels = read_bool(root, "show_wheels", record.show_wheels);
  record.reveal_after_convert =
      read_bool(root, "reveal_after_convert", record.reveal_after_convert);

  if (const auto it = root.find("learned_order"); it != root.end() && it->is_array()) {
    record.learned_order = core::read_learned_order(*it);
  }
  // "system" needs no branch: it is the default already in the record, as it is for unknown names.
  if (const std::string* text = read_string(root, "appearance")) {
    if (*text == "light") record.appearance = Appearance::Light;
    if (*text == "dark") record.appearance = Appearance::Dark;
  }
  if (const std::string* text = read_string(root, "compress_format")) {
    for (std::size_t i = 0; i < kCompressNames.size(); ++i) {
      if (*text == kCompressNames[i]) record.compress_format = static_cast<CompressFormat>(i);
    }
  }
  if (const std::string* text = read_string(root, "trigger_mode"); text && *text == "tap") {
    record.trigger_mode = TriggerMode::Tap;
  }
  if (const std::string* text = read_string(root, "collision_style");
      text && *text == "paren_number") {
    record.collision_style = CollisionStyle::ParenNumber;
  }
  // The fallbacks come from the member initialisers of KeySlots, so a changed default there
  // applies here too.
  const KeySlots defaults;
  record.keys.shift = read_key_slot(root, "shift", defaults.shift);
  record.keys.command = read_key_slot(root, "command", defaults.command);
  record.keys.control = read_key_slot(root, "control", defaults.control);
  record.output_folder = read_output_folder(root);
  return record;
}

// Null is the off state that read_key_slot turns back into none.
json wheel_ring_to_json(std::optional<WheelRing> ring) {
  if (!ring) return nullptr;
  return std::string(core::wheel_ring_name(*ring));
}

json settings_to_json(const SettingsRecord& record) {
  json root = json::object();
  root["recipe_stars"] = record.recipe_stars;
  root["most_used_first"] = record.most_used_first;
  root["learned_order_cleared"] = record.learned_order_cleared;
  root["learned_order"] = core::write_learned_order(record.learned_order);
  root["appearance"] = std::string(appearance_name(record.appearance));
  root["compress_format"] = std::string(compress_format_name(record.compress_format));
  root["show_progress"] = record.show_progress;
  root["sound_effects"] = record.sound_effects;
  root["haptic_feedback"] = record.haptic_feedback;
  root["redact_scan_on_open"] = record.redact_scan_on_open;
  root["background_removal_cpu_only"] = record.background_removal_cpu_only;
  root["show_wheels"] = record.show_wheels;
  root["trigger_mode"] = record.trigger_mode == TriggerMode::Tap ? "tap" : "press";
  root["keys"] = json{{"shift", wheel_ring_to_json(record.keys.shift)},
                      {"command", wheel_ring_to_json(record.keys.command)},
                      {"control", wheel_ring_to_json(record.keys.control)}};
  if (!record.output_folder) {
    root["output_folder"] = nullptr;
  } else if (core::is_valid_utf8(*record.output_folder)) {
    root["output_folder"] = *record.output_folder;
  } else {
    json bytes = json::array();
    // The cast matters where char is signed: byte 0xE9 must be written as 233, not -23, which
    // read_output_folder would refuse.
    for (const char c : *record.output_folder) bytes.push_back(static_cast<unsigned char>(c));
    root["output_folder"] = json{{"unix_bytes", bytes}};
  }
  root["collision_style"] =
      record.collision_style == CollisionStyle::ParenNumber ? "paren_number" : "space_number";
  root["reveal_after_convert"] = record.reveal_after_convert;
  // The readers above do not look at this member.
  root["version"] = 1;
  return root;
}

std::string settings_file_text(const SettingsRecord& record) {
  // nlohmann's object is a std::map, so members come out in ascending byte
  // order at every level; every string is valid UTF-8 by construction.
  return settings_to_json(record).dump(2, ' ', false);
}

}  // namespace quorvanta::desktop::persist
