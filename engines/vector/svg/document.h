// SvgDocument: the XML tree of one SVG, built from core/xml's events.
//
// Every node (the document root, elements, text, comments, processing
// instructions) is stored in document order, so a node's index is its
// position in that order and the root is node 0; a node's descendants are the
// indices after it up to its subtree end. Attributes keep their namespace
// names; internal entities are expanded by the reader, external ones are never
// loaded. Parsing is bounded by a node limit, an attribute limit, a namespace
// declaration limit and a byte budget for what the tree holds.
//
// A parsed document is immutable; it may be read from several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::vector::svg {

inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
inline constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

inline constexpr std::uint32_t kNoNode = UINT32_MAX;

enum class SvgNodeKind : std::uint8_t { Root, Element, Text, Comment, ProcessingInstruction };

// Names, values and texts are held by their document and viewed from here;
// namespace names are held once.
struct SvgAttribute {
  std::string_view namespace_uri;  // empty: no namespace
  std::string_view local_name;
  std::string_view value;
};

struct SvgNode {
  SvgNodeKind kind = SvgNodeKind::Root;
  std::uint32_t parent = kNoNode;
  std::uint32_t first_child = kNoNode;
  std::uint32_t next_sibling = kNoNode;
  std::uint32_t previous_sibling = kNoNode;
  std::uint32_t subtree_end = 0;      // one past the last descendant
  std::uint32_t first_attribute = 0;  // into SvgDocument::attributes
  std::uint32_t attribute_count = 0;
  std::string_view namespace_uri;  // elements
  std::string_view name;  // element local name; instruction target
  std::string_view text;  // text, comment, instruction data
};

// Move-only: nodes and attributes view the strings it holds.
class SvgDocument {
 public:
  SvgDocument() = default;
  SvgDocument(SvgDocument&&) = default;
  SvgDocument& operator=(SvgDocument&&) = default;
  SvgDocument(const SvgDocument&) = delete;
  SvgDocument& operator=(const SvgDocument&) = delete;

  std::vector<SvgNode> nodes;
  std::vector<SvgAttribute> attributes;

  std::size_t size() const { return nodes.size(); }
  const SvgNode& node(std::uint32_t index) const { return nodes[index]; }
  bool is_element(std::uint32_t index) const {
    return nodes[index].kind == SvgNodeKind::Element;
  }
  std::span<const SvgAttribute> attributes_of(std::uint32_t index) const {
    const SvgNode& n = nodes[index];
    return {attributes.data() + n.first_attribute, n.attribute_count};
  }
  // The nearest ancestor that is an element, or kNoNode.
  std::uint32_t parent_element(std::uint32_t index) const;
  // The top-level element, or kNoNode for a document without one.
  std::uint32_t root_element() const;
  // Bytes the tree holds: its strings plus a fixed charge per node and attribute.
  std::uint64_t byte_count() const { return byte_count_; }

 private:
  friend class SvgDocumentBuilder;
  std::uint64_t byte_count_ = 0;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Node-based, so the views survive moves of the document.
  std::unordered_set<std::string, NameHash, std::equal_to<>> namespaces_;
  // Names, values and texts, copied one after another into blocks that
  // never move.
  std::vector<std::unique_ptr<char[]>> string_blocks_;
  char* block_free_ = nullptr;
  std::size_t block_left_ = 0;
};

struct SvgParseLimits {
  std::uint64_t node_limit = 1'000'000;  // nodes including the document root
  std::uint64_t byte_budget = 512ull << 20;
};

// The reader's limits that follow from the node limit: attributes at most four
// per node of the limit, namespace declarations at most one per node.
std::uint64_t svg_attribute_limit(std::uint64_t node_limit);
std::uint64_t svg_namespace_limit(std::uint64_t node_limit);

// Reads the SVG text into a tree: document type declarations allowed with
// their internal entities expanded, external entities refused. A node,
// attribute or namespace limit, the byte budget or expat's amplification
// protection give LimitsExceeded "This SVG repeats too much content to open
// safely"; any other reader failure gives DecodeFailed "Cannot read SVG XML: "
// and the reader's description. `held_bytes`, when given, receives the most
// bytes the tree held, also when parsing fails.
core::Result<SvgDocument> parse_svg_document(std::string_view text,
                                             const std::filesystem::path& path,
                                             const SvgParseLimits& limits,
                                             std::uint64_t* held_bytes = nullptr);

}  // namespace quorvanta::vector::svg
