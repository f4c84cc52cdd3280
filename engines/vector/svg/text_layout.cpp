/*
 * Turns the chunks of a text element into shaped glyph runs and a group of drawable paths.
 * TextFonts opens faces on first use and caches their glyph outlines; HarfBuzz shapes the spans,
 * and a pen carries the position from glyph to glyph and chunk to chunk. A chunk is placed
 * completely before any of it is drawn, because anchoring needs its full width. PathWalker then
 * bends the line along a path when the chunk has one. The placed glyphs borrow outlines from the
 * font cache, so the fonts must outlive the layout.
 */
#include "engines/vector/svg/text_layout.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "core/error/utf8.h"
#include "core/fonts/face.h"

namespace quorvanta::vector::svg {

// One opened face with its shaping font and outline cache. A null font marks a face that could not
// be opened.
struct TextFonts::Loaded {
  core::fonts::FaceHandle handle;
  hb_font_t* font = nullptr;
  double units_per_em = 1000;
  // Glyph outlines in font units, y up.
  std::unordered_map<std::uint32_t, PathGeometry> outlines;

  // The destructor body runs before the members are destroyed, so the HarfBuzz font goes before
  // the face handle it was built from.
  ~Loaded() {
    if (font != nullptr) hb_font_destroy(font);
  }

  const PathGeometry& outline(std::uint32_t glyph);
};

// Holding the faces by pointer keeps their addresses fixed while the map grows.
struct TextFontsState {
  std::unordered_map<std::uint32_t, std::unique_ptr<TextFonts::Loaded>> faces;
};

namespace {

struct OutlineSink {
  PathGeometry* geometry;
  bool open = false;
};

Point to_point(const FT_Vector* v) { return {static_cast<float>(v->x), static_cast<float>(v->y)}; }

// FreeType reports no end of contour, so the next move closes the previous one; outline() closes
// the last. Returning 0 tells FreeType to go on.
int move_to(const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  if (sink->open) sink->geometry->verbs.push_back(PathVerb::Close);
  sink->geometry->verbs.push_back(PathVerb::Move);
  sink->geometry->points.push_back(to_point(to));
  sink->open = true;
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  sink->geometry->verbs.push_back(PathVerb::Line);
  sink->geometry->points.push_back(to_point(to));
  return 0;
}

// Control point first, then end point: PathWalker consumes the points in this same order.
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  sink->geometry->verbs.push_back(PathVerb::Quad);
  sink->geometry->points.push_back(to_point(control));
  sink->geometry->points.push_back(to_point(to));
  return 0;
}

int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  sink->geometry->verbs.push_back(PathVerb::Cubic);
  sink->geometry->points.push_back(to_point(c1));
  sink->geometry->points.push_back(to_point(c2));
  sink->geometry->points.push_back(to_point(to));
  return 0;
}

// Byte offset in `text` → character ordinal, for every character start.
std::unordered_map<std::uint32_t, std::size_t> character_ordinals(std::string_view text) {
  std::unordered_map<std::uint32_t, std::size_t> ordinals;
  std::size_t i = 0, n = 0;
  while (i < text.size()) {
    // For "aéb" the characters start at bytes 0, 1 and 3 and get the ordinals 0, 1 and 2. HarfBuzz
    // reports clusters as such byte offsets.
    ordinals.emplace(static_cast<std::uint32_t>(i), n++);
    const std::size_t length = core::utf8_sequence_length(text, i);
    // An invalid byte counts as one character, which also keeps the loop moving.
    i += length == 0 ? 1 : length;
  }
  return ordinals;
}

std::size_t character_count(std::string_view text) { return character_ordinals(text).size(); }

// The lists may be shorter than the text; characters past the end get no shift and no rotation.
float at(const std::vector<float>& list, std::size_t index) { return index < list.size() ? list[index] : 0.0f; }

}  // namespace

