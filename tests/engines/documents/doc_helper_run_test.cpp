// Dispatch, the warnings bound, the guard against internal faults, the
// Markdown conversion around a scripted converter, and the frame with its
// system calls replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/documents/helper/helper_frame.h"
#include "engines/documents/helper/markdown_conversion.h"
#include "engines/documents/helper/request_run.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

// The converter notes of the runs below; the stand-in converter has none.
std::vector<std::string> notes_seen;

using core::dochelper::DocHelperKind;
using quorvanta::testing::read_file;
using quorvanta::testing::TempDir;

// The input is in.bin whatever the format, since the format member decides and not the file's
// name. A test must write that file itself if it wants one. The output limit is 1000 bytes, and
// the default input limit of 100 fits a 100-byte file exactly.
DocHelperRequest markdown_request(const TempDir& tmp, std::string_view format, std::uint64_t input_bytes = 100) {
  DocHelperRequest request;
  request.input_path = (tmp / "in.bin").string();
  request.input_format = std::string(format);
  request.output_path = (tmp / "out.md").string();
  request.input_bytes = input_bytes;
  request.output_bytes = 1000;
  return request;
}

// Makes a handler that adds its warnings first and then either throws or reports omissions {2, 3}.
// That order lets a test see what becomes of warnings given before a fault. Everything is captured
// by value, so the handler outlives the arguments.
KindHandler answering(std::vector<std::string> warnings, bool throws = false) {
  return [=](const DocHelperRequest&, std::vector<std::string>& out) -> std::expected<Omissions, Failure> {
    out.insert(out.end(), warnings.begin(), warnings.end());
    if (throws) throw std::runtime_error("fault");
    return Omissions{2, 3};
  };
}

TEST(DocHelperRun, DispatchesByKindAndFormat) {
  std::vector<std::string> called;
  const auto recording = [&called](std::string name) {
    // The name is copied into the inner function because recording's parameter is gone once it
    // returns. The list is held by reference and must outlive the handlers.
    return [&called, name](const DocHelperRequest&, std::vector<std::string>&) -> std::expected<Omissions, Failure> {
      called.push_back(name);
      return Omissions{};
    };
  };
  // The handlers are set by position, so their order here has to follow the struct's.
  const HelperHandlers handlers{recording("pages writer"), recording("office"), recording("pages reader"),
                                recording("converter")};
  const struct {
    DocHelperKind kind;
    const char* format;
    const char* handler;
  } cases[] = {
      {DocHelperKind::MarkdownToPages, "md", "pages writer"},
      {DocHelperKind::OfficeToPdf, "docx", "office"},
      {DocHelperKind::ToMarkdown, "pages", "pages reader"},
      {DocHelperKind::ToMarkdown, "Pages", "converter"},
  };
  // "pages" goes to the Pages reader but "Pages" to the converter: the format is compared here
  // with its case. The kind decides first, and the format matters only for conversion to Markdown.
  for (const auto& c : cases) {
    DocHelperRequest request;
    request.kind = c.kind;
    request.input_format = c.format;
    called.clear();
    const auto response = run_helper_request(request, handlers);
    EXPECT_EQ(response.status, "ok");
    // Comparing the whole list shows that the right handler ran, that it ran once, and that no
    // other ran.
    EXPECT_EQ(called, std::vector<std::string>{c.handler});
  }
}

