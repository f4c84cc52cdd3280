/*
 * Estimates, without drawing, the peak number of bytes that rendering a tree holds at once, and
 * derives the pixel size of the output. estimate_svg_render_memory charges the fixed part first,
 * the output pixels and the tree's content, and gives the rest of max_alloc to Estimate as its
 * budget. Estimate works through a stack of items, each carrying the bytes held by the surfaces
 * around it, and keeps the highest sum of held and temporary bytes. Siblings are therefore
 * compared, while nested layers add up. Bounds supplies the boxes that size the layers and caches
 * them by group address, so the tree must stay alive and unchanged during an estimate.
 */
#include "engines/vector/svg/render_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engines/vector/svg/embedded.h"
#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/strokes_subdivision.h"
#include "engines/vector/svg/tree_checks.h"

namespace quorvanta::vector::svg {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Both helpers stop at the largest value instead of wrapping, so an overflow reads as too much
// memory and not as a small amount.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return saturating_add(a, b); }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return saturating_multiply(a, b); }

// A float as a count: truncated, negative and NaN as 0, too large as the most.
std::uint64_t count_of(double value) {
  // NaN fails every comparison, so the negated test catches it together with zero and negatives.
  if (!(value > 0)) return 0;
  // As a double this literal is 2^64. Anything from there up must be caught before the cast, whose
  // result would be undefined.
  if (value >= 18446744073709551615.0) return kMax;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t area_bytes(std::uint64_t per_pixel, float width, float height) {
  // The sides are truncated separately: 10.9 by 5.5 at 4 bytes per pixel is 4 * 10 * 5 = 200.
  return mul(per_pixel, mul(count_of(width), count_of(height)));
}

// An axis-aligned box in some user space; empty until a point is added.
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty = true;

  void add(Point p) {
    // A single NaN or infinite coordinate would spoil the whole box, so such points are dropped.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (empty) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      empty = false;
      return;
    }
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  void add(const Box& other, const Transform& t) {
    if (other.empty) return;
    // Under rotation or skew any corner can become the extreme one, so two opposite corners are
    // not enough. A 10 by 10 box turned by 45 degrees becomes about 14.14 wide.
    for (const Point corner : {Point{other.x0, other.y0}, Point{other.x1, other.y0}, Point{other.x0, other.y1},
                               Point{other.x1, other.y1}}) {
      add(t.apply(corner));
    }
  }
  void grow(float by) {
    if (empty) return;
    x0 -= by;
    y0 -= by;
    x1 += by;
    y1 += by;
  }
  // The difference of two finite floats can still overflow to infinity, which is why
  // Estimate::group tests the result again.
  float width() const { return empty ? 0 : x1 - x0; }
  float height() const { return empty ? 0 : y1 - y0; }
};

// Bounding boxes of the model in each item's own user space: control points
// (which enclose their curves), strokes widened by their joins, images by
// their viewports, filtered groups by their filter regions. Remembered per
// group, as groups are walked once per layer that contains them.
class Bounds {
 public:
  // The shape alone (no stroke), for bounding-box units.
  static Box path_box(const Path& path) {
    Box box;
    if (path.geometry) {
      for (const Point& p : path.geometry->points) box.add(p);
    }
    return box;
  }

  // Gives the box in the space of the node's parent, so a group's own transform is already
  // applied. Calls layer_box for groups, which calls back here for their children.
  Box node_box(const Node& node) {
    Box box;
    if (const auto* group = std::get_if<Group>(&node.item)) {
      box.add(layer_box(*group), group->transform);
    } else if (const auto* path = std::get_if<Path>(&node.item)) {
      box = path_box(*path);
      if (path->stroke) {
        const Stroke& stroke = *path->stroke;
        // A miter can reach miter_limit half widths from its vertex. The floor of 1.5 covers the
        // corner of a square cap, about 1.41 half widths away. A stroke of width 4 grows the box
        // by 8 with a miter limit of 4, and by 3 with round joins.
        const float join = stroke.join == LineJoin::Miter ? std::max(stroke.miter_limit, 1.5f) : 1.5f;
        box.grow(stroke.width / 2 * join);
      }
    } else if (const auto* image = std::get_if<Image>(&node.item)) {
      box.add(Point{image->view.x, image->view.y});
      box.add(Point{image->view.x + image->view.width, image->view.y + image->view.height});
    } else if (const auto* text = std::get_if<Text>(&node.item)) {
      if (text->flattened) box.add(layer_box(*text->flattened), text->flattened->transform);
    }
    return box;
  }

