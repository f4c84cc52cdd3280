// New documents checked by outside readers: a new Pages document written as a
// ZIP file passes unzip -t and every object payload decodes with protoc
// --decode_raw; the three kinds are also given to pages2text, numbers2text
// and key2text (libetonyek-tools) and to LibreOffice's import, whose outcomes
// are printed, not checked, their support of these formats being partial.
#include <gtest/gtest.h>

#include "pages-codec/assembly/new_document.h"
#include "tests/pages-codec/create/tools_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace create_test;

// Converts `file` with LibreOffice into `dir` and prints what came out.
void print_libreoffice_outcome(const std::filesystem::path& file, const char* target,
                               testing::TempDir& dir) {
  const auto out = dir / "libreoffice";
  const CommandRun converted = run_command(fmt::format(
      "timeout 120 soffice -env:UserInstallation=file://{} --headless --convert-to {} --outdir "
      "'{}' '{}'",
      (dir / "profile").native(), target, out.native(), file.native()));
  std::printf("LibreOffice on %s: status %d: %s\n", file.filename().c_str(), converted.status,
              converted.output.substr(0, 300).c_str());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(out, error)) {
    const CommandRun shown = run_command(fmt::format("head -c 300 '{}'", entry.path().native()));
    std::printf("  %s (%ju bytes): %s\n", entry.path().filename().c_str(),
                static_cast<std::uintmax_t>(entry.file_size()), shown.output.c_str());
  }
}

TEST(NewPagesDocument, TheAssembledZipTestsCleanAndEveryPayloadDecodesWithProtoc) {
  testing::TempDir dir;
  for (const std::uint8_t paper : {kIworkPaperA4, kIworkPaperUsLetter}) {
    const auto document = iwork_document_new(DocumentKind::Pages, paper);
    ASSERT_TRUE(document.has_value());
    EXPECT_GT(decode_payloads_with_protoc(document->package, dir), 50U);
    const auto zip = zip_and_test(document->package, dir, fmt::format("new-{}.pages", paper));
    print_reader_outcome("pages2text", zip);
    if (paper == kIworkPaperA4) print_libreoffice_outcome(zip, "txt:Text", dir);
  }
}

TEST(NewDocuments, NumbersAndKeynoteGoToTheirReaders) {
  testing::TempDir dir;
  struct Case {
    DocumentKind kind;
    const char* name;
    const char* reader;
    const char* target;
  };
  for (const Case& c : {Case{DocumentKind::Numbers, "new.numbers", "numbers2text", "csv"},
                        Case{DocumentKind::Keynote, "new.key", "key2text", "odp"}}) {
    const auto document = iwork_document_new(c.kind, kIworkPaperA4);
    ASSERT_TRUE(document.has_value());
    EXPECT_GT(decode_payloads_with_protoc(document->package, dir), 50U);
    const auto zip = zip_and_test(document->package, dir, c.name);
    print_reader_outcome(c.reader, zip);
    print_libreoffice_outcome(zip, c.target, dir);
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
