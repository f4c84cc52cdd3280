/*
 * Applies messages to a list of time passages in an audio file and keeps that list valid.
 * bleep_update lets resolve turn a canvas press or edit into a list message, or drop it when its
 * revision is stale, then changes the state and rebuilds the two time texts. bleep_adjust and
 * bleep_insert_slot fit a span between its neighbours and touch no state. The passages and their
 * ids change together, index for index, and edit_revision tells the canvas whether a drag still
 * fits the list. Keys are only translated into messages, and check_bleeps tests the whole list
 * again before it builds the parameters.
 */
#include "desktop/editor/bleep/bleep.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/editor/canvas/editor_kit.h"

namespace quorvanta::desktop::editor {
namespace {

using namespace bleep;

bool finite(double v) { return std::isfinite(v); }

// Into [lo, hi]; the callers make sure lo ≤ hi, and a rounding slip still
// gives a value in range rather than undefined behaviour.
double clamp_into(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

bool inside(const BleepState& s) { return s.selected_bleep && *s.selected_bleep < s.bleeps.size(); }

bool one_char_is(const ui::Key& key, char c) {
  if (key.named != ui::Key::Named::None || key.text.size() != 1) return false;
  const char k = key.text[0];
  if (c >= 'a' && c <= 'z') return k == c || k == static_cast<char>(c - 'a' + 'A');
  return k == c;
}

// The span goes to the slot's place in both lists, so ids stay aligned with passages. At 50
// passages the limit flag is raised and bleep_insert_slot gives none.
void add(BleepState& s, double start, double end, const MediaTimeline& t) {
  if (s.bleeps.size() >= kMaxBleeps) s.limit_reached = true;
  auto slot = bleep_insert_slot(s.bleeps, start, end, timeline_duration(t));
  if (!slot) return;
  const auto at = static_cast<std::ptrdiff_t>(slot->first);
  s.bleeps.insert(s.bleeps.begin() + at, slot->second);
  s.bleep_ids.insert(s.bleep_ids.begin() + at, s.next_bleep_id);
  ++s.next_bleep_id;
  s.selected_bleep = slot->first;
}

// bleep_adjust may shift the wanted time, so the playhead goes to the edge that was stored, not to
// the time asked for.
void set_edge(BleepState& s, double time, bool start, MediaTimeline& t) {
  if (!finite(time) || !inside(s)) return;
  const BleepEdit edit = start ? BleepEdit(EditStart{time}) : BleepEdit(EditEnd{time});
  auto span = bleep_adjust(s.bleeps, *s.selected_bleep, edit, timeline_duration(t));
  if (!span) return;
  s.bleeps[*s.selected_bleep] = *span;
  timeline_seek(t, start ? span->start : span->end);
}

void refresh_texts(BleepState& s) {
  if (inside(s)) {
    s.bleep_start_text = media_time_format(s.bleeps[*s.selected_bleep].start);
    s.bleep_end_text = media_time_format(s.bleeps[*s.selected_bleep].end);
  } else {
    s.bleep_start_text.clear();
    s.bleep_end_text.clear();
  }
}

// A canvas press or edit in the form the update applies; none when it is
// dropped. `revision` is the counter the message leaves behind, when it
// sets one itself.
struct Resolved {
  BleepMessage message;
  std::optional<std::uint64_t> revision;
  bool raises = true;
};

// Canvas messages name passages by id and carry the revision they were built against. A mismatch
// drops them, so a drag begun before some other edit cannot change the list.
std::optional<Resolved> resolve(BleepState& s, const BleepMessage& message, MediaTimeline& t) {
  if (const auto* press = std::get_if<BleepCanvasPress>(&message)) {
    if (press->revision != s.edit_revision) return std::nullopt;
    // A press on empty track only hands the keys to the timeline; selection, save hint and
    // revision stay as they are.
    if (!press->target) {
      t.keys_active = true;
      return std::nullopt;
    }
    const auto it = std::find(s.bleep_ids.begin(), s.bleep_ids.end(), *press->target);
    if (it == s.bleep_ids.end()) return std::nullopt;
    // Selecting by press must not raise the revision: the drag that starts with this press carries
    // the current one and would be void at once.
    return Resolved{SelectBleep{static_cast<std::size_t>(it - s.bleep_ids.begin())}, std::nullopt, false};
  }
  if (const auto* edit = std::get_if<BleepCanvasEdit>(&message)) {
    if (edit->revision != s.edit_revision) return std::nullopt;
    const bool is_new = std::holds_alternative<EditNew>(edit->edit);
    if (edit->target) {
      // An edit with a target must name the selected passage, and a new passage must come without
      // one.
      if (!inside(s) || s.bleep_ids[*s.selected_bleep] != *edit->target || is_new) return std::nullopt;
    } else if (!is_new) {
      return std::nullopt;
    }
    BleepMessage as;
    if (const auto* e = std::get_if<EditStart>(&edit->edit)) as = SetBleepStart{e->time};
    if (const auto* e = std::get_if<EditEnd>(&edit->edit)) as = SetBleepEnd{e->time};
    if (const auto* e = std::get_if<EditMove>(&edit->edit)) as = MoveBleep{e->initial_start, e->initial_end, e->delta};
    if (const auto* e = std::get_if<EditNew>(&edit->edit)) as = AddBleep{e->start, e->end};
    // The canvas edit counts as one list edit: with revision 7 on both sides the state goes to 8,
    // and raises is false so that it is not counted twice.
    return Resolved{std::move(as), edit->revision + 1, false};
  }
  // Other messages raise the revision even when they end up changing nothing, except the sound
  // choice, which leaves a running drag valid.
  return Resolved{message, std::nullopt, !std::holds_alternative<SetBleepSound>(message)};
}

}  // namespace

// Sums round: 0.2 + 0.1 gives 0.30000000000000004, so a passage from 0.2 to 0.3 would fail a plain
// comparison. One step down gives 0.3 and it passes.
double bleep_next_down(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }

void bleep_update(BleepState& s, const BleepMessage& message, MediaTimeline& t) {
  if (!timeline_loaded(t)) return;
  std::optional<Resolved> resolved = resolve(s, message, t);
  if (!resolved) return;
  const BleepMessage& m = resolved->message;
  if (resolved->revision) s.edit_revision = *resolved->revision;
  if (resolved->raises) ++s.edit_revision;
  s.save_hint.reset();
  const bool typing = std::holds_alternative<BleepTimeText>(m) || std::holds_alternative<BleepTimeSubmit>(m);
  t.keys_active = !typing;
  const std::size_t n = s.bleeps.size();

  if (const auto* a = std::get_if<AddBleep>(&m)) {
    add(s, a->start, a->end, t);
  } else if (std::holds_alternative<AddBleepAtPlayhead>(m)) {
    add(s, t.playhead, t.playhead + 1.0, t);
  } else if (const auto* sel = std::get_if<SelectBleep>(&m)) {
    if (sel->index < n) s.selected_bleep = sel->index;
  } else if (std::holds_alternative<PreviousBleep>(m)) {
    if (s.selected_bleep) {
      s.selected_bleep = *s.selected_bleep == 0 ? 0 : *s.selected_bleep - 1;
    } else if (n > 0) {
      s.selected_bleep = n - 1;
    }
  } else if (std::holds_alternative<NextBleep>(m)) {
    if (n > 0) s.selected_bleep = s.selected_bleep ? std::min(*s.selected_bleep + 1, n - 1) : 0;
  } else if (std::holds_alternative<RemoveBleep>(m)) {
    if (inside(s)) {
      const std::size_t i = *s.selected_bleep;
      s.bleeps.erase(s.bleeps.begin() + static_cast<std::ptrdiff_t>(i));
      s.bleep_ids.erase(s.bleep_ids.begin() + static_cast<std::ptrdiff_t>(i));
      // The passage that moved into the gap is selected, or else the new last one: removing index
      // 2 of 3 selects 1, and removing the only one selects none.
      s.selected_bleep = s.bleeps.empty() ? std::nullopt : std::optional<std::size_t>(std::min(i, s.bleeps.size() - 1));
      s.limit_reached = false;
    }
  } else if (const auto* st = std::get_if<SetBleepStart>(&m)) {
    set_edge(s, st->time, true, t);
  } else if (const auto* en = std::get_if<SetBleepEnd>(&m)) {
    set_edge(s, en->time, false, t);
  } else if (const auto* mv = std::get_if<MoveBleep>(&m)) {
    if (finite(mv->delta) && inside(s)) {
      auto span = bleep_adjust(s.bleeps, *s.selected_bleep, EditMove{mv->delta, mv->initial_start, mv->initial_end},
                               timeline_duration(t));
      if (span) s.bleeps[*s.selected_bleep] = *span;
    }
  } else if (const auto* text = std::get_if<BleepTimeText>(&m)) {
    // A readable time is applied at once through a nested update, which turns the keys back on, so
    // they are turned off again after it.
    if (auto time = media_time_parse(text->text)) {
      bleep_update(s, text->is_start ? BleepMessage(SetBleepStart{*time}) : BleepMessage(SetBleepEnd{*time}), t);
      t.keys_active = false;
    }
    // The field keeps what was typed while the passage follows it.
    (text->is_start ? s.bleep_start_text : s.bleep_end_text) = text->text;
    // Leaving here skips refresh_texts, which would replace the half-typed text with the formatted
    // time.
    return;
  } else if (const auto* submit = std::get_if<BleepTimeSubmit>(&m)) {
    if (auto time = media_time_parse(submit->is_start ? s.bleep_start_text : s.bleep_end_text)) {
      bleep_update(s, submit->is_start ? BleepMessage(SetBleepStart{*time}) : BleepMessage(SetBleepEnd{*time}), t);
    }
    t.keys_active = false;
  } else if (const auto* sound = std::get_if<SetBleepSound>(&m)) {
    s.bleep_sound = sound->sound;
  } else if (std::holds_alternative<ClearBleeps>(m)) {
    BleepState fresh;
    // Ids and the revision carry on across a clear, so a message from before it can match neither
    // a new passage nor the current revision.
    fresh.next_bleep_id = s.next_bleep_id;
    fresh.edit_revision = s.edit_revision;
    s = std::move(fresh);
    timeline_reset_range(t);
  }
  refresh_texts(s);
}

std::optional<BleepKeyResult> bleep_key_message(const BleepState& s, const MediaTimeline& t, const ui::Key& key,
                                                std::uint32_t modifiers) {
  if (!t.keys_active || (modifiers & (ui::kCtrl | ui::kAlt)) != 0 || !timeline_loaded(t)) return std::nullopt;
  using Named = ui::Key::Named;
  const BleepSpan* selected = inside(s) ? &s.bleeps[*s.selected_bleep] : nullptr;
  if (key.named == Named::Home) return TimelineMessage(timeline::Seek{selected ? selected->start : t.range_start});
  if (key.named == Named::End) return TimelineMessage(timeline::Seek{selected ? selected->end : t.range_end});
  if (key.named == Named::Backspace || key.named == Named::Delete) return BleepMessage(RemoveBleep{});
  if (one_char_is(key, 'b')) return BleepMessage(AddBleepAtPlayhead{});
  if (one_char_is(key, '[')) return BleepMessage(PreviousBleep{});
  if (one_char_is(key, ']')) return BleepMessage(NextBleep{});
  // With no passage to change, I and O mark one that starts or ends at the
  // playhead, so they need no B first.
  if (one_char_is(key, 'i')) {
    if (!selected) return BleepMessage(AddBleep{t.playhead, t.playhead + 1.0});
    return BleepMessage(SetBleepStart{t.playhead});
  }
  if (one_char_is(key, 'o')) {
    // The end lies before the start; bleep_insert_slot orders the two. At playhead 5 the passage
    // is 4 to 5 where there is room.
    if (!selected) return BleepMessage(AddBleep{t.playhead, t.playhead - 1.0});
    return BleepMessage(SetBleepEnd{t.playhead});
  }
  if (auto timeline = timeline_key_message(t, key, modifiers)) return std::move(*timeline);
  return std::nullopt;
}

std::expected<core::ParamMap, std::string> check_bleeps(const BleepState& s, double duration) {
  if (s.bleeps.empty()) return std::unexpected(std::string(kBleepDragHint));
  const auto refused = [] { return std::unexpected(std::string(kBleepCheckText)); };
  if (!finite(duration) || s.bleeps.size() > kMaxBleeps) return refused();
  for (const BleepSpan& b : s.bleeps) {
    if (!finite(b.start) || b.start < 0 || !finite(b.end) || b.start >= b.end || b.end > duration ||
        b.end < bleep_next_down(b.start + kMinBleepLength)) {
      return refused();
    }
  }
  for (std::size_t i = 1; i < s.bleeps.size(); ++i) {
    const BleepSpan& before = s.bleeps[i - 1];
    const BleepSpan& after = s.bleeps[i];
    if (!(before.end < after.start) || after.start < bleep_next_down(before.end + kMinBleepGap)) return refused();
  }
  std::vector<double> times;
  times.reserve(s.bleeps.size() * 2);
  for (const BleepSpan& b : s.bleeps) {
    times.push_back(b.start);
    times.push_back(b.end);
  }
  core::ParamMap params;
  params.emplace("times", core::ParamValue::of_time_list(std::move(times)));
  params.emplace("sound", core::ParamValue::of_choice(s.bleep_sound == BleepSound::Tone ? "tone" : "silence"));
  return params;
}

std::optional<BleepSpan> bleep_adjust(const std::vector<BleepSpan>& spans, std::size_t index, const BleepEdit& edit,
                                      double duration) {
  if (index >= spans.size()) return std::nullopt;
  // The passage may use the room between its neighbours less the gap on each side; the file's ends
  // need no gap. Between 0–1 and 3–4 that is 1.05 to 2.95.
  const double lower = index == 0 ? 0.0 : spans[index - 1].end + kMinBleepGap;
  const double upper = index + 1 < spans.size() ? spans[index + 1].start - kMinBleepGap : duration;
  if (!finite(lower) || !finite(upper) || upper < bleep_next_down(lower + kMinBleepLength)) return std::nullopt;
  BleepSpan span = spans[index];
  if (const auto* e = std::get_if<EditStart>(&edit)) {
    if (!finite(e->time)) return std::nullopt;
    // The end stays put and the start stops 0.1 s before it; the inner max keeps the bounds
    // ordered when rounding puts that point below lower.
    span.start = clamp_into(e->time, lower, std::max(span.end - kMinBleepLength, lower));
    return span;
  }
  if (const auto* e = std::get_if<EditEnd>(&edit)) {
    if (!finite(e->time)) return std::nullopt;
    span.end = clamp_into(e->time, std::min(span.start + kMinBleepLength, upper), upper);
    return span;
  }
  if (const auto* e = std::get_if<EditMove>(&edit)) {
    const double s0 = e->initial_start, e0 = e->initial_end;
    if (!finite(e->delta) || !finite(s0) || !finite(e0)) return std::nullopt;
    const double length = e0 - s0;
    if (length > upper - lower || e0 < bleep_next_down(s0 + kMinBleepLength)) return std::nullopt;
    // A move keeps the length from the drag's beginning and stops at a neighbour: 1–2 moved by 5
    // with upper 2.95 becomes 1.95–2.95.
    span.start = clamp_into(s0 + e->delta, lower, upper - length);
    span.end = std::min(std::max(span.start + length, span.start + kMinBleepLength), upper);
    return span;
  }
  return std::nullopt;
}

std::optional<std::pair<std::size_t, BleepSpan>> bleep_insert_slot(const std::vector<BleepSpan>& spans, double start,
                                                                   double end, double duration) {
  if (spans.size() >= kMaxBleeps || !finite(start) || !finite(end) || !finite(duration) ||
      duration < kMinBleepLength) {
    return std::nullopt;
  }
  const double s = clamp_into(start, 0.0, duration);
  // The first passage that starts after s bounds the gap on the right, and its index is where the
  // new one goes to keep the list sorted.
  const auto after =
      std::upper_bound(spans.begin(), spans.end(), s, [](double v, const BleepSpan& b) { return v < b.start; });
  const auto g = static_cast<std::size_t>(after - spans.begin());
  const double lower = g == 0 ? 0.0 : spans[g - 1].end + kMinBleepGap;
  const double upper = g < spans.size() ? spans[g].start - kMinBleepGap : duration;
  // A start inside a passage or within the minimum gap beside it is refused, not shifted to the
  // nearest room.
  if (s < lower || s > upper) return std::nullopt;
  // Either drag direction works. With 1–2 and 3–4 in the list, a drag from 2.5 to 5 gives 2.5–2.95
  // and one from 2.5 to 1.5 gives 2.05–2.5.
  const BleepSpan span{std::max(std::min(s, end), lower), std::min(std::max(s, end), upper)};
  if (span.end < bleep_next_down(span.start + kMinBleepLength)) return std::nullopt;
  return std::pair{g, span};
}

}  // namespace quorvanta::desktop::editor