  // The box of what a group draws, in the space of its children: the
  // filter regions when it has filters, else its content.
  Box layer_box(const Group& group) {
    if (const auto it = boxes_.find(&group); it != boxes_.end()) return it->second;
    Box content;
    // The identity is right here because node_box has already brought the child into this group's
    // space.
    for (const Node& child : group.children) content.add(node_box(child), Transform{});
    Box box = content;
    if (!group.filters.empty()) {
      // The filter regions replace the content box, even where the content reaches beyond them.
      box = Box{};
      for (const auto& filter : group.filters) {
        Rect region = filter->region;
        if (filter->units == Units::ObjectBoundingBox) {
          // In these units the region is a fraction of the content box. Content from x = 10 with
          // width 100 and a region with x = -0.1 and width 1.2 gives x = 0 and width 120.
          region = Rect{content.x0 + region.x * content.width(), content.y0 + region.y * content.height(),
                        region.width * content.width(), region.height * content.height()};
        }
        box.add(Point{region.x, region.y});
        box.add(Point{region.x + region.width, region.y + region.height});
      }
    }
    boxes_.emplace(&group, box);
    return box;
  }

 private:
  // Keyed by address, so a group that is freed or changed during the lifetime of this object would
  // leave a stale box behind.
  std::unordered_map<const Group*, Box> boxes_;
};

}  // namespace

// The result is in the space outside the root's transform. It is nullopt when no finite point was
// found; a drawing of zero width or height still has a box.
std::optional<Rect> drawing_box(const Group& root) {
  Bounds bounds;
  Box box;
  box.add(bounds.layer_box(root), root.transform);
  if (box.empty) return std::nullopt;
  return Rect{box.x0, box.y0, box.width(), box.height()};
}

namespace {

enum class ItemKind : std::uint8_t { WalkChildren, Path, Group, ClipPath, ClipPathChildren, Mask };

struct WorkItem {
  ItemKind kind = ItemKind::WalkChildren;
  // Stored untyped and cast back according to kind, with no check at run time, so kind and node
  // must be set together. WalkChildren and ClipPathChildren both take a vector of Node.
  const void* node = nullptr;  // children vector, Path, Group, ClipPath or Mask
  Transform transform;
  // Size in pixels of the surface being drawn on. Clip paths, masks and nested trees are charged
  // by it.
  float canvas_width = 0, canvas_height = 0;
  // Upper limit for the sides of a layer created below this item.
  float bound_width = 0, bound_height = 0;
  // Bytes of the surrounding surfaces that stay allocated while this item is drawn.
  std::uint64_t held = 0;
};

// Length of a transformed unit vector, so rotation leaves it unchanged: a = 3 and b = 4 give 5.
double axis_scale(float a, float b) { return std::hypot(static_cast<double>(a), static_cast<double>(b)); }

struct Tile {
  float width = 0, height = 0;
  double x_scale = 1, y_scale = 1;
  std::uint64_t bytes = 0;
};

Tile pattern_tile(const Pattern& pattern, const Path& path, const Transform& item_transform) {
  const Transform t = item_transform.then(pattern.transform);
  Tile tile;
  tile.x_scale = axis_scale(t.a, t.b);
  tile.y_scale = axis_scale(t.c, t.d);
  Rect rect = pattern.rect;
  // Here the rectangle is a fraction of the path's box, taken without the stroke.
  if (pattern.units == Units::ObjectBoundingBox) {
    const Box box = Bounds::path_box(path);
    rect.width *= box.width();
    rect.height *= box.height();
  }
  tile.width = static_cast<float>(std::ceil(rect.width * tile.x_scale));
  tile.height = static_cast<float>(std::ceil(rect.height * tile.y_scale));
  tile.bytes = area_bytes(4, tile.width, tile.height);
  return tile;
}

// The pointer is borrowed from the paint, which keeps ownership. Other kinds of paint give null.
const Pattern* pattern_of(const PaintServer& paint) {
  if (const auto* p = std::get_if<std::shared_ptr<const Pattern>>(&paint)) return p->get();
  return nullptr;
}

class Estimate {
 public:
  Estimate(std::uint64_t remaining, const std::filesystem::path& input_path)
      : remaining_(remaining), input_path_(input_path) {}

