/*
 * Checks the path from an Office request to a finished PDF. Most tests pass a request through
 * convert_office_to_pdf with a converter that records what it was given, so they can tell whether
 * a failure came before or after rendering. Others call the pieces directly: relationship
 * resolution, the private fonts folder, attribute lookup and the text of the LibreOffice settings.
 * The last tests run convert_with_libreoffice against small shell scripts that play the program,
 * so they need no real installation. The tests keep their files in temporary folders, and many end
 * by checking that no fonts folder is left there.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/detect/detection_file.h"
#include "engines/documents/helper/request_run.h"
#include "engines/documents/office_pdf/fonts/office_font_data.h"
#include "engines/documents/office_pdf/libreoffice_converter.h"
#include "tests/engines/documents/office_pdf/convert/office_pdf_support.h"

namespace quorvanta::documents::office_pdf {
namespace {

using testing::docx_of;
using testing::fonts_folders_in;
using testing::pptx_of;
using testing::relationship;
using testing::relationships;
using testing::request_for;
using testing::zip_of;
using quorvanta::testing::TempDir;

// Builds the full failure text that a detail is expected to be wrapped in. With an empty detail it
// yields just the prefix up to the colon and space, which suits messages whose ending is not
// pinned.
std::string message(const DocHelperRequest& request, std::string_view detail) {
  return "Convert document '" + request.input_path + "': " + std::string(detail);
}

// A converter that records its calls and answers a fixed PDF.
struct FakeConverter {
  // Zero here after a failed conversion shows that the package checks stopped it before rendering;
  // one shows that the failure came afterwards.
  int calls = 0;
  std::string pdf = "%PDF-1.4 fake";
  std::vector<ConverterWarning> warnings;
  // The input holds its font settings by pointer, so this copy alone is not enough once the call
  // has returned. The settings and the package bytes are therefore copied separately below.
  OfficeConversionInput seen;
  std::string package;
  ConverterFontSettings fonts;
  // Taken during the call, because the work folder is removed before convert_office_to_pdf
  // returns.
  std::vector<std::string> folder_listing;

  // The returned callable captures this object by pointer, so the FakeConverter must outlive it.
  // Calls add up and folder_listing grows if one object serves several conversions, while seen,
  // package and fonts hold the latest call.
  OfficeConverter get() {
    return [this](const OfficeConversionInput& input) -> std::expected<ConverterOutput, std::string> {
      ++calls;
      seen = input;
      package = std::string(input.package);
      fonts = *input.fonts;
      for (const auto& entry : std::filesystem::directory_iterator(input.work_folder)) {
        folder_listing.push_back(entry.path().filename().string());
      }
      return ConverterOutput{pdf, warnings};
    };
  }
};

// Builds a ZIP whose declared sizes are independent of the packed bytes, so a test can make the
// directory claim a size the data does not have. Entries are named part0.xml, part1.xml and so on,
// in the order given.
std::string raw_entries(const std::vector<std::pair<std::uint64_t, std::string>>& declared_and_packed,
                        std::uint16_t flags = 0) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "/t", "write test package");
  for (std::size_t i = 0; i < declared_and_packed.size(); ++i) {
    core::ZipRawMember member;
    member.unpacked_size = declared_and_packed[i].first;
    member.packed = declared_and_packed[i].second;
    // The header fields are overridden only when a test asks for flags; otherwise the member keeps
    // its default.
    if (flags != 0) member.kept = core::ZipKeptFields{flags, 0, (0 << 9) | (1 << 5) | 1};
    EXPECT_TRUE(writer.add_raw("part" + std::to_string(i) + ".xml", member));
  }
  EXPECT_TRUE(writer.finish());
  return sink.take();
}

// Raw DEFLATE of `count` zero bytes.
std::string deflated_zeros(std::uint64_t count) {
  // Negative window bits make zlib emit raw DEFLATE with no zlib header or checksum, which is the
  // form a ZIP member holds.
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // One block of 1 MiB is fed again and again, so producing more than 512 MiB of input does not
  // need that much memory.
  std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[65536];
  std::uint64_t left = count;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), left));
    left -= take;
    // The last block must carry Z_FINISH or the stream has no end marker. For 536870913 bytes, 512
    // full blocks leave one byte, and the 513th pass takes that byte and finishes. A count of zero
    // finishes on the first pass with an empty stream.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(take);
    // A full output buffer means deflate may still hold output, so it is called again with the
    // same input state until it leaves room in the buffer. Stopping earlier would lose compressed
    // bytes.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buffer);
      zs.avail_out = sizeof buffer;
      deflate(&zs, flush);
      out.append(buffer, sizeof buffer - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return out;
}

// Each case spoils one aspect of an otherwise good request and must fail with the given code,
// without calling the converter and without creating the output file.
TEST(OfficePackageChecks, RequestAndSnapshotFailuresComeBeforeAnyRendering) {
  TempDir dir;
  const std::string docx = docx_of({"Hello"});
  struct Case {
    std::string name;
    std::function<void(DocHelperRequest&)> change;
    std::string code;
    std::string detail;  // empty: only the code is compared
  };
  // The limit cases sit one past the edge: 536870913 is 512 * 1048576 + 1 and 67108865 is 64 *
  // 1048576 + 1. The input limit is also tested against the real file, by allowing one byte less
  // than the package holds.
  const std::vector<Case> cases = {
      {"capital format", [](DocHelperRequest& r) { r.input_format = "DOCX"; }, "unsupported",
       "Unsupported Office PDF format"},
      {"other format", [](DocHelperRequest& r) { r.input_format = "odt"; }, "unsupported",
       "Unsupported Office PDF format"},
      {"no input bytes", [](DocHelperRequest& r) { r.input_bytes = 0; }, "protocol", "Invalid Office byte limits"},
      {"input limit above 512 MiB", [](DocHelperRequest& r) { r.input_bytes = 536870913; }, "protocol",
       "Invalid Office byte limits"},
      {"output limit above 64 MiB", [](DocHelperRequest& r) { r.output_bytes = 67108865; }, "protocol",
       "Invalid Office byte limits"},
      {"missing file", [&](DocHelperRequest& r) { r.input_path = (dir / "absent.docx").string(); }, "io",
       "No such file or directory (os error 2)"},
      {"folder", [&](DocHelperRequest& r) { r.input_path = dir.path().string(); }, "unsupported",
       "Expected regular Office snapshot"},
      {"fifo",
       [&](DocHelperRequest& r) {
         // Nothing writes to this FIFO, so an ordinary blocking open for reading would wait
         // forever. The case passes only if the snapshot is refused without such a wait.
         const auto fifo = dir / "pipe.docx";
         ::mkfifo(fifo.c_str(), 0600);
         r.input_path = fifo.string();
       },
       "unsupported", "Expected regular Office snapshot"},
      {"one byte over the input limit", [&](DocHelperRequest& r) { r.input_bytes = docx.size() - 1; },
       "resourceLimit", "Office input byte limit exceeded"},
      {"not a ZIP", [&](DocHelperRequest& r) { r.input_path = dir.write("text.docx", "plain text").string(); },
       "decode", ""},
      {"empty ZIP", [&](DocHelperRequest& r) { r.input_path = dir.write("empty.docx", zip_of({})).string(); },
       "decode", "Invalid Office package entry count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request is built afresh for each case and changed afterwards, so a case overrides its
    // own field and nothing carries over from the case before.
    DocHelperRequest request = request_for(dir, "docx", docx);
    c.change(request);
    FakeConverter converter;
    std::vector<std::string> warnings;
    const auto result = convert_office_to_pdf(request, warnings, converter.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    if (!c.detail.empty()) {
      // For an io failure only the prefix naming the input is compared, not the system's wording
      // after it.
      if (c.code == "io") {
        EXPECT_TRUE(result.error().message.starts_with(message(request, "")));
      } else {
        EXPECT_EQ(result.error().message, message(request, c.detail));
      }
    }
    EXPECT_EQ(converter.calls, 0);
    EXPECT_FALSE(std::filesystem::exists(request.output_path));
  }
}

TEST(OfficePackageChecks, EntryCountAndDeclaredAndInflatedSizes) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> many;
  // 65537 entries are more than the 16-bit count in a classic ZIP end record can express, so this
  // archive also exercises the reader on a ZIP64 directory.
  for (int i = 0; i < 65537; ++i) many.emplace_back("p" + std::to_string(i), "");
  core::MemoryZipSink sink;
  {
    // The inner scope ends the writer's life, after finish has written the directory, before the
    // bytes are taken from the sink it refers to.
    core::ZipWriter writer(sink, "/t", "write");
    for (const auto& [name, content] : many) ASSERT_TRUE(writer.add_stored(name, content));
    ASSERT_TRUE(writer.finish());
  }
  const std::string garbage = "\xff\xff\xff\xff";
  // The first entry's local header is damaged: the reader refuses to open
  // it, which fails before the second entry's size is looked at.
  std::string damaged = raw_entries({{4, garbage}, {536870912, garbage}});
  // This overwrites the first letter of the local header's PK signature. The declared total is 4 +
  // 536870912, which is over 512 MiB, so adding up all sizes first would give resourceLimit; the
  // expected decode pins the order of the checks.
  damaged[0] = 'X';
  struct Case {
    std::string name;
    std::string package;
    std::string code;
    std::string detail;
  };
  // The overflow case declares 2^64 - 1 and 2, whose plain 64-bit sum wraps to 1 and would look
  // small. The under-declared entry claims one byte but inflates to 536870913, so the limit has to
  // be applied to the bytes really produced as well as to the directory. Flag 0x0001 is the ZIP
  // bit for an encrypted member.
  const std::vector<Case> cases = {
      {"65537 entries", sink.take(), "decode", "Invalid Office package entry count"},
      // Declared sizes are checked from the directory before anything is
      // inflated: exactly 512 MiB passes that check (and the garbage data
      // then fails to inflate), one byte more does not.
      {"512 MiB declared", raw_entries({{268435456, garbage}, {268435456, garbage}}), "decode", ""},
      {"512 MiB and a byte declared", raw_entries({{268435456, garbage}, {268435457, garbage}}), "resourceLimit",
       "Office expanded byte limit exceeded"},
      {"declared sizes overflowing", raw_entries({{~std::uint64_t{0}, garbage}, {2, garbage}}), "resourceLimit",
       "Office expanded byte limit exceeded"},
      {"under-declared entry", raw_entries({{1, deflated_zeros(536870913)}}), "resourceLimit",
       "Office expanded byte limit exceeded"},
      {"encrypted entry", raw_entries({{4, garbage}}, 0x0001), "decode", ""},
      {"entry that does not open", damaged, "decode", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocHelperRequest request = request_for(dir, "docx", c.package);
    FakeConverter converter;
    std::vector<std::string> warnings;
    const auto result = convert_office_to_pdf(request, warnings, converter.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    // With no detail given, the expected text is the actual one, so that comparison holds by
    // construction and the code is what the case checks.
    const std::string expected = c.detail.empty() ? result.error().message : message(request, c.detail);
    EXPECT_EQ(result.error().message, expected);
    EXPECT_EQ(converter.calls, 0);
  }
}

// The source folder is what stands before the last _rels folder, so an earlier _rels in the path
// is kept as an ordinary name. A part that is not inside such a folder gives an empty result, the
// same as the package root.
TEST(OfficePackageChecks, RelationshipSourceFolderAndTargets) {
  EXPECT_EQ(relationship_source_folder("_rels/.rels"), "");
  EXPECT_EQ(relationship_source_folder("ppt/slides/_rels/slide1.xml.rels"), "ppt/slides");
  EXPECT_EQ(relationship_source_folder("a/_rels/b/_rels/c.rels"), "a/_rels/b");
  EXPECT_EQ(relationship_source_folder("ppt/slides/slide1.xml"), "");
  // Its input path is empty, which is why the failure text below has nothing between the quotes.
  const DocHelperRequest request;
  struct Case {
    std::string part, target, resolved;
  };
  // Targets resolve against the source folder unless they start with a slash, which means the
  // package root. From ppt/slides, ../media/image1.png drops slides and gives
  // ppt/media/image1.png. Fragments, single dots and empty segments vanish, while percent escapes
  // stay as written and are not decoded.
  const std::vector<Case> cases = {
      {"_rels/.rels", "ppt/presentation.xml", "ppt/presentation.xml"},
      {"ppt/slides/_rels/slide1.xml.rels", "../media/image1.png", "ppt/media/image1.png"},
      {"ppt/slides/_rels/slide1.xml.rels", "/ppt/slides/slide2.xml", "ppt/slides/slide2.xml"},
      {"ppt/slides/_rels/slide1.xml.rels", "slide2.xml#anchor", "ppt/slides/slide2.xml"},
      {"ppt/slides/_rels/slide1.xml.rels", ".//./slide2.xml", "ppt/slides/slide2.xml"},
      {"ppt/slides/_rels/slide1.xml.rels", "slide%32.xml", "ppt/slides/slide%32.xml"},
  };
  for (const Case& c : cases) {
    const auto resolved = resolve_relationship_target(c.part, c.target, request);
    ASSERT_TRUE(resolved) << c.target;
    EXPECT_EQ(*resolved, c.resolved) << c.target;
  }
  // The source folder is two levels deep, so the third step up would leave the package. This is an
  // error and is not clamped to the root.
  const auto escaping = resolve_relationship_target("ppt/slides/_rels/slide1.xml.rels", "../../../x.xml", request);
  ASSERT_FALSE(escaping);
  EXPECT_EQ(escaping.error().message, "Convert document '': Office relationship escapes package");
}

// Each case puts one relationship into the first slide's part. A target has to name an entry of
// the package exactly, unless its mode is External.
TEST(OfficePackageChecks, PresentationRelationshipsAreChecked) {
  TempDir dir;
  const std::string image = "ppt/media/image1.png";
  struct Case {
    std::string name;
    std::string relationship;  // one element of ppt/slides/_rels/slide1.xml.rels
    std::string detail;        // empty: the conversion goes on to the converter
  };
  // The folder case fails although an entry lies below ppt/media, because a folder is not itself
  // an entry. The percent-encoded case would hit the existing slide2.xml if it were decoded, so
  // its failure shows that names are compared literally.
  const std::vector<Case> cases = {
      {"image beside", relationship("rId9", "image", "../media/image1.png"), ""},
      {"from the root", relationship("rId9", "slide", "/ppt/slides/slide2.xml"), ""},
      {"anchor", relationship("rId9", "slide", "slide2.xml#anchor"), ""},
      {"external not checked",
       R"(<Relationship Id="rId9" Type="hyperlink" Target="../../../nowhere" TargetMode="External"/>)", ""},
      {"other mode checked", R"(<Relationship Id="rId9" Type="x" Target="missing.xml" TargetMode="Internal"/>)",
       "Dangling Office relationship"},
      {"escaping", relationship("rId9", "x", "../../../x.xml"), "Office relationship escapes package"},
      {"folder", relationship("rId9", "x", "../media"), "Dangling Office relationship"},
      {"percent-encoded", relationship("rId9", "x", "slide%32.xml"), "Dangling Office relationship"},
      {"no target", R"(<Relationship Id="rId9" Type="x"/>)", "Office relationship lacks target"},
      {"bad XML", R"(<Relationship Id="rId9" Target="a" Target="b"/>)", "duplicate attribute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package =
        pptx_of({"One", "Two"}, {}, {{image, "png"}, {"ppt/slides/_rels/slide1.xml.rels", relationships(c.relationship)}});
    const DocHelperRequest request = request_for(dir, "pptx", package);
    // The cases share one folder, and conversion refuses to replace an existing output, so the PDF
    // of an earlier successful case has to go first.
    std::filesystem::remove(request.output_path);
    FakeConverter converter;
    std::vector<std::string> warnings;
    const auto result = convert_office_to_pdf(request, warnings, converter.get());
    if (c.detail.empty()) {
      EXPECT_TRUE(result) << result.error().message;
      EXPECT_EQ(converter.calls, 1);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, "decode");
      // A substring is enough here, since the XML reader's message may carry more than the words
      // being looked for.
      EXPECT_NE(result.error().message.find(c.detail), std::string::npos) << result.error().message;
      EXPECT_EQ(converter.calls, 0);
    }
  }
  // Word and spreadsheet packages are not scanned.
  const std::string dangling = relationships(relationship("rId1", "x", "../../../nowhere.xml"));
  // The package holds both an escaping relationship and a slide marked hidden. Success with no
  // warnings shows that neither the relationship check nor the hidden-slide check runs for these
  // formats.
  for (const std::string format : {"docx", "xlsx"}) {
    TempDir other;
    const DocHelperRequest request =
        request_for(other, format, zip_of({{"word/_rels/document.xml.rels", dangling}, {"ppt/slides/slide1.xml", "<p:sld show=\"0\"/>"}}));
    FakeConverter converter;
    std::vector<std::string> warnings;
    EXPECT_TRUE(convert_office_to_pdf(request, warnings, converter.get())) << format;
    EXPECT_TRUE(warnings.empty()) << format;
  }
}

// Only the exact values 0 and false hide a slide; False with a capital does not. The first case
// has two hidden slides and still expects a single warning.
TEST(OfficePackageChecks, HiddenSlidesGiveOneWarning) {
  struct Case {
    std::vector<std::string> show;
    bool warned;
  };
  const std::vector<Case> cases = {
      {{"0", "false", "1"}, true},
      {{"", "false", ""}, true},
      {{"False", "1", "true"}, false},
      {{"", "", ""}, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const DocHelperRequest request = request_for(dir, "pptx", pptx_of({"A", "B", "C"}, c.show));
    FakeConverter converter;
    std::vector<std::string> warnings;
    ASSERT_TRUE(convert_office_to_pdf(request, warnings, converter.get()));
    // Only this notice is counted, because the same list can also hold others, such as the one
    // about missing fonts.
    const auto hidden = std::count(warnings.begin(), warnings.end(), std::string(kHiddenSlidesWarning));
    EXPECT_EQ(hidden, c.warned ? 1 : 0) << ::testing::PrintToString(c.show);
  }
}

TEST(OfficeToPdf, WritesTheConvertersPdfAndOffersTheBuiltinFonts) {
  TempDir dir;
  const std::string package = docx_of({"Hello"}, "Inter");
  const DocHelperRequest request = request_for(dir, "docx", package);
  FakeConverter converter;
  std::vector<std::string> warnings;
  const auto result = convert_office_to_pdf(request, warnings, converter.get());
  ASSERT_TRUE(result) << result.error().message;
  // A default Omissions value means the conversion reports nothing left out.
  EXPECT_EQ(*result, Omissions{});
  EXPECT_TRUE(warnings.empty());
  std::ifstream written(request.output_path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), converter.pdf);

  // The converter saw the package with its default font made explicit, the
  // fonts as data and in a private folder beside the output, which is gone
  // now.
  EXPECT_TRUE(converter.package.starts_with("PK\x03\x04"));
  EXPECT_EQ(converter.seen.format, OfficeFormat::Word);
  EXPECT_EQ(converter.seen.max_pdf_bytes, request.output_bytes);
  const auto builtin = office_fonts::builtin_fallback_fonts();
  ASSERT_EQ(converter.fonts.fonts.size(), 2u);
  // The data pointers are compared rather than the bytes, so this also requires that the built-in
  // fonts are passed on without being copied.
  EXPECT_EQ(converter.fonts.fonts[0].data(), builtin[0].data());
  EXPECT_EQ(converter.fonts.fonts[1].data(), builtin[1].data());
  EXPECT_EQ(converter.fonts.font_folders, std::vector<std::filesystem::path>{converter.seen.work_folder});
  EXPECT_EQ(converter.seen.work_folder.parent_path(), dir.path());
  EXPECT_TRUE(converter.seen.work_folder.filename().string().starts_with(".quorvanta-fonts-"));
  // The prefix is 17 characters long and the folder's name adds six of its own.
  EXPECT_EQ(converter.seen.work_folder.filename().string().size(), 17u + 6u);
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(converter.folder_listing.begin(), converter.folder_listing.end());
  EXPECT_EQ(converter.folder_listing, (std::vector<std::string>{"inter-0.ttf", "inter-1.ttf"}));
  EXPECT_TRUE(fonts_folders_in(dir.path()).empty());
}

TEST(OfficeToPdf, FontsFolderHoldsTheInterFacesPrivately) {
  TempDir dir;
  // The input is not a real package. Creating the fonts folder does not depend on its contents, so
  // a single letter will do.
  const DocHelperRequest request = request_for(dir, "docx", "x");
  auto fonts = create_office_fonts_folder(request);
  ASSERT_TRUE(fonts) << fonts.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(fonts->folder.path().c_str(), &info), 0);
  // The mask keeps the permission bits alone; 0700 lets the owner in and shuts out group and
  // others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const auto builtin = office_fonts::builtin_fallback_fonts();
  // Each file must match the built-in face of the same index byte for byte, since the file name
  // carries that index.
  for (std::size_t i = 0; i < 2; ++i) {
    std::ifstream file(fonts->folder.path() / ("inter-" + std::to_string(i) + ".ttf"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(builtin[i].data()), builtin[i].size()));
  }
  EXPECT_EQ(fonts->settings.font_folders, std::vector<std::filesystem::path>{fonts->folder.path()});
  EXPECT_TRUE(fonts->reaper.active());

  // An output folder that does not exist fails as "io".
  DocHelperRequest nowhere = request;
  nowhere.output_path = (dir / "absent" / "out.pdf").string();
  const auto failed = create_office_fonts_folder(nowhere);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), core::dochelper::doc_helper_errno_failure(nowhere, "io", ENOENT));
}

// SIGKILL cannot be caught and runs no destructors, so the folder can only disappear if something
// outside the killed process removes it.
TEST(OfficeToPdf, FontsFolderGoesWhenItsOwnerIsKilled) {
  TempDir dir;
  const DocHelperRequest request = request_for(dir, "docx", "x");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test framework, or it would run the rest of the suite a
  // second time. It kills itself while the folder is still owned, and _exit only backs that up.
  if (child == 0) {
    auto fonts = create_office_fonts_folder(request);
    ::kill(::getpid(), SIGKILL);
    ::_exit(fonts ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  // The removal is not tied to the moment waitpid returns, so the test polls every 20 ms for up to
  // ten seconds. The deadline keeps a folder that stays behind from hanging the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fonts_folders_in(dir.path()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fonts_folders_in(dir.path()).empty());
}

TEST(OfficeToPdf, ConverterWarningsFallbackAndCap) {
  using Kind = ConverterWarning::Kind;
  struct Case {
    std::vector<ConverterWarning> warnings;
    bool fallback;
  };
  // A warning counts as a font fallback only if its kind says so and its last field is not one of
  // a few layout terms such as text list or data table. One real font name among such terms is
  // enough, and the comparison is case-sensitive, so Text list counts.
  const std::vector<Case> cases = {
      {{}, false},
      {{{Kind::Other, "x", "Arial"}}, false},
      {{{Kind::FontFallback, "list", "text list"}, {Kind::FontFallback, "table", "data table"}}, false},
      {{{Kind::FontFallback, "split", "page-level section split"},
        {Kind::FontFallback, "hf", "the section's default header/footer"}},
       false},
      {{{Kind::FontFallback, "list", "text list"}, {Kind::FontFallback, "font", "Liberation Sans"}}, true},
      {{{Kind::FontFallback, "case", "Text list"}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(converter_used_font_fallback(c.warnings), c.fallback);

  // The hidden-slides notice, the font notice (Calibri is not installed)
  // and 30 from the converter: 18 of them are kept, in order.
  TempDir dir;
  const DocHelperRequest request = request_for(dir, "pptx", pptx_of({"A"}, {"0"}));
  FakeConverter converter;
  for (int i = 0; i < 30; ++i) converter.warnings.push_back({Kind::Other, "note " + std::to_string(i), ""});
  std::vector<std::string> warnings;
  ASSERT_TRUE(convert_office_to_pdf(request, warnings, converter.get()));
  // There are 1 + 1 + 30 = 32 candidates and 20 are kept. The two notices come first, so the
  // converter's notes 0 to 17 fill the rest and notes 18 to 29 are dropped.
  ASSERT_EQ(warnings.size(), 20u);
  EXPECT_EQ(warnings[0], kHiddenSlidesWarning);
  EXPECT_TRUE(warnings[1].starts_with("Some fonts weren't installed, so similar fonts were used (Calibri"));
  EXPECT_EQ(warnings[2], "note 0");
  EXPECT_EQ(warnings[19], "note 17");

  // A fallback puts the substitute-font notice before the converter's own.
  TempDir other;
  // Inter is among the fonts offered to the converter, so no missing-font notice joins the two
  // expected here.
  const DocHelperRequest docx = request_for(other, "docx", docx_of({"A"}, "Inter"));
  FakeConverter fallback;
  fallback.warnings = {{Kind::FontFallback, "Symbol drawn as Inter", "Inter"}};
  std::vector<std::string> notices;
  ASSERT_TRUE(convert_office_to_pdf(docx, notices, fallback.get()));
  EXPECT_EQ(notices, (std::vector<std::string>{std::string(kFontFallbackWarning), "Symbol drawn as Inter"}));
}

// Each block fails at a different point once the package has been accepted, and in each the
// private fonts folder must be gone afterwards.
TEST(OfficeToPdf, FailuresAfterRenderingLeaveNothingBehind) {
  const std::string package = docx_of({"A"}, "Inter");
  {
    SCOPED_TRACE("existing output");
    TempDir dir;
    const DocHelperRequest request = request_for(dir, "docx", package);
    // This is the request's output path. The existing file does not stop rendering, as the single
    // call shows; the failure comes when the PDF is to be put in place, and the old contents must
    // survive.
    dir.write("out.pdf", "keep me");
    FakeConverter converter;
    std::vector<std::string> warnings;
    const auto result = convert_office_to_pdf(request, warnings, converter.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "io");
    EXPECT_EQ(converter.calls, 1);
    std::ifstream kept(request.output_path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    EXPECT_TRUE(fonts_folders_in(dir.path()).empty());
  }
  {
    SCOPED_TRACE("PDF over the output limit");
    TempDir dir;
    DocHelperRequest request = request_for(dir, "docx", package);
    FakeConverter converter;
    // The fake PDF is 13 bytes, so a limit of 12 fails and the later limit of 13 succeeds: the
    // limit itself is still allowed. The second run also shows that the failed one left nothing in
    // the way of the output.
    request.output_bytes = converter.pdf.size() - 1;
    std::vector<std::string> warnings;
    const auto result = convert_office_to_pdf(request, warnings, converter.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), core::dochelper::doc_helper_failure(request, "resourceLimit", "Office PDF byte limit exceeded"));
    EXPECT_FALSE(std::filesystem::exists(request.output_path));
    EXPECT_TRUE(fonts_folders_in(dir.path()).empty());
    request.output_bytes = converter.pdf.size();
    std::vector<std::string> again;
    EXPECT_TRUE(convert_office_to_pdf(request, again, converter.get()));
  }
  {
    SCOPED_TRACE("converter failure");
    TempDir dir;
    const DocHelperRequest request = request_for(dir, "docx", package);
    std::vector<std::string> warnings;
    // The converter's own error string becomes the detail of a decode failure, unchanged.
    const auto result = convert_office_to_pdf(request, warnings, [](const OfficeConversionInput&) {
      return std::expected<ConverterOutput, std::string>(std::unexpected("Error: source file could not be loaded"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              core::dochelper::doc_helper_failure(request, "decode", "Error: source file could not be loaded"));
    EXPECT_TRUE(fonts_folders_in(dir.path()).empty());
  }
  {
    SCOPED_TRACE("fault inside the converter");
    TempDir dir;
    const DocHelperRequest request = request_for(dir, "pptx", pptx_of({"A"}, {"false"}));
    engines::documents::HelperHandlers handlers = engines::documents::builtin_helper_handlers();
    // Only this handler is replaced, so the exception travels through the real conversion and then
    // the real request runner.
    handlers.convert_office_to_pdf = [](const DocHelperRequest& r, std::vector<std::string>& w) {
      return convert_office_to_pdf(r, w, [](const OfficeConversionInput&) -> std::expected<ConverterOutput, std::string> {
        throw std::runtime_error("boom");
      });
    };
    // The runner turns the exception into a panic response instead of letting it escape. Warnings
    // gathered before the converter was called are still reported, and unwinding has to remove the
    // fonts folder.
    const auto response = engines::documents::run_helper_request(request, handlers);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, "panic");
    ASSERT_EQ(response.warnings.size(), 2u);
    EXPECT_EQ(response.warnings[0], kHiddenSlidesWarning);
    EXPECT_TRUE(fonts_folders_in(dir.path()).empty());
  }
}

TEST(OfficeToPdf, SuccessfulResponseIsTheExactOkText) {
  TempDir dir;
  const DocHelperRequest request = request_for(dir, "docx", docx_of({"A"}, "Inter"));
  engines::documents::HelperHandlers handlers = engines::documents::builtin_helper_handlers();
  FakeConverter converter;
  handlers.convert_office_to_pdf = [&](const DocHelperRequest& r, std::vector<std::string>& w) {
    return convert_office_to_pdf(r, w, converter.get());
  };
  const auto response = engines::documents::run_helper_request(request, handlers);
  // The whole text is compared, so a change in field order, spacing or defaults fails here even if
  // the JSON means the same.
  EXPECT_EQ(core::dochelper::doc_helper_write_response_json(response),
            R"({"version":3,"status":"ok","warnings":[],"omissions":{"images":0,"links":0},"needs_ocr":false,"error":null})");
}

TEST(OfficeToPdf, XmlAttributeValueMatchesTheQualifiedNameExactly) {
  // Looks up each name on each element and stores the results in order. The values are copied into
  // strings so that they can be compared after reading has ended.
  struct Probe final : core::xml::XmlHandler {
    std::vector<std::optional<std::string>> values;
    std::vector<std::string> names;
    core::Result<void> start_element(const core::xml::XmlStartElement& e) override {
      for (const auto& name : names) {
        const auto value = xml_attribute_value(e, name);
        values.push_back(value ? std::optional<std::string>(std::string(*value)) : std::nullopt);
      }
      return {};
    }
  };
  // Lookup has to give the same answers whether or not the reader handles namespaces.
  for (const bool namespaces : {false, true}) {
    Probe probe;
    probe.names = {"show", "p:show", "Show", "r:id"};
    core::xml::XmlReaderOptions options;
    options.namespaces = namespaces;
    // The prefixed p:show comes first, yet asking for show must give the plain attribute. The
    // values also come back decoded: &#x30; is the digit 0 and a&amp;b becomes a&b.
    ASSERT_TRUE(core::xml::read_xml(
        R"(<p:sld xmlns:p="urn:p" xmlns:r="urn:r" p:show="a&amp;b" show="&#x30;" r:id="7"/>)", options, probe));
    EXPECT_EQ(probe.values, (std::vector<std::optional<std::string>>{"0", "a&b", std::nullopt, "7"}))
        << namespaces;
  }
}

TEST(OfficeToPdf, LibreOfficeSettingsEncodeTheFolder) {
  // Slashes stay as separators, and letters, digits and ~ - _ . pass unchanged. Other bytes are
  // encoded one by one, so the two UTF-8 bytes of the u-umlaut become %C3%BC, and a percent sign
  // becomes %25.
  EXPECT_EQ(file_url("/tmp/a b#1&%/\xC3\xBC~x-y_z.0"), "file:///tmp/a%20b%231%26%25/%C3%BC~x-y_z.0");
  ConverterFontSettings fonts;
  fonts.font_folders = {"/w/<a&b>"};
  // Paths go into XML, so markup characters and both kinds of quote have to be escaped. The reject
  // pattern covers files at least one folder below the font folder, which leaves the fonts
  // directly in it usable.
  EXPECT_EQ(converter_fontconfig("/etc/fonts/fonts.conf", fonts, "/w/\"q'/cache"),
            "<?xml version=\"1.0\"?>\n<fontconfig>\n"
            "  <cachedir>/w/&quot;q&apos;/cache</cachedir>\n"
            "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
            "  <dir>/w/&lt;a&amp;b&gt;</dir>\n"
            "  <selectfont>\n    <rejectfont>\n"
            "      <glob>/w/&lt;a&amp;b&gt;/*/*</glob>\n"
            "    </rejectfont>\n  </selectfont>\n</fontconfig>\n");
  // Without font folders both the dir and the selectfont parts are left out.
  EXPECT_EQ(converter_fontconfig("/etc/fonts/fonts.conf", ConverterFontSettings{}, "/w/cache"),
            "<?xml version=\"1.0\"?>\n<fontconfig>\n"
            "  <cachedir>/w/cache</cachedir>\n"
            "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n</fontconfig>\n");
}