TEST(DocHelperRun, WarningsAreBoundedAndFaultsAnswerPanic) {
  std::vector<std::string> many;
  // Five more than the 20 that a response keeps.
  for (int i = 0; i < 25; ++i) many.push_back("w" + std::to_string(i));
  many[0] = std::string(299, 'a') + "\xC3\xA9" + std::string(99, 'b');  // 400 bytes, "é" across byte 300
  many[1] = "\x01\t\n\r\x7F\xC2\x85";                                     // controls only (C0, DEL, C1)
  many[2] = "keep\tthis";
  DocHelperRequest request;
  request.kind = DocHelperKind::OfficeToPdf;
  request.input_path = "/in.docx";
  // Starts from the real handlers and replaces just the one that the request's kind selects.
  HelperHandlers handlers = builtin_helper_handlers();

  handlers.convert_office_to_pdf = answering(many);
  const auto ok = run_helper_request(request, handlers);
  // Must stop the test, since the elements are read by index below.
  ASSERT_EQ(ok.warnings.size(), 20u);
  // A cut at 300 bytes would split the two-byte letter at bytes 299 and 300 (counted from 0), so
  // it is dropped and 299 bytes remain.
  EXPECT_EQ(ok.warnings[0], std::string(299, 'a'));
  // A warning with nothing left after its control characters are removed keeps its place as an
  // empty string, so the later ones don't move up.
  EXPECT_EQ(ok.warnings[1], "");
  EXPECT_EQ(ok.warnings[2], "keepthis");
  // The first 20 are kept in their order, w19 being the last, and the rest are dropped.
  EXPECT_EQ(ok.warnings[19], "w19");
  EXPECT_EQ(ok.omissions, (Omissions{2, 3}));

  handlers.convert_office_to_pdf = answering({"before the fault"}, true);
  const auto faulted = run_helper_request(request, handlers);
  EXPECT_EQ(faulted.status, "error");
  ASSERT_TRUE(faulted.error);
  EXPECT_EQ(faulted.error->code, "panic");
  EXPECT_EQ(faulted.error->message, "Convert document '/in.docx': Document parser failed");
  // What was reported before the fault still reaches the caller, but the omissions are back at
  // zero, as the handler never returned any.
  EXPECT_EQ(faulted.warnings, std::vector<std::string>{"before the fault"});
  EXPECT_EQ(faulted.omissions, Omissions{});
}

TEST(DocHelperRun, PagesRequestsReachThePagesReaderAndWriter) {
  DocHelperRequest request;
  request.kind = DocHelperKind::MarkdownToPages;
  // The writer takes Markdown as its input, so naming pages as the input format is refused as a
  // protocol error.
  request.input_format = "pages";
  request.input_path = "/d.pages";
  const auto response = run_helper_request(request, builtin_helper_handlers());
  ASSERT_TRUE(response.error);
  EXPECT_EQ(response.error->code, "protocol");
  EXPECT_EQ(response.error->message, "Convert document '/d.pages': Pages writer expects Markdown");

  request.kind = DocHelperKind::ToMarkdown;
  request.input_path = "/nonexistent-dir-of-the-test/d.pages";
  request.output_path = "/nonexistent-dir-of-the-test/d.md";
  request.input_bytes = 1;
  request.output_bytes = 1;
  const auto read = run_helper_request(request, builtin_helper_handlers());
  ASSERT_TRUE(read.error);
  // The Pages reader answers decode even for a missing input file; the Markdown conversion tested
  // further down answers io for the same fault.
  EXPECT_EQ(read.error->code, "decode");
  EXPECT_EQ(read.error->message,
            "Convert document '/nonexistent-dir-of-the-test/d.pages': No such file or directory (os error 2)");
}