  core::Result<std::uint64_t> run(const Tree& tree, std::uint32_t width, std::uint32_t height) {
    WorkItem root;
    root.node = &tree.root.children;
    root.transform = Transform::scale(static_cast<float>(width) / tree.width, static_cast<float>(height) / tree.height);
    root.canvas_width = static_cast<float>(width);
    root.canvas_height = static_cast<float>(height);
    // A layer may extend past the canvas, up to five times its side: 500 pixels on a canvas of
    // 100.
    root.bound_width = 5 * root.canvas_width;
    root.bound_height = 5 * root.canvas_height;
    stack_.push_back(root);
    while (!stack_.empty()) {
      // Copied and popped before it is handled, because the handlers push onto stack_ and could
      // invalidate a reference into it.
      const WorkItem item = stack_.back();
      stack_.pop_back();
      peak_ = std::max(peak_, item.held);
      switch (item.kind) {
        case ItemKind::WalkChildren: QV_TRY(walk_children(item)); break;
        case ItemKind::Path: QV_TRY(path(item)); break;
        case ItemKind::Group: group(item); break;
        case ItemKind::ClipPath: clip_path(item); break;
        case ItemKind::ClipPathChildren: clip_path_children(item); break;
        case ItemKind::Mask: mask(item); break;
      }
    }
    return peak_;
  }

 private:
  // The copy inherits transform, canvas and bounds from item. Callers override just what changes
  // for the child.
  WorkItem derived(const WorkItem& item, ItemKind kind, const void* node, std::uint64_t held) const {
    WorkItem next = item;
    next.kind = kind;
    next.node = node;
    next.held = held;
    return next;
  }

  std::uint64_t canvas_area(const WorkItem& item, std::uint64_t per_pixel) const {
    return area_bytes(per_pixel, item.canvas_width, item.canvas_height);
  }

  core::Result<void> walk_children(const WorkItem& item) {
    for (const Node& child : *static_cast<const std::vector<Node>*>(item.node)) {
      if (const auto* group = std::get_if<Group>(&child.item)) {
        // Siblings are drawn one after another, so all of them start from the same held bytes and
        // their costs are not summed.
        stack_.push_back(derived(item, ItemKind::Group, group, item.held));
      } else if (const auto* path = std::get_if<Path>(&child.item)) {
        stack_.push_back(derived(item, ItemKind::Path, path, item.held));
      } else if (const auto* text = std::get_if<Text>(&child.item)) {
        if (text->flattened) stack_.push_back(derived(item, ItemKind::Group, text->flattened.get(), item.held));
      } else if (const auto* image = std::get_if<Image>(&child.item)) {
        if (const auto* raster = std::get_if<ImageBytes>(&image->content)) {
          if (!*raster) continue;
          const EmbeddedRasterSize size = QV_TRY(embedded_raster_size(**raster, input_path_));
          // Charged by the raster's own pixel size, however small it is drawn: 1000 by 1000 pixels
          // cost 16000000 bytes. The cost is temporary, so it raises the peak but not the held
          // bytes of later items.
          peak_ = std::max(peak_, add(item.held, mul(16, mul(size.width, size.height))));
        } else if (const auto& nested = std::get<std::shared_ptr<const Tree>>(image->content)) {
          // A nested tree is drawn on a surface of its own, as large as the current canvas, and
          // its layers are bounded by that canvas.
          WorkItem next = derived(item, ItemKind::WalkChildren, &nested->root.children, add(item.held, canvas_area(item, 4)));
          next.bound_width = 5 * item.canvas_width;
          next.bound_height = 5 * item.canvas_height;
          stack_.push_back(next);
        }
      }
    }
    return {};
  }

