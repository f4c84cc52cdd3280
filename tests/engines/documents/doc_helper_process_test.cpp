// The built quorvanta-doc-helper: one table of requests, from a file and on
// standard input, compared byte for byte with the response and exit status.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/helper_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace quorvanta::testing {
namespace {

// Runs the helper with `args`, standard input from `input` (a path), and
// collects its output.
ProgramRun run_helper(const std::vector<std::string>& args, const std::filesystem::path& input) {
  ProgramLaunch launch;
  launch.argv = {QV_DOC_HELPER_BINARY};
  // The arguments follow the program path, which stays argv[0]. An empty list gives the form that
  // reads the request from standard input.
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.input = input;
  return run_program(launch);
}

// Builds the full response for a failure with no warnings, zero omissions and needs_ocr false. The
// code and the message are pasted in unescaped, so they must not hold characters that JSON would
// escape.
std::string error_response(std::string_view code, std::string_view message) {
  return R"({"version":3,"status":"error","warnings":[],"omissions":{"images":0,"links":0},"needs_ocr":false,"error":{"code":")" +
         std::string(code) + R"(","message":")" + std::string(message) + "\"}}";
}

// The version and the limits are passed as text, so a case can write any number, even one out of
// range. There is no kind member, and extra must bring its own leading comma, as in ,"x":1,
// because it is placed straight before the closing brace.
std::string members(std::string_view version, std::string_view input, std::string_view output,
                    std::string_view input_bytes, std::string_view output_bytes, std::string_view extra = "") {
  return "{\"version\":" + std::string(version) + ",\"input_path\":\"" + std::string(input) +
         "\",\"input_format\":\"docx\",\"output_path\":\"" + std::string(output) + "\",\"input_bytes\":" +
         std::string(input_bytes) + ",\"output_bytes\":" + std::string(output_bytes) + std::string(extra) + "}";
}

// One message covers a wrong version, a bad path and a bad limit. It can't tell which rule refused
// a request, so each case that expects it departs from a valid request in one point.
const std::string kInvalid = "Convert document '/in.docx': Invalid version, absolute paths or byte limits";