// A heading, inline code and a fenced code block count as text. Blank lines, a rule, empty list
// items, an HTML comment and a lone no-break space don't, though the file would not be empty.
TEST(MarkdownHasText, FindsTextOrInlineCodeOnly) {
  const struct {
    const char* markdown;
    bool has_text;
  } cases[] = {
      {"\n\n   \n", false}, {"---\n", false}, {"- \n- \n", false}, {"`  x  `", true},
      {"# Title", true},    {"<!-- c -->\n", false}, {"```\ncode\n```\n", true}, {"\xC2\xA0\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(markdown_has_text(c.markdown), c.has_text);
  }
}

// Stands in for the converter: it gives the answer set by the test and notes the format of each
// call. An empty list of formats is therefore proof that the conversion was not reached.
struct ScriptedConverter {
  std::expected<std::string, ConverterFailure> answer = std::string("# Text\n");
  std::vector<ConverterFormat> formats;
  // The functions handed out keep a pointer to this object, so it must outlive them. Backends not
  // replaced here stay the real ones.
  MarkdownBackends backends() {
    MarkdownBackends b = builtin_markdown_backends();
    b.convert = [this](std::string_view, ConverterFormat format, std::vector<std::string>&) {
      formats.push_back(format);
      return answer;
    };
    // Returns counts found nowhere else in these tests, so the epub case can tell that its
    // omissions came from this scan.
    b.scan_epub = [](std::string_view, std::string_view, const DocHelperRequest&,
                     std::vector<std::string>&) -> std::expected<Omissions, Failure> {
      return Omissions{4, 5};
    };
    return b;
  }
};

TEST(ConvertDocumentToMarkdown, ChecksAroundTheConverter) {
  TempDir tmp;
  // 100 bytes, the same as the default input limit of the request.
  tmp.write("in.bin", std::string(100, 'x'));
  ScriptedConverter converter;

  // Upper-case pdf converts like pdf; exactly input_bytes is accepted.
  auto request = markdown_request(tmp, "PDF");
  ASSERT_TRUE(convert_document_to_markdown(request, converter.backends(), notes_seen));
  EXPECT_EQ(converter.formats, std::vector<ConverterFormat>{ConverterFormat::Pdf});
  EXPECT_EQ(read_file(tmp / "out.md"), "# Text\n");

  // The output exists now: "io", untouched.
  const auto exists = convert_document_to_markdown(request, converter.backends(), notes_seen);
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().code, "io");
  EXPECT_EQ(read_file(tmp / "out.md"), "# Text\n");
  // An output file that is already there is a failure of its own, so it has to go before the cases
  // below can reach theirs.
  std::filesystem::remove(tmp / "out.md");

  const struct {
    const char* name;
    std::string format;
    std::uint64_t input_bytes;
    std::expected<std::string, ConverterFailure> answer;
    // The expected failure code; detail is the message after the part that names the input.
    std::string code;
    std::string detail;
  } cases[] = {
      {"unknown format", "pages", 100, "x", "unsupported", "Unsupported document format"},
      {"one byte too many", "docx", 99, "x", "resourceLimit", "Document input byte limit exceeded"},
      {"blank", "docx", 100, "\n \n", "noText", "No text found in " + (tmp / "in.bin").string()},
      {"rule only", "docx", 100, "***\n", "noText", "No text found in " + (tmp / "in.bin").string()},
      {"too long", "docx", 100, std::string(1001, 'y'), "resourceLimit", "Document output byte limit exceeded"},
      {"needs OCR", "pdf", 100, std::unexpected(ConverterFailure{ConverterFailureKind::NeedsOcr, "scanned"}),
       "needsOcr", "scanned"},
      {"encrypted", "docx", 100, std::unexpected(ConverterFailure{ConverterFailureKind::Encrypted, "locked"}),
       "encrypted", "locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, even those refused before the converter is asked. Their answer "x" would
    // convert well, so it can't be the cause of the refusal.
    converter.answer = c.answer;
    converter.formats.clear();
    const auto failed = convert_document_to_markdown(markdown_request(tmp, c.format, c.input_bytes), converter.backends(), notes_seen);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, c.code);
    EXPECT_EQ(failed.error().message, "Convert document '" + (tmp / "in.bin").string() + "': " + c.detail);
    // Also what lets the cases share one output path: a file left by one would make the next fail
    // with io.
    EXPECT_FALSE(std::filesystem::exists(tmp / "out.md"));
    // Refusals before the conversion never reach the converter.
    EXPECT_EQ(converter.formats.empty(), c.detail == "Unsupported document format" ||
                                             c.detail == "Document input byte limit exceeded");
  }

  // For an epub the omissions come from the separate scan and not from the converter, whose answer
  // is just the Markdown.
  converter.answer = std::string("# Book\n");
  const auto epub = convert_document_to_markdown(markdown_request(tmp, "epub"), converter.backends(), notes_seen);
  ASSERT_TRUE(epub);
  EXPECT_EQ(*epub, (Omissions{4, 5}));
}