const PathGeometry& TextFonts::Loaded::outline(std::uint32_t glyph) {
  const auto found = outlines.find(glyph);
  if (found != outlines.end()) return found->second;
  // The entry is made before loading, so a glyph that fails or has no outline is remembered as
  // empty and not tried again. References to map values survive rehashing, which lets callers keep
  // the address.
  PathGeometry& geometry = outlines[glyph];
  FT_Face face = handle.get();
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    static const FT_Outline_Funcs funcs = {&move_to, &line_to, &conic_to, &cubic_to, 0, 0};
    OutlineSink sink{&geometry};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) == 0) {
      if (sink.open) geometry.verbs.push_back(PathVerb::Close);
    } else {
      // Drops the contours collected before the failure rather than caching half a glyph.
      geometry = {};
    }
  }
  return geometry;
}

TextFonts::TextFonts(const core::fonts::FontDatabase& database)
    : database_(database), state_(std::make_unique<TextFontsState>()) {}

TextFonts::~TextFonts() = default;

TextFonts::Loaded* TextFonts::face(std::uint32_t id) {
  auto& slot = state_->faces[id];
  // A slot without a font means an earlier attempt failed, so it is not repeated.
  if (slot) return slot->font != nullptr ? slot.get() : nullptr;
  slot = std::make_unique<Loaded>();
  const core::fonts::FaceInfo* info = database_.face(id);
  if (info == nullptr) return nullptr;
  auto handle = core::fonts::open_face(info->source);
  if (!handle) return nullptr;
  slot->handle = std::move(*handle);
  FT_Face face = slot->handle.get();
  slot->units_per_em = face->units_per_EM < 16 ? 1000.0 : static_cast<double>(face->units_per_EM);
  hb_face_t* hb_face = hb_ft_face_create_referenced(face);
  slot->font = hb_font_create(hb_face);
  // The font holds its own reference to the HarfBuzz face, so the local one can go.
  hb_face_destroy(hb_face);
  const int scale = static_cast<int>(slot->units_per_em);
  // With the scale equal to the em size, shaping answers in font units, the same units as the
  // outlines. At font size 16 and 1000 units per em, an advance of 500 becomes 8.
  hb_font_set_scale(slot->font, scale, scale);
  return slot.get();
}

namespace {

// A path flattened into polylines with the distance at each point.
class PathWalker {
 public:
  // If a verb lacks its points, the walk stops there and keeps what it has measured so far.
  explicit PathWalker(const PathGeometry& path) {
    std::size_t k = 0;
    Point start{}, current{};
    const auto add = [&](Point p, bool jump) {
      // A jump adds a point but no distance, so separate subpaths are measured as if joined end to
      // end.
      if (!points_.empty() && !jump) total_ += std::hypot(p.x - current.x, p.y - current.y);
      points_.push_back(p);
      distances_.push_back(total_);
      jumps_.push_back(jump);
      current = p;
    };
    // Curves become 16 chords, so their measured length is at most the true one, apart from
    // rounding.
    constexpr int kSteps = 16;
    for (PathVerb verb : path.verbs) {
      switch (verb) {
        case PathVerb::Move:
          if (k >= path.points.size()) return;
          start = path.points[k++];
          add(start, true);
          break;
        case PathVerb::Line:
          if (k >= path.points.size()) return;
          add(path.points[k++], false);
          break;
        case PathVerb::Quad: {
          if (k + 1 >= path.points.size()) return;
          const Point p0 = current, p1 = path.points[k], p2 = path.points[k + 1];
          k += 2;
          for (int i = 1; i <= kSteps; ++i) {
            const float t = static_cast<float>(i) / kSteps, u = 1 - t;
            add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y}, false);
          }
          break;
        }
        case PathVerb::Cubic: {
          if (k + 2 >= path.points.size()) return;
          const Point p0 = current, p1 = path.points[k], p2 = path.points[k + 1], p3 = path.points[k + 2];
          k += 3;
          for (int i = 1; i <= kSteps; ++i) {
            const float t = static_cast<float>(i) / kSteps, u = 1 - t;
            const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            add({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y}, false);
          }
          break;
        }
        case PathVerb::Close:
          add(start, false);
          break;
      }
    }
  }

  double length() const { return total_; }

  // The point at `distance` and the direction there, in radians; nothing off
  // either end.
  std::optional<std::pair<Point, double>> at(double distance) const {
    if (points_.size() < 2 || distance < 0 || distance > total_) return std::nullopt;
    // With distances 0, 10, 10 (a jump) and 20, asking for 15 picks the last point and lands
    // halfway along its segment; asking for 10 picks the end of the first segment, not the jump.
    auto it = std::lower_bound(distances_.begin(), distances_.end(), distance);
    std::size_t i = static_cast<std::size_t>(it - distances_.begin());
    if (i == 0) i = 1;
    while (i < points_.size() && jumps_[i]) ++i;  // a move has no direction
    if (i >= points_.size()) return std::nullopt;
    const Point a = points_[i - 1], b = points_[i];
    const double span = distances_[i] - distances_[i - 1];
    // Coinciding points give a segment of no length, where dividing would fail.
    const double t = span > 0 ? (distance - distances_[i - 1]) / span : 0;
    const Point p{static_cast<float>(a.x + (b.x - a.x) * t), static_cast<float>(a.y + (b.y - a.y) * t)};
    return std::pair{p, std::atan2(b.y - a.y, b.x - a.x)};
  }

 private:
  std::vector<Point> points_;
  std::vector<double> distances_;
  std::vector<bool> jumps_;
  double total_ = 0;
};

