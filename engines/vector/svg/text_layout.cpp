#include "engines/vector/svg/text_layout.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "core/error/utf8.h"
#include "core/fonts/face.h"

namespace quorvanta::vector::svg {

struct TextFonts::Loaded {
  core::fonts::FaceHandle handle;
  hb_font_t* font = nullptr;
  double units_per_em = 1000;
  // Glyph outlines in font units, y up.
  std::unordered_map<std::uint32_t, PathGeometry> outlines;

  ~Loaded() {
    if (font != nullptr) hb_font_destroy(font);
  }

  const PathGeometry& outline(std::uint32_t glyph);
};

struct TextFontsState {
  std::unordered_map<std::uint32_t, std::unique_ptr<TextFonts::Loaded>> faces;
};

namespace {

struct OutlineSink {
  PathGeometry* geometry;
  bool open = false;
};

Point to_point(const FT_Vector* v) { return {static_cast<float>(v->x), static_cast<float>(v->y)}; }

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
    ordinals.emplace(static_cast<std::uint32_t>(i), n++);
    const std::size_t length = core::utf8_sequence_length(text, i);
    i += length == 0 ? 1 : length;
  }
  return ordinals;
}

std::size_t character_count(std::string_view text) { return character_ordinals(text).size(); }

float at(const std::vector<float>& list, std::size_t index) { return index < list.size() ? list[index] : 0.0f; }

}  // namespace

const PathGeometry& TextFonts::Loaded::outline(std::uint32_t glyph) {
  const auto found = outlines.find(glyph);
  if (found != outlines.end()) return found->second;
  PathGeometry& geometry = outlines[glyph];
  FT_Face face = handle.get();
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    static const FT_Outline_Funcs funcs = {&move_to, &line_to, &conic_to, &cubic_to, 0, 0};
    OutlineSink sink{&geometry};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) == 0) {
      if (sink.open) geometry.verbs.push_back(PathVerb::Close);
    } else {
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
  hb_face_destroy(hb_face);
  const int scale = static_cast<int>(slot->units_per_em);
  hb_font_set_scale(slot->font, scale, scale);
  return slot.get();
}

core::Result<void> lay_out_text(Text& text, TextFonts& fonts,
                                const std::function<core::Result<void>()>& count_item) {
  auto flattened = std::make_shared<Group>();
  text.runs.clear();
  hb_buffer_t* buffer = hb_buffer_create();
  const auto release = [&] { hb_buffer_destroy(buffer); };
  Point pen;
  std::size_t char_base = 0;  // index of the span's first character in the whole text
  for (const TextChunk& chunk : text.chunks) {
    pen = {chunk.x.value_or(pen.x), chunk.y.value_or(pen.y)};
    const float start_x = pen.x;
    std::vector<Path> chunk_paths;
    for (const TextSpan& span : chunk.spans) {
      const std::size_t span_chars = character_count(span.text);
      TextFonts::Loaded* face = span.face ? fonts.face(*span.face) : nullptr;
      if (face == nullptr) {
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
      PathGeometry geometry;
      std::optional<std::uint32_t> previous_cluster;
      for (unsigned g = 0; g < count; ++g) {
        const std::uint32_t cluster = infos[g].cluster;
        const auto ordinal = ordinals.find(cluster);
        const std::size_t ci = char_base + (ordinal == ordinals.end() ? 0 : ordinal->second);
        if (cluster != previous_cluster) {
          pen.x += at(text.dx, ci);
          pen.y += at(text.dy, ci);
          previous_cluster = cluster;
        }
        const double angle = at(text.rotate, ci) * std::numbers::pi / 180.0;
        const double cos_a = std::cos(angle), sin_a = std::sin(angle);
        const double gx = pen.x + positions[g].x_offset * scale;
        const double gy = pen.y - positions[g].y_offset * scale;
        run.glyphs.push_back(infos[g].codepoint);
        const PathGeometry& outline = face->outline(infos[g].codepoint);
        geometry.verbs.insert(geometry.verbs.end(), outline.verbs.begin(), outline.verbs.end());
        for (const Point& p : outline.points) {
          const double ux = p.x * scale, uy = -p.y * scale;
          geometry.points.push_back({static_cast<float>(gx + ux * cos_a - uy * sin_a),
                                     static_cast<float>(gy + ux * sin_a + uy * cos_a)});
        }
        pen.x += static_cast<float>(positions[g].x_advance * scale);
        pen.y -= static_cast<float>(positions[g].y_advance * scale);
      }
      char_base += span_chars;
      text.runs.push_back(std::move(run));
      if (geometry.verbs.empty() || (!span.fill && !span.stroke)) continue;
      Path path;
      path.geometry = std::make_shared<const PathGeometry>(std::move(geometry));
      path.fill = span.fill;
      path.stroke = span.stroke;
      chunk_paths.push_back(std::move(path));
    }
    const float width = pen.x - start_x;
    const float shift = chunk.anchor == TextAnchor::Middle ? -width / 2
                        : chunk.anchor == TextAnchor::End  ? -width
                                                           : 0.0f;
    pen.x += shift;
    for (Path& path : chunk_paths) {
      if (shift != 0) {
        PathGeometry moved = *path.geometry;
        for (Point& p : moved.points) p.x += shift;
        path.geometry = std::make_shared<const PathGeometry>(std::move(moved));
      }
      if (auto counted = count_item(); !counted) {
        release();
        return counted;
      }
      flattened->children.push_back(Node{std::move(path)});
    }
  }
  release();
  text.flattened = std::move(flattened);
  return {};
}

}  // namespace quorvanta::vector::svg
