// The wheel session: the one record of the drag under way that the wheel
// shows (dragged items, the rings of the shown wheel, hover, dwell and tab
// state), the building of a wheel's rings from the ranked operations, hover
// and dwell handling, the drop checks and the slot texts.
//
// Interface thread only, except the drop-session registry it shares with
// job submission (thread-safe on its own).
#pragma once

// Qt's keyword macro `slots` would swallow the ring members of the same name
// in files that include Qt first; it is restored at the end of this header.
#pragma push_macro("slots")
#undef slots

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/ranking/learned_order.h"
#include "core/ranking/offer.h"
#include "core/ranking/rank_actions.h"
#include "core/ranking/wheel_layout.h"
#include "core/recipes/recipe.h"
#include "desktop/wheel/drop_sessions.h"
#include "desktop/wheel/wheel_geometry.h"
#include "desktop/wheel/wheel_kind.h"

namespace quorvanta::desktop::wheel {

using Path = std::filesystem::path;
using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kDwellTime{350};

struct RecipeSlot {
  const core::Recipe* recipe = nullptr;
  bool operator==(const RecipeSlot&) const = default;
};
using core::BackSlot;
using core::MoreSlot;

// One slot of a ring: a recipe, More, Back or an offered operation.
using WheelSlot = std::variant<RecipeSlot, MoreSlot, BackSlot, core::Offer>;

struct WheelRing {
  std::vector<WheelSlot> slots;  // at most 8
  WheelLayout layout;            // tabs empty; slot_count == slots.size()
};

struct DraggedItem {
  Path path;
  bool is_folder = false;
};

// What the session tells the application about a recorded drop.
struct DropRecorded {
  WheelKind wheel = WheelKind::None;
  std::uint64_t settings_token = 0;
  std::uint64_t time = 0;
  std::string operation;
  std::shared_ptr<std::atomic<bool>> consumed;
  std::vector<Path> paths;
};

// A drop on the wheel as the gesture side reports it.
struct WheelDropEvent {
  std::optional<std::vector<Path>> paths;
  std::uint64_t session_id = 0;
  std::uint64_t layout_id = 0;
  std::size_t slot = 0;
};

struct RecipeDrop {
  const core::Recipe* recipe = nullptr;
  std::vector<Path> paths;
};
struct MoreBackDrop {
  WheelKind wheel = WheelKind::None;
  std::vector<Path> paths;  // empty when no wheel is shown
};
struct OperationDrop {
  std::string operation;
  std::vector<Path> paths;
};

// A check's answer: not claimed (nullopt), an error text, or the drop.
template <class T>
using DropCheck = std::optional<std::variant<std::string, T>>;

inline constexpr std::string_view kRecipeDropChanged =
    "Drop recipe: native file URLs changed during the drag";
inline constexpr std::string_view kOperationDropChanged =
    "Drop operation: native file URLs changed during the drag";
// What the HUD says of a drop the observer accepted (the drag source was told
// the files were taken) that no slot took: one that landed between the
// slots, and one made on a ring that has changed or gone since.
inline constexpr std::string_view kDropBesideSlots =
    "The files were dropped beside the wheel’s choices. Drop them on one to start it.";
inline constexpr std::string_view kDropOnChangedWheel =
    "The wheel changed as the files were dropped. Drag them to the wheel again.";

struct WheelSession {
  std::optional<std::size_t> suppressed_slot;
  std::optional<std::size_t> hovered_slot;
  std::optional<std::uint64_t> total_size;
  std::vector<Path> files;
  std::vector<WheelRing> rings;
  std::string center_label;
  std::vector<core::SelectionEntry> sources;
  std::vector<std::string> starred_recipes;
  core::LearnedOrder learned_order;
  bool most_used_first = true;
  std::optional<std::array<std::vector<core::Offer>, 3>> menus;
  std::optional<std::vector<const core::Recipe*>> recipe_menu;
  std::optional<Instant> dwell_started;
  std::uint64_t session_id = 0;
  std::uint64_t layout_base = 0;
  std::size_t ring_index = 0;
  std::uint64_t layout_generation = 0;
  std::shared_ptr<DropSessionRegistry> drop_sessions = std::make_shared<DropSessionRegistry>();
  std::function<void(DropRecorded)> app_sender;
  std::uint64_t settings_token = 0;
  float dwell_progress = 0.0f;
  bool ring_changed = false;
  bool progress_hidden = false;
  bool finished = false;
  // Finished by the gesture's end, which can reach the interface before the
  // drop the observer accepted just ahead of it: that one drop is still taken.
  bool drop_may_follow = false;
  WheelKind hovered_tab = WheelKind::None;
  WheelKind wheel = WheelKind::None;
  // Seconds since the Unix epoch (0 before it); the system clock unless a test sets it.
  std::function<std::uint64_t()> wall_clock;

