#include "core/texts/text_fitting.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error/utf8.h"

namespace quorvanta::core {
namespace {

// One pixel per character (code point), so widths are easy to reason about.
double char_count(std::string_view text) {
  double count = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    i += length == 0 ? 1 : length;
    count += 1;
  }
  return count;
}

struct ElideCase {
  std::string_view text;
  double max_width;
  std::string_view expected;
};

TEST(ElideFileName, CutsTheMiddleOfTheStemAndKeepsTheExtension) {
  const ElideCase cases[] = {
      {"photo.jpg", 9, "photo.jpg"},    // fits exactly
      {"photo.jpg", 100, "photo.jpg"},
      {"photo.jpg", 8, "ph…o.jpg"},     // the head takes the odd character
      {"photo.jpg", 7, "p…o.jpg"},
      {"photo.jpg", 6, "p….jpg"},
      {"photo.jpg", 5, "….jpg"},
      {"photo.jpg", 4, ""},             // not even the ellipsis and the extension
      {"photo.jpg", 0, ""},
      {"photo.jpg", -3, ""},
      {"", 0, ""},
      {"abcdefgh", 5, "ab…gh"},         // no dot: all stem
      {".bashrc", 5, ".b…rc"},          // a leading dot is no extension
      {"archive.tar.gz", 9, "arc…ar.gz"},  // only the last dot splits
      {"ééééé.png", 8, "éé…é.png"},     // characters, not bytes
  };
  for (const ElideCase& c : cases) {
    EXPECT_EQ(elide_file_name(c.text, c.max_width, char_count), c.expected)
        << c.text << " in " << c.max_width;
  }
}

TEST(ElideFileName, NeverReturnsAnythingWiderThanAsked) {
  const std::string name = "a rather long holiday photo from the beach.jpeg";
  for (double width = 0; width < 400; width += 7) {
    const std::string shown = elide_file_name(name, 13, assets::FontFace::InterMedium, width);
    EXPECT_LE(embedded_text_width(shown, 13, assets::FontFace::InterMedium), width);
    if (!shown.empty() && shown != name) {
      EXPECT_TRUE(shown.ends_with(".jpeg")) << shown;
      EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    }
  }
  EXPECT_EQ(elide_file_name(name, 13, assets::FontFace::InterMedium, 10000), name);
}

// A name cut to fit keeps what follows its head whole: the choices of a
// clash ("… 2.jpg", "… (2).jpg") stay told apart however short the room.
TEST(ElideMiddleOfHead, CutsOnlyTheHeadAndKeepsTheRest) {
  struct Case {
    std::string_view text;
    std::size_t head;
    double max_width;
    std::string_view expected;
  };
  const Case cases[] = {
      {"palettes and patterns 2.jpg", 21, 100, "palettes and patterns 2.jpg"},
      {"palettes and patterns 2.jpg", 21, 15, "pale…erns 2.jpg"},
      {"palettes and patterns (2).jpg", 21, 15, "pal…rns (2).jpg"},
      {"palettes and patterns (2).jpg", 21, 9, "… (2).jpg"},
      {"palettes and patterns (2).jpg", 21, 8, ""},  // not even the ellipsis and the end
      {"photo compressed 2.jpg", 5, 19, "p… compressed 2.jpg"},  // the operation's suffix stays too
      {"ééééé 2.png", 10, 10, "éé…é 2.png"},  // characters, not bytes
      {"abc", 99, 2, "a…"},                     // a head past the end is the whole text
      {"abc", 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elide_middle_of_head(c.text, c.head, c.max_width, char_count), c.expected)
        << c.text << " in " << c.max_width;
  }
}

TEST(TextAdvanceWidth, SumsUnkernedAdvancesScaledBySize) {
  EXPECT_EQ(text_advance_width("", 13), 0.0);
  const double a = text_advance_width("A", 13);
  const double v = text_advance_width("V", 13);
  EXPECT_GT(a, 0.0);
  EXPECT_LT(a, 13.0);
  // No kerning: "AV" is exactly the two advances.
  EXPECT_DOUBLE_EQ(text_advance_width("AV", 13), a + v);
  EXPECT_DOUBLE_EQ(text_advance_width("AV", 26), 2 * (a + v));
  // A character the face has no glyph for adds nothing.
  EXPECT_DOUBLE_EQ(text_advance_width("A\U0010FFFD", 13), a);
  // Heavier faces are wider.
  EXPECT_GT(embedded_text_width("Quorvanta", 13, assets::FontFace::InterBold),
            text_advance_width("Quorvanta", 13));
}

}  // namespace
}  // namespace quorvanta::core
