// The preflight's walk: nodes, ids, style rules and property maps, then the
// work list of instances joined by edges.
#include "engines/vector/svg/preflight.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engines/vector/svg/preflight_internal.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;
using namespace preflight;

constexpr std::uint64_t kBytesPerInstance = 2048;
constexpr std::uint64_t kBytesPerEdge = 256;

struct Instance {
  std::uint32_t node;
  PropertyMap map;
};

// The work list: instances in index order. An instance never moves once it
// is added, so a reference to one stays good while the list grows; indexing
// is a shift and a mask.
class WorkList {
 public:
  WorkList() = default;
  WorkList(const WorkList&) = delete;
  WorkList& operator=(const WorkList&) = delete;
  ~WorkList() {
    for (std::size_t i = 0; i < size_; ++i) (*this)[i].~Instance();
  }

  std::size_t size() const { return size_; }
  Instance& operator[](std::size_t i) { return slot(i); }
  const Instance& operator[](std::size_t i) const { return slot(i); }

  void push_back(Instance&& instance) {
    if ((size_ & kChunkMask) == 0) chunks_.push_back(std::make_unique<Chunk>());
    new (&slot(size_)) Instance(std::move(instance));
    ++size_;
  }

 private:
  static constexpr std::size_t kChunkBits = 10;
  static constexpr std::size_t kChunkMask = (std::size_t{1} << kChunkBits) - 1;
  struct Chunk {
    alignas(Instance) std::byte bytes[sizeof(Instance) << kChunkBits];
  };

  // The chunks are owned through pointers: a const list can name a slot.
  Instance& slot(std::size_t i) const {
    return *std::launder(reinterpret_cast<Instance*>(chunks_[i >> kChunkBits]->bytes) +
                         (i & kChunkMask));
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
};

struct EdgeHash {
  std::size_t operator()(const InstanceEdge& e) const {
    return std::hash<std::uint64_t>{}(e.target * 1'000'003u + e.multiplier * 31u + e.depth_increment);
  }
};

bool is_plain_zero_or_absent(const SvgDocument& doc, std::uint32_t node, std::string_view name) {
  const auto value = svg_attribute(doc, node, name);
  if (!value) return true;
  const auto number = parse_plain_number(*value);
  return number && *number == 0;
}

class Walk {
 public:
  Walk(DocumentFacts& facts, std::uint64_t budget, const SvgJobCheck& job_check)
      : facts_(facts), doc_(facts.document), budget_(budget), job_check_(job_check) {}

