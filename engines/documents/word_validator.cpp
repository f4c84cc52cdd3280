/*
 * Reads a written Word package back and accepts it only if its structure holds together and its
 * text equals what the writer expected. validate_word_package drives the checks: it matches the
 * archive's members against the part lists, then loads and parses each part. After that it
 * collects relationship, style and numbering ids and looks up the references against them. Last,
 * TextWalker rebuilds the plain text part by part for the comparison. The collecting steps must
 * come before the reference check, which relies on their sets. Cancellation and the deadline are
 * polled throughout by word_validation_checkpoint.
 */
#include "engines/documents/word_validator.h"

#include <array>
#include <limits>
#include <map>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/document/document_model.h"
#include "core/document/document_output.h"
#include "core/document/ooxml_walk.h"
#include "core/error/utf8.h"
#include "core/xml/xml_reader.h"
#include "engines/documents/word_body.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

// Serves two checks: a package must hold each of these exactly once, and an internal relationship
// may point only to one of them or to an optional part that is present.
constexpr std::array<std::string_view, 8> kParts = {
    "[Content_Types].xml", "_rels/.rels",       "docProps/core.xml",  "docProps/app.xml",
    "word/document.xml",   "word/styles.xml",   "word/numbering.xml", "word/_rels/document.xml.rels"};
// The parts a package may hold beside those: its notes, page header and
// footer, read back after the body in this order.
constexpr std::array<std::string_view, 3> kOptionalParts = {"word/footnotes.xml", "word/header1.xml",
                                                            "word/footer1.xml"};
constexpr std::string_view kHyperlinkType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

core::Error invalid(const WordValidationContext& context, std::string detail) {
  return core::document_error(ErrorKind::ValidationFailed, context.path, std::move(detail));
}

// Member sizes are taken from the archive's own records, so a sum that wrapped round could drop
// back under the byte limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Hands the checkpoint to the package walker as a callback, so that a large part can be
// interrupted while it is being parsed.
core::Result<void> walk(std::string_view xml, const WordValidationContext& context, const core::OoxmlVisitor& visitor) {
  return core::validate_ooxml_package(xml, context.path, [&] { return word_validation_checkpoint(context); },
                                      visitor);
}

// Keeps an absent attribute apart from one that is present but empty; the callers report the
// absent case as an error of its own.
std::optional<std::string_view> attribute(const core::OoxmlAttributes& attributes, std::string_view name) {
  if (auto found = attributes.find(name); found != attributes.end()) return found->second;
  return std::nullopt;
}

// Turns "w:p" into "p" and leaves a name without a prefix as it is. TextWalker needs this because
// its reader runs without namespace handling, so element names arrive with their prefix.
std::string_view local_of(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The text walk of word/document.xml.
class TextWalker final : public core::xml::XmlHandler {
 public:
  explicit TextWalker(const WordValidationContext& context) : context_(context) {}

  // Keeps two stacks, one of open tables and one of open cells, so that a table nested in a cell
  // has its own row state and its paragraphs count for the inner cell only.
  core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
    QV_TRY(word_validation_checkpoint(context_));
    const std::string_view local = local_of(element.name.local_name);
    if (local == "p") {
      // Only the innermost open cell is credited; end_element later refuses a cell whose count is
      // still zero.
      if (!cells_.empty()) ++cells_.back();
    } else if (local == "t") {
      in_text_ = true;
    } else if (local == "br") {
      text_ += '\n';
    } else if (local == "tab") {
      // A tab in a run is a bare element, while a tab stop in paragraph properties has the same
      // name but carries attributes such as its position. Only the bare one stands for a
      // character.
      if (element.attributes.empty()) text_ += '\t';
    } else if (local == "tbl") {
      tables_.push_back(Table{});
    } else if (local == "tr") {
      if (tables_.empty()) return fail("Word row outside table");
      // An open row of an outer table does not trigger this, because a nested table has pushed an
      // entry of its own.
      if (tables_.back().row_open) return fail("nested Word table row");
      tables_.back().row_open = true;
      tables_.back().cells = 0;
    } else if (local == "tc") {
      if (tables_.empty() || !tables_.back().row_open) return fail("Word cell outside row");
      // Word tables have at most 63 columns. The count is raised before the comparison, so the
      // 63rd cell passes and the 64th fails.
      if (++tables_.back().cells >= 64) return fail("Word table row exceeds 63 cells");
      cells_.push_back(0);
    } else if (local == "gridCol") {
      if (tables_.empty()) return fail("Word grid outside table");
      // Columns are counted as they are declared, ahead of the rows, so the total is ready when
      // the first row closes.
      ++tables_.back().grid;
    }
    return {};
  }

  core::Result<void> end_element(const core::xml::XmlEndElement& element) override {
    QV_TRY(word_validation_checkpoint(context_));
    const std::string_view local = local_of(element.name.local_name);
    if (local == "p") {
      // Each paragraph ends in LF, an empty one too, so the expected text needs an LF for every
      // paragraph, including those in cells, notes and margins.
      text_ += '\n';
    } else if (local == "t") {
      in_text_ = false;
    } else if (local == "tc") {
      // Word requires a paragraph in each cell. A cell that holds nothing but a nested table fails
      // here, since the paragraphs inside that table were credited to its own cells.
      if (cells_.empty() || cells_.back() == 0) return fail("Word table cell has no paragraph");
      cells_.pop_back();
    } else if (local == "tr") {
      if (tables_.empty()) return fail("Word row outside table");
      Table& table = tables_.back();
      // Compares the number of cell elements with the number of grid columns: a grid of three
      // needs exactly three cells in each row. A table with no declared grid fails at its first
      // row.
      if (!table.row_open || table.grid == 0 || table.cells != table.grid) return fail("Word table row does not match grid");
      table.row_open = false;
    } else if (local == "tbl") {
      if (!tables_.empty()) tables_.pop_back();
    }
    return {};
  }

  core::Result<void> text(const core::xml::XmlText& text) override {
    QV_TRY(word_validation_checkpoint(context_));
    // Character data outside a text element, such as whitespace between tags, is dropped. The text
    // is appended, so content that arrives in several pieces is joined.
    if (in_text_) text_ += text.text;
    return {};
  }

  // Moves the text out, so it is meant to be called once, after the whole part has been read.
  std::string take() { return std::move(text_); }

 private:
  struct Table {
    std::uint64_t grid = 0;
    bool row_open = false;
    std::uint64_t cells = 0;
  };

  core::Result<void> fail(std::string_view detail) const { return std::unexpected(invalid(context_, std::string(detail))); }

  // Held by reference, so the context must outlive the walker; word_package_text keeps the walker
  // within its own call.
  const WordValidationContext& context_;
  std::string text_;
  bool in_text_ = false;
  std::vector<Table> tables_;
  std::vector<std::uint64_t> cells_;
};

}  // namespace

