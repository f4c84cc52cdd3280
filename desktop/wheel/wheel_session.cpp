/*
 * Carries one drag across the wheel: a session takes the dragged items, a shown window gives it
 * rings of slots, hovering starts dwells that turn pages or switch wheels, and a claimed drop ends
 * it. The state lives in the WheelSession the caller passes in, and hover and tick times come from
 * the caller too. wheel_begin_session comes first, then wheel_shown; hits are ignored until a
 * wheel is set. The ticks act on the dwell that wheel_update_hover started. Session and layout ids
 * tie hits and drops to the current ring, so events with other ids change nothing.
 */
#include "desktop/wheel/wheel_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/ranking/default_ring.h"
#include "core/ranking/offered_order.h"
#include "core/texts/operation_titles.h"

namespace quorvanta::desktop::wheel {
namespace {

// "3 files", "2 folders" or "4 items" when files and folders are mixed.
std::string dragged_count_text(std::size_t count, std::size_t folders) {
  // No folders is tested first, so a count of zero reads "0 files". Both callers deal with a
  // single item themselves, as one would read "1 files" here.
  const char* noun = folders == 0 ? "files" : folders == count ? "folders" : "items";
  return fmt::format("{} {}", count, noun);
}

// A layout id holds the window's number in its low 48 bits and a ring number in its high 16, hence
// these two limits.
constexpr std::uint64_t kLayoutBaseLimit = std::uint64_t{1} << 48;
constexpr std::uint64_t kGenerationLimit = 65535;
constexpr std::size_t kRecipeSlots = 7;

std::uint64_t system_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives a negative count, which the cast would turn into a huge
  // number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t wall_now(const WheelSession& s) {
  return s.wall_clock ? s.wall_clock() : system_seconds();
}

void stop_dwell(WheelSession& s) {
  s.dwell_started.reset();
  s.dwell_progress = 0.0f;
}

double elapsed_seconds(const WheelSession& s, Instant now) {
  // An instant before the start counts as no time passed, so it cannot complete a dwell.
  if (!s.dwell_started || now < *s.dwell_started) return 0.0;
  return std::chrono::duration<double>(now - *s.dwell_started).count();
}

void update_progress(WheelSession& s, double elapsed) {
  // The share of 0.35 seconds that has passed, capped at 1: 0.175 seconds gives 0.5. Hiding it
  // changes this number alone, since dwell_done looks at the elapsed time itself.
  s.dwell_progress =
      s.progress_hidden ? 0.0f : static_cast<float>(std::min(elapsed / 0.35, 1.0));
}

bool dwell_done(double elapsed) { return elapsed >= 0.35; }

// The extension rule: after the last '.', unless that '.' comes first.
std::optional<std::string_view> name_extension(std::string_view name) {
  // The last dot of ".." is at position 1, so without this test it would pass as a name with an
  // empty extension. Otherwise "a.tar.gz" gives "gz", ".profile" gives none and "a." gives an
  // empty extension.
  if (name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The wheel's place in s.menus, which must match the list order in wheel_engine_gate and the
// reverse mapping in menu_ring. Recipes would land on 1, but wheel_build_rings returns for that
// wheel before it asks.
std::size_t menu_index(WheelKind kind) {
  switch (kind) {
    case WheelKind::Convert: return 0;
    case WheelKind::Actions: return 2;
    default: return 1;
  }
}

core::WheelRing menu_ring(std::size_t index) {
  return index == 0 ? core::WheelRing::Convert
                    : index == 2 ? core::WheelRing::Actions : core::WheelRing::Tools;
}

WheelRing ring_from_page(const core::WheelPage& page) {
  WheelRing ring;
  for (const core::WheelSlot& slot : page.slots) {
    if (const auto* offer = std::get_if<core::Offer>(&slot)) {
      ring.slots.emplace_back(*offer);
    } else if (const auto* more = std::get_if<MoreSlot>(&slot)) {
      ring.slots.emplace_back(*more);
    } else if (const auto* back = std::get_if<BackSlot>(&slot)) {
      ring.slots.emplace_back(*back);
    } else {
      ring.slots.emplace_back(BackSlot{});  // pages are always filled
    }
  }
  // Slots keep the page's order and the layout's count equals their number, so the slot index of a
  // hit is directly an index into ring.slots.
  ring.layout.slot_count = ring.slots.size();
  ring.layout.rotation = page.offset;
  return ring;
}

// Keeps the starred order and leaves out ids the catalog lacks and recipes whose operation is not
// among the tools offered for the dragged items. An id starred twice gives two entries. Without a
// catalog the menu is empty, and the caller keeps that result for the rest of the session.
std::vector<const core::Recipe*> compute_recipe_menu(const WheelSession& s) {
  std::vector<const core::Recipe*> menu;
  const auto catalog = core::recipe_catalog();
  if (!catalog) return menu;
  const core::RankedActions offered = core::offered_actions_for_selection(s.sources);
  for (const std::string& id : s.starred_recipes) {
    const core::Recipe* recipe = (*catalog)->find(id);
    if (recipe == nullptr || recipe->operation == nullptr) continue;
    const bool offered_tool =
        std::any_of(offered.tools.begin(), offered.tools.end(), [&](const core::Offer& o) {
          return o.representative != nullptr && o.representative->id == recipe->operation->id;
        });
    if (offered_tool) menu.push_back(recipe);
  }
  return menu;
}

// The claim every drop check makes first: the slot under the drop, when the
// drop belongs to the shown ring of this unfinished session.
const WheelSlot* claimable_slot(const WheelSession& s, const WheelDropEvent& drop) {
  // Nothing in the session changes here, so a check that finds another kind of slot can leave the
  // drop to the other checks. The pointer returned leads into s.rings and holds only until the
  // rings are rebuilt.
  if (!drop.paths || !wheel_drop_current(s, drop.session_id, drop.layout_id) || s.ring_index >= s.rings.size()) {
    return nullptr;
  }
  const WheelRing& ring = s.rings[s.ring_index];
  if (drop.slot >= ring.slots.size()) return nullptr;
  return &ring.slots[drop.slot];
}

// Ends the session; true when the dropped paths are the dragged ones.
bool finish_and_compare(WheelSession& s, const std::vector<Path>& paths) {
  // A claimed drop uses up the session even when its paths differ, because wheel_drop_current
  // refuses a second one after these two assignments. The comparison includes order: the same
  // files listed differently are a mismatch.
  s.finished = true;
  s.drop_may_follow = false;
  stop_dwell(s);
  return paths == s.files;
}

void record_drop_session(WheelSession& s, const std::vector<Path>& paths,
                         const std::string& operation) {
  // The stored session and the message to the app share this one flag, so a change made through
  // either is seen by both.
  auto consumed = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t now = wall_now(s);
  s.drop_sessions->record(
      DropSession{paths, operation, consumed, s.settings_token, now, s.wheel});
  if (s.app_sender) {
    s.app_sender(DropRecorded{s.wheel, s.settings_token, now, operation, consumed, paths});
  }
}

}  // namespace

std::uint64_t WheelSession::layout_id() const {
  if (layout_base >= kLayoutBaseLimit) return 0;
  // The rings of one build are numbered upwards from layout_generation: ring 1 at generation 3 in
  // window 7 gives 4 in the high 16 bits and 7 in the low 48. The test below catches a sum that
  // wrapped round as well as one too big for 16 bits.
  const std::uint64_t sum = static_cast<std::uint64_t>(ring_index) + layout_generation;
  if (sum < layout_generation || sum > kGenerationLimit) return 0;
  return layout_base | (sum << 48);
}

const WheelRing* WheelSession::current_ring() const {
  // Null while there are no rings, as between wheel_begin_session and wheel_shown.
  return ring_index < rings.size() ? &rings[ring_index] : nullptr;
}

std::optional<core::FormatId> format_from_file_name(std::string_view name) {
  const auto ext = name_extension(name);
  if (!ext) return std::nullopt;
  return core::format_id_from_extension(*ext);
}

core::SourceKey session_source(const std::vector<core::SelectionEntry>& sources) {
  // all_of holds for an empty list, so without this test an empty selection would count as a
  // folder.
  if (sources.empty()) return core::SourceKey::mixed();
  if (std::all_of(sources.begin(), sources.end(), [](const auto& e) { return e.is_folder; })) {
    return core::SourceKey::folder();
  }
  const auto& first = sources.front();
  if (first.is_folder || !first.format) return core::SourceKey::mixed();
  // One folder, one unknown format or one format unlike the first is enough to make the whole
  // selection mixed.
  for (const auto& e : sources) {
    if (e.is_folder || !e.format || !(*e.format == *first.format)) return core::SourceKey::mixed();
  }
  return core::SourceKey::format(*first.format);
}

void wheel_set_learned_order(WheelSession& s, core::LearnedOrder records, bool most_used_first,
                             std::uint64_t settings_token) {
  // Menus already built in the running session keep their order; wheel_build_rings uses these
  // records only when s.menus is empty.
  s.learned_order = std::move(records);
  s.most_used_first = most_used_first;
  s.settings_token = settings_token;
  if (s.drop_sessions) s.drop_sessions->prune();
}

void wheel_set_starred_recipes(WheelSession& s, std::vector<std::string> ids) {
  s.starred_recipes = std::move(ids);
}

void wheel_begin_session(WheelSession& s, std::uint64_t session_id,
                         const std::vector<DraggedItem>& items) {
  // Session ids must grow. A repeated or smaller id changes nothing, so the running session
  // survives it.
  if (session_id <= s.session_id) return;
  s.files.clear();
  s.sources.clear();
  // files keeps the order of the items, which finish_and_compare relies on. A folder also gets a
  // format if its name ends like a file's, so is_folder has to be tested before format.
  for (const DraggedItem& item : items) {
    s.files.push_back(item.path);
    const std::string name = item.path.filename().string();
    s.sources.push_back(core::SelectionEntry{format_from_file_name(name), item.is_folder});
  }
  const auto folders = static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [](const DraggedItem& i) { return i.is_folder; }));
  s.center_label = items.size() == 1 ? core::utf8_lossy(items.front().path.filename().string())
                                     : dragged_count_text(items.size(), folders);
  s.hovered_slot.reset();
  s.suppressed_slot.reset();
  s.total_size.reset();
  s.rings.clear();
  // Both menus depend on the dragged items, so they are computed again when a build first needs
  // them. The learned order, starred recipes and settings token carry over between sessions.
  s.menus.reset();
  s.recipe_menu.reset();
  s.dwell_started.reset();
  s.session_id = session_id;
  s.layout_base = 0;
  s.ring_index = 0;
  s.layout_generation = 0;
  s.dwell_progress = 0.0f;
  s.ring_changed = false;
  s.progress_hidden = false;
  s.finished = false;
  s.drop_may_follow = false;
  s.hovered_tab = WheelKind::None;
  s.wheel = WheelKind::None;
}

