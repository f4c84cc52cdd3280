/*
 * Checks one XML part in a single pass of an event reader and shows its elements to the caller as
 * they open. validate_ooxml_package hands a Walker to the reader, which calls it back for starts,
 * ends and text; these share a count of open elements and a count of roots. A successful read is
 * closed by finish, while a failed one goes to from_failure, which uses the same counts to word
 * the error. visit_image_docx_element takes what a visitor gets plus a context, so a caller can
 * wrap it as the visitor.
 */
#include "core/document/ooxml_walk.h"

#include <algorithm>
#include <cstdint>

#include "core/document/document_model.h"
#include "core/error/utf8.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::core {
namespace {

// With 128 elements open, one more start tag is refused, but an empty-element tag still passes
// because it adds no depth.
constexpr std::uint32_t kNestingLimit = 128;

bool is_xml_character(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// False for text that is not UTF-8 too.
bool all_xml_characters(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Most document text is ASCII: a byte below 0x80 is one character.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (byte < 0x20 && byte != 0x9 && byte != 0xA && byte != 0xD) return false;
      ++at;
      continue;
    }
    // The length test must come first: a length of 0 would neither decode nor move the position
    // forward.
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0 || !is_xml_character(utf8_decode(text, at, length))) return false;
    at += length;
  }
  return true;
}

bool is_xml_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Walker final : public xml::XmlHandler {
 public:
  Walker(std::string_view xml, const std::filesystem::path& path, const OoxmlCheck& check,
         const OoxmlVisitor& visitor)
      : xml_(xml), path_(path), check_(check), visitor_(visitor) {}

  // The check and the visitor run before the nesting test, so a visitor also sees the element that
  // is then refused for its depth.
  Result<void> start_element(const xml::XmlStartElement& element) override {
    if (depth_ == 0) ++roots_;
    attributes_.clear();
    for (const xml::XmlAttribute& attribute : element.attributes) {
      if (!all_xml_characters(attribute.value)) return fail("invalid document XML attribute");
      // The map holds views, not copies, and is refilled for each element. If a name came twice,
      // emplace would keep the first value.
      attributes_.emplace(attribute.name.local_name, attribute.value);
    }
    // Only the element name loses its prefix: "a:blip" reaches the visitor as "blip", while
    // attribute keys stay as written, such as "r:embed".
    const std::string_view name = element.name.local_name;
    const std::size_t colon = name.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (check_) QV_TRY(check_());
    if (visitor_) QV_TRY(visitor_(local, attributes_));
    // An empty-element tag opens nothing.
    const std::string_view tag = xml_.substr(element.span.offset, element.span.length);
    const std::uint32_t depth = tag.ends_with("/>") ? depth_ : depth_ + 1;
    if (depth > kNestingLimit) return fail("document XML nesting limit exceeded");
    depth_ = depth;
    return {};
  }

  // An empty-element tag added nothing to depth_ in start_element, so counting its end would close
  // the parent too early.
  Result<void> end_element(const xml::XmlEndElement& element) override {
    if (element.span.length == 0) return {};  // the end of an empty-element tag
    // Without this test the unsigned depth_ would wrap below zero.
    if (depth_ == 0) return std::unexpected(ooxml_error_unbalanced(path_));
    --depth_;
    return {};
  }

  Result<void> text(const xml::XmlText& text) override {
    // The raw source is needed beside text.text, since CDATA markers and references can be seen
    // only there.
    const std::string_view source = xml_.substr(text.span.offset, text.span.length);
    if (source.find("<![CDATA[") != std::string_view::npos) {
      return fail("unsupported document XML declaration");
    }
    if (depth_ == 0) {
      // A reference outside the root is refused even if it stands for white space, so this looks
      // at the source before the resolved text is trimmed.
      if (source.find('&') != std::string_view::npos) return fail("invalid document XML reference");
      if (!trim_unicode_white_space(text.text).empty()) return fail("invalid document XML text");
    }
    if (!all_xml_characters(text.text)) {
      // The reader resolves references inside text; a resolved character
      // that is no XML character came from a reference when the source has
      // none of its own.
      return fail(all_xml_characters(source) ? "invalid document XML reference"
                                             : "invalid document XML text");
    }
    return {};
  }

  // The reader's refusal in the walk's own words where it names one.
  Error from_failure(const xml::XmlFailure& failure) const {
    // Errors raised by the walk, the check or the visitor come back unchanged, with their own
    // kind.
    if (failure.kind == xml::XmlFailure::Kind::Handler && failure.handler_error) {
      return *failure.handler_error;
    }
    if (failure.kind == xml::XmlFailure::Kind::Syntax) {
      // These comparisons depend on the reader's exact wording; a description that differs falls
      // through to the tests below.
      if (failure.description == "document type declarations are not allowed") {
        return error("unsupported document XML declaration");
      }
      if (failure.description == "reference to invalid character number") {
        return error("invalid document XML reference");
      }
      // A failure at or past the end means the input stopped early. Returning here also keeps the
      // index on the next line in range.
      if (failure.offset >= xml_.size()) return error("incomplete document XML root");
      const char at = xml_[failure.offset];
      if (depth_ == 0) {
        // The reader may point at the markup after stray characters: look at
        // what lies between the last markup and the failure.
        const std::size_t from =
            failure.offset == 0 ? 0 : xml_.rfind('>', failure.offset - 1) + 1;  // npos + 1 is 0
        // For "abc<a/>" failing at offset 3, no '>' comes before, so the slice starts at 0 and
        // holds "abc", which is reported as invalid text.
        std::string outside(xml_.substr(from, failure.offset - from));
        // A '<' in the slice means the failure lies inside markup, not in stray characters, so the
        // reader's own text is used.
        if (outside.find('<') == std::string::npos) {
          // The slice stops just before the failing character, which belongs to the stray text
          // unless it opens markup.
          if (at != '<') outside.push_back(at);
          if (outside.find('&') != std::string::npos) return error("invalid document XML reference");
          if (!std::all_of(outside.begin(), outside.end(), is_xml_white_space)) {
            return error("invalid document XML text");
          }
          // Only white space lies before new markup and a root was already seen: "<a/>", a line
          // feed and "<b/>" failing at offset 5 gets the same error finish gives for two roots.
          if (at == '<' && roots_ > 0) return error("incomplete document XML root");
        }
      } else if (static_cast<unsigned char>(at) < 0x20 && !is_xml_white_space(at)) {
        return error("invalid document XML text");
      }
    }
    return ooxml_error_from_xml(path_, xml::xml_failure_text(failure));
  }

  // Meaningful only after the whole part was read. A part with no element leaves roots_ at 0 and
  // fails too.
  Result<void> finish() const {
    if (roots_ != 1 || depth_ != 0) return fail("incomplete document XML root");
    return {};
  }

 private:
  Error error(std::string_view detail) const {
    return document_error(ErrorKind::ValidationFailed, path_, std::string(detail));
  }
  std::unexpected<Error> fail(std::string_view detail) const { return std::unexpected(error(detail)); }

  // Must be the very text given to the reader, because event spans and failure offsets index into
  // it.
  std::string_view xml_;
  // The path, check and visitor are borrowed, so a Walker must not outlive the call that made it.
  const std::filesystem::path& path_;
  const OoxmlCheck& check_;
  const OoxmlVisitor& visitor_;
  OoxmlAttributes attributes_;
  std::uint32_t depth_ = 0;
  std::uint64_t roots_ = 0;
};

}  // namespace