// The cases go from requests that parse but fail the check, through requests that reach the
// conversion, to requests that can't be parsed at all.
TEST(DocHelperProcess, AnswersEveryRequestWithOneExactResponse) {
  TempDir tmp;
  // A real file is needed for the case with the largest limits: the request has to pass the check
  // and then fail inside the document. Two bytes are too few for a docx container, hence "not
  // enough bytes".
  const std::string input_docx = tmp.write("in.docx", "PK").string();
  const struct {
    const char* name;
    std::string text;
    std::string response_start;  // the whole response when `exact`
    // False where the message runs on into a position or parser wording that the table doesn't pin
    // down; then the output need only start with response_start.
    bool exact;
  } cases[] = {
      {"version 2", members("2", "/in.docx", "/out.md", "1", "1"), error_response("protocol", kInvalid), true},
      {"version 4", members("4", "/in.docx", "/out.md", "1", "1"), error_response("protocol", kInvalid), true},
      {"relative input", members("3", "in.docx", "/out.md", "1", "1"),
       error_response("protocol", "Convert document 'in.docx': Invalid version, absolute paths or byte limits"), true},
      {"same path", members("3", "/in.docx", "//in.docx/", "1", "1"), error_response("protocol", kInvalid), true},
      {"input_bytes 0", members("3", "/in.docx", "/out.md", "0", "1"), error_response("protocol", kInvalid), true},
      {"input_bytes over", members("3", "/in.docx", "/out.md", "536870913", "1"), error_response("protocol", kInvalid),
       true},
      {"output_bytes 0", members("3", "/in.docx", "/out.md", "1", "0"), error_response("protocol", kInvalid), true},
      {"output_bytes over", members("3", "/in.docx", "/out.md", "1", "67108865"), error_response("protocol", kInvalid),
       true},
      {"largest limits reach the work", members("3", input_docx, "/out.md", "536870912", "67108864"),
       R"({"version":3,"status":"error","warnings":[],"omissions":{"images":0,"links":0},"needs_ocr":false,"error":{"code":"malformed","message":"Convert document ')" +
           input_docx + "': couldn't unpack docx container: not enough bytes\"}}",
       true},
      {"missing member", R"({"version":3})",
       R"({"version":3,"status":"error","warnings":[],"omissions":{"images":0,"links":0},"needs_ocr":false,"error":{"code":"protocol","message":"Parse document helper request: missing field `input_path` at line 1 column)",
       false},
      {"unknown member", members("3", "/in.docx", "/out.md", "1", "1", R"(,"x":1)"),
       "{\"version\":3,\"status\":\"error\",\"warnings\":[],\"omissions\":{\"images\":0,\"links\":0},\"needs_ocr\":false,"
       "\"error\":{\"code\":\"protocol\",\"message\":\"Parse document helper request: unknown field `x`",
       false},
      {"duplicate member", members("3", "/in.docx", "/out.md", "1", "1", R"(,"input_bytes":1)"),
       "{\"version\":3,\"status\":\"error\",\"warnings\":[],\"omissions\":{\"images\":0,\"links\":0},\"needs_ocr\":false,"
       "\"error\":{\"code\":\"protocol\",\"message\":\"Parse document helper request: duplicate field `input_bytes`",
       false},
      {"kind in another case", members("3", "/in.docx", "/out.md", "1", "1", R"(,"kind":"To_markdown")"),
       "{\"version\":3,\"status\":\"error\",\"warnings\":[],\"omissions\":{\"images\":0,\"links\":0},\"needs_ocr\":false,"
       "\"error\":{\"code\":\"protocol\",\"message\":\"Parse document helper request: unknown variant `To_markdown`",
       false},
      {"array of 7", R"([3,"to_markdown",null,"/in.docx","docx","/out.md",1])",
       "{\"version\":3,\"status\":\"error\",\"warnings\":[],\"omissions\":{\"images\":0,\"links\":0},\"needs_ocr\":false,"
       "\"error\":{\"code\":\"protocol\",\"message\":\"Parse document helper request: invalid length 7, expected "
       "struct Request with 8 elements",
       false},
      {"array of 8, Pages writer", R"([3,"markdown_to_pages",null,"/in.md","md","/out.pages",1,1])",
       error_response("io", "Convert document '/in.md': No such file or directory (os error 2)"), true},
      {"unit kind, Pages reader", R"({"kind":{"to_markdown":null},"version":3,"input_path":"/in.pages","input_format":"pages",)"
                                 R"("output_path":"/out.md","input_bytes":1,"output_bytes":1})",
       error_response("decode", "Convert document '/in.pages': No such file or directory (os error 2)"), true},
      {"empty input", "",
       "{\"version\":3,\"status\":\"error\",\"warnings\":[],\"omissions\":{\"images\":0,\"links\":0},\"needs_ocr\":false,"
       "\"error\":{\"code\":\"protocol\",\"message\":\"Parse document helper request: ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One file serves both ways of sending: first it is named as an argument, then it is opened as
    // standard input.
    const auto file = tmp.write("request.json", c.text);
    // In the first form standard input is /dev/null, so a helper that ignored its argument would
    // see an empty request and give a different answer.
    for (const bool from_file : {true, false}) {
      const ProgramRun run = from_file ? run_helper({"--request-file", file.string()}, "/dev/null")
                                      : run_helper({}, file);
      // Every case in the table is a failure, yet the status is 0: the caller learns of the
      // failure from the JSON, and standard error stays empty.
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, "");
      if (c.exact) {
        EXPECT_EQ(run.out, c.response_start);
      } else {
        EXPECT_TRUE(run.out.starts_with(c.response_start)) << run.out;
      }
      // Also holds for the cases compared by their start: the response must be closed and no
      // newline may follow it.
      EXPECT_TRUE(run.out.ends_with("}")) << run.out;
    }
  }
}

