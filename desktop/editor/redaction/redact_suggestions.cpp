// Scan answers merged into the redaction model, the suggestions still on
// offer, and the categories of the clean-for-sharing variant.
#include <algorithm>

#include "desktop/editor/redaction/redact.h"

namespace quorvanta::desktop::editor::redact {
namespace {

// Cap on the items redact_apply_scan builds for the clean variant. Suggestions beyond it stay in
// state.suggestions but get no item and so no region.
constexpr std::size_t kMaxCleanItems = 1024;

// Depends on the numeric order of RedactSuggestionKind: values 0 to 2 are the face and code kinds,
// larger ones are text. redact_apply_scan uses it both to erase old suggestions and to filter new
// ones, so a partial scan replaces its own half and leaves the other alone.
bool in_scanned_group(RedactSuggestionKind kind, RedactScanKind scan) {
  const bool face_or_code = static_cast<std::uint8_t>(kind) <= 2;
  if (scan == kScanFacesAndCodes) return face_or_code;
  if (scan == kScanText) return !face_or_code;
  return true;
}

RedactStyle category_style(const RedactCleanSet& clean, RedactCategory category) {
  return category == RedactCategory::Faces ? clean.face_style : RedactStyle::Solid;
}

// Both extents are tested because two negative ones, from rectangles apart on both axes, would
// multiply to a positive area. Rectangles at (0,0) and (6,6), each 10 by 10, give 4 * 4 = 16;
// touching edges give 0.
double overlap_area(const CropRect& a, const CropRect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Adds the chosen pending suggestions in list order while the limits allow.
template <class Choose>
void add_pending(RedactState& state, Choose choose) {
  // Choosing is finished before anything is added, because redact_suggestion_pending looks at the
  // regions. In a single pass, the region made for one suggestion could make an overlapping one
  // count as covered and drop out. The pointers stay valid since the second loop changes regions,
  // selected and accepted, not suggestions.
  std::vector<const RedactSuggestion*> chosen;
  for (const RedactSuggestion& s : state.suggestions) {
    if (choose(s) && redact_suggestion_pending(state, s)) chosen.push_back(&s);
  }
  for (const RedactSuggestion* s : chosen) {
    // Suggestions left over at the limit are not marked accepted, so they can still be offered
    // later.
    if (!redact_can_add_region(state)) return;
    RedactRegion region;
    set_region_rect(region, s->rect);
    state.regions.push_back(std::move(region));
    state.selected = state.regions.size() - 1;
    state.accepted.insert(s->id);
  }
}

}  // namespace

std::string_view suggestion_kind_name(RedactSuggestionKind kind) {
  static constexpr std::string_view kNames[] = {"Face",     "Qr",   "Barcode", "Email", "Phone",
                                                "Card",     "IdNumber", "Text", "Name",  "Address"};
  const auto index = static_cast<std::uint8_t>(kind);
  return index < kSuggestionKindCount ? kNames[index] : std::string_view{};
}

std::string_view category_name(RedactCategory category) {
  static constexpr std::string_view kNames[] = {"Faces", "Names", "Cards", "Contacts", "Addresses", "Codes"};
  const auto index = static_cast<std::uint8_t>(category);
  return index < kCategoryCount ? kNames[index] : std::string_view{};
}

// Text has no category, so the clean variant makes no item from it.
std::optional<RedactCategory> category_of(RedactSuggestionKind kind) {
  switch (kind) {
    case RedactSuggestionKind::Face: return RedactCategory::Faces;
    case RedactSuggestionKind::Email:
    case RedactSuggestionKind::Phone: return RedactCategory::Contacts;
    case RedactSuggestionKind::Card: return RedactCategory::Cards;
    case RedactSuggestionKind::IdNumber:
    case RedactSuggestionKind::Name: return RedactCategory::Names;
    case RedactSuggestionKind::Address: return RedactCategory::Addresses;
    case RedactSuggestionKind::Qr:
    case RedactSuggestionKind::Barcode: return RedactCategory::Codes;
    case RedactSuggestionKind::Text: return std::nullopt;
  }
  return std::nullopt;
}

// Merges one scan answer into the model. With force_text the answer is handled as a text scan
// whatever scan_running says, so face and code results stay untouched. In the clean variant the
// regions are then rebuilt from the merged suggestions.
void redact_apply_scan(RedactState& state, const RedactScanResult& answer, bool force_text) {
  state.scanning = false;
  state.scan_restart = kScanNone;
  const RedactScanKind scan = force_text ? kScanText : state.scan_running;
  if (scan != kScanFacesAndCodes) {
    state.text_scanned = true;
    state.text_outcome = answer.text;
    state.text_hard_to_read = answer.ocr_repair_used;
  }
  if (scan != kScanText) {
    state.faces_scanned = true;
    state.faces_outcome = answer.faces;
    state.codes_outcome = answer.codes;
  }
  // Older suggestions of the scanned group go first, so scanning twice does not list a finding
  // twice. The other group keeps its entries and ids.
  std::erase_if(state.suggestions, [&](const RedactSuggestion& s) { return in_scanned_group(s.kind, scan); });
  for (const engines::vision::RedactionSuggestion& found : answer.suggestions) {
    // The category arrives as a plain number and must be in range before the cast, since later
    // code indexes arrays with it.
    if (found.category >= kSuggestionKindCount) continue;
    const auto kind = static_cast<RedactSuggestionKind>(found.category);
    // Hidden names are dropped here, not just filtered from view, so showing them again takes a
    // new text scan. SetSuggestNames requests one.
    if (kind == RedactSuggestionKind::Name && state.hide_names) continue;
    if (!in_scanned_group(kind, scan)) continue;
    state.suggestions.push_back(RedactSuggestion{found.label, state.next_suggestion_id++,
                                                 CropRect{found.x, found.y, found.width, found.height}, kind});
  }
  if (!state.clean) return;
  RedactCleanSet& clean = *state.clean;
  clean.saved_enabled = clean.enabled;
  clean.saved_face_style = clean.face_style;
  clean.items.clear();
  for (const RedactSuggestion& s : state.suggestions) {
    const auto category = category_of(s.kind);
    if (!category) continue;
    if (clean.items.size() >= kMaxCleanItems) break;
    RedactRegion region;
    set_region_rect(region, s.rect);
    // This style is a starting value; redact_clean_rebuild overwrites it in the copies it hands
    // out, using the chosen face style.
    region.style = *category == RedactCategory::Faces ? RedactStyle::Blur : RedactStyle::Solid;
    clean.items.push_back(RedactCleanItem{*category, std::move(region)});
  }
  // The whole region list is replaced, so the selected index and the history entries, which belong
  // to the old list, are dropped with it.
  state.regions = redact_clean_rebuild(clean);
  state.selected.reset();
  state.undo.clear();
  state.redo.clear();
  ++state.revision;
}

void redact_cancel_scan(RedactState& state) {
  // The old task stops at its next check; its answer is stale either way.
  core::request_cancel(state.scan_cancel);
  // A fresh flag is needed because the old one stays cancelled and would stop the next scan too.
  state.scan_cancel = core::new_cancel_flag();
  state.scanning = false;
  // A queued restart has to become the request before the next line clears it.
  if (state.scan_restart != kScanNone) state.scan_request = state.scan_restart;
  state.scan_restart = kScanNone;
  ++state.scan_generation;
}

// Decides whether a suggestion is still on offer. Counting, hit testing and adding go through it,
// so they agree on what is pending.
bool redact_suggestion_pending(const RedactState& state, const RedactSuggestion& suggestion) {
  if (state.clean) return false;
  if (suggestion.kind == RedactSuggestionKind::Name && state.hide_names) return false;
  if (suggestion.kind == RedactSuggestionKind::Text && !state.suggest_all_text) return false;
  if (state.accepted.contains(suggestion.id)) return false;
  const double area = suggestion.rect.width * suggestion.rect.height;
  // Written as a negation so that a NaN area also lands here. An empty rectangle skips the
  // division below and stays on offer until its id is accepted.
  if (!(area > 0)) return true;
  // One region must cover at least 90 percent by itself; coverage is not summed, and brush strokes
  // do not count. For a 100 by 20 suggestion, a region over 92 px of its width gives 1840 / 2000 =
  // 0.92 and hides it, while 85 px gives 0.85 and leaves it pending.
  return std::none_of(state.regions.begin(), state.regions.end(), [&](const RedactRegion& region) {
    return !region.stroke && overlap_area(region_rect(region), suggestion.rect) / area >= 0.9;
  });
}

// Edges count as inside, and where suggestions overlap the first pending one in list order wins.
std::optional<std::uint64_t> redact_suggestion_at(const RedactState& state, RedactPoint p) {
  if (state.clean) return std::nullopt;
  for (const RedactSuggestion& s : state.suggestions) {
    const CropRect& r = s.rect;
    if (p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height &&
        redact_suggestion_pending(state, s)) {
      return s.id;
    }
  }
  return std::nullopt;
}

std::vector<SuggestionGroup> redact_suggestion_groups(const RedactState& state) {
  std::array<std::size_t, kSuggestionKindCount> counts{};
  for (const RedactSuggestion& s : state.suggestions) {
    if (redact_suggestion_pending(state, s)) ++counts[static_cast<std::uint8_t>(s.kind)];
  }
  std::vector<SuggestionGroup> groups;
  for (std::uint8_t kind = 0; kind < kSuggestionKindCount; ++kind) {
    if (counts[kind] > 0) groups.push_back(SuggestionGroup{static_cast<RedactSuggestionKind>(kind), counts[kind]});
  }
  return groups;
}

void redact_add_suggestion(RedactState& state, std::uint64_t id) {
  add_pending(state, [id](const RedactSuggestion& s) { return s.id == id; });
}

void redact_add_suggestion_group(RedactState& state, RedactSuggestionKind kind) {
  add_pending(state, [kind](const RedactSuggestion& s) { return s.kind == kind; });
}

void redact_add_all_suggestions(RedactState& state) {
  add_pending(state, [](const RedactSuggestion&) { return true; });
}

// Splits the items into shown regions, which are returned, and hidden ones kept per category.
// region_categories is filled in step with the returned list, so the caller must store that list
// as state.regions or the two stop matching by index.
std::vector<RedactRegion> redact_clean_rebuild(RedactCleanSet& clean) {
  for (auto& hidden : clean.hidden) hidden.clear();
  clean.region_categories.clear();
  std::vector<RedactRegion> regions;
  for (const RedactCleanItem& item : clean.items) {
    RedactRegion region = item.region;
    region.style = category_style(clean, item.category);
    const auto c = static_cast<std::uint8_t>(item.category);
    if (clean.enabled[c]) {
      regions.push_back(std::move(region));
      clean.region_categories.push_back(c);
    } else {
      clean.hidden[c].push_back(std::move(region));
    }
  }
  return regions;
}

void redact_clean_set_category(RedactState& state, RedactCategory category, bool on) {
  if (!state.clean) return;
  RedactCleanSet& clean = *state.clean;
  const auto c = static_cast<std::uint8_t>(category);
  if (c >= kCategoryCount || clean.enabled[c] == on) return;
  if (on) {
    // Copied rather than moved, so the hidden regions survive if the limit check below gives up.
    std::vector<RedactRegion> restore = clean.hidden[c];
    // clear_all empties the hidden lists but leaves the items, so a category switched on after it
    // gets its detected boxes back from here.
    if (restore.empty()) {
      for (const RedactCleanItem& item : clean.items) {
        if (item.category == category) restore.push_back(item.region);
      }
    }
    const std::size_t regions = state.regions.size() + restore.size();
    // All or nothing: if the category does not fit as a whole, nothing is restored and its switch
    // stays off.
    if (regions > kMaxRegions || regions + redact_stroke_point_count(state) > kMaxRegionsAndPoints) return;
    for (RedactRegion& region : restore) {
      region.style = category_style(clean, category);
      state.regions.push_back(std::move(region));
      clean.region_categories.push_back(c);
    }
    clean.hidden[c].clear();
  } else {
    std::vector<RedactRegion> kept, hidden;
    std::vector<std::uint8_t> kept_categories;
    for (std::size_t i = 0; i < state.regions.size(); ++i) {
      // Regions beyond the end of region_categories count as drawn ones. They are kept, and their
      // entry is written out so both lists have equal length again.
      const std::uint8_t entry = i < clean.region_categories.size() ? clean.region_categories[i] : kDrawnRegion;
      if (entry == c) {
        hidden.push_back(std::move(state.regions[i]));
      } else {
        kept.push_back(std::move(state.regions[i]));
        kept_categories.push_back(entry);
      }
    }
    state.regions = std::move(kept);
    clean.region_categories = std::move(kept_categories);
    clean.hidden[c] = std::move(hidden);
  }
  clean.enabled[c] = on;
  // Taking regions out shifts the indexes after them, so a kept selection could point at another
  // region.
  state.selected.reset();
}

// Restyles the face regions on show. Hidden ones need no change here, because
// redact_clean_set_category applies the current face style when it brings them back.
void redact_clean_set_face_style(RedactState& state, RedactStyle style) {
  if (!state.clean) return;
  state.clean->face_style = style;
  const auto& categories = state.clean->region_categories;
  for (std::size_t i = 0; i < state.regions.size() && i < categories.size(); ++i) {
    if (categories[i] == static_cast<std::uint8_t>(RedactCategory::Faces)) state.regions[i].style = style;
  }
}

}  // namespace quorvanta::desktop::editor::redact
