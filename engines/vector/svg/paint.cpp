/*
 * Walks a render model depth first and issues canvas calls for it, in child order, so later
 * siblings land on top. Groups save the canvas state, apply their transform and recurse; paths
 * trace their geometry and then fill and stroke it. A group that must be composited as one picture
 * draws into a layer of its own, which is painted back with its opacity or through a mask built
 * from its clip path. The same walk builds those masks in clip mode, where only coverage counts.
 * The first refusal ends the walk and travels up as the result.
 */
#include "engines/vector/svg/paint.h"

#include <fmt/format.h>

#include <cmath>

#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {

namespace {

using core::canvas::Canvas;
using core::canvas::Layer;

// Holds references to the canvas and the path, so both must outlive it; the path only serves error
// messages.
class Painter {
 public:
  Painter(Canvas& canvas, const std::filesystem::path& path, PaintScope scope = PaintScope::Model)
      : canvas_(canvas), path_(path), traced_only_(scope == PaintScope::TracedOnly) {}

  // The refusals come before save, so a group with an unsupported feature adds nothing to the
  // canvas itself, though earlier siblings may already be drawn.
  core::Result<void> group(const Group& g, bool clip_mode) {
    if (g.mask) return refuse("mask", g.mask->id);
    if (!g.filters.empty()) return refuse("filter", g.filters.front()->id);
    if (g.blend != BlendMode::Normal) return refuse("blended group", g.id);
    if (traced_only_ && g.clip_path) return refuse("clipPath", g.clip_path->id);
    canvas_.save();
    canvas_.transform(matrix(g.transform));
    // Overlapping children would show through each other if opacity were applied to each one,
    // hence the layer. Clip mode ignores opacity and isolation, but a clip path still needs its
    // layer.
    const bool layer = g.clip_path || (!clip_mode && (g.opacity < 1 || g.isolate));
    if (layer) canvas_.push_layer();
    for (const Node& child : g.children) {
      if (const auto* c = std::get_if<Group>(&child.item)) {
        QV_TRY(group(*c, clip_mode));
      } else if (const auto* p = std::get_if<Path>(&child.item)) {
        QV_TRY(path(*p, clip_mode));
      } else if (const auto* image = std::get_if<Image>(&child.item)) {
        return refuse("image", image->id);
      } else if (const auto* text = std::get_if<Text>(&child.item)) {
        // Laid-out text draws as its outline paths.
        if (!text->flattened || traced_only_) return refuse("text", text->id);
        QV_TRY(group(*text->flattened, clip_mode));
      }
    }
    if (layer) {
      const Layer content = canvas_.pop_layer();
      const double alpha = clip_mode ? 1.0 : g.opacity;
      if (g.clip_path) {
        // Built while the group's transform is still in effect, so the clip path is laid out in
        // the group's user space; restore has to come later.
        const Layer mask = QV_TRY(clip_layer(*g.clip_path));
        canvas_.paint_layer_masked(content, mask, alpha);
      } else {
        canvas_.paint_layer(content, alpha);
      }
    }
    canvas_.restore();
    return {};
  }

 private:
  Canvas& canvas_;
  const std::filesystem::path& path_;
  bool traced_only_ = false;

  static core::canvas::Matrix matrix(const Transform& t) { return {t.a, t.b, t.c, t.d, t.e, t.f}; }

  // An id gives a name such as mask "m1"; an empty id gives "an unnamed mask".
  std::unexpected<core::Error> refuse(std::string_view element, std::string_view id) const {
    const std::string name = id.empty() ? fmt::format("an unnamed {}", element) : fmt::format("{} \"{}\"", element, id);
    return std::unexpected(vector_error(core::ErrorKind::DecodeFailed, path_,
                                        fmt::format("Cannot paint SVG: the preview does not draw {}", name)));
  }

  // Opaque where the clip path's content covers, in the current user space.
  core::Result<Layer> clip_layer(const ClipPath& clip) {
    if (clip.units == Units::ObjectBoundingBox) return refuse("clipPath in bounding-box units", clip.id);
    canvas_.push_layer();
    canvas_.save();
    canvas_.transform(matrix(clip.transform));
    // Without a root the layer stays empty, and the mask then hides everything.
    if (clip.root) QV_TRY(group(*clip.root, true));
    canvas_.restore();
    Layer shape = canvas_.pop_layer();
    // A clip path may itself be clipped. Its own transform has been undone by now, so the inner
    // clip is drawn in the caller's space, and masking the shape with it keeps only their
    // intersection.
    if (!clip.clip_path) return shape;
    const Layer inner = QV_TRY(clip_layer(*clip.clip_path));
    canvas_.push_layer();
    canvas_.paint_layer_masked(shape, inner, 1);
    return canvas_.pop_layer();
  }

  core::Result<core::canvas::Rgba> colour_of(const PaintServer& paint, float opacity) const {
    if (const auto* c = std::get_if<Color>(&paint)) {
      return core::canvas::Rgba{c->red / 255.0, c->green / 255.0, c->blue / 255.0, opacity};
    }
    if (const auto* l = std::get_if<std::shared_ptr<const LinearGradient>>(&paint)) {
      return refuse("linearGradient", (*l)->id);
    }
    if (const auto* r = std::get_if<std::shared_ptr<const RadialGradient>>(&paint)) {
      return refuse("radialGradient", (*r)->id);
    }
    // Colours and both gradients have returned above; std::get would throw for anything but a
    // pattern.
    return refuse("pattern", std::get<std::shared_ptr<const Pattern>>(paint)->id);
  }

