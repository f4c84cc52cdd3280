/*
 * Writes small facts about a document as one-line HTML comments and reads them back, and turns
 * list label kinds into item labels and HTML list types. Writers and readers share the delimiter
 * and prefix constants, and both readers go through comment_body, so a changed constant also makes
 * marks in existing Markdown unreadable.
 */
#include "core/textconv/markdown_marks.h"

#include <array>
#include <utility>

namespace quorvanta::core {
namespace {

constexpr std::string_view kOpen = "<!-- ";
constexpr std::string_view kClose = " -->";
constexpr std::string_view kList = "list: ";
constexpr std::string_view kHeader = "page header: ";
constexpr std::string_view kFooter = "page footer: ";

// Used in both directions: the writer looks up the name, the reader the kind. A name must match
// whole and in lower case.
constexpr std::array<std::pair<ListLabelKind, std::string_view>, 5> kKinds = {{
    {ListLabelKind::Decimal, "decimal"},
    {ListLabelKind::UpperAlpha, "upper-alpha"},
    {ListLabelKind::LowerAlpha, "lower-alpha"},
    {ListLabelKind::UpperRoman, "upper-roman"},
    {ListLabelKind::LowerRoman, "lower-roman"},
}};

// The words of a comment without its delimiters, when it is one.
std::optional<std::string_view> comment_body(std::string_view html) {
  if (html.ends_with('\n')) html.remove_suffix(1);
  // The size test catches delimiters that overlap: with a single space between them the comment
  // has 8 characters and passes the first two tests, but 8 - 5 - 4 would wrap around below.
  if (!html.starts_with(kOpen) || !html.ends_with(kClose) || html.size() < kOpen.size() + kClose.size()) {
    return std::nullopt;
  }
  return html.substr(kOpen.size(), html.size() - kOpen.size() - kClose.size());
}

std::string roman(std::uint64_t number, bool upper) {
  constexpr std::array<std::pair<std::uint64_t, std::string_view>, 13> kParts = {{
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"},
  }};
  std::string out;
  // Takes the largest part that still fits, so the table must stay in descending order: 1994 gives
  // M, CM, XC, IV.
  for (const auto& [value, letters] : kParts) {
    while (number >= value) {
      out += letters;
      number -= value;
    }
  }
  if (!upper) {
    for (char& c : out) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A, B, … Z, AA, AB, … as spreadsheets and word processors count.
std::string letters(std::uint64_t number, bool upper) {
  std::string out;
  while (number > 0) {
    // There is no zero digit, so each round first shifts 1..26 to 0..25. For 28: 27 % 26 = 1 gives
    // B, 27 / 26 = 1 remains and gives A in front, hence "AB".
    --number;
    out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + static_cast<char>(number % 26)));
    number /= 26;
  }
  return out;
}

}  // namespace

std::string list_label_mark(ListLabelKind kind) {
  for (const auto& [known, name] : kKinds) {
    if (known == kind) return std::string(kOpen) + std::string(kList) + std::string(name) + std::string(kClose);
  }
  return {};
}

std::optional<ListLabelKind> read_list_label_mark(std::string_view html) {
  const auto body = comment_body(html);
  if (!body || !body->starts_with(kList)) return std::nullopt;
  const std::string_view name = body->substr(kList.size());
  for (const auto& [kind, known] : kKinds) {
    if (known == name) return kind;
  }
  return std::nullopt;
}

std::string list_item_label(ListLabelKind kind, std::uint64_t number) {
  constexpr std::uint64_t kRomanLimit = 3999;
  // 26 + 676 + 17576 labels have one to three letters; 18279, like 0, is written in digits.
  constexpr std::uint64_t kLetterLimit = 18278;  // ZZZ
  switch (kind) {
    case ListLabelKind::UpperAlpha:
    case ListLabelKind::LowerAlpha:
      if (number >= 1 && number <= kLetterLimit) return letters(number, kind == ListLabelKind::UpperAlpha);
      break;
    case ListLabelKind::UpperRoman:
    case ListLabelKind::LowerRoman:
      if (number >= 1 && number <= kRomanLimit) return roman(number, kind == ListLabelKind::UpperRoman);
      break;
    case ListLabelKind::Decimal: break;
  }
  return std::to_string(number);
}

std::string page_margin_mark(const PageMarginText& margin) {
  std::string text;
  for (const char c : margin.text) {
    // One line, and nothing that would end the comment early.
    const bool space = c == '\n' || c == '\r' || c == '\t';
    text += space ? ' ' : c;
    // Checked after each character, so "a-->b" becomes "a-- >b". The added space stays in the text
    // when the mark is read back.
    if (text.ends_with("-->")) text.insert(text.size() - 1, " ");
  }
  return std::string(kOpen) + std::string(margin.footer ? kFooter : kHeader) + text + std::string(kClose);
}

std::optional<PageMarginText> read_page_margin_mark(std::string_view html) {
  const auto body = comment_body(html);
  if (!body) return std::nullopt;
  // The text is copied, since `body` is only a view into `html`.
  if (body->starts_with(kHeader)) return PageMarginText{false, std::string(body->substr(kHeader.size()))};
  if (body->starts_with(kFooter)) return PageMarginText{true, std::string(body->substr(kFooter.size()))};
  return std::nullopt;
}

// The views point to string literals and stay valid after the call.
std::string_view html_list_type(ListLabelKind kind) {
  switch (kind) {
    case ListLabelKind::UpperAlpha: return "A";
    case ListLabelKind::LowerAlpha: return "a";
    case ListLabelKind::UpperRoman: return "I";
    case ListLabelKind::LowerRoman: return "i";
    case ListLabelKind::Decimal: break;
  }
  return {};
}

}  // namespace quorvanta::core
