#include "engines/vector/svg/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/xml/xml_reader.h"
#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;
namespace xml = core::xml;

// Occurrences of a byte that stands far apart in markup: memchr skips the
// bytes between them faster than a plain count.
std::uint64_t count_byte(std::string_view text, char c) {
  std::uint64_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* found = std::memchr(at, c, static_cast<std::size_t>(end - at));
    if (found == nullptr) break;
    ++count;
    at = static_cast<const char*>(found) + 1;
  }
  return count;
}

std::uint64_t mul_saturating(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

}  // namespace

std::uint32_t SvgDocument::parent_element(std::uint32_t index) const {
  std::uint32_t p = nodes[index].parent;
  while (p != kNoNode && nodes[p].kind != SvgNodeKind::Element) p = nodes[p].parent;
  return p;
}

std::uint32_t SvgDocument::root_element() const {
  if (nodes.empty()) return kNoNode;
  for (std::uint32_t c = nodes[0].first_child; c != kNoNode; c = nodes[c].next_sibling) {
    if (nodes[c].kind == SvgNodeKind::Element) return c;
  }
  return kNoNode;
}

std::uint64_t svg_attribute_limit(std::uint64_t node_limit) { return mul_saturating(node_limit, 4); }
std::uint64_t svg_namespace_limit(std::uint64_t node_limit) { return node_limit; }

class SvgDocumentBuilder : public xml::XmlHandler {
 public:
  SvgDocumentBuilder(const std::filesystem::path& path, std::uint64_t byte_budget)
      : path_(path), budget_(byte_budget) {
    doc_.nodes.emplace_back();
    open_.push_back(0);
    last_child_.push_back(kNoNode);
  }

  core::Result<void> start_element(const xml::XmlStartElement& e) override {
    std::uint64_t bytes = e.name.local_name.size();
    for (const xml::XmlAttribute& a : e.attributes) {
      bytes += sizeof(SvgAttribute) + a.name.local_name.size() + a.value.size();
    }
    const std::uint32_t index = QV_TRY(append(SvgNodeKind::Element, bytes));
    SvgNode& node = doc_.nodes[index];
    node.namespace_uri = QV_TRY(intern_namespace(e.name.namespace_uri));
    node.name = store(e.name.local_name);
    node.first_attribute = static_cast<std::uint32_t>(doc_.attributes.size());
    node.attribute_count = static_cast<std::uint32_t>(e.attributes.size());
    for (const xml::XmlAttribute& a : e.attributes) {
      const std::string_view uri = QV_TRY(intern_namespace(a.name.namespace_uri));
      doc_.attributes.push_back(SvgAttribute{uri, store(a.name.local_name), store(a.value)});
    }
    open_.push_back(index);
    last_child_.push_back(kNoNode);
    return {};
  }

  core::Result<void> end_element(const xml::XmlEndElement&) override {
    close_top();
    return {};
  }

  core::Result<void> text(const xml::XmlText& t) override {
    return leaf(SvgNodeKind::Text, {}, t.text);
  }
  core::Result<void> comment(const xml::XmlComment& c) override {
    return leaf(SvgNodeKind::Comment, {}, c.text);
  }
  core::Result<void> processing_instruction(const xml::XmlProcessingInstruction& p) override {
    return leaf(SvgNodeKind::ProcessingInstruction, p.target, p.data);
  }

  SvgDocument finish() {
    while (!open_.empty()) close_top();
    doc_.byte_count_ = bytes_;
    return std::move(doc_);
  }

  std::uint64_t held_bytes() const { return bytes_; }

  // Room for this many nodes and attributes.
  void reserve(std::size_t nodes, std::size_t attributes) {
    doc_.nodes.reserve(nodes);
    doc_.attributes.reserve(attributes);
  }

 private:
  // Whether `a` and then `b` more bytes stay within the budget.
  bool fits(std::uint64_t a, std::uint64_t b) const {
    return bytes_ <= budget_ && a <= budget_ - bytes_ && b <= budget_ - bytes_ - a;
  }

  core::Result<void> charge(std::uint64_t bytes) {
    bytes_ = bytes > UINT64_MAX - bytes_ ? UINT64_MAX : bytes_ + bytes;
    if (bytes_ > budget_) return std::unexpected(repetition_error(path_));
    return {};
  }

  // The document's copy of a namespace name. Elements and their attributes
  // often take turns between two namespaces, which are compared first.
  core::Result<std::string_view> intern_namespace(std::string_view uri) {
    if (uri.empty()) return std::string_view();
    if (uri == last_namespace_) return last_namespace_;
    if (uri == other_namespace_) {
      std::swap(last_namespace_, other_namespace_);
      return last_namespace_;
    }
    return intern_other_namespace(uri);
  }

  [[gnu::noinline]] core::Result<std::string_view> intern_other_namespace(std::string_view uri) {
    auto found = doc_.namespaces_.find(uri);
    if (found == doc_.namespaces_.end()) {
      QV_TRY(charge(uri.size() + sizeof(std::string)));
      found = doc_.namespaces_.insert(std::string(uri)).first;
    }
    other_namespace_ = last_namespace_;
    last_namespace_ = *found;
    return last_namespace_;
  }

  // A new node, charged with `content` bytes beside its own size. Far from
  // the budget both are charged at once; near it, the node first, so that
  // what a failure leaves charged is the same either way.
  core::Result<std::uint32_t> append(SvgNodeKind kind, std::uint64_t content) {
    if (fits(sizeof(SvgNode), content) && doc_.nodes.size() < kNoNode) {
      bytes_ += sizeof(SvgNode) + content;
    } else {
      QV_TRY(charge(sizeof(SvgNode)));
      if (doc_.nodes.size() >= kNoNode) return std::unexpected(repetition_error(path_));
      QV_TRY(charge(content));
    }
    const auto index = static_cast<std::uint32_t>(doc_.nodes.size());
    SvgNode node;
    node.kind = kind;
    node.parent = open_.back();
    node.previous_sibling = last_child_.back();
    if (node.previous_sibling == kNoNode) {
      doc_.nodes[node.parent].first_child = index;
    } else {
      doc_.nodes[node.previous_sibling].next_sibling = index;
    }
    node.subtree_end = index + 1;
    last_child_.back() = index;
    doc_.nodes.push_back(std::move(node));
    return index;
  }

