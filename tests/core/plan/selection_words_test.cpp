/*
 * Checks the phrases that tell a user how many files an operation needs and which kinds it takes.
 * Both tests are tables of a rule and its exact words, and the operation planner's messages are
 * built from phrases like these, so a change of wording also shows in its tests.
 */
#include "core/plan/selection_words.h"

#include <gtest/gtest.h>

#include <array>

#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

TEST(SelectionWords, ArityReadsAsWords) {
  // The numbers are the lowest and highest count. AtLeast ignores the highest, given as 0, and a
  // range with equal ends, 3 to 3, reads as "exactly".
  const std::vector<std::pair<Arity, std::string_view>> cases{
      {arity_each(), "needs at least one file"},
      {{ArityKind::One, 1, 1}, "needs exactly one file"},
      {{ArityKind::AtLeast, 1, 0}, "needs at least one file"},
      {{ArityKind::AtLeast, 2, 0}, "needs at least 2 files"},
      {{ArityKind::Between, 1, 10}, "needs 1 to 10 files"},
      {{ArityKind::Between, 3, 3}, "needs exactly 3 files"},
  };
  for (const auto& [arity, words] : cases) EXPECT_EQ(arity_words(arity), words);
}

TEST(SelectionWords, SelectorNamesWhatItTakes) {
  static constexpr std::array<FormatId, 3> kImages{known_format_id("png"), known_format_id("jpg"),
                                                   known_format_id("webp")};
  static constexpr std::array<FormatId, 2> kMixed{known_format_id("png"), known_format_id("pdf")};
  static constexpr std::array<FormatId, 1> kOne{known_format_id("pdf")};
  static constexpr std::array<FormatId, 9> kMany{
      known_format_id("png"), known_format_id("jpg"),  known_format_id("webp"),
      known_format_id("svg"), known_format_id("bmp"),  known_format_id("tiff"),
      known_format_id("heic"), known_format_id("avif"), known_format_id("jxl")};
  // For a format list the noun comes from the formats and not from the category field: kOne has
  // the Image category and still reads "PDF files". Nine formats print six names and count the
  // other 9 - 6 = 3. Three formats are still listed in full, and these cases do not fix where
  // between three and nine the form changes.
  const std::vector<std::pair<Selector, std::string_view>> cases{
      {{SelectorKind::Formats, kImages, FormatCategory::Image}, "takes PNG, JPEG or WEBP images"},
      {{SelectorKind::Formats, kMixed, FormatCategory::Image}, "takes PNG or PDF files"},  // two kinds: files
      {{SelectorKind::Formats, kOne, FormatCategory::Image}, "takes PDF files"},
      {{SelectorKind::Formats, kMany, FormatCategory::Image},
       "takes images (PNG, JPEG, WEBP, SVG, BMP, TIFF and 3 more)"},
      {{SelectorKind::Category, {}, FormatCategory::Video}, "takes videos"},
      {{SelectorKind::Category, {}, FormatCategory::Pdf}, "takes PDF files"},
      {{SelectorKind::AnyFile, {}, FormatCategory::Image}, "takes files, not folders"},
      {{SelectorKind::FoldersOnly, {}, FormatCategory::Image}, "takes folders"},
  };
  for (const auto& [selector, words] : cases) EXPECT_EQ(selector_words(selector), words);
}

}  // namespace
}  // namespace quorvanta::core
