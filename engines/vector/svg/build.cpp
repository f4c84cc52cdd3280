/*
 * Turns a parsed SVG document into the tree of groups, paths, images and text that gets drawn,
 * with styles, units and references already resolved. The builder collects the style rules first,
 * sizes the tree from the root element and then walks down the elements; an element derives its
 * style from its parent's and adds what it draws to the group it is given. Gradients, patterns,
 * clips, masks and filters are built on first reference and kept by document node, so later
 * references share them. Helpers that return a plain value leave their error in a shared member,
 * which callers must check before going on. Marks on the elements being built end reference
 * cycles, and an item count and a nesting depth bound the expansion.
 */
#include "engines/vector/svg/build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "core/error/utf8.h"

#include "engines/vector/svg/css.h"
#include "engines/vector/svg/model_values.h"
#include "engines/vector/svg/render_estimate.h"
#include "engines/vector/svg/style.h"
#include "engines/vector/svg/text_layout.h"
#include "engines/vector/svg/values.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;
using namespace model_values;

// Presentation properties; the inherited ones come first.
enum Prop : std::uint8_t {
  // The enumerators index kPropNames, Style and the cascade's working array, so a new property
  // needs its name at the same position in kPropNames.
  kFill, kFillOpacity, kFillRule, kStroke, kStrokeOpacity, kStrokeWidth, kStrokeLinecap,
  kStrokeLinejoin, kStrokeMiterlimit, kStrokeDasharray, kStrokeDashoffset, kMarkerStart,
  kMarkerMid, kMarkerEnd, kVisibility, kClipRule, kFontFamily, kFontSize, kFontWeight,
  kFontStyle, kFontStretch, kTextAnchor, kShapeRendering, kColor,
  kOpacity, kClipPath, kMask, kFilter, kDisplay, kIsolation, kMixBlendMode, kStopColor,
  kStopOpacity, kOverflow, kMaskType,
  kPropCount
};
// compute_style copies the parent's value for indexes below this one and starts the rest empty.
// Moving a property across this boundary changes whether it inherits.
constexpr std::uint8_t kFirstUninherited = kOpacity;

constexpr std::array<std::string_view, kPropCount> kPropNames = {
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-opacity", "stroke-width",
    "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray",
    "stroke-dashoffset", "marker-start", "marker-mid", "marker-end", "visibility", "clip-rule",
    "font-family", "font-size", "font-weight", "font-style", "font-stretch", "text-anchor", "shape-rendering",
    "color", "opacity", "clip-path", "mask", "filter", "display", "isolation", "mix-blend-mode",
    "stop-color", "stop-opacity", "overflow", "mask-type"};

// The table is built once and its keys view string literals. Names outside the list give -1, and
// so does the shorthand "marker", which declare expands itself.
int prop_index(std::string_view name) {
  static const std::unordered_map<std::string_view, int> table = [] {
    std::unordered_map<std::string_view, int> t;
    for (int i = 0; i < kPropCount; ++i) t.emplace(kPropNames[i], i);
    return t;
  }();
  const auto it = table.find(name);
  return it == table.end() ? -1 : it->second;
}

// Computed values as written (views into the document or the style rules);
// empty means the initial value.
struct Style {
  std::array<std::string_view, kPropCount> v{};
  // Kept as a resolved number beside the text because relative sizes depend on the parent's
  // number: 150% under a parent of 16 is stored as 24 here, while the text stays 150%.
  float font_size = 16;
  std::string_view get(Prop p) const { return v[p]; }
};

// Level 0 means that nothing was declared, in which case compute_style leaves the inherited or
// empty value in place.
struct Declared {
  std::string_view value;
  std::uint8_t level = 0;  // 1 attribute, 2 style rule or inline, 3 important
};

// Of two declarations the higher level wins, and at equal level the later call wins because of the
// >= test. The caller must therefore pass rules in rising specificity and the inline style last.
void declare(std::array<Declared, kPropCount>& d, std::string_view name, std::string_view value,
             std::uint8_t level) {
  // The shorthand sets the three marker properties one by one, so an important marker-mid survives
  // a later plain marker declaration.
  if (name == "marker") {
    for (Prop p : {kMarkerStart, kMarkerMid, kMarkerEnd}) {
      if (level >= d[p].level) d[p] = {value, level};
    }
    return;
  }
  const int p = prop_index(name);
  if (p < 0) return;
  if (level >= d[p].level) d[p] = {value, level};
}

// The paints of a use element or of a shape with markers, which the content drawn for it can take
// up through context-fill and context-stroke.
struct ContextPaint {
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
};

// What the surroundings give an element besides its style. The viewport size is the base for
// percentages, and the context pointer is borrowed from the caller's stack, so a Ctx must not
// outlive the call that set it.
struct Ctx {
  float vw = 100;
  float vh = 100;
  const ContextPaint* context = nullptr;
  bool clip_content = false;  // inside a clipPath: shapes, text and use only
};

bool is_shape_name(std::string_view n) {
  return n == "path" || n == "rect" || n == "circle" || n == "ellipse" || n == "line" ||
         n == "polyline" || n == "polygon";
}

// Reads a reference to an element of the same document: "url('#a') red" gives the id "a" and, if
// asked for, the rest "red". References that do not start with # give nothing.
std::optional<std::string_view> url_id(std::string_view value, std::string_view* rest = nullptr) {
  value = trim(value);
  if (!value.starts_with("url(")) return std::nullopt;
  const std::size_t close = value.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = trim(value.substr(4, close - 4));
  if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front()) {
    inner = trim(inner.substr(1, inner.size() - 2));
  }
  if (rest != nullptr) *rest = trim(value.substr(close + 1));
  if (inner.empty() || inner.front() != '#') return std::nullopt;
  return inner.substr(1);
}

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// A number or a percentage.
std::optional<double> number_or_percent(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  const bool percent = text.back() == '%';
  if (percent) text.remove_suffix(1);
  const auto n = parse_plain_number(text);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  // Percentages become fractions, so 50% and 0.5 both give 0.5. Unreadable or non-finite text has
  // already given nothing, and callers choose the default.
  return percent ? *n / 100 : *n;
}

// The defaulted comparison goes through the members in order, so a single id outranks ten classes.
// Reordering the members would change the cascade.
struct Specificity {
  std::uint32_t ids = 0, classes = 0, types = 0;
  auto operator<=>(const Specificity&) const = default;
};

Specificity specificity_of(const Selector& s) {
  Specificity sp;
  for (const SelectorPart& part : s.parts) {
    if (part.element) ++sp.types;
    for (const AttributeCondition& a : part.attributes) {
      // An id selector arrives as an equality test on the id attribute, so it is recognised by
      // that form. Other attribute tests, including other tests on id, count with the classes.
      if (a.name == "id" && a.test == AttributeTest::Equals) ++sp.ids;
      else ++sp.classes;
    }
    sp.classes += static_cast<std::uint32_t>(part.pseudo_classes.size());
  }
  return sp;
}

// Holds the state of one build. Methods that return a Result report errors directly; those that
// return a pointer or an optional put the error in failure_ instead, where a null answer alone
// merely means that there is nothing to use. Results kept by node index stay valid because the
// document is held by const reference and not changed here.
class Builder {
 public:
  // Collects the rules of the style elements in document order wherever they stand, before any
  // style is computed, so a style element at the end of the document also affects the elements
  // before it.
  Builder(const SvgDocument& doc, const std::filesystem::path& path, const TreeBuildOptions& options)
      : doc_(doc), path_(path), options_(options), ids_(build_id_map(doc)), active_(doc.size(), 0) {
    for (std::uint32_t i = 0; i < doc_.size(); ++i) {
      if (!is_svg(i) || doc_.node(i).name != "style") continue;
      const auto type = svg_attribute(doc_, i, "type");
      // A missing or blank type counts as CSS; a style element with another type is ignored.
      if (type && trim(*type) != "text/css" && !trim(*type).empty()) continue;
      for (std::uint32_t c = doc_.node(i).first_child; c != kNoNode; c = doc_.node(c).next_sibling) {
        if (doc_.node(c).kind != SvgNodeKind::Text) continue;
        for (StyleRule& r : parse_style_sheet(doc_.node(c).text)) rules_.push_back(std::move(r));
      }
    }
    // Runs parallel to rules_, index for index, and is filled after the last rule is in, so the
    // sort in compute_style can look up a rule's weight by its number.
    for (const StyleRule& r : rules_) specificity_.push_back(specificity_of(r.selector));
  }

  // Works in a fixed order: the size and the root viewport come first, since percentages further
  // down resolve against them, then the root's own group properties, then the children. A document
  // sized by its content gets its final size last, from the finished drawing.
  core::Result<Tree> run() {
    const std::uint32_t root = doc_.root_element();
    if (root == kNoNode || !is_svg(root) || doc_.node(root).name != "svg") {
      return fail("the root element is not an svg element");
    }
    const Style root_style = compute_style(root, base_style());
    // The tree size: width and height, 100% by default.
    const auto box_text = svg_attribute(doc_, root, "viewBox");
    ViewBox box;
    bool has_box = false;
    if (box_text) {
      // A view box with a zero or negative side is treated as if it were absent.
      if (const auto parsed = parse_view_box(*box_text); parsed && parsed->width > 0 && parsed->height > 0) {
        box = *parsed;
        has_box = true;
      }
    }
    bool relative = false;
    const auto size_of = [&](std::string_view name, Axis axis, double box_size) -> std::optional<double> {
      const auto text = svg_attribute(doc_, root, name);
      std::optional<Length> l = text ? parse_length(*text) : std::nullopt;
      // A missing or unreadable size counts as 100%, so it also marks the document as relatively
      // sized.
      if (!l) l = Length{100, LengthUnit::Percent};
      if (l->unit == LengthUnit::Percent) relative = true;
      if (l->unit == LengthUnit::Percent) {
        // As librsvg sizes it: a percentage of the root's own viewport is the
        // view box's size; without a view box, a percentage of 100.
        return has_box ? box_size : l->value;
      }
      return resolve_length(*l, axis, 100, 100, root_style.font_size);
    };
    Tree tree;
    const auto width = size_of("width", Axis::X, box.width);
    const auto height = size_of("height", Axis::Y, box.height);
    // The comparisons are written as negations so that NaN fails them too.
    if (!width || !height || !(*width > 0) || !(*height > 0) || !std::isfinite(*width) ||
        !std::isfinite(*height) || *width > 1e9 || *height > 1e9) {
      return fail("the SVG has no valid size");
    }
    tree.width = static_cast<float>(*width);
    tree.height = static_cast<float>(*height);
    // Without a view box and an absolute size, librsvg sizes the document by
    // the box around its drawing (the drawing keeps its place).
    tree.sized_by_content = !has_box && relative;
    // Percentages below the root are measured in the root's user units: under a view box of 200 by
    // 100, an x of 50% is 100, whatever the outer width is.
    root_vw_ = has_box ? static_cast<float>(box.width) : tree.width;
    root_vh_ = has_box ? static_cast<float>(box.height) : tree.height;

    QV_TRY(tick());
    tree.root.id = std::string(svg_attribute(doc_, root, "id").value_or(""));
    // A root that is not displayed gives an empty tree of the size found above, not an error.
    if (root_style.get(kDisplay) == "none") return tree;
    bool valid = true;
    apply_group_properties(root, root_style, tree.root, valid);
    // Clips, masks and filters are built inside the call above and report a failure only through
    // failure_, so it has to be read before their results are relied on.
    QV_TRY(status());
    if (!valid) return tree;
    Ctx ctx = root_ctx();
    Group* target = &tree.root;
    Group inner;
    // The view box mapping goes into a group of its own below the root group, so the root's clip,
    // mask and filters stay in the outer coordinates.
    const bool needs_view = has_box && view_box_needs_transform(doc_, root);
    if (needs_view) {
      QV_TRY(count_item());
      const Rect r{float(box.min_x), float(box.min_y), float(box.width), float(box.height)};
      inner.transform = view_box_transform(r, aspect_of(root), tree.width, tree.height);
      target = &inner;
    }
    // The root is not entered through build_element, so it is marked here; a use that points back
    // at the root then finds it active and draws nothing.
    active_[root] = 1;
    QV_TRY(build_children(root, root_style, ctx, *target));
    active_[root] = 0;
    if (needs_view && !inner.children.empty()) tree.root.children.push_back(Node{std::move(inner)});
    QV_TRY(status());
    if (tree.sized_by_content) {
      // The provisional size served only as the base for percentages. An empty or flat drawing has
      // no usable box and is reported as an error.
      const std::optional<Rect> drawn = drawing_box(tree.root);
      if (!drawn || !(drawn->width > 0) || !(drawn->height > 0) || drawn->width > 1e9 || drawn->height > 1e9) {
        return fail("the SVG has no valid size");
      }
      tree.width = drawn->width;
      tree.height = drawn->height;
    }
    return tree;
  }

