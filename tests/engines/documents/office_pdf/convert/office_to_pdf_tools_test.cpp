// Office documents to PDF through the built quorvanta-doc-helper and
// LibreOffice, with the fixture fonts (DejaVu and Liberation, no Calibri);
// the PDFs are checked with poppler's tools and qpdf.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/core/fonts/private_fonts.h"
#include "tests/engines/documents/office_pdf/convert/office_pdf_support.h"
#include "tests/engines/documents/office_pdf/office_fonts_support.h"
#include "tests/support/shell.h"

namespace quorvanta::documents::office_pdf {
namespace {

using quorvanta::testing::shell;
using quorvanta::testing::TempDir;
using testing::fonts_folders_in;

// The path comes from a macro that must be defined when this file is compiled. The tests start it
// in two ways, through the shell and through execl.
const std::string kHelper = QV_DOC_HELPER_BINARY;

std::string q(const std::filesystem::path& path) { return quorvanta::testing::quoted(path); }

// Builds the request by pasting the strings between quotation marks without JSON escaping. The
// paths must therefore hold no quotation mark, backslash or control character; the odd folder name
// in the first test has none of these.
std::string request_json(const DocHelperRequest& request) {
  return R"({"version":3,"kind":"office_to_pdf","title":null,"input_path":")" + request.input_path +
         R"(","input_format":")" + request.input_format + R"(","output_path":")" + request.output_path +
         R"(","input_bytes":)" + std::to_string(request.input_bytes) + R"(,"output_bytes":)" +
         std::to_string(request.output_bytes) + "}";
}

// `warnings` is the inside of a JSON array: strings already in quotation marks and parted by
// commas, or empty text for []. The first test compares the whole response with this, so key order
// and the zero omission counts matter too.
std::string ok_response(std::string_view warnings) {
  return R"({"version":3,"status":"ok","warnings":[)" + std::string(warnings) +
         R"(],"omissions":{"images":0,"links":0},"needs_ocr":false,"error":null})";
}

// The command lines of running soffice.bin processes that mention `text`.
std::vector<std::string> soffice_naming(std::string_view text) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    // Other tests' processes come and go while the folder is read: one that
    // is gone by the time its command line is read (ESRCH) is skipped.
    const std::string path = std::string("/proc/") + entry->d_name + "/cmdline";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Entries of /proc that are not processes, such as meminfo, have no cmdline below them and
    // drop out here.
    if (fd < 0) continue;
    std::string line;
    char buffer[4096];
    // A /proc file does not tell its length in advance, so it is read until read() returns 0. An
    // error also ends the loop and keeps what was read so far.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    // The arguments in cmdline are parted by NUL bytes, which std::string holds and searches like
    // other bytes. Callers pass their own temporary folder as `text`, so LibreOffice processes of
    // tests running alongside are not counted.
    if (line.find("soffice.bin") != std::string::npos && line.find(text) != std::string::npos) found.push_back(line);
  }
  ::closedir(proc);
  return found;
}

