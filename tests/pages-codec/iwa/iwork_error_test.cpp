/*
 * Pins the texts, the variant order and the table names of the codec's error type. Each expected
 * message is written out in full, so a change of wording, number format or fallback phrase shows
 * up as a failed comparison. The message table and the order test belong together: the table has
 * rows for 18 different alternatives, and the order test fixes the variant's size at 18. A last
 * test carries an error through the result type that wraps it.
 */
#include "pages-codec/iwa/iwork_error.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quorvanta::pages_codec {
namespace {

// An error value with the complete text expected for it. The view does not own its characters,
// which works here because the messages are string literals.
struct MessageCase {
  IworkError error;
  std::string_view message;
};

// Nothing in the table notices a new alternative by itself; the size check in the next test fails
// then, and a row belongs here as well.
TEST(IworkErrorText, EveryVariantWritesItsTemplate) {
  using E = IworkError;
  // Initialisers follow each struct's own member order, which differs between variants:
  // CharacterOutOfRange{9, 12, 10} is storage, character, text length, while SectionBreak{31, 9,
  // 0} is section, storage, character. Optional parts and unnamed fields get a second row for
  // their fallback: field 21 reads as table_insertion, field 4 as "a change table". Code points
  // print in upper-case hexadecimal with at least four digits, so U+0004 is padded and U+1F600
  // keeps five.
  const MessageCase cases[] = {
      {E::Io{core::IoError(core::IoErrorKind::NotFound, "No such file or directory (os error 2)")},
       "No such file or directory (os error 2)"},
      {E::Zip{"invalid Zip archive: no end record"}, "invalid Zip archive: no end record"},
      {E::Invalid{"truncated varint"}, "truncated varint"},
      {E::MissingObject{42}, "no object with identifier 42"},
      {E::MissingTextStyle{18446744073709551615u},
       "no text style with identifier 18446744073709551615"},
      {E::TextStyleInUse{7, {12, 40}}, "text style 7 is still referenced by 2 object(s): 12, 40"},
      {E::TextStyleInUse{7, {12}}, "text style 7 is still referenced by 1 object(s): 12"},
      {E::DrawableEditState{3, {"locked"}},
       "drawable 3 carries edit state a replacement would falsify: locked"},
      {E::DrawableEditState{3, {"locked", "masked"}},
       "drawable 3 carries edit state a replacement would falsify: locked; masked"},
      {E::CharacterOutOfRange{9, 12, 10},
       "storage 9: character 12 is outside its text, which is 10 UTF-16 code unit(s) long"},
      {E::SurrogateSplit{9, 5},
       "storage 9: character 5 is the second half of a surrogate pair \u2014 indices count UTF-16 "
       "code units and an edit may not split one"},
      {E::AnchoredObject{77, "table_attachment", 9, 4},
       "storage 9: character 4 anchors object 77 in table_attachment, and deleting it means "
       "deleting that object from the whole document \u2014 which this codec does not do"},
      {E::AnchoredObject{std::nullopt, "an anchor table", 9, 4},
       "storage 9: character 4 anchors something in an anchor table, and deleting it means "
       "deleting that object from the whole document \u2014 which this codec does not do"},
      {E::SectionBreak{31, 9, 0},
       "storage 9: character 0 is the U+0004 that begins section 31, and deleting it merges two "
       "sections \u2014 which of the two keeps its page templates, headers, footers, background "
       "and guides is not known, because Pages will not perform the edit for anyone to watch"},
      {E::SectionBreak{std::nullopt, 9, 0},
       "storage 9: character 0 is the U+0004 that begins a section, and deleting it merges two "
       "sections \u2014 which of the two keeps its page templates, headers, footers, background "
       "and guides is not known, because Pages will not perform the edit for anyone to watch"},
      {E::UnknownAttributeTable{9, 13},
       "storage 9: field 13 is not an attribute table this codec knows, and an edit would have "
       "to guess how its entries are anchored"},
      {E::UndecodableAttributeTable{9, 22},
       "storage 9: field 22 (table_deletion) does not decode as an attribute table, so an edit "
       "would remap every other table and leave this one pointing at characters that have moved"},
      {E::UndecodableAttributeTable{9, 10},
       "storage 9: field 10 (an attribute table) does not decode as an attribute table, so an "
       "edit would remap every other table and leave this one pointing at characters that have "
       "moved"},
      {E::InvalidUtf8Text{9},
       "storage 9: the text is not valid UTF-8, and an edit would write back a lossy reading of "
       "it \u2014 replacing every ill-formed sequence with U+FFFD and moving every index after "
       "it"},
      {E::TrackedChanges{9, 21},
       "storage 9 carries table_insertion \u2014 change tracking is on and this text has tracked "
       "changes in it. A tracked deletion keeps its characters, so an edit through one is not a "
       "plain remap, and nothing available here can make the app perform one to be watched"},
      {E::TrackedChanges{9, 4},
       "storage 9 carries a change table \u2014 change tracking is on and this text has tracked "
       "changes in it. A tracked deletion keeps its characters, so an edit through one is not a "
       "plain remap, and nothing available here can make the app perform one to be watched"},
      {E::ObjectCharacter{U'\uFFFC'},
       "U+FFFC stands for an object rather than for itself, and this codec will not write one "
       "into text"},
      {E::ObjectCharacter{U'\u0004'},
       "U+0004 stands for an object rather than for itself, and this codec will not write one "
       "into text"},
      {E::ObjectCharacter{U'\U0001F600'},
       "U+1F600 stands for an object rather than for itself, and this codec will not write one "
       "into text"},
      {E::PasswordProtected{"my cat"},
       "the document is password-protected (hint: my cat); its object streams are ciphertext and "
       "this codec does not decrypt"},
      {E::PasswordProtected{std::nullopt},
       "the document is password-protected (no hint); its object streams are ciphertext and this "
       "codec does not decrypt"},
      {E::Refused{"tables need at least one row"}, "tables need at least one row"},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(iwork_error_message(c.error), c.message);
    // The fmt formatter is a second way to the same text and has to agree with the function, since
    // callers may use either.
    EXPECT_EQ(fmt::format("{}", c.error), c.message);
  }
}

// An alternative inserted before InvalidUtf8Text would move it from 13 to 14. One appended after
// Refused leaves these indices alone and is caught only by the size.
TEST(IworkErrorText, VariantsKeepTheirDeclaredOrder) {
  EXPECT_EQ(IworkError(IworkError::Io{core::IoError(core::IoErrorKind::Other, "x")}).value.index(), 0u);
  EXPECT_EQ(iwork_invalid("x").value.index(), 2u);
  EXPECT_EQ(IworkError(IworkError::InvalidUtf8Text{1}).value.index(), 13u);
  EXPECT_EQ(IworkError(IworkError::Refused{"x"}).value.index(), 17u);
  EXPECT_EQ(std::variant_size_v<IworkError::Variant>, 18u);
}

// The range has gaps: 10 and 13 lie inside it and have no name, just like 0, 4 and 29 outside it.
// A missing name is nullopt, which does not compare equal to an empty string.
TEST(IworkErrorText, AttributeTableNamesCoverFiveToTwentyEight) {
  struct Case {
    std::uint32_t field;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {4, std::nullopt},           {5, "table_para_style"},  {9, "table_attachment"},
      {10, std::nullopt},          {11, "table_smartfield"}, {12, "table_layout_style"},
      {13, std::nullopt},          {14, "table_para_starts"}, {17, "table_section"},
      {25, "table_overlapping_highlight"}, {28, "table_drop_cap_style"}, {29, std::nullopt},
      {0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iwork_attribute_table_name(c.field), c.name) << c.field;
  }
  // This wrapper returns text for unnamed fields too. Its fallback is the same phrase that the
  // AnchoredObject row above passes as its table.
  EXPECT_EQ(iwork_anchor_table_text(9), "table_attachment");
  EXPECT_EQ(iwork_anchor_table_text(13), "an anchor table");
}

TEST(IworkErrorText, ResultsCarryTheErrorThroughExpected) {
  // The return type must be spelled out, because the two returns have different types. The first
  // also relies on MissingObject converting implicitly to IworkError inside std::unexpected.
  const auto lookup = [](bool found) -> IworkResult<int> {
    if (!found) return std::unexpected(IworkError::MissingObject{5});
    return 1;
  };
  // Has to come before the next line: calling error() on a result that holds a value is undefined.
  // The lambda depends only on its argument, so the repeated call gives the same outcome.
  ASSERT_FALSE(lookup(false));
  EXPECT_TRUE(lookup(false).error().is<IworkError::MissingObject>());
  EXPECT_EQ(*lookup(true), 1);
}

}  // namespace
}  // namespace quorvanta::pages_codec