  core::Result<void> prepare() {
    const std::uint32_t count = static_cast<std::uint32_t>(doc_.size());
    facts_.ids = build_id_map(doc_);
    // Style rules of accepted style elements, in document order.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (facts_.name(i) != "style") continue;
      const SvgAttribute* type = nullptr;
      for (const SvgAttribute& a : doc_.attributes_of(i)) {
        if (a.local_name == "type") {
          type = &a;
          break;
        }
      }
      if (type != nullptr && type->value != "text/css") continue;
      const std::uint32_t first = doc_.node(i).first_child;
      if (first == kNoNode || doc_.node(first).kind != SvgNodeKind::Text) continue;
      std::vector<StyleRule> rules = parse_style_sheet(doc_.node(first).text);
      for (StyleRule& r : rules) facts_.rules.push_back(std::move(r));
    }
    // Per-node facts that never depend on a property map.
    facts_.positioned_text.assign(count, false);
    facts_.nearest_text.assign(count, kNoNode);
    facts_.ancestors.assign(count, 0);
    facts_.chain_attribute_bytes.assign(count, 0);
    facts_.in_resource.assign(count, false);
    facts_.classes = node_classes(doc_);
    hrefs_.assign(count, Href{});
    style_of_.assign(count, 0);
    styles_.assign(1, NodeStyle{});
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t parent = doc_.node(i).parent;
      std::uint64_t own_attribute_bytes = 0;
      for (const SvgAttribute& a : doc_.attributes_of(i)) {
        own_attribute_bytes = add(own_attribute_bytes, a.value.size());
      }
      const std::string_view name = facts_.name(i);
      const bool resource = facts_.is(i, kResourceNode);
      if (parent == kNoNode) {
        facts_.chain_attribute_bytes[i] = own_attribute_bytes;
        facts_.in_resource[i] = resource;
        facts_.nearest_text[i] = name == "text" ? i : kNoNode;
      } else {
        facts_.ancestors[i] = facts_.ancestors[parent] + 1;
        facts_.chain_attribute_bytes[i] = add(own_attribute_bytes, facts_.chain_attribute_bytes[parent]);
        facts_.in_resource[i] = resource || facts_.in_resource[parent];
        facts_.nearest_text[i] = name == "text" ? i : facts_.nearest_text[parent];
      }
    }
    // Property maps in node order: every node's parent element comes first.
    // The nodes' own instances are new by their node alone: instance i is
    // node i, and only later instances go into the intern table.
    const PropertyMap empty(&memory_);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (job_check_) QV_TRY(job_check_());
      // Without rules only elements can have style of their own (an inline
      // style attribute); most nodes have none.
      if (!facts_.rules.empty() || doc_.is_element(i)) {
        NodeStyle style{inline_style_of(doc_, i), facts_.rules.empty()
                                                      ? std::vector<std::uint32_t>{}
                                                      : matching_rules(doc_, i, facts_.rules)};
        if (!style.inline_style.empty() || !style.matching.empty()) {
          style_of_[i] = static_cast<std::uint32_t>(styles_.size());
          styles_.push_back(std::move(style));
        }
      }
      // A node's parent is an element, or the document root for the root
      // element and what stands beside it.
      const std::uint32_t up = doc_.node(i).parent;
      const std::uint32_t parent =
          up == kNoNode || doc_.is_element(up) ? up : doc_.parent_element(i);
      work_.push_back(Instance{i, compute_map(i, parent == kNoNode ? empty : work_[parent].map)});
    }
    // Text elements whose glyphs are positioned one by one.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (facts_.nearest_text[i] == kNoNode) continue;
      for (std::string_view property : {"x", "y", "dx", "dy", "rotate"}) {
        const PropertyEntry* e = work_[i].map.find(property);
        if (e == nullptr || count_numbers(e->value) < 2) continue;
        facts_.positioned_text[facts_.nearest_text[i]] = true;
        break;
      }
    }
    base_count_ = count;
    slots_.assign(64, {});
    map_hashes_.assign(count, 0);
    derived_.assign(64, {});
    return {};
  }

  core::Result<PreflightSummary> run(std::uint32_t depth_budget) {
    records_.reserve(work_.size());
    // Every element but the root is the child edge of its parent's first
    // instance.
    edges_.reserve(work_.size());
    for (std::uint64_t index = 0; index < work_.size(); ++index) {
      if (job_check_) QV_TRY(job_check_());
      if (mul(work_.size(), kBytesPerInstance) > budget_) {
        return std::unexpected(repetition_error(facts_.path));
      }
      // The record is filled in place; nothing else adds records meanwhile.
      QV_TRY(process(index, records_.emplace_back()));
      if (mul(edges_.size(), kBytesPerEdge) > budget_) {
        return std::unexpected(repetition_error(facts_.path));
      }
    }
    std::vector<std::uint32_t> instance_nodes;
    instance_nodes.reserve(work_.size());
    for (std::size_t i = 0; i < work_.size(); ++i) instance_nodes.push_back(work_[i].node);
    return summarise(records_, edges_, instance_nodes, facts_, budget_, depth_budget, job_check_);
  }

 private:
  // What a node's maps take from the node alone was found by prepare.
  PropertyMap compute_map(std::uint32_t node, const PropertyMap& parent) {
    const NodeStyle& style = styles_[style_of_[node]];
    return compute_property_map(doc_, node, facts_.rules, style.matching, parent,
                                style.inline_style);
  }

  // A node's costs serve its own instance once and are kept only for the
  // later instances of the node.
  NodeCosts costs_of(std::uint64_t instance, std::uint32_t node) {
    if (instance < base_count_) return node_costs(facts_, node);
    const auto found = later_costs_.find(node);
    if (found != later_costs_.end()) return found->second;
    return later_costs_.emplace(node, node_costs(facts_, node)).first->second;
  }

  // The instance of this node and map, added to the work list when new.
  std::uint64_t intern(std::uint32_t node, PropertyMap map) {
    if (node < base_count_ && work_[node].map == map) return node;
    const std::size_t map_hash = map.hash();
    const std::size_t key = map_hash * 31 + node;
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = slot_of(key) & mask;
    for (; slots_[slot].index != 0; slot = (slot + 1) & mask) {
      if (slots_[slot].key != key) continue;
      const std::uint64_t index = slots_[slot].index - 1;
      const Instance& candidate = work_[index];
      if (candidate.node == node && candidate.map == map) return index;
    }
    const std::uint64_t index = work_.size();
    work_.push_back(Instance{node, std::move(map)});
    map_hashes_.push_back(map_hash | 1);
    slots_[slot] = Slot{key, index + 1};
    if ((work_.size() - base_count_) * 2 > slots_.size()) grow_slots();
    return index;
  }

  static std::size_t slot_of(std::size_t key) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> 17);
  }

  void grow_slots() {
    std::vector<Slot> grown(slots_.size() * 2);
    const std::size_t mask = grown.size() - 1;
    for (const Slot& s : slots_) {
      if (s.index == 0) continue;
      std::size_t slot = slot_of(s.key) & mask;
      while (grown[slot].index != 0) slot = (slot + 1) & mask;
      grown[slot] = s;
    }
    slots_ = std::move(grown);
  }

  const PropertyMap& base_map(std::uint32_t node) const { return work_[node].map; }

  // Where an instance derives another one's map from its own: the sites of
  // process, reference_edge and property_edges.
  static constexpr std::uint8_t kChildSite = 0;
  static constexpr std::uint8_t kUseSite = 1;
  static constexpr std::uint8_t kPatternSite = 2;
  static constexpr std::uint8_t kMarkerSite = 3;

  // The properties that reference another element. A property edge leaves
  // out the entry it follows: one site per property, none for the others.
  static std::optional<std::uint8_t> property_site(std::string_view property) {
    constexpr std::string_view kProperties[] = {"fill",       "stroke",    "mask",
                                                "filter",     "clip-path", "marker-start",
                                                "marker-mid", "marker-end"};
    for (std::uint8_t i = 0; i < std::size(kProperties); ++i) {
      if (kProperties[i] == property) return static_cast<std::uint8_t>(4 + i);
    }
    return std::nullopt;
  }

  // Hash of an instance's map, found once; never 0.
  std::size_t map_hash_of(std::uint64_t instance) {
    std::size_t& h = map_hashes_[instance];
    if (h == 0) h = work_[instance].map.hash() | 1;
    return h;
  }

  // The instance `derive` gives for `target` from the map of instance
  // `source` at this site. The map a site derives depends only on the target
  // and the source's map, so an instance whose map equals an earlier
  // source's gets the earlier answer without deriving it again: the same
  // instance intern would find.
  template <class Derive>
  std::uint64_t derived(std::uint8_t site, std::uint32_t target, std::uint64_t source,
                        Derive&& derive) {
    const std::size_t key = (map_hash_of(source) * 31 + target) * 31 + site;
    const std::size_t mask = derived_.size() - 1;
    std::size_t slot = slot_of(key) & mask;
    for (; derived_[slot].used; slot = (slot + 1) & mask) {
      const Derived& d = derived_[slot];
      if (d.key != key || d.site != site || d.target != target) continue;
      if (d.source == source || work_[d.source].map == work_[source].map) return d.result;
    }
    const std::uint64_t result = intern(target, derive());
    derived_[slot] = Derived{key, source, result, target, site, true};
    if (++derived_count_ * 2 > derived_.size()) grow_derived();
    return result;
  }

  void grow_derived() {
    std::vector<Derived> grown(derived_.size() * 2);
    const std::size_t mask = grown.size() - 1;
    for (const Derived& d : derived_) {
      if (!d.used) continue;
      std::size_t slot = slot_of(d.key) & mask;
      while (grown[slot].used) slot = (slot + 1) & mask;
      grown[slot] = d;
    }
    derived_ = std::move(grown);
  }

  // An href value as the walk reads it: absent, not a local reference, or
  // the node its id names (kNoNode when no node has it).
  enum class HrefKind : std::uint8_t { Unknown, Absent, NotLocal, Local };
  struct Href {
    std::uint32_t target = kNoNode;
    HrefKind kind = HrefKind::Unknown;
  };

  Href find_href(std::optional<std::string_view> value) const {
    if (!value) return Href{kNoNode, HrefKind::Absent};
    const auto id = parse_local_reference(*value);
    if (!id) return Href{kNoNode, HrefKind::NotLocal};
    return Href{lookup(*id).value_or(kNoNode), HrefKind::Local};
  }

  // The element's href (element_href), read once per node: the group count
  // and the reference edge of every instance of a use ask for it.
  const Href& href_of(std::uint32_t node) {
    Href& h = hrefs_[node];
    if (h.kind == HrefKind::Unknown) h = find_href(element_href(doc_, node));
    return h;
  }

  std::optional<std::uint32_t> lookup(std::string_view id) const {
    const auto it = facts_.ids.find(id);
    if (it == facts_.ids.end()) return std::nullopt;
    return it->second;
  }

  std::uint32_t group_count(std::uint32_t node, const PropertyMap& map) {
    const std::uint32_t l = style_needs_group(map) ? 1 : 0;
    if (!facts_.is(node, kGroupRowNode)) return l;
    const std::string_view name = facts_.name(node);
    if (name == "a" || name == "g") return 1;
    if (name == "svg") {
      if (doc_.parent_element(node) == kNoNode) return view_box_needs_transform(doc_, node) ? 1 : 0;
      const PropertyEntry* overflow = map.find("overflow");
      const std::uint32_t clip = (overflow == nullptr || overflow_clips(overflow->value)) &&
                                         svg_attribute(doc_, node, "width") &&
                                         svg_attribute(doc_, node, "height")
                                     ? 1
                                     : 0;
      const bool inner = !is_plain_zero_or_absent(doc_, node, "x") ||
                         !is_plain_zero_or_absent(doc_, node, "y") || l == 1 ||
                         view_box_needs_transform(doc_, node);
      return clip + (inner ? 1 : 0);
    }
    if (name == "use") {
      const std::uint32_t target = href_of(node).target;
      if (target == kNoNode || facts_.name(target) != "symbol") return 1;
      const PropertyMap symbol_map = compute_map(target, map);
      const PropertyEntry* overflow = symbol_map.find("overflow");
      const std::uint32_t k = overflow == nullptr || overflow_clips(overflow->value) ? 1 : 0;
      if (!use_covers_root_canvas(doc_, node, target)) return 1 + k;
      if (style_needs_group(symbol_map)) return 1 + k;
      if (k == 1) return 1;
      return map.find("transform") != nullptr ? 1 : 0;
    }
    if (name == "text") return l + 1;
    if (name == "mask") {
      const auto units = svg_attribute(doc_, node, "maskContentUnits");
      return units && *units == "objectBoundingBox" ? 1 : 0;
    }
    if (name == "image") {
      const auto aspect = svg_attribute(doc_, node, "preserveAspectRatio");
      return l + 1 + (aspect && aspect->find("slice") != std::string_view::npos ? 1 : 0);
    }
    if (name == "symbol") return 1;
    if (name == "pattern") {
      if (pattern_attribute(doc_, node, "viewBox", facts_.ids)) return 1;
      const auto units = pattern_attribute(doc_, node, "patternContentUnits", facts_.ids);
      return units && *units == "objectBoundingBox" ? 1 : 0;
    }
    return l;
  }

  core::Result<void> reference_edge(std::uint32_t node, std::uint64_t index, std::uint32_t depth) {
    const PropertyMap& map = work_[index].map;
    const std::string_view name = facts_.name(node);
    Href href;
    if (name == "tref") {
      href = find_href(tref_href(doc_, node));
    } else {
      href = href_of(node);
    }
    if (href.kind == HrefKind::Absent) return {};
    if (href.kind == HrefKind::NotLocal) {
      const std::string_view value =
          *(name == "tref" ? tref_href(doc_, node) : element_href(doc_, node));
      if (value.starts_with("data:")) return {};
      const std::size_t first = value.find_first_not_of("\t\n\r ");
      if (first != std::string_view::npos && value[first] == '#') return {};
      return std::unexpected(vector_error(ErrorKind::DecodeFailed, facts_.path, kExternalImageText));
    }
    if (href.target == kNoNode) return {};
    const std::uint32_t t = href.target;
    if (name == "pattern") {
      const std::uint64_t instance = derived(kPatternSite, t, index, [&] {
        PropertyMap m(base_map(t), &memory_);
        m.put_all(map);
        return m;
      });
      edges_.push_back({instance, 1, 0});
    } else if (name == "use") {
      const std::uint64_t instance = derived(kUseSite, t, index, [&] {
        const PropertyMap context = context_paint_properties(map);
        PropertyMap parent(&memory_);
        parent.reserve(map.entries().size() + context.entries().size());
        parent.put_all(map);
        parent.put_all(context);
        return compute_map(t, parent);
      });
      edges_.push_back({instance, 1, depth});
    } else if (name != "tref") {
      edges_.push_back({t, 1, depth});
    }
    return {};
  }

  core::Result<void> property_edges(std::uint32_t node, std::uint64_t index, std::uint32_t depth,
                                    const OwnEstimates& own) {
    const PropertyMap& map = work_[index].map;
    std::vector<std::pair<std::uint32_t, std::string>> pairs;
    for (const PropertyEntry& e : map.entries()) {
      if (!property_site(e.name)) continue;
      const std::string_view value =
          e.name == "fill" || e.name == "stroke" ? resolved_paint_value(e, map) : e.value;
      const std::vector<std::string> ids = QV_TRY(check_style_value(value, facts_.path));
      for (const std::string& id : ids) {
        if (const auto t = lookup(id)) pairs.emplace_back(*t, e.name);
      }
    }
    if (pairs.empty()) return {};
    std::stable_sort(pairs.begin(), pairs.end());
    const bool shape = facts_.is(node, kShapeNode);
    for (const auto& [t, property] : pairs) {
      const std::string_view target_name = facts_.name(t);
      if (!property_accepts_target(property, target_name)) continue;
      if (target_name == "marker") {
        if (!shape) continue;
        const std::uint64_t instance = derived(kMarkerSite, t, index, [&] {
          PropertyMap m(base_map(t), &memory_);
          m.put_all(context_paint_properties(map));
          return m;
        });
        const std::uint64_t multiplier = property == "marker-mid" ? 0 : own.subpath_count;
        edges_.push_back({instance, multiplier, add32(2, depth)});
        continue;
      }
      std::uint64_t multiplier = 1;
      if (target_name == "pattern" || target_name == "linearGradient" ||
          target_name == "radialGradient") {
        if (!shape) continue;
        if (facts_.is(node, kTextLikeNode)) multiplier = mul(8, own.glyph_chunks);
      }
      // The target sees the referencing element's entries, but not the one
      // that points at it: carried along, it would make every mask, filter
      // and clip path reference itself, and every pattern's content
      // reference its pattern again.
      const std::uint64_t instance = derived(*property_site(property), t, index, [&] {
        PropertyMap m(base_map(t), &memory_);
        m.put_all(map, property);
        return m;
      });
      edges_.push_back({instance, multiplier, depth});
    }
    return {};
  }

  core::Result<void> stylesheet_edges(std::uint32_t node, bool rendered, std::uint32_t depth,
                                      const OwnEstimates& own, InstanceRecord& record) {
    if (facts_.rules.empty()) return {};
    const bool shape = facts_.is(node, kShapeNode);
    const bool text_like = facts_.is(node, kTextLikeNode);
    std::unordered_set<InstanceEdge, EdgeHash> present;
    bool filled = false;
    const std::vector<std::uint32_t>& matching = styles_[style_of_[node]].matching;
    std::size_t next_match = 0;
    for (std::uint32_t r = 0; r < facts_.rules.size(); ++r) {
      if (job_check_) QV_TRY(job_check_());
      const bool matches = next_match < matching.size() && matching[next_match] == r;
      if (matches) ++next_match;
      if (!rendered || !matches) continue;
      for (const StyleDeclaration& d : facts_.rules[r].declarations) {
        const std::vector<std::string> ids = QV_TRY(check_style_value(d.value, facts_.path));
        for (const std::string& id : ids) {
          const auto target = lookup(id);
          if (!target) continue;
          const std::string_view target_name = facts_.name(*target);
          if (!property_accepts_target(d.name, target_name)) continue;
          const bool painted = target_name == "marker" || target_name == "pattern" ||
                               target_name == "linearGradient" || target_name == "radialGradient";
          if (!shape && painted) continue;
          std::uint64_t multiplier = text_like ? mul(8, own.glyph_chunks) : 1;
          if (shape && target_name == "marker" && (d.name == "marker" || d.name == "marker-mid")) {
            multiplier = 0;
          }
          const std::uint32_t increment = target_name == "marker" ? add32(2, depth) : depth;
          const InstanceEdge edge{*target, multiplier, increment};
          if (!filled) {
            present.insert(edges_.begin() + static_cast<std::ptrdiff_t>(record.edges_begin),
                           edges_.begin() + static_cast<std::ptrdiff_t>(record.reference_end));
            filled = true;
          }
          if (present.insert(edge).second) edges_.push_back(edge);
        }
      }
    }
    return {};
  }

  core::Result<void> process(std::uint64_t index, InstanceRecord& record) {
    const std::uint32_t node = work_[index].node;
    // The work list only grows at its end, which leaves this entry in place.
    const PropertyMap& map = work_[index].map;
    record.edges_begin = edges_.size();
    const std::uint32_t c = group_count(node, map);
    const OwnEstimates own = own_estimates(facts_, costs_of(index, node), node, map, c);
    record.own_instances = own.instances;
    record.own_bytes = own.bytes;
    record.own_geometry = own.geometry;
    record.group_depth = own.group_depth;
    record.has_text = own.has_text;
    record.vertex_estimate = own.vertex_estimate;
    const std::uint32_t depth = add32(facts_.in_resource[node] ? 1 : 0, c);
    for (std::uint32_t child = doc_.node(node).first_child; child != kNoNode;
         child = doc_.node(child).next_sibling) {
      if (!doc_.is_element(child)) continue;
      // The first instances are the nodes with their own maps, each computed
      // from its parent element's; a child of one of them is its own first
      // instance.
      if (index < base_count_) {
        edges_.push_back({child, 1, c});
        continue;
      }
      const std::uint64_t target =
          derived(kChildSite, child, index, [&] { return compute_map(child, map); });
      edges_.push_back({target, 1, c});
    }
    const bool rendered = facts_.is(node, kRenderedNode);
    if (rendered && facts_.is(node, kHrefNode)) {
      QV_TRY(reference_edge(node, index, depth));
    }
    if (rendered) {
      for (const StyleDeclaration& d : styles_[style_of_[node]].inline_style) {
        QV_TRY(check_style_value(d.value, facts_.path));
      }
      QV_TRY(property_edges(node, index, depth, own));
    }
    record.reference_end = edges_.size();
    QV_TRY(stylesheet_edges(node, rendered, depth, own, record));
    record.stylesheet_end = edges_.size();
    return {};
  }

  DocumentFacts& facts_;
  const SvgDocument& doc_;
  std::uint64_t budget_;
  const SvgJobCheck& job_check_;
  // Every map of the walk lives here and goes at once with it: a walk builds
  // a map per instance and keeps most of them to its end.
  std::pmr::monotonic_buffer_resource memory_;
  // What a node's maps take from the node alone: its inline declarations and
  // the indices of the rules that match it. Most nodes have neither and share
  // the empty entry 0.
  struct NodeStyle {
    std::vector<StyleDeclaration> inline_style;
    std::vector<std::uint32_t> matching;
  };
  std::vector<NodeStyle> styles_;
  std::vector<std::uint32_t> style_of_;  // per node, into styles_
  std::unordered_map<std::uint32_t, NodeCosts> later_costs_;
  std::vector<Href> hrefs_;  // per node, read when first asked for
  WorkList work_;
  std::uint64_t base_count_ = 0;  // instances 0 .. count - 1 are the nodes' own
  struct Slot {
    std::size_t key = 0;
    std::uint64_t index = 0;  // into the work list, plus one; 0 when free
  };
  std::vector<Slot> slots_;              // open addressing over the instances after the first ones
  std::vector<std::size_t> map_hashes_;  // per instance; 0 until found
  struct Derived {
    std::size_t key = 0;
    std::uint64_t source = 0;
    std::uint64_t result = 0;
    std::uint32_t target = 0;
    std::uint8_t site = 0;
    bool used = false;
  };
  std::vector<Derived> derived_;  // open addressing over derived instances
  std::uint64_t derived_count_ = 0;
  std::vector<InstanceRecord> records_;
  std::vector<InstanceEdge> edges_;  // of all records, in record order
};

}  // namespace

core::Result<PreflightSummary> preflight_svg(const SvgDocument& document,
                                             const std::filesystem::path& path,
                                             std::uint64_t budget, std::uint32_t depth_budget,
                                             const SvgJobCheck& job_check,
                                             const EmbeddedCostMap& embedded_costs) {
  DocumentFacts facts{document, path, embedded_costs, {}, {}, {}, {}, {}, {}, {}, {}};
  Walk walk(facts, budget, job_check);
  QV_TRY(walk.prepare());
  return walk.run(depth_budget);
}

}  // namespace quorvanta::vector::svg