// One glyph placed on the chunk's line: its outline in font units, where its
// origin lies, how far it advances and how it is turned.
struct PlacedGlyph {
  const PathGeometry* outline;
  double scale;
  // In user units, before the anchor shift is applied.
  double x, y;
  double advance;
  double rotate;  // radians
};

// One span's glyphs in a chunk, drawn as one path.
struct PlacedSpan {
  const TextSpan* span;
  std::vector<PlacedGlyph> glyphs;
};

void append_glyph(PathGeometry& out, const PlacedGlyph& g, double origin_x, double origin_y, double angle) {
  const double cos_a = std::cos(angle), sin_a = std::sin(angle);
  out.verbs.insert(out.verbs.end(), g.outline->verbs.begin(), g.outline->verbs.end());
  for (const Point& p : g.outline->points) {
    // Font outlines have y up and the output has y down, hence the sign. At scale 0.016 and origin
    // (10, 100) without rotation, the point (500, 700) lands at (18, 88.8).
    const double ux = p.x * g.scale, uy = -p.y * g.scale;
    out.points.push_back({static_cast<float>(origin_x + ux * cos_a - uy * sin_a),
                          static_cast<float>(origin_y + ux * sin_a + uy * cos_a)});
  }
}

}  // namespace

// Uses the same flattening as the layout, so this length agrees with the distances at() accepts.
double path_length(const PathGeometry& path) { return PathWalker(path).length(); }