// Polls `done` about every 20 ms. The condition is tested before the clock, so one that already
// holds succeeds even with a zero limit, and one that comes true during the last sleep still
// counts. The steady clock keeps a change of the system time from stretching or cutting the wait.
template <class Done>
bool wait_for(Done done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// googletest constructs a new fixture object for each test, so the font setup is made before a
// test body runs and is destroyed after it.
class OfficeToPdf : public ::testing::Test {
 protected:
  quorvanta::testing::PrivateFontConfig fonts_{office_fonts::testing::fixture_font_files()};
};

TEST_F(OfficeToPdf, HelperRendersDocxXlsxAndPptxWithTheSubstituteFontEmbedded) {
  // The three escaped bytes are the UTF-8 form of the arrow U+2192. The outer quotation marks
  // belong to the value, because ok_response() pastes it into the array as it stands.
  const std::string substituted =
      "\"Some fonts weren't installed, so similar fonts were used (Calibri \xE2\x86\x92 Liberation Sans)\"";
  struct Case {
    std::string format;
    std::string package;
    std::vector<std::string> texts;
    int pages;
    std::string warnings;
  };
  // The order of warnings is part of the expectation: for pptx the hidden slide note comes before
  // the font note. Its second slide is hidden, so three slides give two pages. The workbook
  // expects no font warning and so skips the font check further down.
  const std::vector<Case> cases = {
      {"docx", testing::docx_of({"Quarterly alpha", "Second bravo", "Third charlie"}, "Calibri", true),
       {"Quarterly alpha", "Second bravo", "Third charlie"}, 3, substituted},
      {"xlsx", testing::xlsx_of(2, 3), {"Rev1r1", "Rev2r3", "2003"}, 2, ""},
      {"pptx", testing::pptx_of({"Slide alpha", "Hidden bravo", "Slide charlie"}, {"", "0", ""}),
       {"Slide alpha", "Slide charlie"}, 2, "\"Hidden slides were omitted.\"," + substituted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir root;
    // A folder name that must be encoded in LibreOffice's profile URL and
    // escaped in the fontconfig file.
    const std::filesystem::path folder = root / "a b#1&<ü>%20";
    std::filesystem::create_directory(folder);
    DocHelperRequest request = testing::request_for(root, c.format, c.package);
    request.input_path = (folder / ("in." + c.format)).string();
    request.output_path = (folder / "out.pdf").string();
    // request_for() has put the package in the root folder as "in.<format>". It is moved to where
    // the changed input_path now points, which has to happen before the helper starts.
    std::filesystem::rename(root / ("in." + c.format), request.input_path);
    const auto request_file = root.write("request.json", request_json(request));
    const auto response = shell(q(kHelper) + " --request-file " + q(request_file));
    ASSERT_TRUE(response);
    EXPECT_EQ(*response, ok_response(c.warnings));

    const auto text = shell("pdftotext -layout " + q(request.output_path) + " -");
    ASSERT_TRUE(text);
    for (const auto& expected : c.texts) EXPECT_NE(text->find(expected), std::string::npos) << expected << "\n" << *text;
    if (c.format == "pptx") {
      EXPECT_EQ(text->find("Hidden bravo"), std::string::npos);
    }
    const auto info = shell("pdfinfo " + q(request.output_path));
    ASSERT_TRUE(info);
    const std::size_t pages = info->find("Pages:");
    ASSERT_NE(pages, std::string::npos) << *info;
    // "Pages:" is six characters long. stoi skips the blanks after it and stops at the line end,
    // so "Pages:   3" gives 3.
    EXPECT_EQ(std::stoi(info->substr(pages + 6)), c.pages) << *info;
    EXPECT_TRUE(shell("qpdf --check " + q(request.output_path) + " >/dev/null"));
    if (!c.warnings.empty()) {
      // The substitute is embedded: "<subset>+LiberationSans ... yes".
      const auto fonts = shell("pdffonts " + q(request.output_path));
      ASSERT_TRUE(fonts);
      bool embedded = false;
      std::istringstream lines(*fonts);
      for (std::string line; std::getline(lines, line);) {
        // The space after the name keeps other faces such as LiberationSans-Bold from matching,
        // and the plus sign asks for a subset prefix before it.
        if (line.find("+LiberationSans ") != std::string::npos && line.find(" yes ") != std::string::npos) {
          embedded = true;
        }
      }
      EXPECT_TRUE(embedded) << *fonts;
    }
    // The helper has exited by now, so there is no waiting: the fonts folder and the LibreOffice
    // process must already be gone when it returns.
    EXPECT_TRUE(fonts_folders_in(folder).empty());
    EXPECT_TRUE(soffice_naming(root.path().string()).empty());
  }
}

TEST_F(OfficeToPdf, LimitsAndAnExistingOutputThroughTheHelper) {
  TempDir dir;
  DocHelperRequest request = testing::request_for(dir, "docx", testing::docx_of({"Short"}, "Liberation Sans"));
  // 100 bytes is less than a PDF with a page of text needs, so the conversion itself can work and
  // still has to fail on the size of its result.
  request.output_bytes = 100;
  const auto small = shell(q(kHelper) + " --request-file " + q(dir.write("small.json", request_json(request))));
  ASSERT_TRUE(small);
  EXPECT_NE(small->find("\"code\":\"resourceLimit\",\"message\":\"Convert document '" + request.input_path +
                        "': Office PDF byte limit exceeded\""),
            std::string::npos)
      << *small;
  // A result over the limit must not be left at the output path, not even in part. The second half
  // relies on this too, since it writes its own file there.
  EXPECT_FALSE(std::filesystem::exists(request.output_path));

  // The limit is raised again so that the second run can fail only because of the file already in
  // place, and not for its size.
  request.output_bytes = core::dochelper::kMaxOutputBytes;
  dir.write("out.pdf", "already here");
  const auto existing = shell(q(kHelper) + " --request-file " + q(dir.write("again.json", request_json(request))));
  ASSERT_TRUE(existing);
  EXPECT_NE(existing->find("\"code\":\"io\""), std::string::npos) << *existing;
  // The error code alone would not show whether the old file was truncated or replaced first, so
  // its content is read back.
  std::ifstream kept(request.output_path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "already here");
  EXPECT_TRUE(fonts_folders_in(dir.path()).empty());
}

TEST_F(OfficeToPdf, KillingTheHelperMidConversionLeavesNothing) {
  TempDir dir;
  std::vector<std::string> slides;
  for (int i = 0; i < 30; ++i) slides.push_back("Slide " + std::to_string(i));
  const DocHelperRequest request = testing::request_for(dir, "pptx", testing::pptx_of(slides));
  const auto request_file = dir.write("request.json", request_json(request));
  // The request file is written before the fork. The child then only opens /dev/null, redirects
  // its output and replaces itself, and if execl fails, _exit ends it without running the test
  // program's own cleanup.
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execl(kHelper.c_str(), kHelper.c_str(), "--request-file", request_file.c_str(), nullptr);
    ::_exit(127);
  }
  // Wait until LibreOffice runs on the fonts folder, then kill the helper.
  const bool running = wait_for([&] { return !soffice_naming(dir.path().string()).empty(); }, std::chrono::seconds(60));
  ::kill(helper, SIGKILL);
  // The helper is killed and reaped before `running` is asserted. An ASSERT returns from the test
  // at once, and would otherwise leave the helper running or a zombie behind.
  int status = 0;
  ::waitpid(helper, &status, 0);
  ASSERT_TRUE(running);
  // SIGKILL cannot be caught, so the helper gets no chance to tidy up itself. What remains has to
  // disappear after its death, which is why these checks wait up to ten seconds.
  EXPECT_TRUE(wait_for([&] { return soffice_naming(dir.path().string()).empty(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(wait_for([&] { return fonts_folders_in(dir.path()).empty(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(std::filesystem::exists(request.output_path));
}

}  // namespace
}  // namespace quorvanta::documents::office_pdf