// Cancellation is tested first, so a job that is both cancelled and past its deadline reports
// Cancelled. A null cancel pointer means there is nothing to poll, and the moment of the deadline
// itself already counts as exceeded.
core::Result<void> word_validation_checkpoint(const WordValidationContext& context) {
  if (context.cancel && context.cancel->load() == core::CancelState::Requested) {
    return std::unexpected(core::document_error(ErrorKind::Cancelled, context.path, "Word validation cancelled"));
  }
  if (std::chrono::steady_clock::now() >= context.deadline) {
    return std::unexpected(
        core::document_error(ErrorKind::LimitsExceeded, context.path, "Word validation deadline exceeded"));
  }
  return {};
}

// Passes no visitor, so only the checks built into the package walker itself are applied.
core::Result<void> ooxml_check_part_xml(std::string_view xml, const WordValidationContext& context) {
  return walk(xml, context, nullptr);
}

// Fills `ids` for the caller, which later looks up the r:id attributes of the document parts in
// it. An id that is already in the set is an error, so each relationships part needs a set of its
// own.
core::Result<void> ooxml_check_relationships(std::string_view xml, std::string_view part_name,
                                             const WordValidationContext& context, std::set<std::string>& ids) {
  return walk(xml, context, [&](std::string_view local, const core::OoxmlAttributes& attributes) -> core::Result<void> {
    if (local != "Relationship") return {};
    const auto id = attribute(attributes, "Id");
    if (!id) return std::unexpected(invalid(context, "relationship has no ID"));
    if (!ids.emplace(*id).second) return std::unexpected(invalid(context, "duplicate relationship ID"));
    // A missing target becomes empty. As an internal target it then resolves to an empty name or
    // to "word/", neither of which is a known part, so it is refused.
    const std::string_view target = attribute(attributes, "Target").value_or("");
    if (attribute(attributes, "TargetMode") == std::optional<std::string_view>("External")) {
      // Only hyperlinks may lead out of the package, and only to targets that word_link_allowed
      // accepts.
      if (!word_link_allowed(target) || attribute(attributes, "Type") != std::optional<std::string_view>(kHyperlinkType)) {
        return std::unexpected(invalid(context, "unsafe external Word relationship"));
      }
      return {};
    }
    // Targets are relative to the folder of the part that owns them: "styles.xml" in the
    // document's relationships means word/styles.xml, while the package's own relationships start
    // at the root.
    const std::string resolved = part_name == "_rels/.rels" ? std::string(target) : "word/" + std::string(target);
    for (std::string_view part : kParts)
      if (part == resolved) return {};
    for (std::string_view part : kOptionalParts)
      if (part == resolved && context.optional_parts.contains(std::string(part))) return {};
    return std::unexpected(invalid(context, "missing or unsafe internal Word target"));
  });
}