  core::Result<void> path(const WorkItem& item) {
    const Path& path = *static_cast<const Path*>(item.node);
    // Without the comparison the unsigned subtraction would wrap to a huge budget once the held
    // bytes exceed the remaining ones.
    const std::uint64_t budget = remaining_ > item.held ? remaining_ - item.held : 0;
    const StrokeEstimate stroke = QV_TRY(estimate_stroke_memory(path, item.transform, input_path_, budget));
    std::uint64_t sum = stroke.bytes;
    const Pattern* stroke_pattern = path.stroke ? pattern_of(path.stroke->paint) : nullptr;
    const Pattern* fill_pattern = path.fill ? pattern_of(path.fill->paint) : nullptr;
    // The stroke's pattern tile is counted together with the stroke outline. A fill pattern's tile
    // enters through the held bytes of its children below.
    if (stroke_pattern != nullptr) sum = add(sum, pattern_tile(*stroke_pattern, path, item.transform).bytes);
    // With a sum of 0 the stroke is not to blame for an excess in the held bytes. That case passes
    // here and fails later on the total in estimate_svg_render_memory, with the message about
    // layers.
    if (sum != 0 && add(item.held, sum) > remaining_) {
      return std::unexpected(vector_error(core::ErrorKind::LimitsExceeded, input_path_,
                                          stroke.dashed ? kStrokeDashesText : kStrokeOutlinesText));
    }
    peak_ = std::max(peak_, add(item.held, sum));
    for (const Pattern* pattern : {fill_pattern, stroke_pattern}) {
      if (pattern == nullptr || !pattern->root) continue;
      const Tile tile = pattern_tile(*pattern, path, item.transform);
      // The pattern's content is drawn on the tile, so the tile becomes the canvas and stays held
      // meanwhile. Fill and stroke are separate items and do not add up.
      WorkItem next = derived(item, ItemKind::WalkChildren, &pattern->root->children, add(item.held, tile.bytes));
      next.transform = Transform::scale(static_cast<float>(tile.x_scale), static_cast<float>(tile.y_scale));
      next.canvas_width = tile.width;
      next.canvas_height = tile.height;
      stack_.push_back(next);
    }
    return {};
  }