 private:
  const SvgDocument& doc_;
  const std::filesystem::path& path_;
  const TreeBuildOptions& options_;
  // Maps ids to node indexes, built once before any reference is followed.
  SvgIdMap ids_;
  // Serial number of text runs. It is raised before use, so the first run is 1 and never equals
  // the 0 that a fresh TextState starts with.
  std::uint64_t text_runs_ = 0;
  std::unique_ptr<TextFonts> text_fonts_;  // loaded on the first laid-out text
  // Filled in the constructor and not changed afterwards, since computed styles keep views of the
  // declared values.
  std::vector<StyleRule> rules_;
  std::vector<Specificity> specificity_;
  // One flag per document node, set while that element or resource is under construction. It marks
  // the current path, not what has been visited, so two uses side by side may draw the same target
  // while a target that contains itself is stopped.
  std::vector<std::uint8_t> active_;
  // Counts what is added during the expansion. Content drawn through a use counts again each time,
  // which is what bounds short documents whose references multiply.
  std::uint64_t items_ = 0;
  std::uint32_t nesting_ = 0;
  static constexpr std::uint32_t kNestingLimit = 256;
  // The first place to look after a helper that cannot return an error. Once set, the build is
  // meant to end through status().
  std::optional<core::Error> failure_;
  // The viewport for content that has no place of its own in the drawing, such as patterns, clips,
  // masks, filters and the size of markers.
  float root_vw_ = 100, root_vh_ = 100;

  // A shape's outline together with the viewport and font size it was computed for, because
  // percentages and font-relative lengths make the outline depend on both.
  struct CachedGeometry {
    std::shared_ptr<const PathGeometry> geometry;
    float vw, vh, font_size;
  };
  std::unordered_map<std::uint32_t, CachedGeometry> geometry_;
  // An empty optional is a kept answer as well: the element was tried and gives no paint.
  std::unordered_map<std::uint32_t, std::optional<PaintServer>> servers_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const ClipPath>> clips_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const Mask>> masks_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const Filter>> filters_;
  // Styles of elements reached by reference, computed from their own ancestors. Styles from the
  // normal walk or inherited through a use are not stored here, as they depend on the place of
  // use.
  std::unordered_map<std::uint32_t, Style> resolved_styles_;
  // Mutable because compute_style is const but reads the attribute on first need. The declarations
  // must live as long as the build, since styles keep views of their values.
  mutable std::unordered_map<std::uint32_t, std::vector<StyleDeclaration>> inline_styles_;
  // Keyed by a shortened hash of the text, so an entry is only a candidate and dash_list compares
  // the values before sharing it.
  std::unordered_map<std::uint32_t, std::shared_ptr<const std::vector<float>>> dashes_;
  std::map<std::array<float, 4>, std::shared_ptr<const ClipPath>> rect_clips_;

  core::Error build_error(std::string_view description) const {
    return vector_error(ErrorKind::DecodeFailed, path_, std::string(kTreeBuildPrefix) + std::string(description));
  }
  std::unexpected<core::Error> fail(std::string_view description) const {
    return std::unexpected(build_error(description));
  }

  // Turns a stored failure into a returned one. Call it after clips, masks, filters or paints were
  // resolved and before the element is added.
  core::Result<void> status() const {
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

  // Asks the job whether to go on. The error is also stored in failure_, so it is not lost when
  // the call happens below a helper that returns only a pointer.
  core::Result<void> tick() {
    if (options_.job_check) {
      if (auto r = options_.job_check(); !r) {
        failure_ = r.error();
        return r;
      }
    }
    return {};
  }

  // Call this before adding an item. The count may reach the limit but not pass it: with a limit
  // of 100 the 101st call fails.
  core::Result<void> count_item() {
    if (++items_ > options_.item_limit) {
      failure_ = build_error("the SVG expands into too many items");
      return std::unexpected(*failure_);
    }
    return {};
  }

  // SVG elements, and elements in no namespace (documents that forget the
  // xmlns declaration), as the preflight counts them.
  bool is_svg(std::uint32_t n) const {
    // An element from another namespace is skipped with its whole subtree by build_element, even
    // if its local name is a known one.
    if (!doc_.is_element(n)) return false;
    const std::string_view ns = doc_.node(n).namespace_uri;
    return ns.empty() || ns == kSvgNamespace;
  }
  bool named(std::uint32_t n, std::string_view name) const { return is_svg(n) && doc_.node(n).name == name; }

  std::optional<std::uint32_t> lookup(std::string_view id) const {
    const auto it = ids_.find(id);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }

  Ctx root_ctx() const {
    Ctx ctx;
    ctx.vw = root_vw_;
    ctx.vh = root_vh_;
    return ctx;
  }

  Style base_style() const {
    Style s;
    s.font_size = 16;
    return s;
  }

  // The cascade: attributes, then the matching rules by specificity, then the
  // inline style; !important wins over both; inherited values from `parent`.
  Style compute_style(std::uint32_t node, const Style& parent) const {
    // Starts from the parent's inherited values and lets declarations overwrite them. An attribute
    // fill of red, a rule with blue and an inline green end as green; if the rule is marked
    // important, blue wins.
    Style s;
    for (std::uint8_t i = 0; i < kFirstUninherited; ++i) s.v[i] = parent.v[i];
    s.font_size = parent.font_size;
    std::array<Declared, kPropCount> d{};
    for (const SvgAttribute& a : doc_.attributes_of(node)) {
      if (!a.namespace_uri.empty() && a.namespace_uri != kSvgNamespace) continue;
      const int p = prop_index(a.local_name);
      // Attributes enter at the lowest level, and the first one of a name is kept. Names are
      // looked up directly, so the marker shorthand has no effect as an attribute.
      if (p >= 0 && d[p].level == 0) d[p] = {a.value, 1};
    }
    if (!rules_.empty()) {
      std::vector<std::uint32_t> matching = matching_rules(doc_, node, rules_);
      // The sort is stable so that rules of equal specificity keep the order in which they were
      // matched, and declare lets the later one win.
      std::stable_sort(matching.begin(), matching.end(), [&](std::uint32_t x, std::uint32_t y) {
        return specificity_[x] < specificity_[y];
      });
      for (const std::uint32_t r : matching) {
        for (const StyleDeclaration& decl : rules_[r].declarations) {
          declare(d, decl.name, decl.value, decl.important ? 3 : 2);
        }
      }
    }
    // Declared after the rules at the same level, which alone makes the inline style beat a rule
    // of any specificity unless the rule is important.
    for (const StyleDeclaration& decl : inline_style(node)) {
      declare(d, decl.name, decl.value, decl.important ? 3 : 2);
    }
    for (std::uint8_t i = 0; i < kPropCount; ++i) {
      if (d[i].level == 0) continue;
      const std::string_view value = trim(d[i].value);
      if (value == "inherit") {
        s.v[i] = parent.v[i];
      } else if (value == "initial" || value == "unset") {
        // "unset" takes the parent's value for an inherited property and the initial value
        // otherwise; "initial" always stores the empty text that stands for the initial value.
        s.v[i] = (value == "unset" && i < kFirstUninherited) ? parent.v[i] : std::string_view{};
      } else {
        s.v[i] = value;
      }
    }
    if (d[kFontSize].level != 0) s.font_size = resolve_font_size(s.get(kFontSize), parent.font_size);
    return s;
  }

  // The declarations of the node's style attribute, read once per node and
  // kept for the whole build (computed values view them).
  const std::vector<StyleDeclaration>& inline_style(std::uint32_t node) const {
    // The returned reference survives later insertions, because an unordered_map does not move its
    // elements when it grows.
    if (const auto it = inline_styles_.find(node); it != inline_styles_.end()) return it->second;
    std::vector<StyleDeclaration> declarations;
    for (const SvgAttribute& a : doc_.attributes_of(node)) {
      if (a.local_name == "style" && (a.namespace_uri.empty() || a.namespace_uri == kSvgNamespace)) {
        declarations = parse_declarations(a.value);
        break;
      }
    }
    return inline_styles_.emplace(node, std::move(declarations)).first->second;
  }

  // Turns the text into pixels. Percentages and the keywords larger and smaller scale the parent's
  // size: with a parent of 20, "larger" gives 24 and 50% gives 10. Unreadable text keeps the
  // parent's size.
  static float resolve_font_size(std::string_view value, float parent) {
    if (value.empty()) return parent;
    if (value == "medium") return 16;
    if (value == "small") return 13;
    if (value == "x-small") return 10;
    if (value == "xx-small") return 9;
    if (value == "large") return 18;
    if (value == "x-large") return 24;
    if (value == "xx-large") return 32;
    if (value == "larger") return parent * 1.2f;
    if (value == "smaller") return parent / 1.2f;
    const auto l = parse_length(value);
    if (!l) return parent;
    if (l->unit == LengthUnit::Percent) return static_cast<float>(l->value * parent / 100);
    const double px = resolve_length(*l, Axis::X, 0, 0, parent);
    // Zero, negative, NaN and very large sizes fall back to the parent's size.
    return px > 0 && px < 1e6 ? static_cast<float>(px) : parent;
  }

  // The style of a node reached by reference, from its own ancestors.
  const Style& resolved_style(std::uint32_t node) {
    // Gradients, patterns, clips, masks and markers inherit from where they are defined, not from
    // the element that refers to them. Use content differs: it inherits from the use element.
    if (const auto it = resolved_styles_.find(node); it != resolved_styles_.end()) return it->second;
    std::vector<std::uint32_t> chain;
    for (std::uint32_t n = node; n != kNoNode && doc_.is_element(n); n = doc_.node(n).parent) {
      // The climb stops at the nearest ancestor whose style is known, so several resources in one
      // defs element compute its ancestors just once.
      if (resolved_styles_.contains(n)) break;
      chain.push_back(n);
    }
    Style current = base_style();
    if (!chain.empty()) {
      const std::uint32_t above = doc_.node(chain.back()).parent;
      if (const auto it = resolved_styles_.find(above); it != resolved_styles_.end()) current = it->second;
    } else {
      return resolved_styles_.at(node);
    }
    // Runs from the outermost missing ancestor down to the node, since each style needs its
    // parent's; the styles in between are kept as well.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      current = compute_style(*it, current);
      resolved_styles_.emplace(*it, current);
    }
    return resolved_styles_.at(node);
  }

  AspectRatio aspect_of(std::uint32_t node) const {
    const auto text = svg_attribute(doc_, node, "preserveAspectRatio");
    return text ? parse_aspect_ratio(*text) : AspectRatio{};
  }

  // Reads a length in user units, with percentages taken from the viewport in `ctx` and
  // font-relative units from the style. A missing, unreadable or non-finite value gives the
  // fallback, so callers need no error path.
  float length_attr(std::uint32_t node, std::string_view name, Axis axis, const Ctx& ctx,
                    const Style& style, double fallback) const {
    const auto text = svg_attribute(doc_, node, name);
    if (!text) return static_cast<float>(fallback);
    const auto l = parse_length(*text);
    if (!l) return static_cast<float>(fallback);
    const double v = resolve_length(*l, axis, ctx.vw, ctx.vh, style.font_size);
    return std::isfinite(v) ? static_cast<float>(v) : static_cast<float>(fallback);
  }

  Transform transform_attr(std::uint32_t node) const {
    const auto text = svg_attribute(doc_, node, "transform");
    if (!text) return {};
    // A transform that cannot be read counts as the identity, so the element is still drawn.
    return parse_transform(*text).value_or(Transform{});
  }

  // Conditional processing: requiredExtensions is never met, systemLanguage
  // only by English.
  bool conditions_pass(std::uint32_t node) const {
    if (svg_attribute(doc_, node, "requiredExtensions")) return false;
    if (const auto lang = svg_attribute(doc_, node, "systemLanguage")) {
      // One matching entry of the comma-separated list is enough: "de, en-GB" passes, "de" and an
      // empty list do not.
      bool any = false;
      std::size_t i = 0;
      const std::string_view s = *lang;
      while (i < s.size()) {
        std::size_t end = s.find(',', i);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view item = trim(s.substr(i, end - i));
        if (item == "en" || item.starts_with("en-")) any = true;
        i = end + 1;
      }
      return any;
    }
    return true;
  }