bool wheel_shown(WheelSession& s, std::uint64_t session_id, std::uint64_t window_id,
                 WheelKind kind, const core::EngineRegistry& registry) {
  // A session can be shown again, but only under a larger window number: after window 9, both 9
  // and 8 are refused. As the base starts at 0, window 0 is refused as well.
  if (session_id != s.session_id || window_id >= kLayoutBaseLimit || window_id <= s.layout_base ||
      s.finished) {
    return false;
  }
  s.layout_base = window_id;
  // The new base already sets these layout ids apart from the previous window's, so the numbering
  // can start over.
  s.layout_generation = 0;
  wheel_build_rings(s, kind, registry);
  s.progress_hidden = true;
  return true;
}

std::array<std::vector<core::Offer>, 3> wheel_engine_gate(const core::RankedActions& ranked,
                                                          const core::SourceKey& source,
                                                          const core::LearnedOrder* learned,
                                                          std::uint64_t now) {
  const std::vector<core::Offer>* lists[] = {&ranked.conversions, &ranked.tools, &ranked.actions};
  std::array<std::vector<core::Offer>, 3> out;
  for (std::size_t i = 0; i < 3; ++i) {
    for (const core::Offer& offer : *lists[i]) {
      // The sort below hands representatives to the comparison, so offers without one have to be
      // removed before it.
      if (offer.available() && offer.representative != nullptr) out[i].push_back(offer);
    }
    const core::OfferOrderContext context{menu_ring(i),
                                          core::default_ring_operations(source, menu_ring(i)),
                                          learned, source, now};
    // The sort is stable, so offers of which neither precedes the other stay in ranked order. The
    // learned records are null when most-used-first is off.
    std::stable_sort(out[i].begin(), out[i].end(), [&](const core::Offer& a, const core::Offer& b) {
      return core::offered_action_precedes(
          context, core::OfferedAction{a.representative, offer_target_format(a)},
          core::OfferedAction{b.representative, offer_target_format(b)});
    });
  }
  return out;
}

