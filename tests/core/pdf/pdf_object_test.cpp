/*
 * Pins down the object model on its own, without files: typed access, dictionary order and object
 * numbering. Values are built with the pdf_* helpers, then read through accessors that return
 * either the value or an error with a description. Those descriptions are compared word for word,
 * so changing them breaks callers that show them.
 */
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_errors.h"
#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using pdf_testing::kPath;

TEST(PdfObject, WrongKindsAreNamedInTheLibraryText) {
  const std::pair<PdfObject, std::string_view> values[] = {
      {PdfObject(), "Null"},
      {PdfObject(std::in_place_type<bool>, true), "Boolean"},
      {pdf_integer(1), "Integer"},
      {pdf_real(1.5), "Real"},
      {pdf_name("N"), "Name"},
      {pdf_string("s"), "String"},
      {pdf_array({}), "Array"},
      {pdf_dictionary({}), "Dictionary"},
      {PdfObject(std::in_place_type<PdfStream>), "Stream"},
      {pdf_reference(1), "Reference"},
  };
  for (const auto& [value, name] : values) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pdf_object_type_name(value.type()), name);
    // as_dictionary() succeeds on a dictionary, so that row asks an integer instead and expects
    // "Integer" in the message.
    const auto wrong = name == "Dictionary" ? pdf_integer(0).as_dictionary() : value.as_dictionary();
    ASSERT_FALSE(wrong);
    const std::string_view found = name == "Dictionary" ? "Integer" : name;
    const Error error = pdf_library_error(wrong.error(), kPath);
    EXPECT_EQ(error.kind, ErrorKind::DecodeFailed);
    EXPECT_EQ(error.detail, fmt::format("object has wrong type; expected type Dictionary but found type {}", found));
  }
  EXPECT_EQ(pdf_integer(7).as_integer().value(), 7);
  EXPECT_EQ(pdf_reference(3, 1).as_reference().value(), (PdfObjectId{3, 1}));
  // A whole-valued real is still a real; it is not converted to an integer.
  EXPECT_EQ(pdf_real(1.0).as_integer().error().description,
            "object has wrong type; expected type Integer but found type Real");
}

TEST(PdfObject, DictionariesKeepTheirKeyOrder) {
  PdfObject object = pdf_dictionary({{"Type", pdf_name("Page")}, {"B", pdf_integer(1)}, {"A", pdf_integer(2)}});
  PdfDictionary& dictionary = *object.get_if<PdfDictionary>();
  dictionary.set("B", pdf_integer(10));  // replaced where it stands
  // A new key goes to the end. Type, B, A thus becomes B, A, C after Type is removed.
  dictionary.set("C", pdf_integer(3));
  EXPECT_TRUE(dictionary.remove("Type"));
  EXPECT_FALSE(dictionary.remove("Type"));
  std::vector<std::string> keys;
  for (const PdfDictionaryEntry& entry : dictionary.entries()) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(*dictionary.get("B").value(), pdf_integer(10));
  EXPECT_EQ(dictionary.get("Kids").error().description, "missing dictionary key \"Kids\"");
}

TEST(PdfDocument, ObjectsAreAddedAboveTheHighestNumber) {
  PdfDocument document;
  // The next number comes from max_id, not from the objects present: the document is empty, yet
  // the new object gets 42.
  document.max_id = 41;
  const PdfObjectId id = pdf_add_object(document, pdf_integer(5)).value();
  EXPECT_EQ(id, (PdfObjectId{42, 0}));
  EXPECT_EQ(document.max_id, 42U);
  EXPECT_EQ(*pdf_get_object(document, id).value(), pdf_integer(5));
  // The generation is part of the identity, so 42 1 is missing although 42 0 exists.
  EXPECT_EQ(pdf_get_object(document, {42, 1}).error().description, "object 42 1 not found");
  EXPECT_EQ(pdf_get_dictionary(document, id).error().description,
            "object has wrong type; expected type Dictionary but found type Integer");
  // No number is left above this one, so adding must fail rather than wrap round to 0.
  document.max_id = std::numeric_limits<std::uint32_t>::max();
  EXPECT_FALSE(pdf_add_object(document, pdf_integer(6)));
  EXPECT_EQ(PdfXrefEntry::compressed(7, 2).kind, PdfXrefEntryKind::Compressed);
  EXPECT_EQ(PdfXrefEntry::normal(1024, 3).generation, 3U);
}

}  // namespace
}  // namespace quorvanta::core