// The two sizes go in by different routes, the one at the limit as a named file and the one above
// it on standard input.
TEST(DocHelperProcess, RequestsOverTheByteLimitAreNotParsed) {
  TempDir tmp;
  // Version 2 is chosen so that a request which is read and parsed gives a known answer, the
  // version refusal. The byte limit message can then only mean that parsing was not reached.
  const std::string base = members("2", "/in.docx", "/out.md", "1", "1");
  // Padded with white space to exactly 16384 bytes, then one byte more.
  const std::string at_limit = base + std::string(16384 - base.size(), ' ');
  const auto parsed = run_helper({"--request-file", tmp.write("a.json", at_limit).string()}, "/dev/null");
  EXPECT_EQ(parsed.out, error_response("protocol", kInvalid));
  // 16385 bytes. The extra byte is white space, which would be harmless to the parser, so the size
  // alone causes the refusal.
  const auto refused = run_helper({}, tmp.write("b.json", at_limit + " "));
  EXPECT_EQ(refused.exit_code, 0);
  EXPECT_EQ(refused.out, error_response("protocol", "Document helper request exceeds byte limit"));
}

// A request that would parse waits on standard input during each of these runs, so a helper that
// fell back to it after bad arguments would not give the expected message.
TEST(DocHelperProcess, ArgumentFormsOtherThanTheTwoAreRefused) {
  TempDir tmp;
  const auto file = tmp.write("request.json", members("3", "/in.docx", "/out.md", "1", "1"));
  const std::string expected = error_response("protocol", "Expected stdin JSON or --request-file <absolute path>");
  // In order: no path, a relative path, an empty path, an argument too many, and an option spelled
  // differently.
  const std::vector<std::vector<std::string>> forms = {
      {"--request-file"},
      {"--request-file", "request.json"},
      {"--request-file", ""},
      {"--request-file", file.string(), "extra"},
      {"--request", file.string()},
  };
  for (const auto& args : forms) {
    const auto run = run_helper(args, file);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, expected);
  }
  // The form is right here, an absolute path after the option, so the arguments pass and the
  // failure comes from reading the file. The system's reason follows the colon and is not
  // compared.
  const auto unreadable = run_helper({"--request-file", (tmp / "none.json").string()}, "/dev/null");
  EXPECT_TRUE(unreadable.out.find("Read document helper request '" + (tmp / "none.json").string() + "': ") !=
              std::string::npos)
      << unreadable.out;
}

TEST(DocHelperProcess, AResponseOverTheLimitIsNeverWritten) {
  // A missing request file whose 20,000-byte path the message repeats.
  std::string path = "/";
  while (path.size() < 20000) path += std::string(200, 'd') + "/";
  // Each turn of the loop adds 201 bytes, so the path ends at 1 + 100 * 201 = 20101 bytes.
  const auto run = run_helper({"--request-file", path}, "/dev/null");
  // Unlike the refusals above, no response can be given here, so the exit status has to carry the
  // failure. Standard output stays empty rather than holding JSON that is cut short.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
}

TEST(DocHelperProcess, CapsItsMemoryAtOneGibibyte) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the cap is the sanitizer's resident-memory limit,
  // given by whoever starts the helper: 64 MiB fit, 3 GiB do not.
  EXPECT_EQ(run_capped_helper(QV_DOC_HELPER_BINARY, {"--sanitizer-check", "allocate", "64"}, 1U << 30U).exit_code, 0);
  // 3072 MiB is three times the cap of 1 << 30 bytes. The run of 64 MiB before it shows that the
  // check itself works, so this failure comes from the size.
  const auto over = run_capped_helper(QV_DOC_HELPER_BINARY, {"--sanitizer-check", "allocate", "3072"}, 1U << 30U);
  EXPECT_NE(over.exit_code, 0);
  EXPECT_NE(over.err.find("rss limit"), std::string::npos) << over.err;
#else
  // The limits are read from the running helper while it waits for its request, so the cap must be
  // in place before any input arrives. Soft and hard limits are both 1024 * 1024 * 1024 bytes;
  // with the hard one lowered too, an unprivileged process can't raise its limit again.
  const auto [soft, hard] = address_space_while_waiting({QV_DOC_HELPER_BINARY}, "1073741824");
  EXPECT_EQ(soft, "1073741824");
  EXPECT_EQ(hard, "1073741824");
#endif
}

#if defined(__SANITIZE_ADDRESS__)
// Started as the documents engine starts it, the helper runs under the
// sanitizer: a heap overflow is reported, not missed.
TEST(DocHelperProcess, RunsUnderAddressSanitizer) {
  const auto run = run_capped_helper(QV_DOC_HELPER_BINARY, {"--sanitizer-check", "heap-overflow"}, 1U << 30U);
  // The exit status alone could come from any failure, so the report's own text is looked for as
  // well.
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("AddressSanitizer: heap-buffer-overflow"), std::string::npos) << run.err;
}
#endif

