// Style values and property maps of the SVG checks.
//
// `check_style_value` normalises one CSS value (comments dropped, escapes
// decoded) and refuses every url() that does not point at an element of the
// same document, answering the ids of the local ones. `compute_property_map`
// gives a node the few properties that decide what a renderer builds and
// references, from its attributes, the matching style rules, its inline style
// and what it inherits. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "engines/vector/svg/css.h"
#include "engines/vector/svg/document.h"

namespace quorvanta::vector::svg {

struct PropertyEntry {
  // One of the tracked or context property names; a map stores its own
  // lasting copy of the name, so a view of a temporary may be put.
  std::string_view name;
  std::string value;
  bool important = false;

  bool operator==(const PropertyEntry&) const = default;
};

// Name -> {value, important}. Entries are kept sorted by name, so two maps
// with the same entries compare equal whatever order they were set in.
class PropertyMap {
 public:
  PropertyMap() = default;
  // A map whose entries live in `memory`. A map computed for a node takes the
  // memory of its parent's map, and a copy of a map takes the memory given
  // (the default resource when none is).
  explicit PropertyMap(std::pmr::memory_resource* memory) : entries_(memory) {}
  PropertyMap(const PropertyMap& other, std::pmr::memory_resource* memory)
      : entries_(other.entries_, memory) {}
  std::pmr::memory_resource* memory() const { return entries_.get_allocator().resource(); }

  const PropertyEntry* find(std::string_view name) const;
  // Stores the entry, replacing one of the same name.
  void put(PropertyEntry entry);
  // Adds every entry of `other` but the one named `except`, replacing entries
  // of the same name.
  void put_all(const PropertyMap& other, std::string_view except = {});
  const std::pmr::vector<PropertyEntry>& entries() const { return entries_; }
  // Room for this many entries in all.
  void reserve(std::size_t count) { entries_.reserve(count); }
  std::size_t hash() const;

  bool operator==(const PropertyMap&) const = default;

 private:
  std::pmr::vector<PropertyEntry> entries_;
};

// Whether a property of this name is ever stored in a map.
bool is_tracked_property(std::string_view name);
// Whether a property of this name passes from parent to child.
bool is_inherited_property(std::string_view name);

// Normalises one style value and answers the ids of its local url()
// references in order of appearance. Errors are DecodeFailed with the texts
// "Cannot follow SVG style safely", "Cannot follow SVG style escape safely" or
// "External SVG style resources are refused".
core::Result<std::vector<std::string>> check_style_value(std::string_view text,
                                                         const std::filesystem::path& path);

void set_property(const PropertyMap& parent, PropertyMap& map, std::string_view name,
                  std::string_view value, bool important);

// The node's property map from its attributes, the rules (in the order given),
// its first inline style attribute and its parent element's map.
PropertyMap compute_property_map(const SvgDocument& document, std::uint32_t node,
                                 const std::vector<StyleRule>& rules, const PropertyMap& parent);

// The indices of the rules whose selector matches the node, in rule order.
std::vector<std::uint32_t> matching_rules(const SvgDocument& document, std::uint32_t node,
                                          const std::vector<StyleRule>& rules);

// The same map from what depends on the node alone, found once: the matching
// rules and the inline declarations (the preflight computes many maps per node).
PropertyMap compute_property_map(const SvgDocument& document, std::uint32_t node,
                                 const std::vector<StyleRule>& rules,
                                 const std::vector<std::uint32_t>& matching,
                                 const PropertyMap& parent,
                                 const std::vector<StyleDeclaration>& inline_style);

// The declarations of the node's first attribute with local name "style"
// (any namespace); empty for nodes that are not elements.
std::vector<StyleDeclaration> inline_style_of(const SvgDocument& document, std::uint32_t node);

}  // namespace quorvanta::vector::svg
