/*
 * Checks the last stage of a document conversion: reading the output back under a byte limit,
 * validating it by format, and finding the main part of an RTFD package. Inputs are built in
 * memory, as anonymous files, small ZIP packages or generated PDFs. Most failures are compared as
 * complete errors, so kind, operation, path and detail all have to match.
 */
#include "core/document/document_output.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <optional>

#include "core/detect/zip_writer.h"

namespace quorvanta::core {
namespace {

const std::filesystem::path kPath = "/tmp/out.doc";

Error invalid(std::string detail) {
  return error_new(ErrorKind::ValidationFailed, "convert document", kPath, std::move(detail));
}

// Returns an open descriptor that the caller has to close. The bytes must go out in a single
// write, which the second check confirms.
int memory_file(std::string_view bytes) {
  const int fd = ::memfd_create("document", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

TEST(DocumentOutput, ReadsWithinTheLimit) {
  const std::string content(1000, 'x');
  const int fd = memory_file(content);  // left at its end: reading rewinds
  auto read = read_document_limited(fd, 1000, kPath);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, content);
  // The largest 64-bit limit guards against arithmetic on it: one more would wrap to 0 and refuse
  // everything. It also reads the same descriptor a second time.
  read = read_document_limited(fd, std::numeric_limits<std::uint64_t>::max(), kPath);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 1000U);
  read = read_document_limited(fd, 999, kPath);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), error_new(ErrorKind::LimitsExceeded, "convert document", kPath,
                                    "document byte limit exceeded"));
  ::close(fd);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // A pipe cannot seek, so the call has to fail at the rewind. Going on to read would block, as
  // the pipe is empty and its write end is open.
  read = read_document_limited(pipe_ends[0], 10, kPath);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().operation, "rewind document");
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

std::string docx(std::string_view main_name, std::string_view main_content) {
  MemoryZipSink sink;
  ZipWriter writer(sink, kPath, "convert document");
  EXPECT_TRUE(writer.add_stored("[Content_Types].xml", "<Types/>").has_value());
  EXPECT_TRUE(writer.add_stored(main_name, main_content).has_value());
  EXPECT_TRUE(writer.finish().has_value());
  return sink.take();
}

// A PDF with `pages` distinct pages under one Pages node.
std::string pdf_with_pages(int pages) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  const auto object = [&](const std::string& body) {
    // The offset is noted before the object is appended, and the new count serves as its number,
    // so the first object is 1. The calls must therefore keep their order: catalog 1, page tree 2,
    // pages from 3 on.
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page numbers are written before the pages exist; two pages give 3 0 R 4 0 R.
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  for (int i = 0; i < pages; ++i) object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list, so the table has one entry more than there are objects:
  // one page makes three objects and a count of 4.
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t at : offsets) {
    char line[24];
    // An entry must be exactly 20 bytes, hence the zero padding and the space before the line end.
    // With the closing null it takes 21 of the 24 bytes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(DocumentOutput, ChecksEachFormat) {
  const std::string page = "<!doctype html><html><head></head><body><p>x</p></body></html>";
  struct Case {
    const char* name;
    std::string bytes;
    std::string format;
    std::optional<Error> failure;
  };
  // The page count is tried at 0, 1, 5000 and 5001. The broken text ends in two bytes of a
  // three-byte character that starts at index 2. The upper-case format id comes with a good
  // package, so the id alone is refused.
  const std::vector<Case> cases = {
      {"docx", docx("word/document.xml", "<w:document/>"), "docx", std::nullopt},
      {"docx with an empty main part", docx("word/document.xml", ""), "docx", invalid("DOCX main part is empty")},
      {"docx without a main part", docx("word/other.xml", "<x/>"), "docx",
       invalid("specified file not found in archive")},
      {"docx that is no ZIP", "not a zip", "docx", std::nullopt},
      {"pdf of one page", pdf_with_pages(1), "pdf", std::nullopt},
      {"pdf of 5000 pages", pdf_with_pages(5000), "pdf", std::nullopt},
      {"pdf of 5001 pages", pdf_with_pages(5001), "pdf", invalid("invalid PDF page count")},
      {"pdf of no pages", pdf_with_pages(0), "pdf", invalid("invalid PDF page count")},
      {"rtf", "{\\rtf1\\ansi x}", "rtf", std::nullopt},
      {"rtf header only in part", "{\\rt", "rtf", invalid("missing RTF header")},
      {"rtf header in upper case", "{\\RTF1 x}", "rtf", invalid("missing RTF header")},
      {"blank Markdown", "  \n\n \t", "md", invalid("No text found in /tmp/out.doc")},
      {"one visible character", " x ", "txt", std::nullopt},
      {"text not UTF-8", "ab\xE2\x82", "txt", invalid("incomplete utf-8 byte sequence from index 2")},
      {"html page", page, "html", std::nullopt},
      {"html without a body", "<!doctype html><html><head></head></html>", "html",
       invalid("HTML document is missing its expected root, head or body")},
      {"upper-case format id", docx("word/document.xml", "<w:document/>"), "DOCX",
       invalid("unsupported document validation")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = validate_document_output(c.bytes, c.format, kPath);
    // This case has no failure set, yet it must fail: only the kind and some detail are checked,
    // not the exact words. The branch has to come before the next one, which takes an empty
    // failure as success.
    if (std::string_view(c.name) == "docx that is no ZIP") {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().kind, ErrorKind::ValidationFailed);
      EXPECT_FALSE(checked.error().detail.empty());
    } else if (!c.failure) {
      EXPECT_TRUE(checked.has_value()) << error_text(checked.error());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), *c.failure);
    }
  }
}

TEST(DocumentOutput, RtfdMainPartIsTxtRtfInsideThePackage) {
  // The process id keeps runs at the same time out of each other's directory.
  const std::filesystem::path package = std::filesystem::temp_directory_path() /
                                        ("quorvanta-rtfd-" + std::to_string(::getpid()) + ".rtfd");
  std::filesystem::create_directories(package);
  auto route = platform::route_open_directory_path(package);
  ASSERT_TRUE(route.has_value());
  // The route is moved into the result, so later checks go through main and not through route. No
  // TXT.rtf is created in the package, so the part is named without needing to exist.
  const auto main = rtfd_main_part(std::move(*route));
  ASSERT_TRUE(main.has_value()) << error_text(main.error());
  ASSERT_NE(main->name(), nullptr);
  EXPECT_EQ(*main->name(), "TXT.rtf");
  EXPECT_EQ(main->directory().display_path(), package);
  std::filesystem::remove_all(package);
}

}  // namespace
}  // namespace quorvanta::core