// Killed halfway through a LibreOffice conversion, the helper leaves neither
// its work folder nor a converter process behind.
TEST(DocHelperProcess, AKilledConversionLeavesNoFolderAndNoChild) {
  TempDir tmp;
  const auto source = tmp.write("source.md", "# Heading\n\nSome text.\n");
  // Makes a real .doc in two steps, Markdown to odt with pandoc and odt to doc with soffice, so
  // both programs must be installed. HOME points into the temporary folder to keep their settings
  // out of the user's own. The path stands in single quotes and so must not hold one itself.
  ASSERT_EQ(std::system(("cd '" + tmp.path().string() + "' && HOME='" + tmp.path().string() +
                         "' pandoc source.md -o doc.odt && HOME='" + tmp.path().string() +
                         "' soffice --headless --convert-to doc doc.odt >/dev/null 2>&1")
                            .c_str()),
            0);
  // A folder of its own, apart from the source, the request and the output, so that anything found
  // in it was put there by the conversion.
  const std::filesystem::path work = tmp / "work";
  std::filesystem::create_directory(work);
  const std::string request = "{\"version\":3,\"kind\":\"to_markdown\",\"input_path\":\"" + (tmp / "doc.doc").string() +
                              "\",\"input_format\":\"doc\",\"output_path\":\"" + (tmp / "out.md").string() +
                              "\",\"input_bytes\":1000000,\"output_bytes\":1000000}";
  const auto request_path = tmp.write("request.json", request);

  // posix_spawn takes pointers to non-const char, so the strings are named variables whose data()
  // can be passed. They must live until the call returns.
  std::string tmpdir = "TMPDIR=" + work.string();
  std::string path = "PATH=/usr/bin:/bin";
  // The whole environment of the helper: nothing is inherited from the test. TMPDIR sends its work
  // folder into the one watched below.
  std::vector<char*> env = {tmpdir.data(), path.data(), nullptr};
  std::string program = QV_DOC_HELPER_BINARY;
  std::vector<char*> argv = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is the request file and standard output is thrown away, since the killed
  // helper's answer is of no interest. Standard error is inherited.
  posix_spawn_file_actions_addopen(&actions, 0, request_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Started directly because the test needs the process id while the helper is still running.
  // posix_spawn returns the error number itself, so 0 means success.
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Wait until the work folder exists, then a moment for LibreOffice to start.
  for (int i = 0; i < 500 && std::filesystem::is_empty(work); ++i) ::usleep(10000);
  // The loop gives up after 500 waits of 10 ms, about 5 seconds. Without this check a helper that
  // never began converting would pass the checks for an empty folder below.
  ASSERT_FALSE(std::filesystem::is_empty(work));
  ::usleep(300000);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  // A process may end while its command line is read: that reads as empty.
  const auto command_line = [](const std::filesystem::path& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Also the way out for entries of /proc that are not processes, which have no cmdline inside
    // them.
    if (fd < 0) return text;
    char buffer[4096];
    // Reads until nothing is left, because files in /proc don't tell their size. The arguments are
    // separated by null bytes, so the text is appended with its length and not as a C string.
    for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  };
  // Knows a converter by the work folder's path in its command line. The helper itself was started
  // with no arguments, so it doesn't match. If /proc can't be opened, the loop has no entries and
  // the answer is false.
  const auto converter_running = [&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      if (command_line(entry.path() / "cmdline").find(work.string()) != std::string::npos) return true;
    }
    return false;
  };
  // SIGKILL can't be caught, so the tidying happens outside the killed process and may end a
  // little later. The loop allows it about 5 seconds and stops as soon as both conditions hold.
  bool clean = false;
  for (int i = 0; i < 500 && !clean; ++i) {
    clean = std::filesystem::is_empty(work) && !converter_running();
    if (!clean) ::usleep(10000);
  }
  // Checked again one by one, so that a failure says whether the folder or the process was left.
  EXPECT_TRUE(std::filesystem::is_empty(work));
  EXPECT_FALSE(converter_running());
  EXPECT_FALSE(std::filesystem::exists(tmp / "out.md"));
}

}  // namespace
}  // namespace quorvanta::testing
