// What our own Markdown carries beyond CommonMark, in HTML comments, which
// Markdown readers leave unseen: the label kind of the ordered list that
// follows the comment, and a page header or footer of the document the
// Markdown was read from. The Pages reader writes them; the writers of the
// documents made from that Markdown read them. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::core {

// How an ordered list labels its items: 1. 2. 3., A. B. C., a. b. c.,
// I. II. III. or i. ii. iii.
enum class ListLabelKind : std::uint8_t { Decimal, UpperAlpha, LowerAlpha, UpperRoman, LowerRoman };

// "<!-- list: upper-alpha -->", the line put before an ordered list.
std::string list_label_mark(ListLabelKind kind);
// The kind an HTML comment (one line, its line feed allowed) names.
std::optional<ListLabelKind> read_list_label_mark(std::string_view html);

// The label of item `number` of such a list ("C", "iv"; numbers past what
// letters and roman numerals write stay digits).
std::string list_item_label(ListLabelKind kind, std::uint64_t number);

// The HTML type of an ordered list with such labels ("A", "a", "I", "i"),
// empty for digits.
std::string_view html_list_type(ListLabelKind kind);

struct PageMarginText {
  bool footer = false;
  std::string text;
};
// "<!-- page header: … -->", one line; the text on one line of its own.
std::string page_margin_mark(const PageMarginText& margin);
std::optional<PageMarginText> read_page_margin_mark(std::string_view html);

}  // namespace quorvanta::core