core::Result<std::set<std::string>> ooxml_collect_style_ids(std::string_view xml, const WordValidationContext& context) {
  std::set<std::string> ids;
  QV_TRY(walk(xml, context, [&](std::string_view local, const core::OoxmlAttributes& attributes) -> core::Result<void> {
    if (local != "style") return {};
    const auto id = attribute(attributes, "w:styleId");
    if (!id) return std::unexpected(invalid(context, "missing style ID"));
    if (!ids.emplace(*id).second) return std::unexpected(invalid(context, "duplicate style ID"));
    return {};
  }));
  return ids;
}

core::Result<NumberingIds> ooxml_collect_numbering_ids(std::string_view xml, const WordValidationContext& context) {
  NumberingIds ids;
  QV_TRY(walk(xml, context, [&](std::string_view local, const core::OoxmlAttributes& attributes) -> core::Result<void> {
    if (local == "abstractNum") {
      const auto id = attribute(attributes, "w:abstractNumId");
      if (!id) return std::unexpected(invalid(context, "missing abstract numbering ID"));
      if (!ids.abstracts.emplace(*id).second) return std::unexpected(invalid(context, "duplicate numbering ID"));
    } else if (local == "num") {
      const auto id = attribute(attributes, "w:numId");
      if (!id) return std::unexpected(invalid(context, "missing numbering ID"));
      if (!ids.instances.emplace(*id).second) return std::unexpected(invalid(context, "duplicate numbering ID"));
    } else if (local == "abstractNumId") {
      const auto id = attribute(attributes, "w:val");
      if (!id) return std::unexpected(invalid(context, "missing abstract numbering ID"));
      ids.referenced_abstracts.emplace(*id);
    }
    return {};
  }));
  return ids;
}

// Covers paragraph, run and table styles, the styles that other styles build on or lead to, and
// list instances. A reference without a value counts as undefined.
core::Result<void> ooxml_check_references(std::string_view xml, const std::set<std::string>& styles,
                                          const std::set<std::string>& numbering,
                                          const std::set<std::string>& relationships,
                                          const WordValidationContext& context) {
  return walk(xml, context, [&](std::string_view local, const core::OoxmlAttributes& attributes) -> core::Result<void> {
    if (local == "pStyle" || local == "rStyle" || local == "tblStyle" || local == "basedOn" || local == "next") {
      const auto value = attribute(attributes, "w:val");
      if (!value || !styles.contains(std::string(*value))) return std::unexpected(invalid(context, "undefined Word style"));
    } else if (local == "numId") {
      const auto value = attribute(attributes, "w:val");
      if (!value || !numbering.contains(std::string(*value))) {
        return std::unexpected(invalid(context, "undefined Word numbering ID"));
      }
    }
    // Tested on each element whatever its name, so hyperlinks and the header and footer references
    // are all covered by one rule.
    if (const auto id = attribute(attributes, "r:id"); id && !relationships.contains(std::string(*id))) {
      return std::unexpected(invalid(context, "dangling document relationship ID"));
    }
    return {};
  });
}

core::Result<std::string> word_package_text(std::string_view xml, const WordValidationContext& context) {
  TextWalker walker(context);
  core::xml::XmlReaderOptions options;
  options.namespaces = false;
  // The reader's own size limits are lifted because validate_word_package has already held the
  // unpacked parts to the byte limit.
  options.limits.input_bytes = std::numeric_limits<std::uint64_t>::max();
  options.limits.content_bytes = std::numeric_limits<std::uint64_t>::max();
  const core::xml::XmlResult read = core::xml::read_xml(xml, options, walker);
  if (!read) {
    // An error raised by the walker is returned unchanged, so a cancellation or an expired
    // deadline is not turned into a validation failure. Faults found by the XML reader itself
    // become one.
    if (read.error().handler_error) return std::unexpected(*read.error().handler_error);
    return std::unexpected(invalid(context, core::xml::xml_failure_text(read.error())));
  }
  return walker.take();
}

