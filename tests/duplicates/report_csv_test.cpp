/*
 * Pins the exact text of the duplicates CSV report. The tests build groups and file outcomes in
 * memory, pass them to duplicates_report_csv and compare the whole text or its ending, so column
 * order, quoting, wording and CRLF line ends are all part of the contract. Quoting and the guard
 * against spreadsheet formulas are also checked directly through csv_field.
 */
#include <gtest/gtest.h>

#include "duplicates/report_csv.h"

namespace quorvanta::duplicates {
namespace {

const std::string kHeader =
    "\"group\",\"kind\",\"keeper\",\"path\",\"size\",\"dimensions\",\"format\",\"date_taken\",\"sha256\","
    "\"similarity\",\"action\",\"outcome\"\r\n";

DuplicatePhoto photo(std::string path, std::uint64_t size) {
  DuplicatePhoto p;
  p.path = std::move(path);
  p.size = size;
  p.format = "jpg";
  return p;
}

TEST(DuplicatesList, HeaderOnlyWithoutGroups) { EXPECT_EQ(duplicates_report_csv({}, {}, {}), kHeader); }

TEST(DuplicatesList, ExactGroupWithATwoPathMember) {
  DuplicatePhoto keeper = photo("/p/Pictures/a.jpg", 10);
  // A member with further paths gets one row per path, so this two-photo group produces three
  // rows. The extra row repeats the keeper's facts and its "true" mark.
  keeper.same_file_paths = {"/p/Pictures/b.jpg"};
  keeper.sha256 = std::string(64, 'a');
  keeper.dimensions = PhotoDimensions{4, 3};
  keeper.date_taken = "2020:01:02 03:04:05";
  // Set on purpose in an exact group: the similarity column must stay empty there even though a
  // hash is available.
  keeper.perceptual_hash = "00000000000000ff";
  DuplicatePhoto copy = photo("/p/Downloads/=a \"x\".jpg", 10);
  copy.sha256 = std::string(64, 'a');
  copy.date_taken = "-1";
  const DuplicateGroup group{{copy, keeper}, "/p/Pictures/a.jpg", std::string(kExactSuggestion), 0, 0};
  // Outcomes are matched to rows by path, including paths from same_file_paths. The keeper's own
  // path has none, so its row falls back to "none" and "not moved".
  const std::vector<FileOutcome> outcomes = {{"/p/Downloads/=a \"x\".jpg", OutcomeKind::MovedToFolder, "/q/Review/a.jpg", ""},
                                             {"/p/Pictures/b.jpg", OutcomeKind::SkippedNoTrash, "", ""}};
  const std::string sha(64, 'a');
  const std::string expected =
      kHeader +
      "\"1\",\"exact\",\"false\",\"/p/Downloads/=a \"\"x\"\".jpg\",\"10\",\"\",\"jpg\",\"'-1\",\"" + sha +
      "\",\"\",\"Moved to Review\",\"Moved\"\r\n"
      "\"1\",\"exact\",\"true\",\"/p/Pictures/a.jpg\",\"10\",\"4 \u00d7 3\",\"jpg\",\"2020:01:02 03:04:05\",\"" + sha +
      "\",\"\",\"none\",\"not moved\"\r\n"
      "\"1\",\"exact\",\"true\",\"/p/Pictures/b.jpg\",\"10\",\"4 \u00d7 3\",\"jpg\",\"2020:01:02 03:04:05\",\"" + sha +
      "\",\"\",\"none\",\"Skipped: This drive has no Trash. Use Move to folder instead.\"\r\n";
  EXPECT_EQ(duplicates_report_csv(std::vector{group}, {}, outcomes), expected);
}

TEST(DuplicatesList, SimilarGroupsMeasureFromTheKeeperHash) {
  DuplicatePhoto a = photo("/p/a.jpg", 1);
  DuplicatePhoto b = photo("/p/b.jpg", 2);
  a.perceptual_hash = "00000000000000ff";
  // The leading plus sign must be accepted. Similarity is the number of differing bits from the
  // keeper's hash: ff XOR 0f is f0, which gives 4, and the keeper itself shows 0.
  b.perceptual_hash = "+000000000000000f";
  a.sha256 = std::string(64, 'b');  // never shown outside exact groups
  const DuplicateGroup measured{{a, b}, "/p/a.jpg", std::string(kSimilarSuggestion), 4, 1};
  // The keeper path is spelled with a doubled slash and a dot, yet must still mark /p/b.jpg as the
  // keeper. The last field also changes from 1 to 2, and the kind from "very similar" to
  // "similar".
  const DuplicateGroup unmeasured{{a, b}, "/p//./b.jpg", std::string(kSimilarSuggestion), 4, 2};
  DuplicatePhoto c = b;
  c.perceptual_hash.reset();
  // Without a keeper hash there is nothing to measure from, so the column is empty for both rows,
  // even for the photo that has a hash.
  const DuplicateGroup keeper_without_hash{{a, c}, "/p/b.jpg", std::string(kSimilarSuggestion), 4, 2};
  const std::string csv = duplicates_report_csv({}, std::vector{measured, unmeasured, keeper_without_hash}, {});
  EXPECT_EQ(csv, kHeader +
                     "\"1\",\"very similar\",\"true\",\"/p/a.jpg\",\"1\",\"\",\"jpg\",\"\",\"\",\"0\",\"none\",\"not moved\"\r\n"
                     "\"1\",\"very similar\",\"false\",\"/p/b.jpg\",\"2\",\"\",\"jpg\",\"\",\"\",\"4\",\"none\",\"not moved\"\r\n"
                     "\"2\",\"similar\",\"false\",\"/p/a.jpg\",\"1\",\"\",\"jpg\",\"\",\"\",\"4\",\"none\",\"not moved\"\r\n"
                     "\"2\",\"similar\",\"true\",\"/p/b.jpg\",\"2\",\"\",\"jpg\",\"\",\"\",\"0\",\"none\",\"not moved\"\r\n"
                     "\"3\",\"similar\",\"false\",\"/p/a.jpg\",\"1\",\"\",\"jpg\",\"\",\"\",\"\",\"none\",\"not moved\"\r\n"
                     "\"3\",\"similar\",\"true\",\"/p/b.jpg\",\"2\",\"\",\"jpg\",\"\",\"\",\"\",\"none\",\"not moved\"\r\n");
}

TEST(DuplicatesList, FieldsAreQuotedAndGuarded) {
  struct Case {
    const char* text;
    const char* field;
  };
  // A leading =, +, -, @, tab or carriage return gets an apostrophe in front, because spreadsheets
  // may read such a cell as a formula. Only the first character counts, so x=1 stays as it is.
  // Inner quotes are doubled: a"b becomes "a""b".
  const Case cases[] = {{"plain", "\"plain\""},     {"=SUM(A1)", "\"'=SUM(A1)\""}, {"+1", "\"'+1\""},
                        {"-1", "\"'-1\""},          {"@x", "\"'@x\""},             {"\tx", "\"'\tx\""},
                        {"\rx", "\"'\rx\""},        {"a\"b", "\"a\"\"b\""},        {"", "\"\""},
                        {"x=1", "\"x=1\""}};
  for (const Case& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

TEST(DuplicatesList, OutcomeWords) {
  const DuplicateGroup group{{photo("/a", 1)}, "/a", "", 0, 0};
  struct Case {
    OutcomeKind kind;
    const char* tail;
  };
  // Every case is given the detail "disk full", but only SkippedOther may show it; the other kinds
  // have fixed wording.
  const Case cases[] = {
      {OutcomeKind::MovedToTrash, "\"Moved to Trash\",\"Moved\"\r\n"},
      {OutcomeKind::Moved, "\"Moved\",\"Moved\"\r\n"},
      {OutcomeKind::SkippedChanged, "\"none\",\"Skipped: Changed since the scan\"\r\n"},
      {OutcomeKind::SkippedKeeperChanged,
       "\"none\",\"Skipped: The photo you're keeping changed or is gone, so nothing in this group was moved.\"\r\n"},
      {OutcomeKind::SkippedCanceled, "\"none\",\"Skipped: Canceled; not moved.\"\r\n"},
      {OutcomeKind::SkippedOther, "\"none\",\"Skipped: disk full\"\r\n"},
      {OutcomeKind::PutBack, "\"Put back\",\"Put back\"\r\n"},
  };
  for (const Case& c : cases) {
    // Repeated outcomes for one path: the last one counts.
    const std::vector<FileOutcome> outcomes = {{"/a", OutcomeKind::MovedToTrash, "", ""}, {"/a", c.kind, "", "disk full"}};
    const std::string csv = duplicates_report_csv(std::vector{group}, {}, outcomes);
    // Comparing the ending is enough, since the group has one photo and its row is the last in the
    // report.
    EXPECT_TRUE(csv.ends_with(c.tail)) << csv;
  }
}

}  // namespace
}  // namespace quorvanta::duplicates
