// One range of a Pages text storage as inline Markdown: the range is cut into
// runs at every character-style entry and every smart-field boundary, and
// each run becomes escaped text or a code span, with emphasis from its
// character and paragraph styles and, inside a hyperlink, a link.
//
// A PagesInlineSource holds what every range of one storage needs (its text
// with a UTF-16 position index, its two style tables and its smart fields),
// read once, so a whole storage is converted in one pass over its text. A
// source is used by one thread at a time; the document and the style index
// it borrows must outlive it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "pages-codec/document/object_store.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"

namespace quorvanta::engines::documents {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;

// Message type of a hyperlink field.
inline constexpr std::uint32_t kPagesHyperlinkFieldType = 2032;
// Most styles one property search examines per chain (the style and 15 ancestors).
inline constexpr std::size_t kPagesStyleChainLength = 16;

// `text` with a backslash before each of ! # * + - . < > [ \ ] _ ` { | },
// without U+FFFC, controls other than tab and line feed, and U+007F..U+009F.
std::string pages_escape_markdown(std::string_view text);

// Whether a URL may become a link: "http://", "https://" or "mailto:" at the
// start and no control character (below U+0020, U+007F..U+009F) anywhere.
bool is_linkable_url(std::string_view url);

// Byte positions of UTF-16 positions in one text, found from checkpoints
// every 64 units instead of a walk from the start.
class Utf16Positions {
 public:
  explicit Utf16Positions(std::string_view text);
  // The byte offset of UTF-16 position `units`, or nothing when it lies
  // inside a surrogate pair or beyond the end.
  std::optional<std::size_t> byte_offset(std::uint64_t units) const;
  // The character that starts at position `units`, when one does.
  std::optional<char32_t> character_at(std::uint64_t units) const;
  std::uint64_t length() const { return length_; }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::uint64_t length_ = 0;
  // For every 64th unit: the byte offset and the unit of the character that
  // holds it.
  std::vector<std::pair<std::size_t, std::uint64_t>> checkpoints_;
};

// The byte range [first, second) of UTF-16 range [start, end) of `text`, or
// nothing when either end is not a character boundary of the text.
std::optional<std::pair<std::size_t, std::size_t>> utf16_range_slice(std::string_view text,
                                                                     std::uint64_t start,
                                                                     std::uint64_t end);
std::optional<std::pair<std::size_t, std::size_t>> utf16_range_slice(
    const Utf16Positions& positions, std::uint64_t start, std::uint64_t end);

// The text styles of a document by identifier, read once per document.
struct PagesStyleIndex {
  std::vector<pages_codec::IworkTextStyle> styles;
  std::unordered_map<std::uint64_t, const pages_codec::IworkTextStyle*> by_id;
};
PagesStyleIndex pages_style_index(const pages_codec::IworkDocument& document);

// The (position, object) entries of one style table, ascending as stored.
using PagesStyleRuns = std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>;

// The character properties of a run.
struct PagesRunLook {
  std::string font;  // lowered
  bool bold = false;
  bool italic = false;
};

class PagesInlineSource {
 public:
  // One run as Markdown before emphasis: its text (escaped, or a code span),
  // its emphasis and the address of the link it is in.
  struct Piece {
    std::string text;
    bool bold = false;
    bool italic = false;
    std::optional<std::string> url;
  };

  // Reads storage `storage` of `document` (its text must be `text`, which
  // the source borrows); `fields` is the document's smart-field list. A
  // storage that cannot be looked up fails with decode and the codec's text.
  static std::expected<PagesInlineSource, Failure> open(
      pages_codec::IworkDocument& document, const PagesStyleIndex& styles, std::uint64_t storage,
      std::string_view text, const std::vector<pages_codec::IworkSmartFieldRun>& fields,
      const DocHelperRequest& request);

  // The Markdown of [min(start, end), max(start, end)).
  std::string markdown(std::uint64_t start, std::uint64_t end);

  // The paragraph style in force at `position`, when one applies.
  const pages_codec::IworkTextStyle* paragraph_style_at(std::uint64_t position) const;

  const Utf16Positions& positions() const { return positions_; }

 private:
  PagesInlineSource(const PagesStyleIndex& styles, std::string_view text)
      : styles_(&styles), positions_(text) {}

  std::optional<std::uint64_t> style_in_force(const PagesStyleRuns& runs,
                                              std::uint64_t position) const;
  const PagesRunLook& look(std::optional<std::uint64_t> character,
                           std::optional<std::uint64_t> paragraph);
  std::optional<Piece> run_piece(std::uint64_t start, std::uint64_t end);

  const PagesStyleIndex* styles_;
  Utf16Positions positions_;
  PagesStyleRuns character_runs_;
  PagesStyleRuns paragraph_runs_;
  std::vector<std::uint64_t> field_bounds_;                         // sorted, unique
  std::vector<const pages_codec::IworkSmartFieldRun*> hyperlinks_;  // list order
  std::map<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>, PagesRunLook>
      looks_;
};

// One range of a storage, opening the storage for this call alone.
std::expected<std::string, Failure> pages_inline_markdown(
    pages_codec::IworkDocument& document, const PagesStyleIndex& styles, std::uint64_t storage,
    std::string_view text, std::uint64_t start, std::uint64_t end,
    const std::vector<pages_codec::IworkSmartFieldRun>& fields, const DocHelperRequest& request);

}  // namespace quorvanta::engines::documents