core::Result<void> validate_word_package(int fd, std::string_view expected_text, std::uint64_t byte_limit,
                                         const WordValidationContext& context) {
  auto bytes = core::read_document_limited(fd, byte_limit, context.path);
  if (!bytes) {
    // Reading stops at the limit, and an archive that is too large is reported as failed
    // validation, as is one whose unpacked parts are too large.
    if (bytes.error().kind == ErrorKind::LimitsExceeded) return std::unexpected(invalid(context, "Word XML byte limit exceeded"));
    return std::unexpected(std::move(bytes).error());
  }
  core::MemoryDetectionFile file(*bytes);
  auto list = core::read_zip_member_records(file, bytes->size(), context.path,
                                            core::zip_unbounded_limits(core::kDocumentOperation));
  if (!list) return std::unexpected(invalid(context, list.error().detail));
  // The keys and pointers refer into `list`, which must stay alive and unchanged while this map is
  // used. For a repeated name only the first member is kept, which makes the map smaller than the
  // list.
  std::map<std::string_view, const core::ZipMemberRecord*> members;
  for (const core::ZipMemberRecord& member : list->members) members.emplace(member.name, &member);
  std::vector<std::string_view> parts(kParts.begin(), kParts.end());
  // Works on a copy, so the caller's context stays as it was. Only the check of the document's
  // relationships gets this copy.
  WordValidationContext checked = context;
  for (std::string_view part : kOptionalParts) {
    if (!members.contains(part)) continue;
    parts.push_back(part);
    checked.optional_parts.emplace(part);
  }
  // Both sizes are needed. With one part missing and another stored twice, the list still has 8
  // members but the map only 7. With one part replaced by an unknown name both have 8, and the
  // loop below finds the gap.
  bool complete = list->members.size() == parts.size() && members.size() == parts.size();
  for (std::string_view part : kParts) complete = complete && members.contains(part);
  if (!complete) return std::unexpected(invalid(context, "missing, duplicate or unexpected Word part"));

  std::map<std::string_view, std::string> texts;
  std::uint64_t total = 0;
  for (std::string_view part : parts) {
    QV_TRY(word_validation_checkpoint(context));
    const core::ZipMemberRecord& member = *members.at(part);
    // Adds the declared size before the data is unpacked, so a member that would exceed the limit
    // is refused without being expanded.
    total = saturating_add(total, member.unpacked_size);
    if (total > byte_limit) return std::unexpected(invalid(context, "Word XML byte limit exceeded"));
    auto data = core::read_zip_member_data(file, *list, member, context.path, "read Word XML");
    if (!data) return std::unexpected(std::move(data).error());
    // Runs before the XML checks, so a broken byte sequence is reported as an encoding fault and
    // not as a parse error.
    if (const auto fault = core::find_utf8_fault(*data)) return std::unexpected(invalid(context, core::utf8_fault_text(*fault)));
    QV_TRY(ooxml_check_part_xml(*data, context));
    texts.emplace(part, std::move(*data));
  }

  std::set<std::string> package_relationships;
  QV_TRY(ooxml_check_relationships(texts.at("_rels/.rels"), "_rels/.rels", context, package_relationships));
  std::set<std::string> document_relationships;
  QV_TRY(ooxml_check_relationships(texts.at("word/_rels/document.xml.rels"), "word/_rels/document.xml.rels", checked,
                                   document_relationships));
  const std::set<std::string> styles = QV_TRY(ooxml_collect_style_ids(texts.at("word/styles.xml"), context));
  const NumberingIds numbering = QV_TRY(ooxml_collect_numbering_ids(texts.at("word/numbering.xml"), context));
  // Each list instance must rest on a definition that exists, or its levels would have no format.
  for (const std::string& id : numbering.referenced_abstracts) {
    if (!numbering.abstracts.contains(id)) return std::unexpected(invalid(context, "undefined abstract numbering ID"));
  }
  std::vector<std::string_view> written = {"word/document.xml", "word/styles.xml", "word/numbering.xml"};
  for (std::string_view part : kOptionalParts) {
    if (texts.contains(part)) written.push_back(part);
  }
  for (std::string_view part : written) {
    QV_TRY(ooxml_check_references(texts.at(part), styles, numbering.instances, document_relationships, context));
  }
  std::string text = QV_TRY(word_package_text(texts.at("word/document.xml"), context));
  // The order must match the one in which write_docx_package collects its text: body, notes,
  // header, footer. Swapping two optional parts would make a correct package fail.
  for (std::string_view part : kOptionalParts) {
    if (texts.contains(part)) text += QV_TRY(word_package_text(texts.at(part), context));
  }
  // The comparison is exact, with no trimming or folding of whitespace: a single lost LF or tab
  // fails the package.
  if (text != expected_text) return std::unexpected(invalid(context, "Word document text changed after encoding"));
  return word_validation_checkpoint(context);
}

core::Result<void> WordOutputCheck::validate(int fd, const std::filesystem::path& path, const core::IntakeLimits&,
                                             const core::ValidationProgress&) const {
  // Optional parts start out empty, since validation finds them in the archive itself. The intake
  // limits and the progress callback play no part; the byte limit is the one held by this object.
  return validate_word_package(fd, expected_text_, output_limit_, WordValidationContext{cancel_, path, deadline_, {}});
}

}  // namespace quorvanta::engines::documents