  // Elements that draw nothing where they stand. Some are reached by reference instead, and tspan,
  // textPath and tref are read by collect_text, so listing them here keeps them out of the picture
  // outside a text element.
  static bool never_rendered(std::string_view name) {
    static const std::unordered_set<std::string_view> names = {
        "defs", "symbol", "clipPath", "mask", "marker", "pattern", "linearGradient",
        "radialGradient", "filter", "style", "title", "desc", "metadata", "script", "font",
        "font-face", "cursor", "view", "animate", "animateMotion", "animateTransform", "set",
        "foreignObject", "stop", "tspan", "textPath", "tref"};
    return names.contains(name);
  }

  core::Result<void> build_children(std::uint32_t node, const Style& style, const Ctx& ctx, Group& out) {
    for (std::uint32_t c = doc_.node(node).first_child; c != kNoNode; c = doc_.node(c).next_sibling) {
      if (!doc_.is_element(c)) continue;
      QV_TRY(build_element(c, style, ctx, out));
    }
    return {};
  }

  core::Result<void> build_element(std::uint32_t node, const Style& parent, const Ctx& ctx, Group& out) {
    QV_TRY(tick());
    // An active node means that a reference led back into an element still being built. It is
    // skipped quietly, so the rest of the drawing survives the cycle.
    if (!is_svg(node) || active_[node]) return {};
    // Elements and the references between them nest this deep at most; the
    // preflight's depth limit keeps checked documents far below it.
    if (nesting_ >= kNestingLimit) {
      failure_ = build_error("the SVG nests its elements too deeply");
      return std::unexpected(*failure_);
    }
    ++nesting_;
    // The body has already run when its result is passed in, so the depth is lowered on success
    // and on failure alike.
    const auto leave = [this](core::Result<void> r) {
      --nesting_;
      return r;
    };
    return leave(build_element_body(node, parent, ctx, out));
  }

  core::Result<void> build_element_body(std::uint32_t node, const Style& parent, const Ctx& ctx, Group& out) {
    const std::string_view name = doc_.node(node).name;
    if (never_rendered(name)) return {};
    // Inside a clip path a group is not looked into, so shapes nested in a g element do not take
    // part in the clip.
    if (ctx.clip_content && !is_shape_name(name) && name != "text" && name != "use") return {};
    if (!conditions_pass(node)) return {};
    const Style style = compute_style(node, parent);
    if (style.get(kDisplay) == "none") return {};
    // Set before the properties are resolved, so a pattern, mask or clip whose content uses this
    // very element cannot start it again.
    active_[node] = 1;
    core::Result<void> r;
    if (name == "g" || name == "a") {
      r = build_container(node, style, ctx, out);
    } else if (name == "switch") {
      // Reached directly or through a use, the element is built by the same branch; an element
      // name without a branch simply adds nothing.
      r = build_switch(node, style, ctx, out);
    } else if (name == "svg") {
      r = build_nested_svg(node, style, ctx, out, std::nullopt, std::nullopt);
    } else if (name == "use") {
      r = build_use(node, style, ctx, out);
    } else if (is_shape_name(name)) {
      r = build_shape(node, style, ctx, out);
    } else if (name == "image") {
      r = build_image(node, style, ctx, out);
    } else if (name == "text") {
      r = build_text(node, style, ctx, out);
    }
    active_[node] = 0;
    return r;
  }

  // Group properties of an element; `valid` turns false when a filter
  // reference leads nowhere (the element is then not drawn).
  void apply_group_properties(std::uint32_t node, const Style& style, Group& g, bool& valid) {
    g.id = std::string(svg_attribute(doc_, node, "id").value_or(""));
    // The transform attribute is not applied to svg elements; their placement comes from x, y and
    // the view box.
    if (!named(node, "svg")) g.transform = transform_attr(node);
    if (const auto o = number_or_percent(style.get(kOpacity))) g.opacity = clamp01(*o);
    g.isolate = trim(style.get(kIsolation)) == "isolate";
    g.blend = parse_blend(style.get(kMixBlendMode));
    // A clip path or mask reference that leads nowhere gives null and the element is drawn without
    // it, unlike a missing filter.
    g.clip_path = clip_path_for(style.get(kClipPath));
    g.mask = mask_for(style.get(kMask));
    const std::string_view filter = trim(style.get(kFilter));
    if (!filter.empty() && filter != "none") {
      std::size_t at = 0;
      // Walks through the url() entries and appends the filters in the order written. Filter
      // functions such as blur() are passed over, so a value made of those alone adds no filter.
      while ((at = filter.find("url(", at)) != std::string_view::npos) {
        const auto id = url_id(filter.substr(at));
        at += 4;
        const auto target = id ? lookup(*id) : std::nullopt;
        if (!target || !named(*target, "filter")) {
          valid = false;
          return;
        }
        const auto f = filter_for(*target);
        // filter_for gives null while that filter is still being built, so an element within the
        // filter's own content that refers to it is not drawn.
        if (!f) {
          valid = false;
          return;
        }
        g.filters.push_back(f);
      }
    }
  }

