/*
 * Runs the check on generated HTML pages and the escaping of Markdown text against tables of
 * cases. The page helper supplies a correct frame, so a case built with it varies the body alone,
 * while cases about the frame spell out the whole page. Refusals are compared as complete errors.
 */
#include "core/document/html_check.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvanta::core {
namespace {

const std::filesystem::path kPath = "/tmp/page.html";

std::string page(std::string_view body) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>t</title></head>\n<body>" +
         std::string(body) + "</body>\n</html>\n";
}

std::string nested_divs(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<div>";
  out += "x";
  for (int i = 0; i < n; ++i) out += "</div>";
  return out;
}

TEST(HtmlOutputCheck, PagesAndRefusals) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::pair<ErrorKind, std::string>> failure;
  };
  const auto invalid = [](std::string detail) {
    return std::optional(std::pair(ErrorKind::ValidationFailed, std::move(detail)));
  };
  // The frame keeps html and body open around the content, so 126 divs reach a depth of 128 and
  // pass, while 127 reach 129 and are refused. The first case shows that br and img need no
  // closing tag.
  const std::vector<Case> cases = {
      {"plain page", page("<p>a<br>b<img src=\"x.png\"><br/></p>"), std::nullopt},
      {"upper case", "<!DOCTYPE HTML><HTML LANG=\"en\"><HEAD></HEAD><BODY><P>x</P></BODY></HTML>", std::nullopt},
      {"head with an attribute", "<!doctype html><html><head id=\"h\"></head><body></body></html>",
       invalid("HTML document is missing its expected root, head or body")},
      {"no doctype", "<html><head></head><body></body></html>",
       invalid("HTML document is missing its expected root, head or body")},
      {"span closed after its paragraph", page("<p><span>a</p></span>"), invalid("Unbalanced HTML tags")},
      {"stray closing tag", page("</p>"), invalid("Unbalanced HTML tags")},
      {"126 nested divs", page(nested_divs(126)), std::nullopt},
      {"127 nested divs", page(nested_divs(127)),
       std::optional(std::pair(ErrorKind::LimitsExceeded, std::string("HTML nesting limit exceeded")))},
      {"comment", page("<!-- note -->"), invalid("Invalid HTML tag")},
      {"lone less-than", page("a < b"), invalid("Invalid HTML tag")},
      {"paragraph left open", page("<p>open"), invalid("Unbalanced HTML tags")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = validate_html_output(c.text, kPath);
    if (!c.failure) {
      EXPECT_TRUE(checked.has_value()) << error_text(checked.error());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), error_new(c.failure->first, "convert document", kPath, c.failure->second));
    }
  }
}

TEST(HtmlOutputCheck, LargePageStaysWithinTheMatchLimits) {
  std::string body;
  // Each line is 59 bytes with six tags, which makes about 11.8 million bytes and 1.2 million tags
  // at a shallow depth. Sheer length must not be mistaken for a fault.
  for (int i = 0; i < 200'000; ++i) body += "<p>Line <em>of</em> text with a <a href=\"#x\">link</a>.</p>\n";
  const auto checked = validate_html_output(page(body), kPath);
  EXPECT_TRUE(checked.has_value()) << error_text(checked.error());
}

TEST(HtmlOutputCheck, MarkdownEscaping) {
  // Carriage returns, other control characters and the object replacement character are dropped,
  // while tabs, newlines and accented letters stay. The literal before the c is split because a
  // hex escape would otherwise take the c as another digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"*a* _b_", "\\*a\\* \\_b\\_"},
      {"1. item", "1\\. item"},
      {"!#+-<>[\\]`{|}", "\\!\\#\\+\\-\\<\\>\\[\\\\\\]\\`\\{\\|\\}"},
      {"a\rb\xEF\xBF\xBC" "c", "abc"},
      {"tab\there\nnext", "tab\there\nnext"},
      {"(x) & y", "(x) & y"},
      {"\x01\xC2\x85\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(markdown_escape_text(in), out) << in;
}

}  // namespace
}  // namespace quorvanta::core