void wheel_build_rings(WheelSession& s, WheelKind kind, const core::EngineRegistry& registry) {
  s.wheel = kind;
  s.hovered_tab = WheelKind::None;
  s.hovered_slot.reset();
  s.suppressed_slot.reset();
  s.ring_changed = false;
  stop_dwell(s);
  s.ring_index = 0;
  // Ranking runs once a session, at the first build, and serves later wheel switches from the kept
  // lists.
  if (!s.menus) {
    const core::RankedActions ranked = core::rank_actions(s.sources, registry);
    const core::SourceKey source = session_source(s.sources);
    s.menus = wheel_engine_gate(ranked, source, s.most_used_first ? &s.learned_order : nullptr,
                                wall_now(s));
  }
  s.rings.clear();
  if (kind == WheelKind::Recipes) {
    if (!s.recipe_menu) s.recipe_menu = compute_recipe_menu(s);
    // Recipes get a single ring: 9 recipes give 7 slots and a MoreSlot with count 2. With no
    // recipes the ring is still added, with zero slots.
    WheelRing ring;
    const auto& menu = *s.recipe_menu;
    for (std::size_t i = 0; i < menu.size() && i < kRecipeSlots; ++i) {
      ring.slots.emplace_back(RecipeSlot{menu[i]});
    }
    if (menu.size() > kRecipeSlots) ring.slots.emplace_back(MoreSlot{menu.size() - kRecipeSlots});
    ring.layout.slot_count = ring.slots.size();
    s.rings.push_back(std::move(ring));
    return;
  }
  for (const core::WheelPage& page : core::layout_wheel_pages((*s.menus)[menu_index(kind)])) {
    s.rings.push_back(ring_from_page(page));
  }
}