core::Result<void> lay_out_text(Text& text, TextFonts& fonts,
                                const std::function<core::Result<void>()>& count_item) {
  auto flattened = std::make_shared<Group>();
  text.runs.clear();
  hb_buffer_t* buffer = hb_buffer_create();
  Point pen;
  // Indexes dx, dy and rotate, which run across all spans and chunks.
  std::size_t char_base = 0;  // index of the span's first character in the whole text
  for (const TextChunk& chunk : text.chunks) {
    // Along a path the line starts at the start offset with the baseline on
    // the path; the pen moves on the path's own axis.
    const bool on_path = chunk.path != nullptr;
    // A chunk without its own x or y carries on from where the previous one left the pen.
    pen = on_path ? Point{chunk.path_offset, 0} : Point{chunk.x.value_or(pen.x), chunk.y.value_or(pen.y)};
    const float start_x = pen.x;
    std::vector<PlacedSpan> placed;
    for (const TextSpan& span : chunk.spans) {
      const std::size_t span_chars = character_count(span.text);
      TextFonts::Loaded* face = span.face ? fonts.face(*span.face) : nullptr;
      if (face == nullptr) {
        // A span without a usable face draws nothing, but its characters still count, so later
        // spans keep their own dx, dy and rotate values.
        char_base += span_chars;
        continue;
      }
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, span.text.data(), static_cast<int>(span.text.size()), 0,
                         static_cast<int>(span.text.size()));
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(face->font, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
      const auto ordinals = character_ordinals(span.text);
      const double scale = span.font_size / face->units_per_em;
      GlyphRun run;
      run.face = *span.face;
      run.text = span.text;
      PlacedSpan piece{&span, {}};
      std::optional<std::uint32_t> previous_cluster;
      for (unsigned g = 0; g < count; ++g) {
        const std::uint32_t cluster = infos[g].cluster;
        const auto ordinal = ordinals.find(cluster);
        // A cluster that matches no character start falls back to the span's first character.
        const std::size_t ci = char_base + (ordinal == ordinals.end() ? 0 : ordinal->second);
        // Several glyphs can share a cluster, such as a letter and its accent; the shift applies
        // once, at the first of them. The empty optional makes the first glyph count as new.
        if (cluster != previous_cluster) {
          pen.x += at(text.dx, ci);
          pen.y += at(text.dy, ci);
          previous_cluster = cluster;
        }
        run.glyphs.push_back(infos[g].codepoint);
        // The shaping offsets move this glyph alone; the advances below move the pen. The y values
        // are subtracted because the font's axis points up.
        piece.glyphs.push_back({&face->outline(infos[g].codepoint), scale, pen.x + positions[g].x_offset * scale,
                                pen.y - positions[g].y_offset * scale, positions[g].x_advance * scale,
                                at(text.rotate, ci) * std::numbers::pi / 180.0});
        pen.x += static_cast<float>(positions[g].x_advance * scale);
        pen.y -= static_cast<float>(positions[g].y_advance * scale);
      }
      char_base += span_chars;
      text.runs.push_back(std::move(run));
      placed.push_back(std::move(piece));
    }
    // If the pen runs from 100 to 160, the width is 60: Middle shifts by -30 and End by -60. The
    // pen shifts too, so the following chunk starts at the visible end.
    const float width = pen.x - start_x;
    const float shift = chunk.anchor == TextAnchor::Middle ? -width / 2
                        : chunk.anchor == TextAnchor::End  ? -width
                                                           : 0.0f;
    pen.x += shift;
    std::optional<PathWalker> walker;
    if (on_path) walker.emplace(*chunk.path);
    for (const PlacedSpan& piece : placed) {
      PathGeometry geometry;
      for (const PlacedGlyph& g : piece.glyphs) {
        if (!walker) {
          append_glyph(geometry, g, g.x + shift, g.y, g.rotate);
          continue;
        }
        // The glyph's middle sits on the path, turned along it; y offsets
        // move it off the path along the normal.
        const auto where = walker->at(g.x + shift + g.advance / 2);
        // A glyph whose middle falls off either end of the path is left out.
        if (!where) continue;
        const auto [mid, angle] = *where;
        const double cos_a = std::cos(angle), sin_a = std::sin(angle);
        // Steps back half the advance from the middle to the glyph's origin. At angle 0 with the
        // middle at (50, 20), advance 10 and y -3, the origin is (45, 17).
        const double ox = mid.x - g.advance / 2 * cos_a - g.y * sin_a;
        const double oy = mid.y - g.advance / 2 * sin_a + g.y * cos_a;
        append_glyph(geometry, g, ox, oy, angle + g.rotate);
      }
      // Spans of spaces alone or without paint add no path and are not counted, though their run
      // is kept.
      if (geometry.verbs.empty() || (!piece.span->fill && !piece.span->stroke)) continue;
      // Asked before the path is added, so a refusal ends the layout; the buffer has to be freed
      // on this exit as well.
      if (auto counted = count_item(); !counted) {
        hb_buffer_destroy(buffer);
        return counted;
      }
      Path path;
      path.geometry = std::make_shared<const PathGeometry>(std::move(geometry));
      path.fill = piece.span->fill;
      path.stroke = piece.span->stroke;
      flattened->children.push_back(Node{std::move(path)});
    }
    if (walker) {
      // The text after a textPath goes on from where the path's text ended.
      const auto end = walker->at(std::clamp<double>(pen.x, 0, walker->length()));
      // A path with fewer than two points has no position to offer, so the pen returns to the
      // origin.
      pen = end ? end->first : Point{};
    }
  }
  hb_buffer_destroy(buffer);
  // Assigned at the end, so a refused layout leaves the earlier group in place, although the runs
  // have already been rebuilt.
  text.flattened = std::move(flattened);
  return {};
}

}  // namespace quorvanta::vector::svg
