/*
 * Draws the pane for the current group and turns clicks and drags into messages.
 * duplicates_compare_view picks what to show: a status title, the side by side comparison, a
 * "Done" note or a page of cards. Cards and panes look up their pictures by path in the window's
 * thumbnails, so a missing or failed picture changes the drawing but not the layout's logic. The
 * window is read and not changed here; a control that may not act now is built without a message.
 * The one state kept between events is a drag's last position, held by the canvas.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/texts/text_wrap.h"
#include "core/error/utf8.h"
#include "core/texts/labels.h"
#include "desktop/drawing/rounded_frame.h"
#include "desktop/duplicates/duplicates_texts.h"
#include "desktop/duplicates_view/duplicates_view.h"
#include "desktop/duplicates_view/view_parts.h"
#include "desktop/look/tile_style.h"

#include <QPainter>

namespace quorvanta::desktop::duplicates {
namespace {

// The tile side also serves the comparison, where a tile stands in for a picture that is not
// loaded.
constexpr float kCardTile = 180;
constexpr float kPaneHeight = 360;

// For labels only. A path need not be valid UTF-8, and the lossy text may no longer name the file,
// so messages carry the path itself or its unaltered string.
std::string shown(const Path& p) { return core::utf8_lossy(p.native()); }

// Reads hexadecimal in either case, with one optional leading plus: "1f" gives 1 × 16 + 15 = 31.
// Empty text, any other character or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> parse_hash(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : t) {
    int d = 0;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // Shifting a larger value by four bits would drop its top digit silently. Sixteen f's still
    // fit and a seventeenth is refused, while leading zeros cost nothing.
    if (v > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

// Null both when no thumbnail has arrived and when loading it failed. The pointer leads into the
// window's map, so use it only while that entry stays.
const jobs::ImageHandle* loaded_image(const DuplicatesWindow& w, const Path& path) {
  const auto it = w.thumbnails.find(path);
  if (it == w.thumbnails.end() || !it->second) return nullptr;
  return &*it->second;
}

// One compare pane's picture at the shared zoom and pan; a drag pans both.
class PanePicture final : public ui::CanvasProgram<Message> {
 public:
  PanePicture(ui::ImageData image, float zoom, std::pair<float, float> pan)
      : image_(std::move(image)), zoom_(zoom), pan_(pan) {}

  // The last pointer position of a drag; empty means no drag. It cannot live in this object, since
  // handle is const and pane() makes a new program each time it runs.
  ui::CanvasState initial_state() const override { return std::optional<ui::Point>{}; }

  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>, const ui::CanvasState&) const override {
    const QImage picture = ui::ImageCache::shared().get(image_);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps a picture that is enlarged or panned past the edge inside the rounded frame; restore()
    // lifts the clip again.
    painter.setClipPath(drawing::rounded_frame_path(bounds.width, bounds.height));
    if (!picture.isNull()) {
      // The smaller ratio makes the whole picture fit at zoom 1. An 800 × 600 picture in a 400 ×
      // 360 pane gets min(0.5, 0.6) = 0.5, so it is drawn 400 × 300 with 30 above and below. At
      // zoom 1.25 it is 500 × 375, starting 50 left of the pane. The null check above also keeps
      // this from dividing by zero.
      const double fit = std::min(bounds.width / picture.width(), bounds.height / picture.height()) * zoom_;
      const double w = picture.width() * fit, h = picture.height() * fit;
      const QRectF target((bounds.width - w) / 2 + pan_.first, (bounds.height - h) / 2 + pan_.second, w, h);
      painter.drawImage(target, picture);
    }
    painter.restore();
  }

  ui::CanvasReply<Message> handle(ui::CanvasState& state, const ui::CanvasEvent& e, const ui::Rect&) const override {
    // Has to name the same type as initial_state(), or the cast throws.
    auto& last = std::any_cast<std::optional<ui::Point>&>(state);
    ui::CanvasReply<Message> reply;
    if (e.type == ui::CanvasEvent::Type::Pressed && e.button == ui::MouseButton::Left) {
      last = e.position;
      reply.request.capture = ui::CanvasRequest::Capture::Grab;
      reply.request.cursor = ui::CursorShape::Grabbing;
    } else if (e.type == ui::CanvasEvent::Type::Moved && last) {
      // Steps are measured from the previous event, not from the press: moving from 100 to 104 to
      // 109 sends 4, then 5. `last` must therefore advance on every move, or distances would be
      // counted twice.
      const auto dx = static_cast<float>(e.position.x - last->x), dy = static_cast<float>(e.position.y - last->y);
      last = e.position;
      if (dx != 0 || dy != 0) reply.message = msg::Pan{dx, dy};
    } else if (e.type == ui::CanvasEvent::Type::Released && last) {
      last.reset();
      reply.request.capture = ui::CanvasRequest::Capture::Release;
      reply.request.cursor = ui::CursorShape::Grab;
    }
    return reply;
  }

 private:
  ui::ImageData image_;
  float zoom_;
  std::pair<float, float> pan_;
};

E details_line(const dl::DuplicatePhoto& p, const look::Theme& theme) {
  std::string text;
  if (p.dimensions) text = fmt::format("{} × {} · ", p.dimensions->width, p.dimensions->height);
  text += fmt::format("{} · {}", p.format, core::format_byte_size(p.size));
  return view::small_text(std::move(text), theme);
}

// Runs through the whole list so that the latest outcome wins when a path has several; null when
// it has none.
const MoveOutcome* outcome_of(const DuplicatesWindow& w, const Path& path) {
  const MoveOutcome* found = nullptr;
  for (const MoveOutcome& o : w.outcomes) {
    if (o.path == path) found = &o;
  }
  return found;
}

// `index` counts through all remaining photos, not just this page, so the widget ids differ from
// page to page. The keeper gets a badge and no controls, so it cannot be selected from its own
// card.
E card(const DuplicatesWindow& w, const look::Theme& theme, const dl::DuplicateGroup& g, bool similar,
       const dl::DuplicatePhoto& p, float width, std::size_t index) {
  // While work runs or the Trash confirmation is open, the buttons and the checkbox stay visible
  // but send nothing.
  const bool open = window_idle(w) && !w.confirm_trash;
  const bool keeper = p.path == g.keeper;
  // Takes off the card's padding of 12 on both sides, so a 233 wide card leaves 209 for text.
  const double text_width = width - 24;
  const auto when_open = [&](Message m) { return open ? std::optional<Message>(std::move(m)) : std::nullopt; };
  std::vector<E> items;
  items.push_back(duplicates_thumbnail_view(w, theme, p.path, kCardTile));
  items.push_back(look::label<Message>(view::fitted(shown(p.path.filename()), 13, true, text_width), 13,
                                       ui::FontWeight::SemiBold, look::app_theme_palette(theme).text));
  items.push_back(look::label<Message>(view::fitted(shown(p.path.parent_path().filename()), 12, false, text_width), 12,
                                       ui::FontWeight::Regular, look::app_theme_palette(theme).text));
  items.push_back(details_line(p, theme));
  if (p.date_taken) {
    if (auto date = duplicates_photo_date(*p.date_taken)) items.push_back(view::small_text(*date, theme));
  }
  if (keeper) {
    items.push_back(view::badge("Keep", theme, 1));
  } else {
    if (similar) items.push_back(view::badge(duplicates_similarity_label(g, p), theme, 0));
    std::optional<std::string> captured;
    // The toggle keeps its own copy of the path, because `p` belongs to the window's scan and may
    // be gone when the box is clicked.
    if (open) captured = p.path.string();
    auto box = ui::checkbox<Message>("Select", w.selected.contains(p.path),
                                     captured ? std::function<Message(bool)>([c = *captured](bool on) {
                                       return duplicates_check_toggle_message(c, on);
                                     })
                                              : std::function<Message(bool)>())
                   .enabled(captured.has_value())
                   .spacing(8)
                   .id(fmt::format("duplicates-select-{}", index));
    items.push_back(std::move(box));
    items.push_back(view::button("Keep this one", theme, 5, when_open(msg::KeepPhoto{p.path}),
                                 fmt::format("duplicates-keep-{}", index)));
    if (similar) {
      std::vector<E> pair;
      pair.push_back(view::button("Compare", theme, 5, when_open(msg::Compare{p.path}),
                                  fmt::format("duplicates-compare-{}", index)));
      pair.push_back(view::button("Not a match", theme, 5, when_open(msg::NotSimilar{p.path}),
                                  fmt::format("duplicates-not-similar-{}", index)));
      items.push_back(ui::row<Message>(std::move(pair)).spacing(4));
    }
  }
  if (const MoveOutcome* o = outcome_of(w, p.path)) {
    if (auto line = duplicates_outcome_line(*o)) {
      items.push_back(view::small_text(view::wrapped(*line, 12, text_width), theme)
                          .id(fmt::format("duplicates-outcome-{}", index)));
    }
  }
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8))
      .width(ui::Length::fixed(width))
      .padding(ui::Padding::all(12))
      .style(view::card_style(theme))
      .id(fmt::format("duplicates-card-{}", index));
}

// Shows one page of the photos still left in the group. If a page held 10, the third page of 23
// photos would have first = 20 and last = 23, read "21–23 of 23" and have no next page, as 30 is
// not below 23.
E photo_grid(const DuplicatesWindow& w, const look::Theme& theme, const dl::DuplicateGroup& g, bool similar,
             float width) {
  const auto members = remaining_members(w, g);
  const GridGeometry grid = duplicates_grid_geometry(width);
  const std::size_t first = w.page * kPageSize;
  const std::size_t last = std::min(members.size(), first + kPageSize);
  std::vector<E> rows;
  std::vector<E> current;
  for (std::size_t i = first; i < last; ++i) {
    // Cards of a row line up at the top, whatever their heights.
    current.push_back(ui::container<Message>(card(w, theme, g, similar, *members[i], grid.card_width, i))
                          .height(ui::Length::fill())
                          .align_y(ui::Align::Start));
    if (current.size() == static_cast<std::size_t>(grid.columns)) {
      rows.push_back(ui::row<Message>(std::move(current)).spacing(12));
      // The vector was moved from, so clear() puts it back into a known empty state before the
      // next row.
      current.clear();
    }
  }
  // The last row may be short: 7 cards in 3 columns make rows of 3, 3 and 1.
  if (!current.empty()) rows.push_back(ui::row<Message>(std::move(current)).spacing(12));
  std::vector<E> items;
  // The explanation breaks into lines that fit the pane, as wide as the grid.
  const double text_width = std::max(120.0, static_cast<double>(width) - 24.0);
  items.push_back(view::small_text(core::wrap_text_to_width(g.suggestion, 12, assets::FontFace::InterRegular, text_width),
                                   theme)
                      .id("duplicates-keep-reason"));
  items.push_back(ui::column<Message>(std::move(rows)).spacing(12).id("duplicates-grid"));
  if (members.size() > kPageSize) {
    std::vector<E> paging;
    paging.push_back(view::button("Previous photos", theme, 4,
                                  w.page != 0 ? std::optional<Message>(msg::TurnPage{-1}) : std::nullopt,
                                  "duplicates-previous-page"));
    paging.push_back(view::small_text(fmt::format("{}–{} of {}", first + 1, last, members.size()), theme)
                         .id("duplicates-page-range"));
    paging.push_back(view::button("Next photos", theme, 4,
                                  first + kPageSize < members.size() ? std::optional<Message>(msg::TurnPage{1})
                                                                     : std::nullopt,
                                  "duplicates-next-page"));
    items.push_back(ui::row<Message>(std::move(paging)).spacing(8).align_y(ui::Align::Center));
  }
  return ui::container<Message>(ui::scrollable<Message>(ui::column<Message>(std::move(items)).spacing(16)).id("duplicates-group-scroll"))
      .padding(ui::Padding::all(16))
      .width(ui::Length::fill())
      .height(ui::Length::fill());
}

E zoom_button(const look::Theme& theme, std::string_view icon, std::string tip, std::optional<Message> on_press,
              std::string id) {
  auto content = ui::container<Message>(view::icon(icon, 16, theme)).padding(ui::Padding::all(6));
  auto b = look::ui_styled_button<Message>(std::move(content), theme, 4, false, 0, std::move(on_press)).id(std::move(id));
  return std::move(b).tooltip(std::move(tip));
}

// A loaded picture gets the canvas with zoom and pan. Otherwise the ordinary tile shows the
// placeholder or the reason for the failure, and it cannot be dragged.
E pane(const DuplicatesWindow& w, const look::Theme& theme, const Path& path, bool keeper, float width) {
  std::vector<E> items;
  if (const jobs::ImageHandle* image = loaded_image(w, path)) {
    items.push_back(ui::canvas<Message>(std::make_shared<PanePicture>(ui::image_data(*image), w.zoom, w.pan),
                                        ui::Length::fixed(width), ui::Length::fixed(kPaneHeight))
                        .id(keeper ? "duplicates-compare-keeper-picture" : "duplicates-compare-other-picture"));
  } else {
    items.push_back(duplicates_thumbnail_view(w, theme, path, kCardTile));
  }
  items.push_back(look::label<Message>(view::fitted(shown(path.filename()), 12, false, 170), 12, ui::FontWeight::Regular,
                                       look::app_theme_palette(theme).text));
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8))
      .id(keeper ? "duplicates-compare-keeper" : "duplicates-compare-other")
      .width(ui::Length::fixed(width));
}

// Needs `w.compare` to be set, which the caller checks, as it is dereferenced here. Zooming waits
// until both pictures are loaded, but closing works at any time.
E compare(const DuplicatesWindow& w, const look::Theme& theme, const dl::DuplicateGroup& g, float width) {
  const bool both = loaded_image(w, g.keeper) != nullptr && loaded_image(w, *w.compare) != nullptr;
  const auto when = [&](Message m) { return both ? std::optional<Message>(std::move(m)) : std::nullopt; };
  std::vector<E> header;
  header.push_back(view::title_text("Compare", theme));
  header.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
  // The two zoom steps are reciprocals, 0.8 × 1.25 = 1, so as factors one step out undoes one step
  // in.
  header.push_back(zoom_button(theme, "zoom-out", "Zoom out", when(msg::Zoom{0.8F}), "duplicates-zoom-out"));
  header.push_back(look::ui_text_button<Message>(duplicates_zoom_label(w.zoom), theme, 4, 0, when(msg::ResetZoom{}))
                       .id("duplicates-zoom-reset"));
  header.push_back(zoom_button(theme, "zoom-in", "Zoom in", when(msg::Zoom{1.25F}), "duplicates-zoom-in"));
  header.push_back(view::button("Close compare", theme, 5, Message(msg::CloseCompare{}), "duplicates-close-compare"));
  // Removes the padding of 16 on each side and the gap of 8, then halves the rest: a width of 840
  // gives panes of 400. Below 280 the panes stay at 120.
  const float pane_width = std::max((width - 32 - 8) / 2, 120.0F);
  std::vector<E> panes;
  panes.push_back(pane(w, theme, g.keeper, true, pane_width));
  panes.push_back(pane(w, theme, *w.compare, false, pane_width));
  std::vector<E> items;
  items.push_back(ui::row<Message>(std::move(header)).spacing(4).align_y(ui::Align::Center).width(ui::Length::fill()));
  items.push_back(ui::row<Message>(std::move(panes)).spacing(8));
  items.push_back(view::small_text("Drag either photo to pan both. Use − and + to zoom together.", theme));
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(12))
      .padding(ui::Padding::all(16))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .id("duplicates-compare");
}

}  // namespace

// Allows 205 for each column after removing 32 of padding, then shares out what the gaps of 12
// leave. A width of 1000 leaves 968, so 4 columns of (968 − 36) / 4 = 233. Two or more columns
// always come out wider than 180, so that minimum matters only when a narrow pane is forced to one
// column.
GridGeometry duplicates_grid_geometry(float width) {
  const float w = width - 32;
  GridGeometry g;
  g.columns = std::max(1, static_cast<int>(std::floor(w / 205)));
  g.card_width = std::max((w - 12 * static_cast<float>(g.columns - 1)) / static_cast<float>(g.columns), 180.0F);
  return g;
}

// Counts the bits in which the photo's hash differs from the keeper's: "ff" and "f0" differ in 4,
// "Very similar"; "ff" and "e0" in 5, "Similar". If the keeper is not among the members, or a hash
// is missing or unreadable, the group's own similarity decides.
std::string duplicates_similarity_label(const dl::DuplicateGroup& g, const dl::DuplicatePhoto& photo) {
  const auto keeper = std::find_if(g.members.begin(), g.members.end(),
                                   [&](const dl::DuplicatePhoto& m) { return m.path == g.keeper; });
  if (keeper != g.members.end() && keeper->perceptual_hash && photo.perceptual_hash) {
    const auto a = parse_hash(*keeper->perceptual_hash), b = parse_hash(*photo.perceptual_hash);
    if (a && b) return std::popcount(*a ^ *b) < 5 ? "Very similar" : "Similar";
  }
  return g.similarity == 1 ? "Very similar" : "Similar";
}

// Only a zoom of exactly 1 reads "Fit". Others are rounded down, so 1.5625 reads "156 %". The
// clamp comes before the cast because converting a double that is out of range is undefined.
std::string duplicates_zoom_label(float zoom) {
  if (zoom == 1.0F) return "Fit";
  const double z = std::floor(static_cast<double>(zoom) * 100);
  const auto clamped = static_cast<std::int64_t>(std::clamp(z, -2147483648.0, 2147483647.0));
  return fmt::format("{} %", clamped);
}

// A side of up to 40 makes a small tile, which tries the image cache before the thumbnails; larger
// tiles use the thumbnails alone. An absent picture leaves the icon.
E duplicates_thumbnail_view(const DuplicatesWindow& w, const look::Theme& theme, const Path& path, float side) {
  E content;
  bool have = false;
  if (side <= 40) {
    const auto it = std::find_if(w.image_cache.begin(), w.image_cache.end(), [&](const auto& e) { return e.first == path; });
    if (it != w.image_cache.end()) {
      content = ui::image<Message>(ui::image_data(it->second)).width(ui::Length::fixed(side)).height(ui::Length::fixed(side));
      have = true;
    }
  }
  if (!have) {
    const auto it = w.thumbnails.find(path);
    // Matches the padding of 8 on each side set below: a tile of 180 holds a picture of 164.
    const float inner = side > 40 ? side - 16 : side;
    if (it != w.thumbnails.end() && it->second) {
      content = ui::image<Message>(ui::image_data(*it->second))
                    .width(ui::Length::fixed(inner))
                    .height(ui::Length::fixed(inner))
                    .fit(ui::ImageFit::Fit);
    } else if (it != w.thumbnails.end() && side > 40) {
      std::vector<E> failure;
      failure.push_back(view::icon("circle-alert", 24, theme));
      failure.push_back(view::small_text("Can't preview this photo", theme, false));
      failure.push_back(view::small_text(it->second.error(), theme));
      content = ui::column<Message>(std::move(failure)).spacing(4).align_x(ui::Align::Center);
    } else {
      content = view::icon("images", side <= 40 ? 20 : 28, theme);
    }
  }
  return ui::container<Message>(std::move(content))
      .width(ui::Length::fixed(side))
      .height(ui::Length::fixed(side))
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .padding(ui::Padding::all(side > 40 ? 8 : 0))
      .style(look::style_tile(theme));
}

E duplicates_compare_view(const DuplicatesWindow& w, const look::Theme& theme, float width) {
  const dl::DuplicateGroup* g = group_at(w, w.group_index);
  if (g == nullptr) {
    // The order matters: while a scan runs, having no group yet must not read as having found no
    // duplicates.
    std::string title = w.scanning       ? "Finding duplicates…"
                        : w.scan_stopped ? "Scan stopped."
                                         : fmt::format("No duplicates found in {}.", duplicates_photo_count(w.scan.photo_count));
    return duplicates_header_panel(theme, std::move(title), false);
  }
  // Group indexes run through the exact groups first and then the similar ones: with 3 exact
  // groups, index 3 is the first similar one.
  const bool similar = w.group_index >= w.scan.exact_groups.size();
  if (w.compare) return compare(w, theme, *g, width);
  // With fewer than two photos left there is nothing to choose between. An open comparison is
  // handled above and takes precedence over this note.
  if (remaining_members(w, *g).size() < 2) {
    return ui::container<Message>(view::title_text("Done", theme).id("duplicates-group-done"))
        .width(ui::Length::fill())
        .height(ui::Length::fill())
        .align_x(ui::Align::Center)
        .align_y(ui::Align::Center);
  }
  return photo_grid(w, theme, *g, similar, width);
}

}  // namespace quorvanta::desktop::duplicates