void wheel_update_hover(WheelSession& s, std::uint64_t session_id, std::uint64_t layout_id,
                        const WheelHit& hit, Instant at) {
  // A hit is only meaningful for the ring it was tested against. One from before a page turn would
  // otherwise mark a slot of the new ring.
  if (s.finished || s.wheel == WheelKind::None || session_id != s.session_id ||
      layout_id != s.layout_id()) {
    return;
  }
  if (hit.kind == WheelHit::Kind::Tab) {
    // Moving to another tab starts the wait again, while further hits on the same tab leave its
    // start time alone so that the dwell can complete.
    if (hit.tab != s.hovered_tab) stop_dwell(s);
    s.hovered_tab = hit.tab;
    s.hovered_slot.reset();
    s.suppressed_slot.reset();
    s.ring_changed = false;
    if (hit.tab == s.wheel || s.dwell_started) return;
    s.dwell_started = at;
    return;
  }
  // Tabs and slots share one dwell start, so time spent on a tab must not count towards a slot.
  if (s.hovered_tab != WheelKind::None) stop_dwell(s);
  s.hovered_tab = WheelKind::None;
  const WheelRing* ring = s.current_ring();
  std::optional<std::size_t> on;
  if (hit.kind == WheelHit::Kind::Slot && ring != nullptr && hit.slot < ring->slots.size()) {
    on = hit.slot;
  }
  // The first hit after a page turn blocks the slot it falls on. If the pointer waited on slot 7
  // to turn the page, a MoreSlot or BackSlot now at 7 starts no dwell until the pointer has left
  // it, which keeps a resting pointer from flipping on through the pages. If that hit is on no
  // slot, nothing is blocked.
  if (s.ring_changed) {
    s.suppressed_slot = on;
    s.ring_changed = false;
  }
  bool blocked = false;
  if (s.suppressed_slot) {
    if (on == s.suppressed_slot) {
      blocked = true;
    } else {
      s.suppressed_slot.reset();
    }
  }
  if (on != s.hovered_slot) stop_dwell(s);
  s.hovered_slot = on;
  // Only paging slots dwell; offers and recipes are chosen by a drop. A set index implies that
  // ring is not null.
  if (on && !blocked && !s.dwell_started) {
    const WheelSlot& slot = ring->slots[*on];
    if (std::holds_alternative<MoreSlot>(slot) || std::holds_alternative<BackSlot>(slot)) {
      s.dwell_started = at;
    }
  }
}