  // Verbs and points run in parallel: a move or line takes one point, a quad two, a cubic three
  // and a close none, so the points must match the verbs exactly.
  void trace(const PathGeometry& g) {
    canvas_.new_path();
    std::size_t i = 0;
    Point current{};
    for (const PathVerb verb : g.verbs) {
      switch (verb) {
        case PathVerb::Move:
          current = g.points[i++];
          canvas_.move_to(current.x, current.y);
          break;
        case PathVerb::Line:
          current = g.points[i++];
          canvas_.line_to(current.x, current.y);
          break;
        case PathVerb::Quad: {
          const Point c = g.points[i], e = g.points[i + 1];
          i += 2;
          // Raises the quadratic to an equal cubic, each control point two thirds of the way from
          // an end to the old control. On one axis, 0 to 6 with control 3 gives controls 2 and 4.
          canvas_.curve_to(current.x + 2.0 / 3 * (c.x - current.x), current.y + 2.0 / 3 * (c.y - current.y),
                           e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y), e.x, e.y);
          current = e;
          break;
        }
        case PathVerb::Cubic: {
          const Point a = g.points[i], b = g.points[i + 1], e = g.points[i + 2];
          i += 3;
          canvas_.curve_to(a.x, a.y, b.x, b.y, e.x, e.y);
          current = e;
          break;
        }
        case PathVerb::Close:
          canvas_.close_path();
          break;
      }
    }
  }

  core::Result<void> path(const Path& p, bool clip_mode) {
    if (!p.geometry) return {};
    if (clip_mode) {
      // Strokes add nothing to a clip, and the fill's paint is never looked at, so a gradient fill
      // is not refused here.
      if (!p.fill) return {};
      trace(*p.geometry);
      canvas_.fill({0, 0, 0, 1}, p.fill->rule == FillRule::EvenOdd ? core::canvas::FillRule::EvenOdd
                                                                   : core::canvas::FillRule::Winding);
      return {};
    }
    std::optional<core::canvas::Rgba> fill, stroke;
    // Both colours are resolved before any drawing, so a refused stroke does not leave the path's
    // fill behind.
    if (p.fill) fill = QV_TRY(colour_of(p.fill->paint, p.fill->opacity));
    if (p.stroke) stroke = QV_TRY(colour_of(p.stroke->paint, p.stroke->opacity));
    trace(*p.geometry);
    if (fill) {
      canvas_.fill(*fill, p.fill->rule == FillRule::EvenOdd ? core::canvas::FillRule::EvenOdd
                                                            : core::canvas::FillRule::Winding);
    }
    if (stroke) {
      const Stroke& s = *p.stroke;
      core::canvas::StrokeStyle style;
      style.width = s.width;
      style.cap = s.cap == LineCap::Round    ? core::canvas::LineCap::Round
                  : s.cap == LineCap::Square ? core::canvas::LineCap::Square
                                             : core::canvas::LineCap::Butt;
      style.join = s.join == LineJoin::Round   ? core::canvas::LineJoin::Round
                   : s.join == LineJoin::Bevel ? core::canvas::LineJoin::Bevel
                                               : core::canvas::LineJoin::Miter;
      style.miter_limit = s.miter_limit;
      if (s.dashes) style.dashes.assign(s.dashes->begin(), s.dashes->end());
      style.dash_offset = s.dash_offset;
      canvas_.stroke(*stroke, style);
    }
    canvas_.new_path();
    return {};
  }
};

}  // namespace

core::Result<void> paint_tree_onto(Canvas& canvas, const Tree& tree, const core::canvas::Matrix& transform,
                                   PaintScope scope, const std::filesystem::path& path) {
  canvas.save();
  // Applied outside the root group's own transform, which group adds on top.
  canvas.transform(transform);
  Painter painter(canvas, path, scope);
  auto painted = painter.group(tree.root, false);
  canvas.restore();
  return painted;
}

core::Result<core::canvas::RgbaPixels> paint_tree(const Tree& tree, double scale,
                                                  const std::filesystem::path& path) {
  // Rounded up: a width of 10.2 at scale 2 is 20.4 and becomes 21 pixels.
  const double width = std::ceil(tree.width * scale), height = std::ceil(tree.height * scale);
  // Written as a negated range so that NaN fails too, and tested before the casts to unsigned
  // integers below.
  if (!(width >= 1 && width <= 32767 && height >= 1 && height <= 32767)) {
    return std::unexpected(vector_error(core::ErrorKind::LimitsExceeded, path, kRepetitionText));
  }
  Canvas canvas = QV_TRY(Canvas::create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                        kVectorOperation, path));
  // Uses the plain scale, not the rounded size, so the picture is not stretched to fill the last
  // pixel.
  canvas.transform({scale, 0, 0, scale, 0, 0});
  Painter painter(canvas, path);
  QV_TRY(painter.group(tree.root, false));
  return canvas.to_rgba8();
}

}  // namespace quorvanta::vector::svg