  void group(const WorkItem& item) {
    const Group& group = *static_cast<const Group*>(item.node);
    const Transform transform = item.transform.then(group.transform);
    const bool layer = group.isolate || group.opacity != 1 || group.clip_path || group.mask ||
                       !group.filters.empty() || group.blend != BlendMode::Normal;
    // A plain group draws straight onto the current canvas. It changes the transform and holds no
    // memory of its own.
    if (!layer) {
      WorkItem next = derived(item, ItemKind::WalkChildren, &group.children, item.held);
      next.transform = transform;
      stack_.push_back(next);
      return;
    }
    Box through;
    through.add(bounds_.layer_box(group), transform);
    // Layers without filters get 4 extra pixels per side length. A box of 99.2 by 50 becomes 104
    // by 54 pixels, 22464 bytes, provided the bounds allow it.
    const float extra = group.filters.empty() ? 4.0f : 0.0f;
    const float box_width = std::isfinite(through.width()) ? through.width() : 0;
    const float box_height = std::isfinite(through.height()) ? through.height() : 0;
    const float layer_width = std::min(std::ceil(box_width) + extra, item.bound_width);
    const float layer_height = std::min(std::ceil(box_height) + extra, item.bound_height);
    const std::uint64_t layer_bytes = area_bytes(4, layer_width, layer_height);
    const std::uint64_t held = add(item.held, layer_bytes);

    WorkItem inner = item;
    inner.transform = transform;
    inner.canvas_width = layer_width;
    inner.canvas_height = layer_height;
    inner.held = held;
    // Filter subtrees are drawn with the axis scales alone, without rotation, skew or translation.
    const Transform scale_only = Transform::scale(static_cast<float>(axis_scale(transform.a, transform.b)),
                                                  static_cast<float>(axis_scale(transform.c, transform.d)));
    for (const auto& filter : group.filters) {
      // Counts one layer-sized surface per primitive and four more, so 3 primitives cost 7 times
      // the layer. Several filters on a group are compared by their peaks, not summed.
      const std::uint64_t filter_bytes = mul(layer_bytes, add(filter->primitives.size(), 4));
      peak_ = std::max(peak_, add(held, filter_bytes));
      for (const FilterPrimitive& primitive : filter->primitives) {
        if (primitive.subtree) {
          WorkItem next = derived(inner, ItemKind::Group, primitive.subtree.get(), add(held, filter_bytes));
          next.transform = scale_only;
          next.bound_width = layer_width;
          next.bound_height = layer_height;
          stack_.push_back(next);
        } else if (primitive.image) {
          // A raster feImage is decoded in full beside the filter's surfaces.
          if (auto size = embedded_raster_size(*primitive.image, input_path_)) {
            peak_ = std::max(peak_, add(add(held, filter_bytes), mul(16, mul(size->width, size->height))));
          }
        }
      }
    }
    // Clip path, mask and children are each drawn while the layer is alive but not at the same
    // time, so all three start from the same held bytes.
    if (group.clip_path) stack_.push_back(derived(inner, ItemKind::ClipPath, group.clip_path.get(), held));
    if (group.mask) stack_.push_back(derived(inner, ItemKind::Mask, group.mask.get(), held));
    stack_.push_back(derived(inner, ItemKind::WalkChildren, &group.children, held));
  }

  void clip_path(const WorkItem& item) {
    const ClipPath& clip = *static_cast<const ClipPath*>(item.node);
    // The clip path peaks at 5 bytes per canvas pixel, of which 4 stay held for its children and
    // its own clip path. In a chain of three clip paths the last one therefore reaches 4 + 4 + 5 =
    // 13 bytes per pixel.
    peak_ = std::max(peak_, add(item.held, canvas_area(item, 5)));
    const std::uint64_t held = add(item.held, canvas_area(item, 4));
    if (clip.root) {
      WorkItem next = derived(item, ItemKind::ClipPathChildren, &clip.root->children, held);
      next.transform = item.transform.then(clip.transform).then(clip.root->transform);
      stack_.push_back(next);
    }
    // The clip path's own clip path is drawn first (popped before).
    if (clip.clip_path) stack_.push_back(derived(item, ItemKind::ClipPath, clip.clip_path.get(), held));
  }

  // Clip content takes no layers for opacity, masks, filters or blending, and images are ignored.
  // What can add a surface to a group here is a clip path of its own.
  void clip_path_children(const WorkItem& item) {
    for (const Node& child : *static_cast<const std::vector<Node>*>(item.node)) {
      if (const auto* group = std::get_if<Group>(&child.item)) {
        WorkItem inner = item;
        inner.transform = item.transform.then(group->transform);
        if (group->clip_path) {
          // The extra surface is held both for the group's clip path and for its children.
          inner.held = add(item.held, canvas_area(item, 4));
          stack_.push_back(derived(inner, ItemKind::ClipPath, group->clip_path.get(), inner.held));
        }
        stack_.push_back(derived(inner, ItemKind::ClipPathChildren, &group->children, inner.held));
      } else if (const auto* path = std::get_if<Path>(&child.item)) {
        stack_.push_back(derived(item, ItemKind::Path, path, item.held));
      } else if (const auto* text = std::get_if<Text>(&child.item)) {
        if (!text->flattened) continue;
        WorkItem inner = derived(item, ItemKind::ClipPathChildren, &text->flattened->children, item.held);
        inner.transform = item.transform.then(text->flattened->transform);
        stack_.push_back(inner);
      }
    }
  }