  // The layout id of the shown ring; 0 when it cannot be formed.
  std::uint64_t layout_id() const;
  const WheelRing* current_ring() const;
};

// The session's kind of source: Folder, one Format, or Mixed.
core::SourceKey session_source(const std::vector<core::SelectionEntry>& sources);

// The format named by the extension of a file name (after its last '.',
// unless that '.' is the first character).
std::optional<core::FormatId> format_from_file_name(std::string_view name);

void wheel_set_learned_order(WheelSession& s, core::LearnedOrder records, bool most_used_first,
                             std::uint64_t settings_token);
void wheel_set_starred_recipes(WheelSession& s, std::vector<std::string> ids);
void wheel_begin_session(WheelSession& s, std::uint64_t session_id,
                         const std::vector<DraggedItem>& items);

// The window reports a wheel shown; false when the report is ignored.
bool wheel_shown(WheelSession& s, std::uint64_t session_id, std::uint64_t window_id, WheelKind kind,
                 const core::EngineRegistry& registry);

void wheel_build_rings(WheelSession& s, WheelKind kind, const core::EngineRegistry& registry);

// The three gated and ordered menus (Convert, Tools, Actions).
std::array<std::vector<core::Offer>, 3> wheel_engine_gate(const core::RankedActions& ranked,
                                                          const core::SourceKey& source,
                                                          const core::LearnedOrder* learned,
                                                          std::uint64_t now);

void wheel_update_hover(WheelSession& s, std::uint64_t session_id, std::uint64_t layout_id,
                        const WheelHit& hit, Instant at);
std::optional<std::size_t> wheel_page_dwell_tick(WheelSession& s, Instant now);
bool wheel_switch_dwell_tick(WheelSession& s, Instant now, const core::EngineRegistry& registry);

// Marks the session finished when the wheel settings change; no drop is
// taken after it.
void wheel_end_session(WheelSession& s);
// Marks the session finished when the observer reports the gesture's end;
// a drop that the observer accepted before the end is still taken.
void wheel_gesture_ended(WheelSession& s);

// Whether a drop reported on the layout `layout_id` of session `session_id`
// can be taken: the session's current layout, and no drop taken yet.
bool wheel_drop_current(const WheelSession& s, std::uint64_t session_id, std::uint64_t layout_id);

std::optional<std::string> wheel_slot_label(const WheelSession& s, std::size_t slot,
                                            bool long_form);
std::string wheel_empty_text(const WheelSession& s);
std::string wheel_files_word(const WheelSession& s);

// The target format id of a conversion offer; none for tools and actions.
std::optional<std::string_view> offer_target_format(const core::Offer& offer);

DropCheck<RecipeDrop> wheel_check_drop_recipe(WheelSession& s, const WheelDropEvent& drop);
DropCheck<MoreBackDrop> wheel_check_drop_more_back(WheelSession& s, const WheelDropEvent& drop);
DropCheck<OperationDrop> wheel_finish_drop(WheelSession& s, const WheelDropEvent& drop);

}  // namespace quorvanta::desktop::wheel

#pragma pop_macro("slots")