  core::Result<void> leaf(SvgNodeKind kind, std::string_view name, std::string_view text) {
    const std::uint32_t index = QV_TRY(append(kind, name.size() + text.size()));
    doc_.nodes[index].name = store(name);
    doc_.nodes[index].text = store(text);
    return {};
  }

  // A lasting copy of the string in the document's blocks. The bytes have
  // been charged already.
  std::string_view store(std::string_view s) {
    if (s.empty()) return {};
    constexpr std::size_t kBlock = std::size_t{256} << 10;
    if (s.size() > doc_.block_left_) {
      // Long strings get a block of their own, leaving the open one open.
      if (s.size() > kBlock / 4) {
        doc_.string_blocks_.push_back(std::make_unique_for_overwrite<char[]>(s.size()));
        char* own = doc_.string_blocks_.back().get();
        std::memcpy(own, s.data(), s.size());
        return {own, s.size()};
      }
      doc_.string_blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      doc_.block_free_ = doc_.string_blocks_.back().get();
      doc_.block_left_ = kBlock;
    }
    char* at = doc_.block_free_;
    std::memcpy(at, s.data(), s.size());
    doc_.block_free_ += s.size();
    doc_.block_left_ -= s.size();
    return {at, s.size()};
  }

  void close_top() {
    const std::uint32_t index = open_.back();
    doc_.nodes[index].subtree_end = static_cast<std::uint32_t>(doc_.nodes.size());
    open_.pop_back();
    last_child_.pop_back();
  }

  const std::filesystem::path& path_;
  std::uint64_t budget_;
  std::uint64_t bytes_ = 0;
  std::string_view last_namespace_;
  std::string_view other_namespace_;  // the one before it
  SvgDocument doc_;
  std::vector<std::uint32_t> open_;        // open elements, the root first
  std::vector<std::uint32_t> last_child_;  // last child of each open node
};

core::Result<SvgDocument> parse_svg_document(std::string_view text,
                                             const std::filesystem::path& path,
                                             const SvgParseLimits& limits,
                                             std::uint64_t* held_bytes) {
  xml::XmlReaderOptions options;
  options.namespaces = true;
  options.doctype = xml::XmlDoctype::InternalEntities;
  options.limits.input_bytes = UINT64_MAX;
  options.limits.depth = UINT32_MAX;
  options.limits.nodes = limits.node_limit == 0 ? 0 : limits.node_limit - 1;  // the root is one
  options.limits.attributes = svg_attribute_limit(limits.node_limit);
  options.limits.namespace_declarations = svg_namespace_limit(limits.node_limit);
  options.limits.content_bytes = limits.byte_budget;

  // Every node but the root starts at a '<' of the text and takes at least
  // four bytes of it, except text nodes and expanded entities; every
  // attribute of the text has its '=', and defaulted ones from the document
  // type declaration grow the vector as needed. Those are good first sizes.
  // Each node and attribute is charged its size, so the budget also bounds
  // what this reserves; reserving takes address space, and pages are only
  // touched as entries are written.
  const std::uint64_t markup = count_byte(text, '<');
  const std::uint64_t equals = count_byte(text, '=');
  const auto node_room = static_cast<std::size_t>(std::min<std::uint64_t>(
      {markup + 1, text.size() / 4 + 1, limits.node_limit == 0 ? 1 : limits.node_limit,
       limits.byte_budget / sizeof(SvgNode) + 1}));
  const auto attribute_room = static_cast<std::size_t>(
      std::min<std::uint64_t>({equals + 1, svg_attribute_limit(limits.node_limit),
                               limits.byte_budget / sizeof(SvgAttribute) + 1}));
  // The reader resolves the prefixes itself first, which costs much less on
  // documents of many elements. A document it leaves to expat, and every
  // failure, is read again with expat's own namespace processing, whose
  // answer is the one given.
  std::uint64_t most_held = 0;
  {
    options.resolve_prefixes = true;
    SvgDocumentBuilder builder(path, limits.byte_budget);
    builder.reserve(node_room, attribute_room);
    const xml::XmlResult read = xml::read_xml(text, options, builder);
    most_held = builder.held_bytes();
    if (read) {
      if (held_bytes != nullptr) *held_bytes = most_held;
      return builder.finish();
    }
  }
  options.resolve_prefixes = false;
  SvgDocumentBuilder builder(path, limits.byte_budget);
  builder.reserve(node_room, attribute_room);
  const xml::XmlResult read = xml::read_xml(text, options, builder);
  if (held_bytes != nullptr) *held_bytes = std::max(most_held, builder.held_bytes());
  if (!read) {
    const xml::XmlFailure& failure = read.error();
    switch (failure.kind) {
      case xml::XmlFailure::Kind::Handler:
        return std::unexpected(*failure.handler_error);
      case xml::XmlFailure::Kind::Limit:
        return std::unexpected(repetition_error(path));
      case xml::XmlFailure::Kind::Syntax:
        return std::unexpected(
            vector_error(ErrorKind::DecodeFailed, path,
                         fmt::format("Cannot read SVG XML: {}", xml::xml_failure_text(failure))));
    }
  }
  return builder.finish();
}

}  // namespace quorvanta::vector::svg