std::optional<std::size_t> wheel_page_dwell_tick(WheelSession& s, Instant now) {
  // Dwells on tabs are left to wheel_switch_dwell_tick, which returns early without a hovered tab,
  // so the two ticks never act on the same dwell.
  if (s.finished || s.hovered_tab != WheelKind::None || !s.dwell_started) return std::nullopt;
  const double elapsed = elapsed_seconds(s, now);
  update_progress(s, elapsed);
  if (!dwell_done(elapsed) || !s.hovered_slot) return std::nullopt;
  const WheelRing* ring = s.current_ring();
  if (ring == nullptr || *s.hovered_slot >= ring->slots.size()) return std::nullopt;
  const WheelSlot& slot = ring->slots[*s.hovered_slot];
  std::size_t target = 0;
  // From ring 1 of 3, a BackSlot leads to ring 0 and a MoreSlot to ring 2. Going back skips the
  // pages between.
  if (std::holds_alternative<BackSlot>(slot)) {
    target = 0;
  } else if (std::holds_alternative<MoreSlot>(slot)) {
    target = s.ring_index + 1;
  } else {
    return std::nullopt;
  }
  if (target >= s.rings.size()) return std::nullopt;
  s.ring_index = target;
  stop_dwell(s);
  s.hovered_slot.reset();
  s.ring_changed = true;
  return target;
}

bool wheel_switch_dwell_tick(WheelSession& s, Instant now, const core::EngineRegistry& registry) {
  if (s.hovered_tab == WheelKind::None || s.hovered_tab == s.wheel || !s.dwell_started ||
      s.finished) {
    return false;
  }
  const double elapsed = elapsed_seconds(s, now);
  update_progress(s, elapsed);
  if (!dwell_done(elapsed) || s.layout_base >= kLayoutBaseLimit ||
      s.layout_generation + s.rings.size() > kGenerationLimit) {
    return false;
  }
  // Moves past the numbers of the old rings: 3 rings at generation 0 used 0 to 2, so the new wheel
  // starts at 3 and late events for the old one no longer match. This has to come before the
  // rebuild, which replaces s.rings.
  s.layout_generation += s.rings.size();
  wheel_build_rings(s, s.hovered_tab, registry);
  return true;
}

void wheel_end_session(WheelSession& s) {
  s.finished = true;
  s.drop_may_follow = false;
  s.hovered_slot.reset();
  s.hovered_tab = WheelKind::None;
  stop_dwell(s);
}

void wheel_gesture_ended(WheelSession& s) {
  // Read before wheel_end_session sets finished. A session still open at this point may yet claim
  // one drop; one already ended by a drop may not.
  const bool open = !s.finished;
  wheel_end_session(s);
  s.drop_may_follow = open;
}

bool wheel_drop_current(const WheelSession& s, std::uint64_t session_id, std::uint64_t layout_id) {
  return (!s.finished || s.drop_may_follow) && session_id == s.session_id && layout_id == s.layout_id();
}

std::optional<std::string_view> offer_target_format(const core::Offer& offer) {
  if (offer.target_extension.empty()) return std::nullopt;
  // Extensions that belong to one format yield the same record id, so sorting and labels do not
  // depend on the spelling. An extension without a record is returned as it is.
  if (const auto id = core::format_id_from_extension(offer.target_extension)) {
    if (const core::FormatRecord* record = core::format_record(*id)) return record->id;
  }
  return offer.target_extension;
}