TEST(ConvertDocumentToMarkdown, RefusesWhatIsNotARegularFile) {
  TempDir tmp;
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so the refusal
  // must also not block.
  ASSERT_EQ(::mkfifo((tmp / "in.bin").c_str(), 0600), 0);
  ScriptedConverter converter;
  const auto fifo = convert_document_to_markdown(markdown_request(tmp, "docx"), converter.backends(), notes_seen);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().code, "unsupported");
  EXPECT_TRUE(fifo.error().message.ends_with("Input must be a regular file"));

  std::filesystem::remove(tmp / "in.bin");
  const auto missing = convert_document_to_markdown(markdown_request(tmp, "docx"), converter.backends(), notes_seen);
  ASSERT_FALSE(missing);
  // A missing file is an io failure, kept apart from a file of the wrong type, which is
  // unsupported.
  EXPECT_EQ(missing.error().code, "io");
}

TEST(ConvertDocumentToMarkdown, AFailedWriteLeavesNoPartialFile) {
  TempDir tmp;
  tmp.write("in.bin", "x");
  // The child may write at most 10 bytes a file; the Markdown is longer.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 10 bytes. With SIGXFSZ ignored, a write beyond them fails with
    // an error instead of killing the child.
    const rlimit small{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ScriptedConverter converter;
    // 34 bytes, so the write may begin but can't be finished.
    converter.answer = std::string("# A heading longer than ten bytes\n");
    const auto written = convert_document_to_markdown(markdown_request(tmp, "docx"), converter.backends(), notes_seen);
    // A failed expectation in the child would not reach the parent, so the verdict is gathered
    // here and passed on as the exit status. The child then leaves by _exit, which skips the test
    // program's own exit handlers.
    const bool sound = !written && written.error().code == "io" && !std::filesystem::exists(tmp / "out.md");
    ::_exit(sound ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal fails here as well, since it has no exit status to give.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(tmp / "out.md"));
}

TEST(DocHelperFrame, AFailedMemoryCapAnswersWithoutReadingTheRequest) {
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  // The two bytes are put in the pipe beforehand and act as a marker: they can still be read at
  // the end only if the helper left them alone.
  ASSERT_EQ(::write(input[1], "{}", 2), 2);
  // Starts from the real system calls and replaces just the memory limit and the two descriptors,
  // so the rest of the frame runs as usual.
  HelperFrameSystem system = process_helper_system();
  // Fails when a new limit is given and succeeds when the present one is merely asked for. The
  // error is the return value, not errno.
  system.address_space_limit = [](const rlimit* wanted, rlimit*) { return wanted != nullptr ? EPERM : 0; };
  system.input_fd = input[0];
  system.output_fd = output[1];
  // Runs the frame inside the test process. Without its cap the helper refuses to work, yet it
  // still answers and returns 0.
  EXPECT_EQ(doc_helper_main({}, system), 0);
  ::close(output[1]);
  char buffer[1024];
  // The writing end is closed by now, so if no response had been written this would return 0 at
  // once instead of waiting.
  const ssize_t got = ::read(output[0], buffer, sizeof buffer);
  ASSERT_GT(got, 0);
  const std::string response(buffer, static_cast<std::size_t>(got));
  // Ends at the colon, since the system's text for the error follows and is not compared.
  EXPECT_NE(response.find(R"("code":"resourceLimit","message":"Limit document helper memory: )"), std::string::npos)
      << response;
  // The request is still waiting in the pipe.
  EXPECT_EQ(::read(input[0], buffer, sizeof buffer), 2);
  for (const int fd : {input[0], input[1], output[0]}) ::close(fd);
}

}  // namespace
}  // namespace quorvanta::engines::documents
