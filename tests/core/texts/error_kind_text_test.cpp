/*
 * Pins the exact wording shown for each ErrorKind and for the two one-line messages built on it.
 * One table walks the enum in value order and compares each kind with its sentence, and a second
 * test reads the same texts by raw index. The panel and intake lines are then checked with whole
 * paths going in and just the last component, in curly quotes, coming out.
 */
#include "core/texts/error_kind_text.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

// The fallback wording, shared by seven kinds in the table below and also expected for an index
// that has no sentence of its own.
constexpr std::string_view kGeneral =
    "The operation couldn’t finish. Check the file and destination, then retry.";
constexpr std::string_view kUnsupported = "This file isn’t supported. Try another format.";

struct KindCase {
  ErrorKind kind;
  std::string_view sentence;
};

TEST(ErrorKindText, EveryKindHasItsSentence) {
  const KindCase cases[] = {
      {ErrorKind::NotFound, "The file is missing. Add it again from its current location."},
      {ErrorKind::NotRegularFile, kUnsupported},
      {ErrorKind::UnsupportedInput, kUnsupported},
      {ErrorKind::UnsupportedConversion, kUnsupported},
      {ErrorKind::LimitsExceeded, "The file is too large to process. Try a smaller copy."},
      {ErrorKind::DecodeFailed, "The file is incomplete or damaged. Try exporting it again."},
      {ErrorKind::EncodeFailed, kGeneral},
      {ErrorKind::OutputNotWritable, "The destination isn’t writable. Choose another folder."},
      {ErrorKind::StorageFull, "There isn’t enough disk space. Free some space and retry."},
      {ErrorKind::OutputNameExhausted, "No output name is free. Choose another folder."},
      {ErrorKind::SourceChanged, "The original changed. Add the updated file again."},
      {ErrorKind::ValidationFailed, kGeneral},
      {ErrorKind::Cancelled, kGeneral},
      {ErrorKind::Io, kGeneral},
      {ErrorKind::InvalidOptions, kGeneral},
      {ErrorKind::InvalidTransition, kGeneral},
      {ErrorKind::QueueFull, "The queue is full. Wait for a job to finish and retry."},
      {ErrorKind::Shutdown, kGeneral},
  };
  // The count and the order check in the loop work together: with as many rows as kinds, and row i
  // holding the kind of value i, no kind can be left out or listed twice.
  ASSERT_EQ(std::size(cases), kErrorKindCount);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Rows must follow the enum's order, so a kind inserted in the middle of the enum needs its
    // row at the same place here.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].kind), i);
    EXPECT_EQ(error_kind_text(cases[i].kind), cases[i].sentence) << error_kind_name(cases[i].kind);
  }
}

TEST(ErrorKindText, IndexesPastTheTableGiveTheGeneralSentence) {
  // 17 is the value of Shutdown, whose sentence is the general one, and 200 lies beyond the enum,
  // so both must read alike.
  EXPECT_EQ(error_kind_text_at(17), kGeneral);
  EXPECT_EQ(error_kind_text_at(200), kGeneral);
  // 16 is QueueFull, the highest index with wording of its own, which fixes the boundary from the
  // inside.
  EXPECT_EQ(error_kind_text_at(16), "The queue is full. Wait for a job to finish and retry.");
}

TEST(PanelFailureLine, NamesTheFileByItsLastComponent) {
  EXPECT_EQ(panel_failure_line("/home/u/photo.jpg", ErrorKind::NotFound),
            "Couldn’t process “photo.jpg”. The file is missing. Add it again from its current "
            "location.");
  // A trailing slash leaves an empty last component, so the name before it is shown.
  EXPECT_EQ(panel_failure_line("/home/u/album/", ErrorKind::Io),
            std::string("Couldn’t process “album”. ") + std::string(kGeneral));
  // The root has no name to show, so the path itself stands in the quotes.
  EXPECT_EQ(panel_failure_line("/", ErrorKind::Io),
            std::string("Couldn’t process “/”. ") + std::string(kGeneral));
  // The byte 0xFF can't occur in UTF-8; it becomes one U+FFFD and the rest of the name stays.
  EXPECT_EQ(panel_failure_line("/a/bad\xff.png", ErrorKind::Io),
            std::string("Couldn’t process “bad\uFFFD.png”. ") + std::string(kGeneral));
}

TEST(IntakeFailureLine, SaysWhatWentWrongInPlainWords) {
  struct Case {
    Error error;
    // Owns its text, because the last row is joined at run time and a view of that temporary would
    // dangle.
    std::string line;
  };
  // The first four rows have wording particular to intake, while the size limit and the
  // unclassified I/O error read as in the table of kinds.
  const Case cases[] = {
      {error_from_io("open input parent", "/home/u/gone/photo.jpg", IoError(IoErrorKind::NotFound, "No such file"),
                     false),
       "Couldn’t add “photo.jpg”. The file or its folder is gone."},
      {error_from_io("open input", "/home/u/locked.png", IoError(IoErrorKind::PermissionDenied, "Permission denied"),
                     false),
       "Couldn’t add “locked.png”. Quorvanta isn’t allowed to read it."},
      {error_new(ErrorKind::NotRegularFile, "inspect input", "/dev/zero", "only regular files are supported"),
       "Couldn’t add “zero”. It isn’t a regular file."},
      {error_new(ErrorKind::SourceChanged, "check selected input identity", "/a/b.png", "source changed since intake"),
       "Couldn’t add “b.png”. It changed while it was being added. Add it again."},
      {error_new(ErrorKind::LimitsExceeded, "inspect input", "/a/huge.tif", "input file exceeds size limit (1 bytes)"),
       "Couldn’t add “huge.tif”. The file is too large to process. Try a smaller copy."},
      {error_from_io("inspect input", "/a/b.png", IoError(IoErrorKind::Other, "Input/output error"), false),
       std::string("Couldn’t add “b.png”. ") + std::string(kGeneral)},
  };
  for (const Case& c : cases) EXPECT_EQ(intake_failure_line(c.error), c.line) << error_text(c.error);
}

}  // namespace
}  // namespace quorvanta::core