  static BlendMode parse_blend(std::string_view v) {
    static const std::array<std::string_view, 16> names = {
        "normal", "multiply", "screen", "overlay", "darken", "lighten", "color-dodge",
        "color-burn", "hard-light", "soft-light", "difference", "exclusion", "hue",
        "saturation", "color", "luminosity"};
    v = trim(v);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The position in the list is cast to BlendMode, so both orders must stay the same. Unknown
      // names fall through to Normal.
      if (names[i] == v) return static_cast<BlendMode>(i);
    }
    return BlendMode::Normal;
  }

  // Tells whether anything would be lost by adding the content straight to the parent. An id alone
  // does not ask for a group, since the item can carry it.
  static bool group_needed(const Group& g) {
    return !g.transform.is_identity() || g.opacity != 1 || g.isolate || g.blend != BlendMode::Normal ||
           g.clip_path || g.mask || !g.filters.empty();
  }

  // Takes over the finished group and counts it, after its children have been counted on their
  // own.
  core::Result<void> push_group(Group&& g, Group& out) {
    QV_TRY(count_item());
    out.children.push_back(Node{std::move(g)});
    return {};
  }

  core::Result<void> build_container(std::uint32_t node, const Style& style, const Ctx& ctx, Group& out) {
    Group g;
    bool valid = true;
    apply_group_properties(node, style, g, valid);
    QV_TRY(status());
    if (!valid) return {};
    QV_TRY(build_children(node, style, ctx, g));
    // An empty group is kept if it has filters, because a filter can paint without any input, for
    // example with a flood.
    if (g.children.empty() && g.filters.empty()) return {};
    return push_group(std::move(g), out);
  }

  core::Result<void> build_switch(std::uint32_t node, const Style& style, const Ctx& ctx, Group& out) {
    Group g;
    bool valid = true;
    apply_group_properties(node, style, g, valid);
    QV_TRY(status());
    if (!valid) return {};
    for (std::uint32_t c = doc_.node(node).first_child; c != kNoNode; c = doc_.node(c).next_sibling) {
      // The choice falls on the first child that passes the conditions, before it is known whether
      // it draws anything. If it turns out hidden or empty, the later children are still not
      // tried.
      if (!is_svg(c) || never_rendered(doc_.node(c).name) || !conditions_pass(c)) continue;
      QV_TRY(build_element(c, style, ctx, g));
      break;
    }
    if (g.children.empty()) return {};
    return push_group(std::move(g), out);
  }

  // Viewport clips of equal rectangles are one shared item.
  std::shared_ptr<const ClipPath> rect_clip(const Rect& r) {
    // The key compares the four numbers exactly, so only rectangles that are equal to the last bit
    // share a clip.
    const std::array<float, 4> key{r.x, r.y, r.width, r.height};
    if (const auto it = rect_clips_.find(key); it != rect_clips_.end()) return it->second;
    auto clip = make_rect_clip(r);
    rect_clips_.emplace(key, clip);
    return clip;
  }

  static std::shared_ptr<const ClipPath> make_rect_clip(const Rect& r) {
    auto clip = std::make_shared<ClipPath>();
    auto root = std::make_shared<Group>();
    Path p;
    // Square corners come from the two zero radii. The fill marks the inside of the rectangle as
    // the visible area, in the same form build_shape uses for clip content.
    p.geometry = std::make_shared<PathGeometry>(rect_geometry(r.x, r.y, r.width, r.height, 0, 0));
    p.fill = Fill{Color{}, 1, FillRule::NonZero};
    root->children.push_back(Node{std::move(p)});
    clip->root = std::move(root);
    return clip;
  }

  // A nested svg element, or the svg or symbol a use points at (with the
  // use's width and height).
  core::Result<void> build_nested_svg(std::uint32_t node, const Style& style, const Ctx& ctx, Group& out,
                                      std::optional<float> use_width, std::optional<float> use_height) {
    // A symbol has no position of its own here; the x and y of the use have already been put into
    // the transform around it.
    const bool symbol = named(node, "symbol");
    const float x = symbol ? 0 : length_attr(node, "x", Axis::X, ctx, style, 0);
    const float y = symbol ? 0 : length_attr(node, "y", Axis::Y, ctx, style, 0);
    const float w = use_width ? *use_width : length_attr(node, "width", Axis::X, ctx, style, ctx.vw);
    const float h = use_height ? *use_height : length_attr(node, "height", Axis::Y, ctx, style, ctx.vh);
    // A viewport without area draws nothing, which is not an error; the negated test catches NaN
    // as well.
    if (!(w > 0) || !(h > 0)) return {};
    Group outer;
    bool valid = true;
    apply_group_properties(node, style, outer, valid);
    QV_TRY(status());
    if (!valid) return {};
    // apply_group_properties skips the transform for svg elements but reads it for a symbol, so it
    // is cleared here to treat both the same way.
    if (symbol) outer.transform = {};
    const std::string_view overflow = trim(style.get(kOverflow));
    // An unset overflow clips as well: an svg or symbol viewport cuts off its content unless it is
    // told otherwise.
    const bool clips = overflow != "visible" && overflow != "auto";
    const Rect clip_rect{x, y, w, h};
    Group* content = &outer;
    Group extra;
    if (clips) {
      // A group has a single clip slot, and an effect on the outer group belongs around the
      // clipped content. In that case the viewport clip moves to a second group inside.
      if (outer.clip_path || outer.mask || !outer.filters.empty()) {
        extra.clip_path = rect_clip(clip_rect);
        content = &extra;
      } else {
        outer.clip_path = rect_clip(clip_rect);
      }
    }
    Ctx inner_ctx = ctx;
    inner_ctx.vw = w;
    inner_ctx.vh = h;
    Transform inner = Transform::translate(x, y);
    if (const auto text = svg_attribute(doc_, node, "viewBox")) {
      if (const auto box = parse_view_box(*text); box && box->width > 0 && box->height > 0) {
        const Rect r{float(box->min_x), float(box->min_y), float(box->width), float(box->height)};
        // The offset is the outer step and the view box mapping the inner one. With x at 10 and a
        // 24-wide box shown 48 wide, the content point 12 lands at 10 + 24 = 34.
        inner = inner.then(view_box_transform(r, aspect_of(node), w, h));
        // Percentages in the content now refer to the view box size instead of the size on the
        // page.
        inner_ctx.vw = r.width;
        inner_ctx.vh = r.height;
      }
    }
    Group body;
    body.transform = inner;
    // Without an offset or scaling the content goes straight into the clipped group, which saves a
    // group and an item.
    Group* target = inner.is_identity() ? content : &body;
    QV_TRY(build_children(node, style, inner_ctx, *target));
    // The groups are closed from the inside out. An empty one is dropped at each step, so a
    // viewport without content leaves nothing behind.
    if (target == &body && !body.children.empty()) QV_TRY(push_group(std::move(body), *content));
    if (content == &extra && !extra.children.empty()) QV_TRY(push_group(std::move(extra), outer));
    if (outer.children.empty()) return {};
    return push_group(std::move(outer), out);
  }

  core::Result<void> build_use(std::uint32_t node, const Style& style, const Ctx& ctx, Group& out) {
    const auto target = referenced_node(doc_, node, ids_);
    // A use whose target is being built right now would recurse, so it draws nothing.
    if (!target || !is_svg(*target) || active_[*target]) return {};
    const std::string_view target_name = doc_.node(*target).name;
    Group g;
    bool valid = true;
    apply_group_properties(node, style, g, valid);
    QV_TRY(status());
    if (!valid) return {};
    const float x = length_attr(node, "x", Axis::X, ctx, style, 0);
    const float y = length_attr(node, "y", Axis::Y, ctx, style, 0);
    // Resolved with the outer context, so context-fill on a use inside another use passes the
    // outer paint on. The variable lives on this stack frame until the target has been built.
    ContextPaint context{resolve_fill(style, ctx), resolve_stroke(style, ctx)};
    QV_TRY(status());
    Ctx inner_ctx = ctx;
    inner_ctx.context = &context;
    if (ctx.clip_content) {
      // In a clip path a use may point directly at a shape or a text, but not at a group, a symbol
      // or another use.
      const bool allowed = is_shape_name(target_name) || target_name == "text";
      if (!allowed) return {};
    }
    Group shifted;
    Group* body = &g;
    if (x != 0 || y != 0) {
      // The use's own clip, mask and filters belong to its coordinates before x and y are applied.
      // Folding the shift into the same group would move them too, so the content gets a shifted
      // group inside.
      if (g.clip_path || g.mask || !g.filters.empty()) {
        shifted.transform = Transform::translate(x, y);
        body = &shifted;
      } else {
        g.transform = g.transform.then(Transform::translate(x, y));
      }
    }
    core::Result<void> r;
    if (target_name == "symbol" || target_name == "svg") {
      // build_element marks other targets itself.
      active_[*target] = 1;
      const Style target_style = compute_style(*target, style);
      if (target_style.get(kDisplay) != "none") {
        std::optional<float> w, h;
        // A size on the use overrides the target's. For an svg target without one the values stay
        // empty and build_nested_svg reads the target's own size; for a symbol they are settled
        // here with the viewport as default.
        if (svg_attribute(doc_, node, "width")) w = length_attr(node, "width", Axis::X, ctx, style, ctx.vw);
        if (svg_attribute(doc_, node, "height")) h = length_attr(node, "height", Axis::Y, ctx, style, ctx.vh);
        if (target_name == "symbol") {
          if (!w) w = length_attr(*target, "width", Axis::X, ctx, target_style, ctx.vw);
          if (!h) h = length_attr(*target, "height", Axis::Y, ctx, target_style, ctx.vh);
        }
        r = build_nested_svg(*target, target_style, inner_ctx, *body, w, h);
      }
      active_[*target] = 0;
    } else {
      // The style of the use is passed as the parent style, so the target inherits a fill set on
      // the use even though it is defined elsewhere.
      r = build_element(*target, style, inner_ctx, *body);
    }
    QV_TRY(std::move(r));
    if (body == &shifted && !shifted.children.empty()) QV_TRY(push_group(std::move(shifted), g));
    if (g.children.empty()) return {};
    return push_group(std::move(g), out);
  }

  // ---- paint -------------------------------------------------------------

  std::optional<PaintServer> paint_server(std::uint32_t node) {
    if (const auto it = servers_.find(node); it != servers_.end()) return it->second;
    // A pattern whose content is painted with the same pattern gets no paint here. This answer is
    // not stored, because the outer call is still working out the real one.
    if (active_[node]) return std::nullopt;
    active_[node] = 1;
    std::optional<PaintServer> server;
    const std::string_view name = doc_.node(node).name;
    if (name == "linearGradient" || name == "radialGradient") {
      server = build_gradient(node, name == "radialGradient");
    } else if (name == "pattern") {
      auto built = build_pattern(node);
      if (built) server = std::move(*built);
    }
    active_[node] = 0;
    // An empty result is stored too, so a gradient without stops is not rebuilt at each reference.
    servers_.emplace(node, server);
    return server;
  }

  // The first value of `name` along the href chain of gradients (or patterns).
  std::optional<std::string_view> chain_attribute(std::uint32_t node, std::string_view name, bool pattern) const {
    std::uint32_t current = node;
    // The step limit ends reference cycles: in a document of 50 nodes, two gradients that point at
    // each other are left after 50 steps.
    for (std::size_t step = 0; step < doc_.size(); ++step) {
      if (const auto v = svg_attribute(doc_, current, name)) return v;
      const auto next = referenced_node(doc_, current, ids_);
      if (!next || *next == current) return std::nullopt;
      const std::string_view n = doc_.node(*next).name;
      const bool fits = pattern ? n == "pattern" : (n == "linearGradient" || n == "radialGradient");
      if (!is_svg(*next) || !fits) return std::nullopt;
      current = *next;
    }
    return std::nullopt;
  }

  // The first element along the chain that has element children of this name.
  std::optional<std::uint32_t> chain_content(std::uint32_t node, bool pattern) const {
    // Content is inherited as a whole, separately from the attributes: a gradient can take its
    // stops from one element in the chain and its coordinates from another. For a pattern, any SVG
    // child counts as content.
    std::uint32_t current = node;
    for (std::size_t step = 0; step < doc_.size(); ++step) {
      for (std::uint32_t c = doc_.node(current).first_child; c != kNoNode; c = doc_.node(c).next_sibling) {
        if (is_svg(c) && (pattern || doc_.node(c).name == "stop")) return current;
      }
      const auto next = referenced_node(doc_, current, ids_);
      if (!next || *next == current || !is_svg(*next)) return std::nullopt;
      const std::string_view n = doc_.node(*next).name;
      if (pattern ? n != "pattern" : (n != "linearGradient" && n != "radialGradient")) return std::nullopt;
      current = *next;
    }
    return std::nullopt;
  }

  float gradient_coordinate(std::uint32_t node, std::string_view name, double fallback, Units units,
                            Axis axis) const {
    // Reads a coordinate along the chain. In bounding-box units 50% and 0.5 both mean 0.5; in user
    // space a percentage refers to the root viewport and font-relative units to a size of 16.
    const auto text = chain_attribute(node, name, false);
    if (!text) return static_cast<float>(fallback);
    const auto l = parse_length(*text);
    if (!l) return static_cast<float>(fallback);
    if (units == Units::ObjectBoundingBox) {
      return static_cast<float>(l->unit == LengthUnit::Percent ? l->value / 100 : l->value);
    }
    return static_cast<float>(resolve_length(*l, axis, root_vw_, root_vh_, 16));
  }

  std::optional<PaintServer> build_gradient(std::uint32_t node, bool radial) {
    std::vector<GradientStop> stops;
    if (const auto holder = chain_content(node, false)) {
      const Style& holder_style = resolved_style(*holder);
      float last = 0;
      for (std::uint32_t c = doc_.node(*holder).first_child; c != kNoNode; c = doc_.node(c).next_sibling) {
        if (!named(c, "stop")) continue;
        const Style s = compute_style(c, holder_style);
        GradientStop stop;
        const auto offset = svg_attribute(doc_, c, "offset");
        // Offsets are clamped to 0 to 1 and may not go backwards: the offsets 0.5, 0.2 and 0.8
        // become 0.5, 0.5 and 0.8, which gives a hard change of colour at 0.5.
        stop.offset = std::max(last, clamp01(offset ? number_or_percent(*offset).value_or(0) : 0));
        last = stop.offset;
        std::string_view color_text = trim(s.get(kStopColor));
        // If the color property is not set either, the text becomes empty and the line below uses
        // black.
        if (color_text == "currentColor") color_text = trim(s.get(kColor));
        const auto color = parse_color(color_text.empty() ? "black" : color_text);
        const ColorValue cv = color.value_or(ColorValue{});
        stop.color = cv.color;
        // The alpha within the colour and stop-opacity multiply: an alpha of 0.5 with an opacity
        // of 0.5 gives 0.25.
        stop.opacity = clamp01(number_or_percent(s.get(kStopOpacity)).value_or(1) * cv.alpha);
        stops.push_back(stop);
      }
    }
    if (stops.empty()) return std::nullopt;
    if (stops.size() == 1) return PaintServer{stops.front().color};
    const std::string id(svg_attribute(doc_, node, "id").value_or(""));
    const auto units_text = chain_attribute(node, "gradientUnits", false);
    const Units units = units_text && trim(*units_text) == "userSpaceOnUse" ? Units::UserSpaceOnUse
                                                                             : Units::ObjectBoundingBox;
    SpreadMethod spread = SpreadMethod::Pad;
    if (const auto s = chain_attribute(node, "spreadMethod", false)) {
      if (trim(*s) == "reflect") spread = SpreadMethod::Reflect;
      if (trim(*s) == "repeat") spread = SpreadMethod::Repeat;
    }
    Transform transform;
    if (const auto t = chain_attribute(node, "gradientTransform", false)) {
      transform = parse_transform(*t).value_or(Transform{});
    }
    auto list = std::make_shared<const std::vector<GradientStop>>(std::move(stops));
    const bool bbox = units == Units::ObjectBoundingBox;
    if (!radial) {
      auto g = std::make_shared<LinearGradient>();
      g->id = id;
      g->units = units;
      g->spread = spread;
      g->transform = transform;
      g->stops = std::move(list);
      g->x1 = gradient_coordinate(node, "x1", 0, units, Axis::X);
      g->y1 = gradient_coordinate(node, "y1", 0, units, Axis::Y);
      // The far end defaults to 100% of the width: 1 in bounding-box units, the root viewport's
      // width in user space.
      g->x2 = gradient_coordinate(node, "x2", bbox ? 1 : root_vw_, units, Axis::X);
      g->y2 = gradient_coordinate(node, "y2", 0, units, Axis::Y);
      return PaintServer{std::shared_ptr<const LinearGradient>(std::move(g))};
    }
    auto g = std::make_shared<RadialGradient>();
    g->id = id;
    g->units = units;
    g->spread = spread;
    g->transform = transform;
    g->stops = std::move(list);
    g->cx = gradient_coordinate(node, "cx", bbox ? 0.5 : root_vw_ / 2, units, Axis::X);
    g->cy = gradient_coordinate(node, "cy", bbox ? 0.5 : root_vh_ / 2, units, Axis::Y);
    // The default radius is half of the normalised diagonal, as percentages of non-directional
    // lengths are measured. For a 300 by 400 viewport that is sqrt(125000) / 2, about 176.8.
    g->r = gradient_coordinate(node, "r", bbox ? 0.5 : std::sqrt((root_vw_ * root_vw_ + root_vh_ * root_vh_) / 2) / 2,
                               units, Axis::Diagonal);
    // The focal point falls back to the centre that was just resolved, so cx and cy must be set
    // first.
    g->fx = chain_attribute(node, "fx", false) ? gradient_coordinate(node, "fx", g->cx, units, Axis::X) : g->cx;
    g->fy = chain_attribute(node, "fy", false) ? gradient_coordinate(node, "fy", g->cy, units, Axis::Y) : g->cy;
    if (!(g->r > 0)) return PaintServer{g->stops->back().color};
    return PaintServer{std::shared_ptr<const RadialGradient>(std::move(g))};
  }

  core::Result<std::optional<PaintServer>> build_pattern_result(std::uint32_t node) {
    const auto units_text = chain_attribute(node, "patternUnits", true);
    const Units units = units_text && trim(*units_text) == "userSpaceOnUse" ? Units::UserSpaceOnUse
                                                                             : Units::ObjectBoundingBox;
    const auto content_text = chain_attribute(node, "patternContentUnits", true);
    const Units content_units = content_text && trim(*content_text) == "objectBoundingBox"
                                    ? Units::ObjectBoundingBox
                                    : Units::UserSpaceOnUse;
    const auto coordinate = [&](std::string_view name, Axis axis) -> float {
      const auto text = chain_attribute(node, name, true);
      const auto l = text ? parse_length(*text) : std::nullopt;
      if (!l) return 0;
      if (units == Units::ObjectBoundingBox) {
        return static_cast<float>(l->unit == LengthUnit::Percent ? l->value / 100 : l->value);
      }
      return static_cast<float>(resolve_length(*l, axis, root_vw_, root_vh_, 16));
    };
    auto p = std::make_shared<Pattern>();
    p->id = std::string(svg_attribute(doc_, node, "id").value_or(""));
    p->units = units;
    p->content_units = content_units;
    p->rect = {coordinate("x", Axis::X), coordinate("y", Axis::Y), coordinate("width", Axis::X),
               coordinate("height", Axis::Y)};
    // A tile without area is no failure: the empty optional says that there is no paint, and the
    // referring element can use its fallback colour.
    if (!(p->rect.width > 0) || !(p->rect.height > 0)) return std::optional<PaintServer>{};
    if (const auto t = chain_attribute(node, "patternTransform", true)) {
      p->transform = parse_transform(*t).value_or(Transform{});
    }
    if (const auto vb = chain_attribute(node, "viewBox", true)) {
      if (const auto box = parse_view_box(*vb); box && box->width > 0 && box->height > 0) {
        p->view_box = Rect{float(box->min_x), float(box->min_y), float(box->width), float(box->height)};
      }
    }
    auto root = std::make_shared<Group>();
    // The content may come from another pattern in the chain, and its style then follows that
    // pattern's ancestors. Without content the pattern keeps an empty root and paints nothing.
    if (const auto holder = chain_content(node, true)) {
      QV_TRY(count_item());
      Ctx ctx = root_ctx();
      QV_TRY(build_children(*holder, resolved_style(*holder), ctx, *root));
    }
    p->root = std::move(root);
    return std::optional<PaintServer>{PaintServer{std::shared_ptr<const Pattern>(std::move(p))}};
  }

  // Splits the two negative outcomes: an empty outer optional means that an error was stored in
  // failure_, an empty inner one that the pattern simply gives no paint.
  std::optional<std::optional<PaintServer>> build_pattern(std::uint32_t node) {
    auto r = build_pattern_result(node);
    if (!r) {
      if (!failure_) failure_ = r.error();
      return std::nullopt;
    }
    return *r;
  }

  // The paint and the alpha that came with it. The alpha is kept apart so that the caller can
  // multiply it with fill-opacity or stroke-opacity.
  struct ResolvedPaint {
    PaintServer server;
    float alpha = 1;
  };

  // Finds the paint for a fill or stroke value; nothing means that the area is not painted. An
  // unset or unreadable fill is black, while an unset or unreadable stroke is absent.
  std::optional<ResolvedPaint> resolve_paint(std::string_view value, const Style& style, const Ctx& ctx,
                                             bool fill) {
    value = trim(value);
    if (value.empty()) {
      if (fill) return ResolvedPaint{Color{}, 1};
      return std::nullopt;
    }
    if (value == "none") return std::nullopt;
    if (value == "context-fill" || value == "context-stroke") {
      // Outside a use or a marker there is no context, and these values then paint nothing.
      if (ctx.context == nullptr) return std::nullopt;
      if (value == "context-fill" && ctx.context->fill) {
        // The opacity already includes the referring element's fill-opacity, and resolve_fill
        // multiplies the user's own on top: 0.5 and 0.5 give 0.25.
        return ResolvedPaint{ctx.context->fill->paint, ctx.context->fill->opacity};
      }
      if (value == "context-stroke" && ctx.context->stroke) {
        return ResolvedPaint{ctx.context->stroke->paint, ctx.context->stroke->opacity};
      }
      return std::nullopt;
    }
    std::string_view fallback;
    // The text after the reference is the fallback: "url(#missing) red" paints red, and
    // "url(#missing)" alone paints nothing.
    if (const auto id = url_id(value, &fallback)) {
      const auto target = lookup(*id);
      if (target && is_svg(*target)) {
        const std::string_view n = doc_.node(*target).name;
        if (n == "linearGradient" || n == "radialGradient" || n == "pattern") {
          if (auto server = paint_server(*target)) return ResolvedPaint{std::move(*server), 1};
          if (fallback.empty()) return std::nullopt;
        }
      }
      if (fallback.empty() || fallback == "none") return std::nullopt;
      value = fallback;
    } else if (value.starts_with("url(")) {
      // A reference that is not to an element of this document paints nothing, and the text after
      // it is not used.
      return std::nullopt;
    }
    if (value == "currentColor") {
      const auto c = parse_color(trim(style.get(kColor)).empty() ? "black" : style.get(kColor));
      if (!c) return ResolvedPaint{Color{}, 1};
      return ResolvedPaint{c->color, c->alpha};
    }
    const auto c = parse_color(value);
    if (!c) return fill ? std::optional<ResolvedPaint>(ResolvedPaint{Color{}, 1}) : std::nullopt;
    return ResolvedPaint{c->color, c->alpha};
  }

  // An empty result means no fill. A pattern may be built on the way, so callers check status()
  // before they use the answer.
  std::optional<Fill> resolve_fill(const Style& style, const Ctx& ctx) {
    auto paint = resolve_paint(style.get(kFill), style, ctx, true);
    if (!paint) return std::nullopt;
    Fill f;
    f.paint = std::move(paint->server);
    f.opacity = clamp01(paint->alpha * number_or_percent(style.get(kFillOpacity)).value_or(1));
    f.rule = trim(style.get(kFillRule)) == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
    return f;
  }

  std::optional<Stroke> resolve_stroke(const Style& style, const Ctx& ctx) {
    auto paint = resolve_paint(style.get(kStroke), style, ctx, false);
    if (!paint) return std::nullopt;
    Stroke s;
    s.paint = std::move(paint->server);
    s.opacity = clamp01(paint->alpha * number_or_percent(style.get(kStrokeOpacity)).value_or(1));
    if (const auto l = parse_length(style.get(kStrokeWidth))) {
      // A percentage is measured on the viewport's diagonal, since a stroke width has no direction
      // of its own.
      s.width = static_cast<float>(resolve_length(*l, Axis::Diagonal, ctx.vw, ctx.vh, style.font_size));
    }
    // Zero, negative and non-finite widths mean no stroke at all, not a hairline.
    if (!(s.width > 0) || !std::isfinite(s.width)) return std::nullopt;
    const std::string_view cap = trim(style.get(kStrokeLinecap));
    s.cap = cap == "round" ? LineCap::Round : (cap == "square" ? LineCap::Square : LineCap::Butt);
    const std::string_view join = trim(style.get(kStrokeLinejoin));
    s.join = join == "round" ? LineJoin::Round : (join == "bevel" ? LineJoin::Bevel : LineJoin::Miter);
    // Limits below 1 are invalid in SVG and leave the default in place.
    if (const auto m = parse_plain_number(trim(style.get(kStrokeMiterlimit))); m && *m >= 1) {
      s.miter_limit = static_cast<float>(*m);
    }
    s.dashes = dash_list(style, ctx);
    if (s.dashes) {
      if (const auto l = parse_length(style.get(kStrokeDashoffset))) {
        s.dash_offset = static_cast<float>(resolve_length(*l, Axis::Diagonal, ctx.vw, ctx.vh, style.font_size));
      }
    }
    return s;
  }

  // Returns null for a solid line. One bad or negative entry makes the whole list invalid, so no
  // partly read pattern is used.
  std::shared_ptr<const std::vector<float>> dash_list(const Style& style, const Ctx& ctx) {
    const std::string_view text = trim(style.get(kStrokeDasharray));
    if (text.empty() || text == "none") return nullptr;
    std::vector<float> values;
    std::size_t i = 0;
    double sum = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
      if (i >= text.size()) break;
      std::size_t end = i;
      while (end < text.size() && text[end] != ',' && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') ++end;
      const auto l = parse_length(text.substr(i, end - i));
      if (!l) return nullptr;
      const double v = resolve_length(*l, Axis::Diagonal, ctx.vw, ctx.vh, style.font_size);
      if (v < 0 || !std::isfinite(v)) return nullptr;
      values.push_back(static_cast<float>(v));
      sum += v;
      i = end;
    }
    // A list of zeros has no length to step along and is drawn as a solid line.
    if (values.empty() || !(sum > 0)) return nullptr;
    // An odd list is repeated once so that dashes and gaps alternate evenly: 5 3 2 becomes 5 3 2 5
    // 3 2. The count is taken before the list grows.
    if (values.size() % 2 == 1) {
      const std::size_t n = values.size();
      for (std::size_t k = 0; k < n; ++k) values.push_back(values[k]);
    }
    // The same dash text shares one list.
    const auto key = static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
    // The comparison guards against equal hashes and against the same text with other values,
    // since a percentage depends on the viewport. On a mismatch the new list takes the place of
    // the old one.
    if (const auto it = dashes_.find(key); it != dashes_.end() && *it->second == values) return it->second;
    auto list = std::make_shared<const std::vector<float>>(std::move(values));
    dashes_[key] = list;
    return list;
  }

  // ---- clip paths, masks, filters -----------------------------------------

  Units units_attr(std::uint32_t node, std::string_view name, Units fallback) const {
    const auto value = svg_attribute(doc_, node, name);
    if (!value) return fallback;
    const std::string_view v = trim(*value);
    if (v == "userSpaceOnUse") return Units::UserSpaceOnUse;
    if (v == "objectBoundingBox") return Units::ObjectBoundingBox;
    return fallback;
  }

  // The x, y, width and height of a mask or filter (-10%, -10%, 120%, 120% by
  // default): fractions in bounding-box units, user units otherwise.
  Rect effect_region(std::uint32_t node, Units units) const {
    const auto coordinate = [&](std::string_view name, Axis axis, double fallback_fraction) -> float {
      const auto text = svg_attribute(doc_, node, name);
      const auto l = text ? parse_length(*text) : std::nullopt;
      if (units == Units::ObjectBoundingBox) {
        if (!l) return static_cast<float>(fallback_fraction);
        return static_cast<float>(l->unit == LengthUnit::Percent ? l->value / 100 : l->value);
      }
      // The default goes through the same conversion as a given percentage: on a root viewport 200
      // wide, x becomes -20 and the width 240.
      const Length fallback{fallback_fraction * 100, LengthUnit::Percent};
      return static_cast<float>(resolve_length(l.value_or(fallback), axis, root_vw_, root_vh_, 16));
    };
    return {coordinate("x", Axis::X, -0.1), coordinate("y", Axis::Y, -0.1), coordinate("width", Axis::X, 1.2),
            coordinate("height", Axis::Y, 1.2)};
  }

  std::shared_ptr<const ClipPath> clip_path_for(std::string_view value) {
    const auto id = url_id(value);
    const auto target = id ? lookup(*id) : std::nullopt;
    if (!target || !named(*target, "clipPath")) return nullptr;
    // The finished clip is looked up before the mark is tested. A marked clip has no entry yet, so
    // a clip that refers to itself gets null at that point and the chain of clips stays finite.
    if (const auto it = clips_.find(*target); it != clips_.end()) return it->second;
    if (active_[*target]) return nullptr;
    active_[*target] = 1;
    auto clip = std::make_shared<ClipPath>();
    // The reference stays valid while the content below adds more styles, since an unordered_map
    // does not move its elements.
    const Style& style = resolved_style(*target);
    clip->id = std::string(svg_attribute(doc_, *target, "id").value_or(""));
    clip->units = units_attr(*target, "clipPathUnits", Units::UserSpaceOnUse);
    clip->transform = transform_attr(*target);
    // A clip path may itself be clipped, so clips form a chain that tree_contains_text follows
    // link by link.
    clip->clip_path = clip_path_for(style.get(kClipPath));
    auto root = std::make_shared<Group>();
    Ctx ctx = root_ctx();
    ctx.clip_content = true;
    // This function can only return a pointer, so the error is kept for the caller's status()
    // check. An earlier failure is not overwritten.
    if (auto r = build_children(*target, style, ctx, *root); !r && !failure_) failure_ = r.error();
    clip->root = std::move(root);
    active_[*target] = 0;
    clips_.emplace(*target, clip);
    return clip;
  }

  std::shared_ptr<const Mask> mask_for(std::string_view value) {
    const auto id = url_id(value);
    const auto target = id ? lookup(*id) : std::nullopt;
    if (!target || !named(*target, "mask")) return nullptr;
    if (const auto it = masks_.find(*target); it != masks_.end()) return it->second;
    if (active_[*target]) return nullptr;
    active_[*target] = 1;
    auto mask = std::make_shared<Mask>();
    const Style& style = resolved_style(*target);
    mask->id = std::string(svg_attribute(doc_, *target, "id").value_or(""));
    mask->units = units_attr(*target, "maskUnits", Units::ObjectBoundingBox);
    mask->content_units = units_attr(*target, "maskContentUnits", Units::UserSpaceOnUse);
    // The mask's brightness counts unless mask-type asks for alpha.
    mask->type = trim(style.get(kMaskType)) == "alpha" ? MaskType::Alpha : MaskType::Luminance;
    mask->rect = effect_region(*target, mask->units);
    // A mask can be masked in turn. The mark set above ends such a chain when it returns to this
    // mask.
    mask->mask = mask_for(style.get(kMask));
    auto root = std::make_shared<Group>();
    Ctx ctx = root_ctx();
    if (auto r = build_children(*target, style, ctx, *root); !r && !failure_) failure_ = r.error();
    mask->root = std::move(root);
    active_[*target] = 0;
    masks_.emplace(*target, mask);
    return mask;
  }

  // Unlike clips and masks, this takes the node itself, because apply_group_properties has already
  // looked up each entry of the filter list.
  std::shared_ptr<const Filter> filter_for(std::uint32_t node) {
    if (const auto it = filters_.find(node); it != filters_.end()) return it->second;
    if (active_[node]) return nullptr;
    active_[node] = 1;
    auto filter = std::make_shared<Filter>();
    filter->id = std::string(svg_attribute(doc_, node, "id").value_or(""));
    filter->units = units_attr(node, "filterUnits", Units::ObjectBoundingBox);
    filter->primitive_units = units_attr(node, "primitiveUnits", Units::UserSpaceOnUse);
    filter->region = effect_region(node, filter->units);
    for (std::uint32_t c = doc_.node(node).first_child; c != kNoNode; c = doc_.node(c).next_sibling) {
      // Children whose names start with fe become primitives in document order; descriptive
      // elements in between are left out.
      if (!is_svg(c) || !doc_.node(c).name.starts_with("fe")) continue;
      FilterPrimitive p;
      p.kind = doc_.node(c).name;
      p.result = std::string(svg_attribute(doc_, c, "result").value_or(""));
      // The attributes are passed on as written; here only feImage is worked out further, because
      // its source has to be resolved against the document.
      for (const SvgAttribute& a : doc_.attributes_of(c)) p.attributes.emplace_back(a.local_name, a.value);
      if (p.kind == "feImage") {
        if (auto r = fe_image(c, p); !r && !failure_) failure_ = r.error();
      }
      filter->primitives.push_back(std::move(p));
    }
    active_[node] = 0;
    filters_.emplace(node, filter);
    return filter;
  }

  // Fills either the image bytes or a subtree. A missing reference or an image that cannot be
  // loaded leaves both unset and is not an error; failures while building the subtree are.
  core::Result<void> fe_image(std::uint32_t node, FilterPrimitive& p) {
    const auto href = element_href(doc_, node);
    if (!href) return {};
    if (const auto id = parse_local_reference(*href)) {
      const auto target = lookup(*id);
      if (!target || !is_svg(*target)) return {};
      auto group = std::make_shared<Group>();
      Ctx ctx = root_ctx();
      const std::uint32_t parent = doc_.parent_element(*target);
      // The referenced element is drawn as if in its own place, so it inherits from its document
      // parent and not from the filter.
      const Style parent_style = parent == kNoNode ? base_style() : resolved_style(parent);
      QV_TRY(build_element(*target, parent_style, ctx, *group));
      QV_TRY(count_item());
      p.subtree = std::move(group);
      return {};
    }
    const auto loaded = load_image(*href);
    if (!loaded) return {};
    if (const auto* bytes = std::get_if<ImageBytes>(&loaded->content)) {
      p.image = *bytes;
    } else {
      const auto& tree = std::get<std::shared_ptr<const Tree>>(loaded->content);
      // The pointer refers to the root group but shares ownership of the whole tree, so the
      // image's tree lives as long as the primitive does.
      if (tree) p.subtree = std::shared_ptr<const Group>(tree, &tree->root);
    }
    return {};
  }

  std::optional<LoadedImage> load_image(std::string_view href) {
    if (href.starts_with("data:")) {
      return options_.data_image ? options_.data_image(href) : std::nullopt;
    }
    // An image element that points at an element of the same document loads nothing; fe_image
    // handles that case before it calls this.
    if (parse_local_reference(href)) return std::nullopt;
    return options_.external_image ? options_.external_image(href) : std::nullopt;
  }

  // ---- shapes and markers ------------------------------------------------

  std::shared_ptr<const PathGeometry> shape_geometry(std::uint32_t node, const Style& style, const Ctx& ctx) {
    if (const auto it = geometry_.find(node); it != geometry_.end()) {
      const CachedGeometry& c = it->second;
      // A shape drawn by several uses shares one outline as long as the viewport and font size
      // match. Otherwise it is computed again and the new version replaces the old one.
      if (c.vw == ctx.vw && c.vh == ctx.vh && c.font_size == style.font_size) return c.geometry;
    }
    const std::string_view name = doc_.node(node).name;
    PathGeometry g;
    const auto len = [&](std::string_view attr, Axis axis) { return length_attr(node, attr, axis, ctx, style, 0); };
    if (name == "path") {
      if (const auto d = svg_attribute(doc_, node, "d")) g = parse_path_data(*d);
    } else if (name == "rect") {
      const float w = len("width", Axis::X), h = len("height", Axis::Y);
      if (w > 0 && h > 0) {
        const bool has_rx = svg_attribute(doc_, node, "rx").has_value();
        const bool has_ry = svg_attribute(doc_, node, "ry").has_value();
        float rx = len("rx", Axis::X), ry = len("ry", Axis::Y);
        // A single given radius serves for both axes. Presence is tested on the attribute, so an
        // explicit zero is not mistaken for a missing one.
        if (has_rx && !has_ry) ry = rx;
        if (has_ry && !has_rx) rx = ry;
        // Radii reach at most half the side: on a rectangle 10 wide, an rx of 8 becomes 5.
        // Negative radii become square corners.
        rx = std::clamp(rx, 0.0f, w / 2);
        ry = std::clamp(ry, 0.0f, h / 2);
        g = rect_geometry(len("x", Axis::X), len("y", Axis::Y), w, h, rx, ry);
      }
    } else if (name == "circle") {
      const float r = len("r", Axis::Diagonal);
      if (r > 0) g = ellipse_geometry(len("cx", Axis::X), len("cy", Axis::Y), r, r);
    } else if (name == "ellipse") {
      const bool has_rx = svg_attribute(doc_, node, "rx").has_value();
      const bool has_ry = svg_attribute(doc_, node, "ry").has_value();
      float rx = len("rx", Axis::X), ry = len("ry", Axis::Y);
      if (has_rx && !has_ry) ry = rx;
      if (has_ry && !has_rx) rx = ry;
      if (rx > 0 && ry > 0) g = ellipse_geometry(len("cx", Axis::X), len("cy", Axis::Y), rx, ry);
    } else if (name == "line") {
      g.verbs = {PathVerb::Move, PathVerb::Line};
      g.points = {{len("x1", Axis::X), len("y1", Axis::Y)}, {len("x2", Axis::X), len("y2", Axis::Y)}};
    } else if (name == "polyline" || name == "polygon") {
      if (const auto pts = svg_attribute(doc_, node, "points")) {
        const std::vector<double> n = parse_number_list(*pts);
        // Takes the numbers in pairs and drops an unpaired last one: five numbers give two points.
        // With fewer than two points nothing is drawn.
        for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
          g.verbs.push_back(i == 0 ? PathVerb::Move : PathVerb::Line);
          g.points.push_back({static_cast<float>(n[i]), static_cast<float>(n[i + 1])});
        }
        if (g.verbs.size() < 2) g = {};
        else if (name == "polygon") g.verbs.push_back(PathVerb::Close);
      }
    }
    std::shared_ptr<const PathGeometry> shared;
    if (!g.verbs.empty()) shared = std::make_shared<const PathGeometry>(std::move(g));
    // Null is kept for a shape without an outline, so the next call returns it without reading the
    // attributes again.
    geometry_[node] = CachedGeometry{shared, ctx.vw, ctx.vh, style.font_size};
    return shared;
  }

  core::Result<void> build_shape(std::uint32_t node, const Style& style, const Ctx& ctx, Group& out) {
    const auto geometry = shape_geometry(node, style, ctx);
    if (!geometry) return {};
    Group g;
    bool valid = true;
    apply_group_properties(node, style, g, valid);
    QV_TRY(status());
    if (!valid) return {};
    const bool wrap = group_needed(g);
    // The path goes straight into the parent's group unless it needs group properties, which keeps
    // the tree flat for plain shapes.
    Group& target = wrap ? g : out;
    Path p;
    // The id goes to the outermost item of the element, either the group or the path, so it
    // appears once in the tree.
    p.id = wrap ? std::string() : std::move(g.id);
    p.geometry = geometry;
    p.fill = resolve_fill(style, ctx);
    p.stroke = resolve_stroke(style, ctx);
    QV_TRY(status());
    if (ctx.clip_content) {
      // Inside a clip path only the shape counts, filled by the clip rule.
      const FillRule rule = trim(style.get(kClipRule)) == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
      p.fill = Fill{Color{}, 1, rule};
      p.stroke.reset();
    }
    const std::string_view rendering = trim(style.get(kShapeRendering));
    if (rendering == "optimizeSpeed") p.rendering = ShapeRendering::OptimizeSpeed;
    else if (rendering == "crispEdges") p.rendering = ShapeRendering::CrispEdges;
    const std::string_view visibility = trim(style.get(kVisibility));
    // Visibility is tested here and not in build_element because it inherits: a child may be
    // visible inside a hidden group.
    const bool visible = visibility != "hidden" && visibility != "collapse";
    // Copied before the path is moved into the tree. The markers added below refer to this copy
    // for their context paints.
    const ContextPaint context{p.fill, p.stroke};
    // Markers scale with the stroke width; a shape without a stroke uses 1.
    const float stroke_width = p.stroke ? p.stroke->width : 1;
    if (visible && (p.fill || p.stroke)) {
      QV_TRY(count_item());
      target.children.push_back(Node{std::move(p)});
    }
    const std::string_view name = doc_.node(node).name;
    // Markers go into the same group after the path, so they are drawn on top of it and share its
    // transform and effects. They are placed even if the path has neither fill nor stroke.
    if (visible && (name == "path" || name == "line" || name == "polyline" || name == "polygon") && !ctx.clip_content) {
      QV_TRY(build_markers(*geometry, style, stroke_width, context, target));
    }
    if (wrap) {
      if (g.children.empty()) return {};
      return push_group(std::move(g), out);
    }
    return {};
  }

  // A point of the outline with the directions, in radians, in which the path arrives and leaves.
  // An open end has just one of the two.
  struct Vertex {
    Point p;
    float in = 0, out = 0;
    bool has_in = false, has_out = false;
    float angle() const {
      if (has_in && has_out) {
        // The bisector takes the shorter turn. Arriving at 170 degrees and leaving at -170 gives a
        // difference of -340, wrapped to 20, so the marker points at 180 and not at 0.
        float d = out - in;
        while (d > std::numbers::pi_v<float>) d -= 2 * std::numbers::pi_v<float>;
        while (d < -std::numbers::pi_v<float>) d += 2 * std::numbers::pi_v<float>;
        return in + d / 2;
      }
      return has_in ? in : out;
    }
  };

  static float direction(Point a, Point b) { return std::atan2(b.y - a.y, b.x - a.x); }

  // Walks the verbs and points in step and lists one vertex per move and per segment end. The
  // points must match the verbs: one for a move or line, two for a quadratic, three for a cubic.
  static std::vector<Vertex> marker_vertices(const PathGeometry& g) {
    std::vector<Vertex> v;
    std::size_t pi = 0;
    Point current{}, start{};
    std::size_t start_index = 0;
    // Ends one vertex and starts the next. The directions come from the control points next to
    // each end; if such a point coincides with the end, it gives no direction and the other
    // control point is used.
    const auto segment = [&](Point first_control, Point last_control, Point end) {
      if (!v.empty()) {
        v.back().out = direction(current, first_control == current ? last_control : first_control);
        v.back().has_out = true;
      }
      Vertex x;
      x.p = end;
      x.in = direction(last_control == end ? first_control : last_control, end);
      x.has_in = true;
      v.push_back(x);
      current = end;
    };
    for (const PathVerb verb : g.verbs) {
      switch (verb) {
        case PathVerb::Move: {
          current = start = g.points[pi++];
          Vertex x;
          x.p = current;
          // Remembers where the subpath begins, so that a close can join its last direction to its
          // first.
          start_index = v.size();
          v.push_back(x);
          break;
        }
        case PathVerb::Line: {
          const Point e = g.points[pi++];
          segment(e, current, e);
          break;
        }
        case PathVerb::Quad: {
          const Point c = g.points[pi], e = g.points[pi + 1];
          pi += 2;
          segment(c, c, e);
          break;
        }
        case PathVerb::Cubic: {
          const Point c1 = g.points[pi], c2 = g.points[pi + 1], e = g.points[pi + 2];
          pi += 3;
          segment(c1, c2, e);
          break;
        }
        case PathVerb::Close: {
          // If the path is not back at its start, closing adds a straight segment. Otherwise it
          // adds just a vertex there, so the closed subpath ends on a vertex of its own.
          if (!(current == start)) segment(start, current, start);
          else if (!v.empty()) v.push_back(Vertex{start, v.back().in, 0, v.back().has_in, false});
          // The start and the closing vertex share both directions, so their markers point the
          // same way. For the triangle 0,0 10,0 10,10 both arrive at -135 degrees, leave at 0 and
          // point at -67.5.
          if (start_index < v.size() && v[start_index].has_out) {
            v.back().out = v[start_index].out;
            v.back().has_out = true;
            v[start_index].in = v.back().in;
            v[start_index].has_in = true;
          }
          break;
        }
      }
    }
    return v;
  }

  core::Result<void> build_markers(const PathGeometry& g, const Style& style, float stroke_width,
                                   const ContextPaint& context, Group& out) {
    const std::string_view start = style.get(kMarkerStart);
    const std::string_view mid = style.get(kMarkerMid);
    const std::string_view end = style.get(kMarkerEnd);
    if (start.empty() && mid.empty() && end.empty()) return {};
    const std::vector<Vertex> vertices = marker_vertices(g);
    if (vertices.empty()) return {};
    const auto marker_of = [&](std::string_view value) -> std::optional<std::uint32_t> {
      const auto id = url_id(value);
      const auto target = id ? lookup(*id) : std::nullopt;
      // The value "none" and references to other elements give no marker. The active test stops a
      // marker whose own content carries the same marker.
      if (!target || !named(*target, "marker") || active_[*target]) return std::nullopt;
      return target;
    };
    const auto place = [&](std::optional<std::uint32_t> marker, const Vertex& v, bool is_start) -> core::Result<void> {
      if (!marker) return {};
      return instantiate_marker(*marker, v, is_start, stroke_width, context, out);
    };
    QV_TRY(place(marker_of(start), vertices.front(), true));
    if (const auto m = marker_of(mid)) {
      // The inner vertices exclude the first and last of the whole path, not of each subpath. A
      // path with a single vertex gets the start and the end marker at the same point.
      for (std::size_t i = 1; i + 1 < vertices.size(); ++i) QV_TRY(place(m, vertices[i], false));
    }
    QV_TRY(place(marker_of(end), vertices.back(), false));
    return {};
  }

  // Builds a fresh copy of the marker's content at one vertex, since position, angle, scale and
  // context paints differ. Its items are therefore counted once per vertex.
  core::Result<void> instantiate_marker(std::uint32_t marker, const Vertex& v, bool is_start, float stroke_width,
                                        const ContextPaint& context, Group& out) {
    const Style& style = resolved_style(marker);
    if (style.get(kDisplay) == "none") return {};
    Ctx ctx = root_ctx();
    const float mw = length_attr(marker, "markerWidth", Axis::X, ctx, style, 3);
    const float mh = length_attr(marker, "markerHeight", Axis::Y, ctx, style, 3);
    if (!(mw > 0) || !(mh > 0)) return {};
    const auto units = svg_attribute(doc_, marker, "markerUnits");
    // By default a marker is measured in stroke widths: a markerWidth of 3 on a stroke of 2 covers
    // 6 units.
    const float scale = units && trim(*units) == "userSpaceOnUse" ? 1 : stroke_width;
    float angle = 0;
    const std::string_view orient = trim(svg_attribute(doc_, marker, "orient").value_or(""));
    if (orient == "auto") {
      angle = v.angle();
    } else if (orient == "auto-start-reverse") {
      // The half turn applies to the start marker alone, so one arrowhead can point outwards at
      // both ends.
      angle = v.angle() + (is_start ? std::numbers::pi_v<float> : 0);
    } else if (!orient.empty()) {
      std::string_view o = orient;
      if (o.ends_with("deg")) o.remove_suffix(3);
      angle = static_cast<float>(parse_plain_number(trim(o)).value_or(0) * std::numbers::pi / 180);
    }
    Transform view;
    // The marker's own size was measured against the root viewport; from here on, percentages
    // refer to the marker, or to its view box if it has one.
    ctx.vw = mw;
    ctx.vh = mh;
    if (const auto text = svg_attribute(doc_, marker, "viewBox")) {
      if (const auto box = parse_view_box(*text); box && box->width > 0 && box->height > 0) {
        const Rect r{float(box->min_x), float(box->min_y), float(box->width), float(box->height)};
        view = view_box_transform(r, aspect_of(marker), mw, mh);
        ctx.vw = r.width;
        ctx.vh = r.height;
      }
    }
    // The reference point is given in view box units, so it is mapped into the marker's viewport
    // before it is used as an offset there.
    const Point ref = view.apply({length_attr(marker, "refX", Axis::X, ctx, style, 0),
                                  length_attr(marker, "refY", Axis::Y, ctx, style, 0)});
    const float ca = std::cos(angle), sa = std::sin(angle);
    Group g;
    // Read from the content outwards: the reference point moves to the origin, then the marker is
    // scaled, rotated and moved to the vertex. So the reference point lands on the vertex at any
    // angle or scale.
    g.transform = Transform::translate(v.p.x, v.p.y)
                      .then(Transform{ca, sa, -sa, ca, 0, 0})
                      .then(Transform::scale(scale, scale))
                      .then(Transform::translate(-ref.x, -ref.y));
    const std::string_view overflow = trim(style.get(kOverflow));
    // The clip is in the marker's viewport units and the view box mapping sits in a group inside
    // it, so the clip is not scaled by the view box.
    if (overflow != "visible" && overflow != "auto") g.clip_path = rect_clip({0, 0, mw, mh});
    ctx.context = &context;
    // Set by hand because build_children is called directly; a marker element is not rendered
    // through build_element.
    active_[marker] = 1;
    core::Result<void> r;
    if (view.is_identity()) {
      r = build_children(marker, style, ctx, g);
    } else {
      Group inner;
      inner.transform = view;
      r = build_children(marker, style, ctx, inner);
      if (r && !inner.children.empty()) r = push_group(std::move(inner), g);
    }
    active_[marker] = 0;
    QV_TRY(std::move(r));
    if (g.children.empty()) return {};
    return push_group(std::move(g), out);
  }

  // ---- images and text -----------------------------------------------------

  core::Result<void> build_image(std::uint32_t node, const Style& style, const Ctx& ctx, Group& out) {
    const std::string_view visibility = trim(style.get(kVisibility));
    // A hidden image is not loaded at all.
    if (visibility == "hidden" || visibility == "collapse") return {};
    const auto href = element_href(doc_, node);
    if (!href) return {};
    auto loaded = load_image(*href);
    if (!loaded) return {};
    Image image;
    // The image's own size is the default for a missing width or height, each on its own, so
    // giving one side does not scale the other.
    image.view = {length_attr(node, "x", Axis::X, ctx, style, 0), length_attr(node, "y", Axis::Y, ctx, style, 0),
                  length_attr(node, "width", Axis::X, ctx, style, loaded->width),
                  length_attr(node, "height", Axis::Y, ctx, style, loaded->height)};
    if (!(image.view.width > 0) || !(image.view.height > 0)) return {};
    image.content = std::move(loaded->content);
    Group g;
    bool valid = true;
    apply_group_properties(node, style, g, valid);
    QV_TRY(status());
    if (!valid) return {};
    const bool wrap = group_needed(g);
    image.id = wrap ? std::string() : std::move(g.id);
    // A wrapped image counts twice, once here for itself and once in push_group for its group.
    QV_TRY(count_item());
    if (!wrap) {
      out.children.push_back(Node{std::move(image)});
      return {};
    }
    g.children.push_back(Node{std::move(image)});
    return push_group(std::move(g), out);
  }

  // The x, y, dx, dy and rotate lists of one text element, and how many of
  // its characters were laid out so far.
  struct PositionLists {
    std::vector<float> x, y, dx, dy, rotate;
    std::size_t used = 0;
  };

  // Carries the layout state across nested text elements, since white space and character
  // positions run on over their borders. `last_space` starts out true so that leading spaces are
  // dropped.
  struct TextState {
    Text text;
    bool last_space = true;
    std::vector<PositionLists> lists;  // the open elements, outermost first
    std::size_t chars = 0;             // characters of the whole text so far
    std::uint64_t run = 0;             // the text run the last span came from
    bool new_chunk = false;            // the next character starts a chunk (after a textPath)
  };

  // Starts a new chunk unless the current one is still empty.
  static TextChunk& fresh_chunk(TextState& state, TextAnchor anchor) {
    std::vector<TextChunk>& chunks = state.text.chunks;
    // Reusing an empty chunk means that a text starting with an absolute position does not leave
    // an empty chunk in front.
    if (chunks.empty() || !chunks.back().text.empty()) {
      TextChunk chunk;
      chunk.anchor = anchor;
      chunks.push_back(std::move(chunk));
    }
    state.new_chunk = false;
    return chunks.back();
  }

  PositionLists position_lists(std::uint32_t element) const {
    const auto list = [&](std::string_view name) {
      std::vector<float> values;
      if (const auto v = svg_attribute(doc_, element, name)) {
        for (double d : parse_number_list(*v)) values.push_back(static_cast<float>(d));
      }
      return values;
    };
    return {list("x"), list("y"), list("dx"), list("dy"), list("rotate"), 0};
  }

  static TextAnchor anchor_of(const Style& style) {
    const std::string_view anchor = trim(style.get(kTextAnchor));
    return anchor == "middle" ? TextAnchor::Middle : (anchor == "end" ? TextAnchor::End : TextAnchor::Start);
  }

  // Appends one character (its UTF-8 bytes) of run `run`, styled as `proto`:
  // an absolute x or y starts a new chunk, the innermost element with a value
  // for it gives each position.
  void add_text_char(TextState& state, std::string_view ch, const TextSpan& proto, TextAnchor anchor,
                     std::uint64_t run) {
    std::optional<float> x, y, rotate;
    float dx = 0, dy = 0;
    bool have_dx = false, have_dy = false;
    for (auto it = state.lists.rbegin(); it != state.lists.rend(); ++it) {
      // The count of the list's own element selects the value, because its lists start at that
      // element's first character.
      const std::size_t k = it->used;
      if (!x && k < it->x.size()) x = it->x[k];
      if (!y && k < it->y.size()) y = it->y[k];
      if (!have_dx && k < it->dx.size()) { dx = it->dx[k]; have_dx = true; }
      if (!have_dy && k < it->dy.size()) { dy = it->dy[k]; have_dy = true; }
      // Unlike the other lists, the last rotation applies to the remaining characters: with "10
      // 20", the third character is turned by 20 as well.
      if (!rotate && !it->rotate.empty()) rotate = k < it->rotate.size() ? it->rotate[k] : it->rotate.back();
    }
    // The open elements all advance, also when an inner one gave the value. With x of "0 10 20" on
    // the text and 50 on a tspan around the second character, the third still gets 20.
    for (PositionLists& l : state.lists) ++l.used;
    Text& text = state.text;
    if (text.chunks.back().path && (x || y)) {
      // Along a path, absolute positions only shift the glyphs.
      x.reset();
      y.reset();
    }
    if (x || y || state.new_chunk) {
      TextChunk& chunk = fresh_chunk(state, anchor);
      chunk.x = x;
      chunk.y = y;
    }
    const std::size_t index = state.chars++;
    const auto put = [index](std::vector<float>& list, float value) {
      // Zeros past the end are not stored, so a text without shifts keeps empty lists. A shift on
      // the third character alone gives 0, 0 and the value.
      if (value == 0 && list.size() <= index) return;
      if (list.size() <= index) list.resize(index + 1, 0.0f);
      list[index] = value;
    };
    put(text.dx, dx);
    put(text.dy, dy);
    put(text.rotate, rotate.value_or(0.0f));
    TextChunk& chunk = text.chunks.back();
    // A new run needs a span of its own, and so does a run that continues in a new chunk, where
    // the span list is still empty.
    if (chunk.spans.empty() || state.run != run) {
      TextSpan span = proto;
      span.start = span.end = static_cast<std::uint32_t>(chunk.text.size());
      chunk.spans.push_back(std::move(span));
      state.run = run;
    }
    TextSpan& span = chunk.spans.back();
    // The chunk's text and the span's text grow together; start and end are byte offsets into the
    // chunk's text, not character counts.
    chunk.text += ch;
    span.text += ch;
    span.end = static_cast<std::uint32_t>(chunk.text.size());
  }

  // The characters of a text run after white-space handling (newlines go,
  // tabs become spaces, spaces collapse), laid out as one span.
  core::Result<void> add_text_run(TextState& state, std::string_view source, const Style& style, const Ctx& ctx) {
    std::string run;
    for (char ch : source) {
      if (ch == '\n' || ch == '\r') continue;
      if (ch == '\t') ch = ' ';
      // The flag carries over from the run before, so "a " followed by " b" in a tspan gives a
      // single space between them.
      if (ch == ' ' && state.last_space) continue;
      state.last_space = ch == ' ';
      run.push_back(ch);
    }
    if (run.empty()) return {};
    const std::string_view visibility = trim(style.get(kVisibility));
    if (visibility == "hidden" || visibility == "collapse") return {};
    TextSpan proto;
    proto.fill = resolve_fill(style, ctx);
    proto.stroke = resolve_stroke(style, ctx);
    proto.font_size = style.font_size;
    proto.font_families = font_families(style.get(kFontFamily));
    const std::string_view weight = trim(style.get(kFontWeight));
    // "bolder" is taken as 700 whatever the parent's weight is. Words without a number, such as
    // "lighter", leave the default weight.
    if (weight == "bold" || weight == "bolder") proto.font_weight = 700;
    else if (const auto w = parse_plain_number(weight); w && *w >= 1 && *w <= 1000) proto.font_weight = static_cast<std::uint16_t>(*w);
    const std::string_view font_style = trim(style.get(kFontStyle));
    proto.font_style = font_style == "italic"    ? core::fonts::FontStyle::Italic
                       : font_style == "oblique" ? core::fonts::FontStyle::Oblique
                                                 : core::fonts::FontStyle::Normal;
    proto.font_stretch = font_stretch(style.get(kFontStretch));
    if (options_.font) {
      proto.face = options_.font(FontRequest{proto.font_families, proto.font_weight, proto.font_stretch,
                                             proto.font_style, proto.font_size});
    }
    const TextAnchor anchor = anchor_of(style);
    // The number lets add_text_char tell two neighbouring runs apart even if their styles are
    // equal.
    const std::uint64_t serial = ++text_runs_;
    std::size_t i = 0;
    while (i < run.size()) {
      std::size_t length = core::utf8_sequence_length(run, i);
      // A byte that starts no valid sequence is passed on by itself, so the loop always advances.
      if (length == 0) length = 1;
      add_text_char(state, std::string_view(run).substr(i, length), proto, anchor, serial);
      i += length;
    }
    return {};
  }

  // All text below `node`, in document order (what tref takes).
  std::string text_content(std::uint32_t node) {
    std::string out;
    std::vector<std::uint32_t> work{node};
    while (!work.empty()) {
      const std::uint32_t n = work.back();
      work.pop_back();
      const SvgNode& item = doc_.node(n);
      if (item.kind == SvgNodeKind::Text) out += item.text;
      std::vector<std::uint32_t> children;
      for (std::uint32_t c = item.first_child; c != kNoNode; c = doc_.node(c).next_sibling) children.push_back(c);
      // Children are pushed in reverse so that the first one is popped first, which keeps document
      // order without recursion.
      work.insert(work.end(), children.rbegin(), children.rend());
    }
    return out;
  }

  // A textPath: its own chunk on the referenced shape's outline (in the
  // shape's transform), from startOffset on. Without a usable path its text
  // is left out.
  core::Result<void> collect_text_path(std::uint32_t node, const Style& style, const Ctx& ctx, TextState& state) {
    const auto target = referenced_node(doc_, node, ids_);
    if (!target || !is_svg(*target) || !is_shape_name(doc_.node(*target).name)) return {};
    // The path's style is computed under the textPath's style; here it matters for the font size
    // behind font-relative lengths in the outline.
    const Style target_style = compute_style(*target, style);
    const auto geometry = shape_geometry(*target, target_style, ctx);
    if (!geometry || geometry->verbs.empty()) return {};
    const Transform transform = transform_attr(*target);
    std::shared_ptr<const PathGeometry> path = geometry;
    if (!transform.is_identity()) {
      PathGeometry moved = *geometry;
      // The points are moved in a copy, because the outline itself is shared with the shape where
      // it is drawn.
      for (Point& p : moved.points) p = transform.apply(p);
      path = std::make_shared<const PathGeometry>(std::move(moved));
    }
    TextChunk& chunk = fresh_chunk(state, anchor_of(style));
    chunk.path = std::move(path);
    chunk.path_offset = 0;
    if (const auto offset = svg_attribute(doc_, node, "startOffset")) {
      const std::string_view v = trim(*offset);
      if (!v.empty() && v.back() == '%') {
        if (const auto p = parse_plain_number(v.substr(0, v.size() - 1))) {
          // A percentage is measured along the path: 50% on a path 200 long starts at 100.
          chunk.path_offset = static_cast<float>(*p / 100.0 * path_length(*chunk.path));
        }
      } else if (const auto l = parse_length(v)) {
        chunk.path_offset = static_cast<float>(resolve_length(*l, Axis::X, ctx.vw, ctx.vh, style.font_size));
      }
    }
    QV_TRY(collect_text(node, style, ctx, state));
    // The text after the textPath must not continue on its outline, so its first character opens a
    // new chunk.
    state.new_chunk = true;
    return {};
  }

  // Vertical text, bidi reordering beyond each run's own direction and SVG
  // fonts are not supported.
  core::Result<void> collect_text(std::uint32_t element, const Style& style, const Ctx& ctx, TextState& state) {
    // add_text_char reads the last chunk without a test, so there has to be one before the first
    // character.
    if (state.text.chunks.empty()) {
      TextChunk chunk;
      chunk.anchor = anchor_of(style);
      state.text.chunks.push_back(std::move(chunk));
    }
    // The lists are pushed for the time of this element's content and popped below. Calls of this
    // function nest, so the order of the stack is the order of the open elements.
    state.lists.push_back(position_lists(element));
    for (std::uint32_t c = doc_.node(element).first_child; c != kNoNode; c = doc_.node(c).next_sibling) {
      QV_TRY(tick());
      const SvgNode& n = doc_.node(c);
      if (n.kind == SvgNodeKind::Text) {
        QV_TRY(add_text_run(state, n.text, style, ctx));
      } else if (is_svg(c) && (n.name == "tspan" || n.name == "textPath" || n.name == "a" || n.name == "tref")) {
        if (!conditions_pass(c)) continue;
        const Style child = compute_style(c, style);
        if (child.get(kDisplay) == "none") continue;
        if (n.name == "textPath") {
          QV_TRY(collect_text_path(c, child, ctx, state));
          continue;
        }
        if (n.name == "tref") {
          const auto target = referenced_node(doc_, c, ids_);
          if (!target) continue;
          // A tref has no child elements to walk, but its own position lists still apply to the
          // borrowed text.
          state.lists.push_back(position_lists(c));
          auto r = add_text_run(state, text_content(*target), child, ctx);
          state.lists.pop_back();
          QV_TRY(std::move(r));
          continue;
        }
        QV_TRY(collect_text(c, child, ctx, state));
      }
    }
    state.lists.pop_back();
    return {};
  }

  // font-stretch as an OS/2 width class: the keywords, or the closest class
  // to a percentage.
  static std::uint16_t font_stretch(std::string_view value) {
    static constexpr std::array<std::string_view, 9> kKeywords = {
        "ultra-condensed", "extra-condensed", "condensed", "semi-condensed", "normal",
        "semi-expanded", "expanded", "extra-expanded", "ultra-expanded"};
    static constexpr std::array<double, 9> kPercents = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
    value = trim(value);
    for (std::size_t i = 0; i < kKeywords.size(); ++i) {
      // The width classes count from 1, so "normal" at index 4 gives 5.
      if (value == kKeywords[i]) return static_cast<std::uint16_t>(i + 1);
    }
    if (!value.empty() && value.back() == '%') {
      if (const auto p = parse_plain_number(value.substr(0, value.size() - 1)); p && *p > 0) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < kPercents.size(); ++i) {
          // For 80% the distance to 75 is 5 and to 87.5 is 7.5, so class 3 is chosen. On a tie the
          // strict comparison keeps the narrower class.
          if (std::abs(kPercents[i] - *p) < std::abs(kPercents[best] - *p)) best = i;
        }
        return static_cast<std::uint16_t>(best + 1);
      }
    }
    return core::fonts::kStretchNormal;
  }

  // Splits the list at commas and takes off one pair of matching quotes per name. The order is
  // kept as the order of preference, and an empty list becomes the default family.
  std::vector<std::string> font_families(std::string_view value) const {
    std::vector<std::string> out;
    std::size_t i = 0;
    value = trim(value);
    while (i < value.size()) {
      std::size_t end = value.find(',', i);
      if (end == std::string_view::npos) end = value.size();
      std::string_view item = trim(value.substr(i, end - i));
      if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') && item.back() == item.front()) {
        item = item.substr(1, item.size() - 2);
      }
      if (!item.empty()) out.emplace_back(item);
      i = end + 1;
    }
    if (out.empty()) out.push_back(options_.default_font_family);
    return out;
  }

  // Collects the characters first, then trims, lays out and wraps them. The trimming has to come
  // before the layout, so that a trailing space does not widen an end-anchored or centred text.
  core::Result<void> build_text(std::uint32_t node, const Style& style, const Ctx& ctx, Group& out) {
    TextState state;
    state.text.id = std::string(svg_attribute(doc_, node, "id").value_or(""));
    QV_TRY(collect_text(node, style, ctx, state));
    // Trailing white space of the whole text goes.
    for (auto it = state.text.chunks.rbegin(); it != state.text.chunks.rend(); ++it) {
      // Chunks without spans hold no characters, so the search goes back to the last chunk that
      // has some.
      if (it->spans.empty()) continue;
      TextSpan& span = it->spans.back();
      // Runs of spaces were collapsed while collecting, so one removal is enough.
      if (!span.text.empty() && span.text.back() == ' ') {
        span.text.pop_back();
        --span.end;
        it->text.pop_back();
        if (span.start == span.end) it->spans.pop_back();
        // The three position lists are cut to this count below, so the removed character leaves no
        // shift behind.
        --state.chars;
      }
      break;
    }
    for (auto* list : {&state.text.dx, &state.text.dy, &state.text.rotate}) {
      if (list->size() > state.chars) list->resize(state.chars);
    }
    std::erase_if(state.text.chunks, [](const TextChunk& c) { return c.spans.empty(); });
    if (state.text.chunks.empty()) return {};
    // Without a font database the text stays as chunks and spans. The fonts are created once and
    // then serve the later texts of the same build.
    if (options_.font_database != nullptr) {
      if (!text_fonts_) text_fonts_ = std::make_unique<TextFonts>(*options_.font_database);
      // The layout counts its items through the callback against the same limit as the rest of the
      // tree.
      QV_TRY(lay_out_text(state.text, *text_fonts_, [this] { return count_item(); }));
    }
    Group g;
    bool valid = true;
    apply_group_properties(node, style, g, valid);
    QV_TRY(status());
    if (!valid) return {};
    const bool wrap = group_needed(g);
    // The group already took the id in apply_group_properties, so the text gives up its copy.
    if (wrap) state.text.id.clear();
    QV_TRY(count_item());
    if (!wrap) {
      out.children.push_back(Node{std::move(state.text)});
      return {};
    }
    g.children.push_back(Node{std::move(state.text)});
    return push_group(std::move(g), out);
  }
};

}  // namespace