std::optional<std::string> wheel_slot_label(const WheelSession& s, std::size_t slot,
                                            bool long_form) {
  const WheelRing* ring = s.current_ring();
  if (ring == nullptr || slot >= ring->slots.size()) return std::nullopt;
  const WheelSlot& entry = ring->slots[slot];
  if (std::holds_alternative<BackSlot>(entry)) {
    return std::string(long_form ? "Back to the first ring" : "Back");
  }
  if (const auto* more = std::get_if<MoreSlot>(&entry)) {
    // A count of 2 on the Tools wheel reads "2 more tools", or "2 more" in the short form.
    return long_form ? fmt::format("{} more {}", more->count, wheel_word(s.wheel))
                     : fmt::format("{} more", more->count);
  }
  if (const auto* recipe = std::get_if<RecipeSlot>(&entry)) {
    if (recipe->recipe == nullptr) return std::string();
    return long_form ? fmt::format("{} · {} × {}", recipe->recipe->name, recipe->recipe->width,
                                   recipe->recipe->height)
                     : recipe->recipe->name;
  }
  const auto& offer = std::get<core::Offer>(entry);
  if (const auto target = offer_target_format(offer)) {
    return std::string(core::format_display_name(*target));
  }
  return core::job_operation_title(offer.representative ? offer.representative->id : "", std::nullopt);
}

std::string wheel_files_word(const WheelSession& s) {
  const auto folders = static_cast<std::size_t>(std::count_if(
      s.sources.begin(), s.sources.end(), [](const core::SelectionEntry& e) { return e.is_folder; }));
  if (s.files.size() == 1) {
    // Tested before the name, since a folder whose name ends like a file's would otherwise be
    // called by that format.
    if (folders == 1) return "FOLDER";
    const auto format = format_from_file_name(s.files.front().filename().string());
    return format ? std::string(core::format_display_name(format->as_str())) : "FILE";
  }
  return dragged_count_text(s.files.size(), folders);
}

std::string wheel_empty_text(const WheelSession& s) {
  // Only an empty star list gets this text. Starred recipes that do not suit the drag lead to the
  // one below, such as "No recipes for 3 files".
  if (s.wheel == WheelKind::Recipes && s.starred_recipes.empty()) {
    return "No starred recipes. Star some in the Recipes tab.";
  }
  // Said once the menus are known, so it is final: no "yet".
  return fmt::format("No {} for {}", wheel_word(s.wheel), wheel_files_word(s));
}

DropCheck<RecipeDrop> wheel_check_drop_recipe(WheelSession& s, const WheelDropEvent& drop) {
  const WheelSlot* slot = claimable_slot(s, drop);
  // An empty result means the drop was not for this check and the session is untouched. Past this
  // line the session ends, and changed paths give a message instead of a recipe.
  if (slot == nullptr || !std::holds_alternative<RecipeSlot>(*slot)) return std::nullopt;
  const core::Recipe* recipe = std::get<RecipeSlot>(*slot).recipe;
  if (!finish_and_compare(s, *drop.paths)) return std::string(kRecipeDropChanged);
  return RecipeDrop{recipe, *drop.paths};
}

DropCheck<MoreBackDrop> wheel_check_drop_more_back(WheelSession& s, const WheelDropEvent& drop) {
  const WheelSlot* slot = claimable_slot(s, drop);
  if (slot == nullptr ||
      !(std::holds_alternative<MoreSlot>(*slot) || std::holds_alternative<BackSlot>(*slot))) {
    return std::nullopt;
  }
  if (!finish_and_compare(s, *drop.paths)) return std::string(kOperationDropChanged);
  // With no wheel set the drop still counts as claimed but carries no paths.
  if (s.wheel == WheelKind::None) return MoreBackDrop{WheelKind::None, {}};
  return MoreBackDrop{s.wheel, *drop.paths};
}

DropCheck<OperationDrop> wheel_finish_drop(WheelSession& s, const WheelDropEvent& drop) {
  const WheelSlot* slot = claimable_slot(s, drop);
  if (slot == nullptr || !std::holds_alternative<core::Offer>(*slot)) return std::nullopt;
  const core::Offer& offer = std::get<core::Offer>(*slot);
  const std::string operation(offer.representative ? offer.representative->id : "");
  if (!finish_and_compare(s, *drop.paths)) return std::string(kOperationDropChanged);
  // Recording follows the path comparison, so a drop with changed paths is not recorded. When one
  // of these conditions is missing, the operation is still returned, just without a record.
  if (s.most_used_first && s.wheel != WheelKind::None && s.drop_sessions) {
    record_drop_session(s, *drop.paths, operation);
  }
  return OperationDrop{operation, *drop.paths};
}

}  // namespace quorvanta::desktop::wheel