Error ooxml_error_from_xml(const std::filesystem::path& path, std::string detail) {
  return document_error(ErrorKind::ValidationFailed, path, std::move(detail));
}

Error ooxml_error_unbalanced(const std::filesystem::path& path) {
  return document_error(ErrorKind::ValidationFailed, path, "unbalanced document XML");
}

Result<void> validate_ooxml_package(std::string_view xml, const std::filesystem::path& path,
                                    const OoxmlCheck& check, const OoxmlVisitor& visitor) {
  xml::XmlReaderOptions options;
  // The visitor's lookups of prefixed names such as "r:embed" rely on this setting.
  options.namespaces = false;  // qualified names as written
  options.doctype = xml::XmlDoctype::Refuse;
  // The walk's own nesting limit speaks first; the reader's stays as a
  // backstop a little above it.
  options.limits.depth = kNestingLimit + 2;
  // Only ever raises the reader's input limit, so a large part is not refused for its size.
  options.limits.input_bytes = std::max<std::uint64_t>(options.limits.input_bytes, xml.size());
  Walker walker(xml, path, check, visitor);
  if (auto read = xml::read_xml(xml, options, walker); !read) {
    return std::unexpected(walker.from_failure(read.error()));
  }
  return walker.finish();
}

// Meant to run for each element of each part; context.part_name selects the rules. The flags are
// only ever set, never cleared, so the caller must start them at false.
Result<void> visit_image_docx_element(std::string_view local_name, const OoxmlAttributes& attributes,
                                      const ImageDocxVisitorContext& context,
                                      const std::filesystem::path& path) {
  const auto attribute = [&](std::string_view name) -> const std::string_view* {
    const auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
  };
  if (context.part_name == "word/document.xml" && local_name == "blip") {
    if (const auto* embed = attribute("r:embed"); embed != nullptr && *embed == "rIdImage") {
      if (context.image_referenced != nullptr) *context.image_referenced = true;
    }
  }
  if (local_name != "Relationship") return {};
  const std::string_view* target = attribute("Target");
  if (target == nullptr) {
    return std::unexpected(document_error(ErrorKind::ValidationFailed, path, "relationship has no target"));
  }
  // Targets in the package's root relationships are taken as they are, all others as relative to
  // "word/": "media/a.png" becomes "word/media/a.png". Nothing is normalised, so the result must
  // equal an entry of package_parts character by character.
  const std::string resolved =
      context.part_name == "_rels/.rels" ? std::string(*target) : "word/" + std::string(*target);
  const bool inside = std::find(context.package_parts.begin(), context.package_parts.end(), resolved) !=
                      context.package_parts.end();
  // The mere presence of TargetMode refuses the relationship, whatever its value.
  if (!inside || attribute("TargetMode") != nullptr) {
    return std::unexpected(
        document_error(ErrorKind::ValidationFailed, path, "relationship target is missing or external"));
  }
  // Id and Type must both match on the same relationship; one that points at the image under
  // another Id is accepted but leaves the flag alone.
  if (context.part_name == "word/_rels/document.xml.rels" && resolved == context.image_part) {
    const std::string_view* id = attribute("Id");
    const std::string_view* type = attribute("Type");
    if (id != nullptr && *id == "rIdImage" && type != nullptr && *type == kOoxmlImageRelationship &&
        context.image_relationship_found != nullptr) {
      *context.image_relationship_found = true;
    }
  }
  return {};
}

}  // namespace quorvanta::core