core::Result<Tree> build_render_tree(const SvgDocument& document, const std::filesystem::path& path,
                                     const TreeBuildOptions& options) {
  // The builder refers to the arguments without copying them, which is enough because it ends with
  // this call.
  Builder builder(document, path, options);
  return builder.run();
}

// Searches the tree and the places where it refers to further groups: clips, masks, filter inputs,
// patterns and embedded SVG images. It uses a work list instead of recursion, so its depth does
// not load the call stack.
bool tree_contains_text(const Tree& tree) {
  std::vector<const Group*> work{&tree.root};
  // Shared clips, patterns and images are reached by many paths; remembering the addresses keeps
  // each from being searched again.
  std::unordered_set<const void*> seen;
  const auto add = [&](const Group* g) {
    if (g != nullptr && seen.insert(g).second) work.push_back(g);
  };
  const auto add_paint = [&](const std::optional<PaintServer>& paint) {
    if (!paint) return;
    if (const auto* p = std::get_if<std::shared_ptr<const Pattern>>(&*paint)) add((*p)->root.get());
  };
  while (!work.empty()) {
    const Group* g = work.back();
    work.pop_back();
    // The chains of clips and masks end at null, because the builder does not link a clip or mask
    // that is still under construction.
    for (const ClipPath* c = g->clip_path.get(); c != nullptr; c = c->clip_path.get()) add(c->root.get());
    for (const Mask* m = g->mask.get(); m != nullptr; m = m->mask.get()) add(m->root.get());
    for (const auto& f : g->filters) {
      for (const FilterPrimitive& p : f->primitives) add(p.subtree.get());
    }
    for (const Node& child : g->children) {
      if (std::holds_alternative<Text>(child.item)) return true;
      if (const auto* group = std::get_if<Group>(&child.item)) add(group);
      if (const auto* path = std::get_if<Path>(&child.item)) {
        add_paint(path->fill ? std::optional<PaintServer>(path->fill->paint) : std::nullopt);
        add_paint(path->stroke ? std::optional<PaintServer>(path->stroke->paint) : std::nullopt);
      }
      if (const auto* image = std::get_if<Image>(&child.item)) {
        // An embedded SVG has a tree of its own, and text in it counts as well; an image held as
        // bytes has nothing to search.
        if (const auto* t = std::get_if<std::shared_ptr<const Tree>>(&image->content); t && *t) add(&(*t)->root);
      }
    }
  }
  return false;
}

}  // namespace quorvanta::vector::svg
