/*
 * Builds the window's elements from the state on each call: checksums_view stacks a body and a
 * footer, and both pick their parts by the same few fields, checksum_file, failure and reading. A
 * failure replaces the list and the paste field; a checksum file under verification removes the
 * paste field and the saving buttons. User actions leave as messages attached to the buttons and
 * the field, and nothing here changes the state. The cards are built later than the rest, through
 * a callback that keeps a pointer to the window, so the state has to stay at its address while the
 * list is in use.
 */
#include "desktop/checksums/checksums_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/error/utf8.h"
#include "core/texts/labels.h"
#include "core/texts/text_fitting.h"
#include "desktop/checksums/checksums_work.h"
#include "desktop/look/builders.h"

namespace quorvanta::desktop::checksums {
namespace {

using E = ui::Element<Message>;
using ui::FontWeight;
using ui::Length;
using ui::Padding;

// body takes this off the width twice before it sizes the cards, so a 560-pixel window leaves 512
// for a card.
constexpr float kPagePadding = 24;
constexpr float kLineHeight = 1.3f;
// The text is also the key that picks the chip's colours, its icon and its extra width, so it must
// stay equal to what checksums_entry_label returns.
constexpr std::string_view kMatches = "Matches";

// Empty for a path without a last component, such as "/" or one ending in a slash, and for "." and
// "..". The name is converted for display, so the result must not be used to open the file.
std::string file_name(const Path& path) {
  const Path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return core::utf8_lossy(name.string());
}

// The index of a lucide icon in the shared table.
std::size_t icon_index(std::string_view name) {
  // Linear search in which the first glyph with the name wins; kIconCount, one past the last
  // index, means that no glyph has it.
  for (std::size_t i = 0; i < look::kIconCount; ++i) {
    if (look::icon_glyph(i).name == name) return i;
  }
  return look::kIconCount;
}

E icon(std::string_view name, float size, ui::Color color) {
  return ui::text<Message>(look::icon_text(icon_index(name)))
      .font(ui::Font{"lucide", FontWeight::Regular, size, kLineHeight})
      .color(color);
}

E text(std::string s, float size, ui::Color color, FontWeight weight = FontWeight::Regular) {
  return look::label<Message>(std::move(s), size, weight, color);
}

// The face and size passed here must be those the text is drawn with, or a name fitted by the
// result comes out too long or too short.
double width_of(std::string_view s, float size, assets::FontFace face) {
  return core::embedded_text_width(s, size, face);
}

struct ChipLook {
  ui::Color background, text;
};

// Goes by the label's text, since checksums_entry_label gives nothing else to tell the cases
// apart. A label outside the three, such as "Not in the list", gets the muted look.
ChipLook chip_look(std::string_view label, const look::AppPalette& p) {
  if (label == kMatches) return {p.success_soft, p.success};
  if (label == "Different") return {p.danger_soft, p.danger};
  if (label == "Missing") return {p.warning_soft, p.warning};
  return {p.surface_muted, p.text_secondary};
}

E chip(std::string_view label, const look::AppPalette& p, const std::string& id) {
  const ChipLook look = chip_look(label, p);
  std::vector<E> parts;
  // checksums_name_width counts this icon by the same test on the label; an icon for another label
  // needs a change there too.
  if (label == kMatches) parts.push_back(icon("circle-check", 12, look.text));
  parts.push_back(text(std::string(label), 12, look.text, FontWeight::Medium));
  return ui::container<Message>(ui::row<Message>(std::move(parts)).spacing(4).align_y(ui::Align::Center))
      .id(id)
      .padding(Padding{3, 6, 3, 6})
      .style(ui::ContainerStyle{look.background, look.text, ui::Border{look.background, 0, 8}, std::nullopt});
}

// The digest in two lines of 32 digits, so it fits the narrowest window.
std::string digest_lines(const Digest& digest) {
  // A SHA-256 digest has 64 hex digits, so both halves get 32; substr(32) would throw on a text
  // shorter than that.
  const std::string hex = checksum_hex_text(digest);
  return hex.substr(0, 32) + "\n" + hex.substr(32);
}

// The message carries the entry's index, not its digest, so the index must still mean the same
// entry when the message is handled. copied only swaps the icon and its colour; the button keeps
// its message and can be pressed again.
E copy_button(std::size_t index, bool copied, const look::Theme& theme, const look::AppPalette& p) {
  auto content = ui::container<Message>(icon(copied ? "check" : "copy", 16, copied ? p.success : p.text))
                     .width(Length::fill())
                     .height(Length::fill())
                     .align_x(ui::Align::Center)
                     .align_y(ui::Align::Center);
  // The style callbacks can run after this function has returned, so they hold their own copy of
  // the theme; a captured reference could dangle.
  return ui::button<Message>(std::move(content), Message(message::CopyChecksum{index}))
      .id(fmt::format("checksums-entry-{}-copy", index))
      .width(Length::fixed(28))
      .height(Length::fixed(28))
      .padding(Padding::all(6))
      .tooltip("Copy SHA-256")
      .button_style([theme](ui::ButtonStatus status) { return look::style_button_colors(theme, status, 5, false); })
      .focused_button_style(
          [theme](ui::ButtonStatus status) { return look::style_button_colors(theme, status, 5, true); });
}

E section_label(std::string s, const look::AppPalette& p, std::string id) {
  return text(std::move(s), 12, p.text_secondary, FontWeight::SemiBold).id(std::move(id));
}

E progress_block(const ChecksumsWindow& window, const look::Theme& theme, const look::AppPalette& p) {
  // The bar and the percent follow the bytes of the whole selection.
  const ReadingProgress progress = checksums_reading_progress(window);
  std::vector<E> parts;
  // With three files, the second being read and 40 percent of all bytes done, this gives "Reading
  // 2 of 3 · 40%".
  parts.push_back(text(fmt::format("Reading {} of {} · {}%", progress.position, progress.count, progress.percent), 12,
                       p.text_secondary)
                      .id("checksums-progress-text"));
  E bar = ui::progress_bar<Message>(progress.fraction).id("checksums-progress");
  bar.props.container.background = theme.dark ? ui::Color::rgb8(0x2A, 0x30, 0x3B) : ui::Color::rgb8(0xF2, 0xF4, 0xF8);
  bar.props.text_color = theme.dark ? ui::Color::rgb8(0x90, 0xB0, 0xFF) : ui::Color::rgb8(0x24, 0x57, 0xD6);
  bar.props.corner_radius = 8;
  parts.push_back(std::move(bar));
  return ui::column<Message>(std::move(parts)).spacing(8).width(Length::fill());
}

E entry_list(const ChecksumsWindow& window, float available, const look::Theme& theme) {
  // The callback outlives this call, so it holds a pointer to the state, with a weak pointer to
  // window.alive to tell whether that state still exists. Through the pointer a row shows the
  // entry as it is when the row is built.
  const ChecksumsWindow* state = &window;
  // Each row is 88 + 8 = 96 pixels high, and the card and the padding below it must add up to
  // that.
  return ui::virtual_list<Message>(
             window.entries.size(), kCardHeight + kCardGap,
             [state, alive = std::weak_ptr<const char>(window.alive), available, theme](std::size_t i) -> E {
               // alive is tested first, since state may dangle once it has expired. The index test
               // covers a row asked for after the entries became fewer. Both cases give an empty
               // element.
               if (alive.expired() || i >= state->entries.size()) return ui::space<Message>();
               return ui::container<Message>(checksum_match_label(*state, i, state->entries[i], available, theme))
                   .padding(Padding{0, 0, kCardGap, 0})
                   .key(fmt::format("entry-{}", i));
             })
      .id("checksums-list");
}

E compare_section(const ChecksumsWindow& window, const look::AppPalette& p) {
  std::vector<E> parts;
  parts.push_back(section_label("COMPARE", p, "checksums-compare-label"));
  auto field = look::ui_text_field<Message>("Paste a checksum to compare", window.pasted,
                                            [](std::string t) -> Message { return message::PasteChanged{std::move(t)}; })
                   .id("checksums-paste")
                   .width(Length::fill())
                   .color(p.text)
                   .style(ui::ContainerStyle{p.surface, p.text, {}, std::nullopt});
  // The field paints its own square base; the frame around it gives it its rounded edge.
  parts.push_back(ui::container<Message>(std::move(field))
                      .width(Length::fill())
                      .padding(Padding{1, 6, 1, 6})
                      .style(ui::ContainerStyle{p.surface, p.text, ui::Border{p.border_strong, 1, 8}, std::nullopt}));
  // There is no line while the field is blank. The flag is true for a match alone, so a digest of
  // another algorithm and a malformed paste get the danger colour as well.
  if (const auto line = checksums_compare_pasted(window)) {
    parts.push_back(text(line->first, 12, line->second ? p.success : p.danger).id("checksums-compare-line"));
  }
  return ui::column<Message>(std::move(parts)).spacing(8).width(Length::fill());
}

E body(const ChecksumsWindow& window, float width, const look::Theme& theme, const look::AppPalette& p) {
  std::vector<E> parts;
  parts.push_back(text(checksums_summary_text(window), 15, p.text, FontWeight::Medium).id("checksums-summary"));
  if (window.reading) parts.push_back(progress_block(window, theme, p));
  // After a failure the entries are not shown, even if some were listed before it.
  if (!window.failure) {
    parts.push_back(section_label("FILES", p, "checksums-files-label"));
    parts.push_back(entry_list(window, width - 2 * kPagePadding, theme));
    if (window.skipped_hidden != 0) {
      parts.push_back(text(fmt::format("Skipped {} hidden files and links.", window.skipped_hidden), 12,
                           p.text_secondary)
                          .id("checksums-skipped"));
    }
    // During verification the expected digests come from the checksum file, so there is no field
    // to paste one.
    if (!window.checksum_file) parts.push_back(compare_section(window, p));
  } else {
    parts.push_back(ui::container<Message>(text(*window.failure, 12, p.danger).id("checksums-failure-text"))
                        .id("checksums-failure")
                        .padding(Padding::all(16))
                        .width(Length::fill())
                        .style(ui::ContainerStyle{p.danger_soft, p.danger, ui::Border{p.danger_soft, 0, 8}, std::nullopt}));
    parts.push_back(ui::space<Message>());
  }
  return ui::container<Message>(ui::column<Message>(std::move(parts)).spacing(16).width(Length::fill()).height(Length::fill()))
      .padding(Padding::all(kPagePadding))
      .width(Length::fill())
      .height(Length::fill());
}

// The first state that holds wins, so a notice set during saving or reading shows only once both
// are over, and the hint appears when there is nothing else to tell.
std::string status_line(const ChecksumsWindow& window) {
  if (window.saving) return "Saving checksum file…";
  if (window.reading) return "Reading files…";
  if (!window.notice.empty()) return window.notice;
  return "Paste a checksum from a website to check a download.";
}

E footer(const ChecksumsWindow& window, const look::Theme& theme, const look::AppPalette& p) {
  std::vector<E> parts;
  // This footer offers Close alone, as there is nothing to save. It shows the notice itself
  // because status_line serves only the other footer.
  if (window.checksum_file || window.failure) {
    if (!window.notice.empty()) parts.push_back(text(window.notice, 12, p.text_secondary).id("checksums-notice"));
    std::vector<E> buttons;
    // The filling space takes the rest of the row and pushes Close to the right edge.
    buttons.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
    buttons.push_back(look::ui_text_button<Message>("Close", theme, 4, 2, Message(message::Close{})).id("checksums-close"));
    parts.push_back(ui::row<Message>(std::move(buttons)).width(Length::fill()));
  } else {
    // One answer serves both buttons, and checksums_file_text asks the same question before it
    // makes any text. When it is false, the buttons get no message to send.
    const bool allowed = checksums_can_save(window);
    parts.push_back(text("SAVES AS " + checksums_default_name(window), 12, p.text_secondary).id("checksums-saves-as"));
    std::vector<E> buttons;
    buttons.push_back(look::ui_text_button<Message>("Copy all", theme, 4, 2,
                                                    allowed ? std::optional<Message>(message::CopyAll{}) : std::nullopt)
                          .id("checksums-copy-all"));
    buttons.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
    buttons.push_back(look::ui_text_button<Message>(
                          "Save checksum file", theme, 2, 2,
                          allowed ? std::optional<Message>(message::SaveChecksumFile{}) : std::nullopt)
                          .id("checksums-save"));
    parts.push_back(ui::row<Message>(std::move(buttons)).spacing(12).width(Length::fill()));
    parts.push_back(text(status_line(window), 12, p.text_secondary).id("checksums-status"));
  }
  auto inner = ui::container<Message>(ui::column<Message>(std::move(parts)).spacing(12).width(Length::fill()))
                   .padding(Padding{16, kPagePadding, 16, kPagePadding})
                   .width(Length::fill())
                   .style(ui::ContainerStyle{p.surface, p.text, {}, std::nullopt});
  // The rule stands outside the padded container, so it runs the full width of the window.
  std::vector<E> with_rule;
  with_rule.push_back(ui::rule<Message>(p.border));
  with_rule.push_back(std::move(inner));
  return ui::column<Message>(std::move(with_rule)).width(Length::fill()).id("checksums-footer");
}

}  // namespace

// Takes off what else the top row needs: 24 for the card's padding on both sides, the size text,
// the chip, and 8 for a gap. With 512 available, a size text 50 wide and a "Matches" text 46 wide,
// the chip takes 46 + 28 + 8 = 82 and the name gets 512 − 24 − 50 − 82 − 8 = 348.
float checksums_name_width(float available, std::string_view size_text, std::optional<std::string_view> label) {
  const double size = width_of(size_text, 12, assets::FontFace::InterRegular);
  double label_width = 0;
  if (label) {
    // 12 is the chip's padding of 6 on each side; 28 adds the 12-pixel icon and the 4 pixels after
    // it. The last 8 is the row's spacing before the chip.
    label_width = width_of(*label, 12, assets::FontFace::InterMedium) + (*label == kMatches ? 28 : 12) + 8;
  }
  // The floor of 40 keeps the result positive when a long size text and a chip use up a narrow
  // card; the row then needs more room than the card has.
  return static_cast<float>(std::max(40.0, available - 24 - size - label_width - 8));
}

// index goes into the element ids and the copy message, so it must be the entry's position in
// window.entries. The window is needed besides the entry because the label can depend on the
// pasted checksum.
E checksum_match_label(const ChecksumsWindow& window, std::size_t index, const ChecksumEntry& entry, float available,
                       const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  const std::string size = core::format_byte_size(entry.size);
  const std::optional<std::string_view> label = checksums_entry_label(window, entry);
  const float name_width = checksums_name_width(available, size, label);
  // Cut for the same size and weight the name is drawn with below, 13 and Medium.
  const std::string name = core::elide_file_name(entry.name, 13, assets::FontFace::InterMedium, name_width);

  std::vector<E> top;
  top.push_back(text(name, 13, p.text, FontWeight::Medium).id(fmt::format("checksums-entry-{}-name", index)));
  top.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  top.push_back(text(size, 12, p.text_secondary).id(fmt::format("checksums-entry-{}-size", index)));
  if (label) top.push_back(chip(*label, p, fmt::format("checksums-entry-{}-label", index)));

  // At most one of the three branches fills this row. For a missing entry without a digest it
  // stays empty, and the chip alone tells what happened.
  std::vector<E> second;
  if (entry.digest) {
    second.push_back(text(digest_lines(*entry.digest), 12, p.text).id(fmt::format("checksums-entry-{}-digest", index)));
    second.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
    second.push_back(copy_button(index, entry.copied_at.has_value(), theme, p));
  } else if (entry.status == EntryStatus::Unreadable) {
    second.push_back(text("Couldn't read this file.", 12, p.danger).id(fmt::format("checksums-entry-{}-state", index)));
  } else if (entry.status == EntryStatus::Pending) {
    second.push_back(text(fmt::format("Reading… {}%", entry.percent), 12, p.text_secondary)
                         .id(fmt::format("checksums-entry-{}-state", index)));
  }

  std::vector<E> lines;
  lines.push_back(ui::row<Message>(std::move(top)).spacing(8).align_y(ui::Align::Center).width(Length::fill()));
  lines.push_back(ui::row<Message>(std::move(second)).spacing(8).align_y(ui::Align::Center).width(Length::fill()));
  // The height is fixed whatever the second row holds, because the list places its rows by
  // kCardHeight and kCardGap.
  return ui::container<Message>(ui::column<Message>(std::move(lines)).spacing(8).width(Length::fill()))
      .id(fmt::format("checksums-entry-{}", index))
      .padding(Padding::all(12))
      .width(Length::fill())
      .height(Length::fixed(kCardHeight))
      .style(ui::ContainerStyle{p.surface, p.text, ui::Border{p.border, 1, 12}, std::nullopt});
}

// The three counts rise as results come in. An unreadable file and one still pending fall under
// none of them, so their sum can be less than the number of listed files.
std::string checksums_summary_text(const ChecksumsWindow& window) {
  if (window.checksum_file) {
    std::size_t matching = 0, different = 0, missing = 0;
    for (const ChecksumEntry& entry : window.entries) {
      // A selected file that the checksum file doesn't name has no expected digest to be judged
      // by.
      if (entry.not_in_list) continue;
      if (entry.status == EntryStatus::Missing) ++missing;
      // The conditional yields one of the two counters itself, and that one is raised.
      if (entry.digest && entry.expected) (*entry.digest == *entry.expected ? matching : different) += 1;
    }
    return fmt::format("{} match · {} different · {} missing", matching, different, missing);
  }
  std::uint64_t total = 0;
  for (const ChecksumEntry& entry : window.entries) {
    // The sum stops at the largest 64-bit value instead of wrapping round to a small one. With
    // total 5 below that value and a size of 10, 10 > 5 holds and total becomes the maximum, where
    // it then stays.
    total = entry.size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                          : total + entry.size;
  }
  const std::size_t n = window.entries.size();
  return fmt::format("{} {} · {}", n, n == 1 ? "file" : "files", core::format_byte_size(total));
}

// The palette is derived from the theme once and handed down along with it: button styles take the
// theme, the plain colours come from the palette.
E checksums_view(const ChecksumsWindow& window, float width, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<E> parts;
  parts.push_back(body(window, width, theme, p));
  parts.push_back(footer(window, theme, p));
  return ui::container<Message>(ui::column<Message>(std::move(parts)).width(Length::fill()).height(Length::fill()))
      .id("checksums-window")
      .width(Length::fill())
      .height(Length::fill())
      .style(ui::ContainerStyle{p.background, p.text, {}, std::nullopt});
}

// A checksum file decides the title before the selection does, so it names the window even when
// other files were selected with it. The selection is counted as given: a single folder shows its
// own name, however many files it holds.
std::string checksums_title(const ChecksumsWindow& window) {
  if (window.checksum_file) return "Verify · " + file_name(*window.checksum_file);
  if (window.selection.size() == 1) return "Checksums · " + file_name(window.selection.front());
  return fmt::format("Checksums · {} files", window.selection.size());
}

}  // namespace quorvanta::desktop::checksums
