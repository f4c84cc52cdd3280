/*
 * Checks how failures are built, converted, printed and passed on. A table drives error_from_io
 * from errno values, and further tests carry an Error through an IoError and back and compare the
 * user-facing and diagnostic texts. The last part defines small functions that return Result, to
 * show how QV_TRY hands a value on or leaves early.
 */
#include "core/error/error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/error/result.h"

namespace quorvanta::core {
namespace {

// The first two fields are the input, the errno and whether the step was writing; the last two are
// the expected classification.
struct FromIoCase {
  int errnum;
  bool writing;
  ErrorKind kind;
  IoErrorKind io_kind;
};

class ErrorFromIo : public ::testing::TestWithParam<FromIoCase> {};

TEST_P(ErrorFromIo, ChoosesKindAndKeepsIoClass) {
  const auto& c = GetParam();
  const Error e = error_from_io("read input", "/tmp/x", IoError::from_errno(c.errnum), c.writing);
  EXPECT_EQ(e.kind, c.kind);
  EXPECT_EQ(e.io_kind, c.io_kind);
  EXPECT_EQ(e.operation, "read input");
  EXPECT_EQ(e.path, "/tmp/x");
}

// The writing flag matters for some errors only. EACCES gives Io when reading and
// OutputNotWritable when writing, while ENOSPC gives StorageFull both ways and ENOENT stays
// NotFound even for a write. EDQUOT shares the kind StorageFull but keeps its own io_kind, so
// callers can still tell a quota from a full disk.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorFromIo,
    ::testing::Values(
        FromIoCase{EACCES, false, ErrorKind::Io, IoErrorKind::PermissionDenied},
        FromIoCase{EACCES, true, ErrorKind::OutputNotWritable, IoErrorKind::PermissionDenied},
        FromIoCase{EPERM, true, ErrorKind::OutputNotWritable, IoErrorKind::PermissionDenied},
        FromIoCase{ENOSPC, false, ErrorKind::StorageFull, IoErrorKind::StorageFull},
        FromIoCase{ENOSPC, true, ErrorKind::StorageFull, IoErrorKind::StorageFull},
        FromIoCase{EDQUOT, true, ErrorKind::StorageFull, IoErrorKind::QuotaExceeded},
        FromIoCase{EROFS, true, ErrorKind::OutputNotWritable, IoErrorKind::ReadOnlyFilesystem},
        FromIoCase{EROFS, false, ErrorKind::Io, IoErrorKind::ReadOnlyFilesystem},
        FromIoCase{ENOENT, true, ErrorKind::NotFound, IoErrorKind::NotFound},
        FromIoCase{EINTR, false, ErrorKind::Io, IoErrorKind::Interrupted},
        FromIoCase{EXDEV, true, ErrorKind::Io, IoErrorKind::CrossesDevices},
        FromIoCase{EEXIST, true, ErrorKind::Io, IoErrorKind::AlreadyExists}));

TEST(Error, DetailIsThePlatformMessageWithTheErrorNumber) {
  const Error e = error_from_io("open", "", IoError::from_errno(ENOENT), false);
  EXPECT_EQ(e.detail, "No such file or directory (os error 2)");
}

TEST(Error, InvalidDataWithFixedMessageGivesIo) {
  // Built from a kind and a message instead of an errno, so the detail is the bare message without
  // an "(os error N)" ending.
  const Error e = error_from_io("decode", "a.png", IoError(IoErrorKind::InvalidData, "bad"), false);
  EXPECT_EQ(e.kind, ErrorKind::Io);
  EXPECT_EQ(e.io_kind, IoErrorKind::InvalidData);
  EXPECT_EQ(e.detail, "bad");
}

// io_kind is filled from a converted I/O error. Choosing ErrorKind::Io by hand does not set it.
TEST(Error, OtherConstructorsLeaveIoKindAbsent) {
  EXPECT_FALSE(error_new(ErrorKind::Cancelled, "run", "", "cancellation requested").io_kind);
  EXPECT_FALSE(error_with_detail(ErrorKind::Io, "run", "p", "x").io_kind);
}

TEST(Error, RoundTripsThroughAnIoErrorUnchanged) {
  const Error inner{ErrorKind::LimitsExceeded, "read bounded input", "/a/b", "byte limit",
                    IoErrorKind::FileTooLarge};
  const IoError io = error_into_io_error(IoErrorKind::Other, inner);
  EXPECT_EQ(io.kind(), IoErrorKind::Other);
  EXPECT_EQ(io.message(), error_text(inner));
  // Even a write step with a PermissionDenied wrapper keeps the inner value.
  const IoError denied = error_into_io_error(IoErrorKind::PermissionDenied, inner);
  // The operation "decode image" and the path "/other" are dropped as well: an Error carried
  // inside an IoError comes back whole instead of being wrapped a second time.
  EXPECT_EQ(error_from_io("decode image", "/other", denied, true), inner);
}

TEST(Error, TextFormNamesOnlyPathsTheUserChose) {
  struct Case {
    std::string path;
    std::string detail;
    std::string text;
  };
  // A path component starting with ".quorvanta-" is cut together with what follows it, so
  // "/out/.quorvanta-media-Ab12Cd/input-1" is shown as "/out", and the detail is shortened
  // likewise. A bare ".quorvanta-abc" has no folder to fall back on and stays, as does a hidden
  // file with another name.
  const std::vector<Case> cases{
      {"/out/photo.jpg", "disk full", "write '/out/photo.jpg': Io: disk full"},
      {"", "disk full", "write: Io: disk full"},
      {"/out/.quorvanta-x1Yz9a", "rename /out/.quorvanta-x1Yz9a failed", "write '/out': Io: rename /out failed"},
      {"/out/.quorvanta-media-Ab12Cd/input-1", "no space", "write '/out': Io: no space"},
      {".quorvanta-abc", "no space", "write '.quorvanta-abc': Io: no space"},
      {"/out/.hidden.jpg", "no space", "write '/out/.hidden.jpg': Io: no space"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(error_new(ErrorKind::Io, "write", c.path, c.detail)), c.text);
  }
}

TEST(Error, DiagnosticFormEscapesTexts) {
  Error e = error_new(ErrorKind::NotFound, "open \"x\"", "/tmp/a\nb", "tab\there\\");
  EXPECT_EQ(error_diagnostic(e),
            "Error { kind: NotFound, operation: \"open \\\"x\\\"\", path: \"/tmp/a\\nb\", "
            "detail: \"tab\\there\\\\\", io_kind: None }");
  e.io_kind = IoErrorKind::NotFound;
  e.path = std::string("bad\xff\x1b");
  EXPECT_EQ(error_diagnostic(e),
            "Error { kind: NotFound, operation: \"open \\\"x\\\"\", path: \"bad\\xFF\\u{1b}\", "
            "detail: \"tab\\there\\\\\", io_kind: Some(NotFound) }");
}

TEST(Error, KindNamesFollowTheirCodes) {
  EXPECT_EQ(error_kind_name(ErrorKind::NotFound), "NotFound");
  EXPECT_EQ(error_kind_name(ErrorKind::ValidationFailed), "ValidationFailed");
  // Pins the number as well as the name: an enumerator added or removed ahead of this one shifts
  // the code and fails here.
  EXPECT_EQ(static_cast<int>(ErrorKind::ValidationFailed), 11);
  EXPECT_EQ(error_kind_name(ErrorKind::Shutdown), "Shutdown");
  EXPECT_EQ(static_cast<int>(ErrorKind::Shutdown), 17);
}

Result<int> parse_positive(int v) {
  if (v <= 0) return std::unexpected(error_new(ErrorKind::InvalidOptions, "parse", "", "not positive"));
  return v;
}

Result<void> check(int v) {
  if (v > 10) return std::unexpected(error_new(ErrorKind::LimitsExceeded, "check", "", "too big"));
  return {};
}

// Uses QV_TRY in both forms: as an expression that yields the int, and as a statement on a Result
// without a value. Either one returns the error from this function at once.
Result<int> doubled(int v) {
  const int parsed = QV_TRY(parse_positive(v));
  QV_TRY(check(parsed));
  return parsed * 2;
}

TEST(Result, TryPropagatesTheFirstFailure) {
  // 4 passes both steps and gives 8. -1 stops in parse_positive, so check never sees it; 11 is
  // positive but above 10, so the error comes from check.
  EXPECT_EQ(doubled(4), 8);
  EXPECT_EQ(doubled(-1).error().detail, "not positive");
  EXPECT_EQ(doubled(11).error().kind, ErrorKind::LimitsExceeded);
}

}  // namespace
}  // namespace quorvanta::core
