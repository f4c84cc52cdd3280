// Formatting keeps each storage's text length, paragraph starts and table
// indexes with the document between calls. Every step below runs on the
// document that keeps them and on a copy made just before the step, which
// starts without any: whatever route changed the text, both must answer and
// write alike.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"
#include "tests/pages-codec/text/text_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace text_test;

// Objects the new document is expected to hold already under these numbers. If its numbering
// changed, the steps below would address other objects or none.
constexpr std::uint64_t kBody = 1062;
constexpr std::uint64_t kHeading = 1026;
constexpr std::uint64_t kOtherParagraph = 1027;
constexpr std::uint64_t kCharacter = 1061;
constexpr std::uint64_t kNoList = 1001;

// The body's text replaced through the store, as another layer would.
IworkResult<void> store_text(IworkDocument& document, std::string_view text) {
  auto fields = iwork_object_fields(document, kBody);
  if (!fields) return std::unexpected(fields.error());
  // Only the text field is replaced here. The table entries keep the indexes they had for the old
  // text, so some may lie past the new end.
  iwa_set_field(*fields, 3, PbBytes{std::string(text)});
  return iwork_update_object_message(document, kBody, *fields);
}

// The body's payload rewritten in place, then noted.
IworkResult<void> rewrite_text_in_place(IworkDocument& document, std::string_view text) {
  auto fields = iwork_object_fields(document, kBody);
  if (!fields) return std::unexpected(fields.error());
  iwa_set_field(*fields, 3, PbBytes{std::string(text)});
  // The body may be in whichever stream, so they are all searched for its identifier.
  for (auto& [name, archives] : document.streams) {
    for (IwaArchive& archive : archives) {
      if (archive.identifier == kBody)
        archive.messages.front().payload = iwa_encode_fields(*fields);
    }
  }
  // Writing the payload directly bypasses the store, so this call is what tells the document that
  // facts derived from the old text no longer hold. Without it a later step could still work with
  // the old length.
  iwork_note_payload_change(document);
  return {};
}

