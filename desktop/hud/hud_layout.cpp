/*
 * Fits each row's title and status into the text column and works out the window height from the
 * fitted texts. The column is what hud_trailing_width leaves of kHudTextColumn, so titles, status
 * lines, action buttons and heights all depend on it. hud_window_height runs the same fitting
 * functions that the view draws with and adds the view's paddings and spacings as plain numbers. A
 * size changed in one place must therefore change in the other. Nothing is kept between calls.
 */
#include "desktop/hud/hud_layout.h"

#include <cmath>

#include "core/error/utf8.h"
#include "core/texts/text_fitting.h"

namespace quorvanta::desktop::hud {
namespace {

using jobs::HudRowKey;
using jobs::HudRowState;

const ui::Font kTitleFont = hud_font(14, ui::FontWeight::SemiBold);
const ui::Font kStatusFont = hud_font(12, ui::FontWeight::Regular);

// Byte offsets of the characters of a UTF-8 text, with its size at the end.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    // The step is at least one byte, so the loop ends even where no sequence length is found. For
    // "aé" the offsets are 0, 1 and 3.
    i += std::max<std::size_t>(1, core::utf8_sequence_length(text, i));
  }
  starts.push_back(text.size());
  return starts;
}

// The extension from the last dot, unless that dot is the first character.
std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name such as ".profile" counts as all stem, and "a.tar.gz" keeps just ".gz".
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// prefix + the first ⌈n/2⌉ and last ⌊n/2⌋ characters of the stem around "…"
// + extension, for the longest n that fits; none when no n fits.
std::optional<std::string> shorten_stem(std::string_view prefix, std::string_view name, const ui::Font& font,
                                        float width, const TextMeasure& measure) {
  const std::size_t ext_at = extension_start(name);
  const std::string_view stem = name.substr(0, ext_at);
  const std::string_view ext = name.substr(ext_at);
  const auto starts = char_starts(stem);
  const std::size_t c = starts.size() - 1;
  // Starts at one character less than the whole stem, since callers have already found the full
  // title too wide. "holiday" gives "hol…day" for n = 6, then "hol…ay" for n = 5. At n = 0 only
  // "…" stands for the stem; an empty stem never enters the loop.
  for (std::size_t n = c; n-- > 0;) {
    const std::size_t head = (n + 1) / 2;
    const std::size_t tail = n / 2;
    std::string candidate(prefix);
    candidate += stem.substr(0, starts[head]);
    candidate += "…";
    // With tail 0 this is starts[c], the stem's size, which gives an empty piece.
    candidate += stem.substr(starts[c - tail]);
    candidate += ext;
    if (measure.line_width(candidate, font) <= width) return candidate;
  }
  return std::nullopt;
}

bool anchor_is_slot(const HudRow& row) { return row.anchor.kind == HudRowKey::Kind::Slot; }

float text_column(const HudRow& row, const TextMeasure& measure) {
  // 244 is the 296 px inside a card less the 36 px mark and two 8 px gaps.
  return kHudTextColumn - hud_trailing_width(row, measure);
}

}  // namespace

std::string fit_file_name(std::string_view text, const ui::Font& font, float max_width, const TextMeasure& measure) {
  return core::elide_file_name(text, max_width, [&](std::string_view t) { return measure.line_width(t, font); });
}

float hud_trailing_width(const HudRow& row, const TextMeasure& measure) {
  // Mirrors the choice the view makes for the trailing control: a 30 px dismiss button for a
  // finished row, nothing for an active row that can't be cancelled. Otherwise "Cancel" is
  // measured in its button's font, plus 10 px of padding on each side.
  if (!row.cancel_message && (!row.active() || !anchor_is_slot(row))) return row.active() ? 0.0F : 30.0F;
  return std::ceil(measure.line_width("Cancel", hud_font(13, ui::FontWeight::Medium))) + 20.0F;
}

std::string hud_fit_title(const HudRow& row, const TextMeasure& measure) {
  const float width = text_column(row, measure);
  if (!row.title_file_name) {
    // A title without a file name ("Converting 5 photos to JPEG") keeps its
    // start and loses whole words at its end: a count is never cut.
    if (measure.line_width(row.title, kTitleFont) <= width) return row.title;
    std::string_view kept = row.title;
    // Each pass drops the last word, so "Converting 5 photos to JPEG" is tried as "Converting 5
    // photos to…", then "Converting 5 photos…". Separators left at the end go too, so that no "·"
    // stands before the "…". Once no word is left, the bare "…" is refused and the title goes to
    // fit_file_name.
    while (!kept.empty()) {
      const std::size_t space = kept.find_last_of(' ');
      kept = space == std::string_view::npos ? std::string_view() : kept.substr(0, space);
      while (kept.ends_with(' ') || kept.ends_with("·")) {
        // "·" takes more than one byte in UTF-8 and must be removed whole.
        kept.remove_suffix(kept.ends_with(' ') ? 1 : std::string_view("·").size());
      }
      const std::string candidate = std::string(kept) + "…";
      if (!kept.empty() && measure.line_width(candidate, kTitleFont) <= width) return candidate;
    }
    return fit_file_name(row.title, kTitleFont, width, measure);
  }
  const std::string& name = *row.title_file_name;
  // The prefix is cut off by length below, which is valid only when the title really ends with the
  // name. Other titles are returned unmeasured.
  if (!row.title.ends_with(name)) return row.title;
  if (measure.line_width(row.title, kTitleFont) <= width) return row.title;
  const std::string_view prefix = std::string_view(row.title).substr(0, row.title.size() - name.size());
  if (auto fitted = shorten_stem(prefix, name, kTitleFont, width, measure)) return *fitted;
  // Reached when even the shortest form is too wide; the result may then exceed the column, but
  // the extension stays.
  return std::string(prefix) + "…" + name.substr(extension_start(name));
}