TEST(OfficeToPdf, LibreOfficeBuildIdComesFromVersionrc) {
  // The first buildid line wins and its carriage return is dropped. An empty value gives no id,
  // and xbuildid does not match because the key must be the whole name.
  EXPECT_EQ(libreoffice_build_id("[Version]\r\nAllLanguages=en-US\r\nbuildid=40(Build:2)\r\nbuildid=2\n"),
            "40(Build:2)");
  EXPECT_EQ(libreoffice_build_id("[Version]\nbuildid=\nxbuildid=1\n"), std::nullopt);
}

TEST(OfficeToPdf, MissingLibreOfficeIsAConverterFailure) {
  TempDir dir;
  const ConverterFontSettings fonts;
  OfficeConversionInput input;
  input.package = "PK";
  // The settings are passed by address, so they have to stay alive for the whole call.
  input.fonts = &fonts;
  input.work_folder = dir.path();
  input.max_pdf_bytes = 100;
  const auto result = convert_with_libreoffice(input, "/nonexistent/soffice.bin");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kLibreOfficeMissingText);
}

TEST(OfficeToPdf, LibreOfficeRestartAndFailureTexts) {
  // Stand-ins for soffice.bin: the first start of a fresh profile asks for a
  // restart (exit 81); a failed load says so on standard error.
  const std::string find_outdir =
      "#!/bin/sh\nout=\nwhile [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n";
  struct Case {
    std::string name;
    std::string body;
    std::string pdf;    // expected PDF, or empty for a failure
    std::string error;  // expected failure text
    std::string versionrc = {};  // beside the program when not empty
  };
  // The marker file in $HOME tells a first start from a second, so restart once works only if both
  // starts share a home folder. In the seeded case a second start exits with 5, so it passes only
  // when the build id from versionrc is already in the profile. In the last case the limit is 100
  // and the file has 500 bytes; 101 are returned, enough for the caller to see that the limit is
  // exceeded without reading the rest.
  const std::vector<Case> cases = {
      {"restart once", "[ -e \"$HOME/started\" ] || { : > \"$HOME/started\"; exit 81; }\nprintf '%%PDF-x' > \"$out/input.pdf\"\n",
       "%PDF-x", ""},
      // The profile carries the installation's build id, so one start does.
      {"seeded profile", "[ -e \"$HOME/started\" ] && exit 5\n: > \"$HOME/started\"\n"
       "[ \"$(cat \"$HOME/profile/user/extensions/buildid\")\" = '7(b:2)' ] || exit 81\nprintf '%%PDF-x' > \"$out/input.pdf\"\n",
       "%PDF-x", "", "[Version]\nbuildid=7(b:2)\n"},
      // LibreOffice's own words and statuses are never the failure's text.
      {"restart twice", "exit 81\n", "", std::string(kLibreOfficeFailedText)},
      {"load failure", "echo 'convert in.docx' ; printf '\\nError: source file could not be loaded\\nmore\\n' >&2\n", "",
       std::string(kLibreOfficeUnreadableText)},
      {"silent failure", "exit 3\n", "", std::string(kLibreOfficeFailedText)},
      {"crash", "kill -SEGV $$\n", "", std::string(kLibreOfficeCrashedText)},
      {"fatal exception", "echo 'Fatal exception: Signal 11' >&2; exit 77\n", "", std::string(kLibreOfficeCrashedText)},
      {"store failure",
       "echo 'SfxBaseModel::impl_store <file:///w/out/input.pdf> failed: 0xc10(Error Area:Io Class:Write Code:16)' >&2; exit 1\n",
       "", std::string(kLibreOfficeNoOutputText)},
      {"no PDF", ":\n", "", std::string(kLibreOfficeNoOutputText)},
      {"empty PDF", ": > \"$out/input.pdf\"\n", "", std::string(kLibreOfficeNoOutputText)},
      {"PDF read back one byte past the limit", "head -c 500 /dev/zero > \"$out/input.pdf\"\n", std::string(101, '\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto program = dir.write("soffice.bin", find_outdir + c.body);
    // The build id is looked up in a versionrc beside the program, so the file goes into the same
    // folder as the script.
    if (!c.versionrc.empty()) dir.write("versionrc", c.versionrc);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir / "work");
    const ConverterFontSettings fonts;
    OfficeConversionInput input;
    input.package = "PK";
    input.format = OfficeFormat::Presentation;
    input.fonts = &fonts;
    input.work_folder = dir / "work";
    input.max_pdf_bytes = 100;
    const auto result = convert_with_libreoffice(input, program.string());
    // An empty error marks a case that should succeed; only then is the PDF compared.
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->pdf, c.pdf);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
    // The package is written under a name whose extension follows the format, here pptx. It is
    // still there after the call, on failure too, so removing it is left to whoever owns the work
    // folder.
    EXPECT_TRUE(std::filesystem::exists(dir / "work" / "input.pptx"));
  }
}

}  // namespace
}  // namespace quorvanta::documents::office_pdf