TEST(KeptTextFacts, FollowEveryChangeOfTheText) {
  auto created = iwork_new_pages_document(false);
  ASSERT_TRUE(created.has_value());
  IworkDocument document = std::move(*created);
  // The identifier is taken first because the insertion needs it, and the list step below applies
  // the new object by the same number.
  const std::uint64_t list = iwork_next_object_id(document);
  ASSERT_TRUE(
      iwork_insert_object_after(document, kNoList, list, kIworkListStyleType, {varint(10, 4)}, {})
          .has_value());
  IworkTextStyleSpec bold;
  bold.bold = 1;

  using Step = std::function<IworkResult<void>(IworkDocument&)>;
  const auto style = [](std::uint64_t start, std::uint64_t end, std::uint64_t object) -> Step {
    // Captured by value, because the step runs long after the arguments of this call are gone.
    return
        [=](IworkDocument& d) { return iwork_apply_style_to_range(d, kBody, start, end, object); };
  };
  const auto replace = [](std::uint64_t start, std::uint64_t end, std::string text) -> Step {
    return [=](IworkDocument& d) -> IworkResult<void> {
      auto edit = iwork_replace_text_range(d, kBody, start, end, text);
      if (!edit) return std::unexpected(edit.error());
      return {};
    };
  };
  // Ten paragraphs of 10 units: "line 0 ab\n" to "line 9 ab\n".
  std::string text;
  // One-digit numbers keep the paragraphs equally long, so the text has 100 units and paragraph n
  // starts at 10 * n.
  for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + " ab\n";
  // The order matters, as a step works on what the earlier ones left, and the ranges are chosen
  // around the changing length. The insertion at 14 adds 6 units, so the run from 100 to 106 ends
  // exactly at the new end and would overrun a kept length of 100. Removing [5, 60) leaves 51
  // units, so the run from 45 to 60 passes the end, though it would fit the old text.
  const std::vector<std::pair<const char*, Step>> steps{
      {"set the text",
       [&](IworkDocument& d) -> IworkResult<void> {
         auto edit = iwork_set_storage_text(d, kBody, text);
         if (!edit) return std::unexpected(edit.error());
         return {};
       }},
      {"heading", style(0, 3, kHeading)},
      {"character run", style(12, 16, kCharacter)},
      {"bold run",
       [&](IworkDocument& d) { return iwork_character_style_for_run(d, kBody, 21, 25, bold); }},
      {"list", style(30, 45, list)},
      {"three paragraphs inserted", replace(14, 14, "x\ny\nz\n")},
      {"run over moved entries", style(20, 28, kCharacter)},
      {"paragraph style over them", style(15, 19, kOtherParagraph)},
      {"run after them", style(40, 50, kCharacter)},
      {"run at the new end", style(100, 106, kCharacter)},
      {"paragraphs removed", replace(5, 60, "")},
      {"heading again", style(0, 51, kHeading)},
      {"run over the joined paragraph", style(3, 9, kCharacter)},
      {"run past the shorter end", style(45, 60, kCharacter)},
      {"text through the store",
       [](IworkDocument& d) { return store_text(d, "one\ntwo\nthree and more\n"); }},
      {"paragraph style after it", style(4, 5, kOtherParagraph)},
      {"run to its end", style(8, 24, kCharacter)},
      {"text rewritten in place",
       [](IworkDocument& d) { return rewrite_text_in_place(d, "short\n"); }},
      {"run past that end", style(2, 8, kCharacter)},
      {"run inside it", style(1, 4, kCharacter)},
      {"edit rolled back",
       [&](IworkDocument& d) -> IworkResult<void> {
         // The inner calls make the text 25 + 6 = 31 units long and then style up to 30, which
         // fits that text alone, so facts about it get derived before the failure. The rollback
         // must drop them along with the text: the next step, from 3 to 20, would fit 31 units but
         // not the 6 that are restored.
         auto rolled = iwork_edit_with_rollback(d, [&](IworkDocument& inner) -> IworkResult<void> {
           if (!iwork_replace_text_range(inner, kBody, 0, 0, "a much longer first line\n")) {
             return std::unexpected(iwork_invalid("replace failed"));
           }
           if (!iwork_apply_style_to_range(inner, kBody, 0, 30, kHeading)) {
             return std::unexpected(iwork_invalid("style failed"));
           }
           return std::unexpected(iwork_invalid("given up"));
         });
         // The step itself returns the error, so it is among those expected to fail in both
         // documents.
         return rolled;
       }},
      {"run past the rolled-back end", style(3, 20, kCharacter)},
      {"heading after the rollback", style(0, 6, kHeading)},
      {"bold run after the rollback",
       [&](IworkDocument& d) { return iwork_character_style_for_run(d, kBody, 0, 5, bold); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    IworkDocument fresh = document;  // a copy keeps nothing derived
    const auto kept_result = step(document);
    const auto fresh_result = step(fresh);
    // Steps are not required to succeed, only to agree. A refused range passes when both documents
    // refuse it with the same message.
    ASSERT_EQ(kept_result.has_value(), fresh_result.has_value());
    if (!kept_result) {
      EXPECT_EQ(iwork_error_message(kept_result.error()),
                iwork_error_message(fresh_result.error()));
    }
    // Fields are compared after failed steps too, so a refusal that changed just one of the
    // documents would show. The fallback to empty fields avoids dereferencing a failed read.
    EXPECT_EQ(iwork_object_fields(document, kBody).value_or(PbFields{}),
              iwork_object_fields(fresh, kBody).value_or(PbFields{}));
    EXPECT_EQ(iwork_list_paragraphs(document, kBody).value_or(std::vector<IworkParagraph>{}),
              iwork_list_paragraphs(fresh, kBody).value_or(std::vector<IworkParagraph>{}));
  }
  // After the rewrite in place the remaining steps change formatting or are rolled back, so its
  // text must be the final one.
  EXPECT_EQ(iwork_text_storage_text(document, kBody).value_or(""), "short\n");
}

}  // namespace
}  // namespace quorvanta::pages_codec