float hud_text_height(std::string_view text, const ui::Font& font, float width, const TextMeasure& measure) {
  return measure.wrapped_height(text, font, std::max(width, 1.0F));
}

std::string hud_clamp_lines(std::string_view text, int lines, float width, const TextMeasure& measure) {
  // Two lines allow 31.3 px and three allow 46.9; the extra 0.1 absorbs rounding in the measured
  // height.
  const float limit = static_cast<float>(lines) * kHudStatusLine + 0.1F;
  // Text that fits comes back byte for byte. hud_row_actions relies on this when it compares the
  // result with the status to learn whether anything was cut.
  if (hud_text_height(text, kStatusFont, width, measure) <= limit) return std::string(text);
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = std::max<std::size_t>(1, core::utf8_sequence_length(text, i));
    const char32_t c = core::utf8_decode(text, i, length);
    if (core::is_unicode_white_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += text.substr(i, length);
    }
    i += length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  // Tries one word less each time, rejoined with single spaces, so line breaks and double spaces
  // of the original vanish once text is cut.
  for (std::size_t k = words.size(); k-- > 0;) {
    std::string candidate;
    for (std::size_t i = 0; i < k; ++i) candidate += (i ? " " : "") + words[i];
    candidate += "…";
    if (hud_text_height(candidate, kStatusFont, width, measure) <= limit) return candidate;
  }
  return "…";
}

int hud_status_lines(const HudRow& row) {
  return row.state == HudRowState::Failed || row.state == HudRowState::PartlyFailed ? 3 : 2;
}

std::vector<std::pair<std::string, HudMessage>> hud_row_actions(const HudRow& row, const TextMeasure& measure) {
  const float width = text_column(row, measure);
  // Tested against two lines even for failed rows, which show three; those get "Details" through
  // `failed` anyway.
  const bool status_fits = hud_clamp_lines(row.status, 2, width, measure) == row.status;
  std::vector<std::pair<std::string, HudMessage>> actions;
  // An active row gets past this only with a cut status, and can then gain "Details" but not "Show
  // in Files".
  if (row.active() && status_fits) return actions;
  if (!row.active() && row.reveal_path) actions.emplace_back("Show in Files", HudMessage::reveal(*row.reveal_path));
  const bool failed = row.state == HudRowState::Failed || row.state == HudRowState::PartlyFailed;
  // A notice belongs to no job: the results page would have nothing of it to show.
  const bool notice = row.anchor.kind == jobs::HudRowKey::Kind::Notice && row.key.tag == 0;
  if (!notice && (failed || row.key.tag == 1 || !status_fits)) {
    actions.emplace_back("Details", HudMessage::details(row.key));
  }
  return actions;
}

float hud_window_height(const HudState& hud, const TextMeasure& measure) {
  // The window's 16 px padding, top and bottom.
  if (hud.rows.empty()) return 32.0F;
  float total = 0;
  const std::size_t shown = std::min<std::size_t>(hud.rows.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) {
    const HudRow& row = hud.rows[i];
    const float w = text_column(row, measure);
    // The 4 is the spacing between title and status in the view's text column.
    float block = hud_text_height(hud_fit_title(row, measure), kTitleFont, w, measure) + 4 +
                  hud_text_height(hud_clamp_lines(row.status, hud_status_lines(row), w, measure), kStatusFont, w,
                                  measure);
    // A 30 px button and 4 px of spacing.
    if (row.more_failures != 0) block += 34;
    // The block is at least as tall as the 36 px mark. 32 is the card's padding; the first row
    // also carries the window's padding, later ones the 8 px gap between cards. A lone row with a
    // short block thus takes 36 + 32 + 32 = 100 px, or 142 with action buttons.
    float height = std::max(block, 36.0F) + 32 + (i == 0 ? 32 : 8);
    // Each further part of the card adds its own height and the body's 12 px spacing: 30 for
    // buttons, 6 for the progress bar.
    if (!hud_row_actions(row, measure).empty()) height += 42;
    if (row.active()) height += 18;
    if (!row.detail.empty()) height += hud_text_height(row.detail, kStatusFont, kHudDetailWidth, measure) + 12;
    if (!row.notes.empty()) {
      // 23.4 is the line height of the 18 px info glyph (18 × 1.3), which can be taller than a
      // one-line note.
      height += std::max(hud_text_height(row.notes.front(), kStatusFont, kHudNoteWidth, measure), 23.4F) + 12;
      if (row.notes.size() >= 2) height += 42;
    }
    total += height;
  }
  // The 40 px "Show all" button and the 8 px gap above it.
  if (hud.rows.size() >= 4) total += 48;
  return std::ceil(total);
}

}  // namespace quorvanta::desktop::hud