  void mask(const WorkItem& item) {
    const Mask& mask = *static_cast<const Mask*>(item.node);
    // A mask without content costs nothing, and a mask attached to it is not visited either.
    if (!mask.root || mask.root->children.empty()) return;
    const std::uint64_t held = add(item.held, canvas_area(item, 4));
    // The content is charged 5 bytes per canvas pixel, a mask on this mask 4.
    stack_.push_back(derived(item, ItemKind::WalkChildren, &mask.root->children, add(held, canvas_area(item, 1))));
    if (mask.mask) stack_.push_back(derived(item, ItemKind::Mask, mask.mask.get(), held));
  }

  // Budget left after the fixed part. It limits strokes in path(); the other costs are checked
  // against max_alloc once the walk is over.
  std::uint64_t remaining_;
  // Held by reference, so the path passed to the constructor must outlive this object.
  const std::filesystem::path& input_path_;
  std::vector<WorkItem> stack_;
  // Highest value seen so far, without the fixed part, which the caller adds.
  std::uint64_t peak_ = 0;
  Bounds bounds_;
};

}  // namespace

// Sides are rounded up, so a width of 100.2 at scale 1 gives 101 pixels. A scale outside 0.25 to
// 8, an empty side or a size above the limits is refused, never reduced to fit.
core::Result<RenderSize> svg_render_size(float svg_width, float svg_height, double scale,
                                         std::uint32_t max_dimension, std::uint64_t max_alloc,
                                         const std::filesystem::path& input_path) {
  const double w = std::ceil(scale * static_cast<double>(svg_width));
  const double h = std::ceil(scale * static_cast<double>(svg_height));
  const double side = std::min<double>(max_dimension, kRenderMaxSide);
  // The products are computed in double, where they cannot wrap, and w and h are bounded by side,
  // which keeps the casts below in range. The 16 bytes per pixel match the base charge in
  // estimate_svg_render_memory: 4096 by 4096 needs 268435456 bytes.
  const bool fits = std::isfinite(scale) && scale >= 0.25 && scale <= 8 && std::isfinite(w) && std::isfinite(h) &&
                    w > 0 && h > 0 && w <= side && h <= side && w * h <= kRenderMaxPixels &&
                    16 * w * h <= static_cast<double>(max_alloc);
  if (!fits) return std::unexpected(vector_error(core::ErrorKind::LimitsExceeded, input_path, kRenderTooLargeText));
  return RenderSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

core::Result<std::uint64_t> estimate_svg_render_memory(const Tree& tree, std::uint32_t width, std::uint32_t height,
                                                       std::uint64_t max_alloc,
                                                       const std::filesystem::path& input_path) {
  const std::uint64_t content = QV_TRY(estimate_tree_bytes(tree, SvgJobCheck{}));
  const std::uint64_t base = mul(16, mul(width, height));
  const std::uint64_t fixed = add(base, content);
  // If the fixed part alone uses up max_alloc, the walk gets a budget of 0. The first path with a
  // stroke cost then fails with the stroke message; otherwise the total decides below.
  const std::uint64_t remaining = max_alloc > fixed ? max_alloc - fixed : 0;
  Estimate estimate(remaining, input_path);
  const std::uint64_t peak = QV_TRY(estimate.run(tree, width, height));
  // The peak comes on top of the output pixels and the tree, which are counted as held for the
  // whole rendering. At 1000 by 500 pixels the base alone is 8000000 bytes.
  const std::uint64_t total = add(fixed, peak);
  if (total > max_alloc) {
    return std::unexpected(vector_error(core::ErrorKind::LimitsExceeded, input_path, kRenderLayersText));
  }
  return total;
}

}  // namespace quorvanta::vector::svg
