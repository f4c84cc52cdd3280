// The document helper client against the stand-in helper: the request file
// and its size limit, every check of the answer, and the run's limits
// (deadline, memory cap, output cap, cancellation).
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/output/staging.h"
#include "engines/documents/doc_helper_client.h"
#include "tests/support/private_mounts.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
using namespace std::chrono_literals;

// The build supplies this path as a macro; it is passed to the client as the helper executable, so
// these tests start a real child process.
const fs::path kStandIn = QV_DOC_HELPER_STANDIN;
// Also the expected text when a helper runs but answers with version 2: a helper of another
// protocol version is reported the same way as one that is not there.
const std::string kNotInstalled =
    "Document helper is not installed (set QUORVANTA_DOC_HELPER to an absolute executable path)";
// Expected when the answer has the right shape but its members contradict each other, such as
// status ok together with an error object.
const std::string kMetadata = "Invalid document helper response metadata";
// The trailing colon and space matter: ChecksEveryAnswer takes an expected text with this ending
// as a prefix, because the reason that follows it varies.
const std::string kInvalid = "Invalid document helper response: ";

class DocHelperClient : public ::testing::Test {
 protected:
  // A valid request that tests alter one field at a time. Input and output share the work folder,
  // which is also where the request file and the script end up.
  DocHelperRequest request() const {
    DocHelperRequest r;
    r.input_path = (work_ / "input.docx").string();
    r.input_format = "docx";
    r.output_path = (work_ / "extracted.md").string();
    r.input_bytes = 1000;
    r.output_bytes = 1000;
    return r;
  }
  core::Result<DocHelperResponse> run(std::string_view script, std::chrono::nanoseconds deadline = 30s,
                                      const core::CancelFlag& cancel = core::new_cancel_flag()) {
    return run(request(), script, deadline, cancel);
  }
  // The script is written anew for each run, so one test can make the same executable behave
  // differently from case to case. The default cancel flag is a fresh one that nobody sets, and as
  // a temporary it outlives the call it is bound to.
  core::Result<DocHelperResponse> run(const DocHelperRequest& r, std::string_view script,
                                      std::chrono::nanoseconds deadline = 30s,
                                      const core::CancelFlag& cancel = core::new_cancel_flag()) {
    work_.write("standin.script", script);
    // Without this, the output of an earlier accepted run would still be there, and a later run
    // that wrote nothing could pass for one that did.
    fs::remove(work_ / "extracted.md");
    return run_doc_helper(kStandIn, r, source_, cancel, deadline);
  }

  // Must stay above input_, whose initialiser writes into this folder; members are initialised in
  // the order they are declared.
  testing::TempDir work_;
  // The name the user knows, as opposed to the copy the helper reads. Errors are expected to carry
  // this path, and it takes the place of {input} in helper messages.
  const fs::path source_ = "/home/user/report.docx";
  const fs::path input_ = work_.write("input.docx", "PK");
};

// The warnings, needs_ocr and error arguments are pasted in as raw JSON, so the caller supplies
// quotes and commas, and the word null for no error. The omissions are fixed at 1 and 2, two
// different numbers, so a mix-up of images and links would show.
std::string answer(std::string_view status, std::string_view warnings, std::string_view needs_ocr,
                   std::string_view error) {
  return "respond {\"version\":3,\"status\":\"" + std::string(status) + "\",\"warnings\":[" + std::string(warnings) +
         "],\"omissions\":{\"images\":1,\"links\":2},\"needs_ocr\":" + std::string(needs_ocr) +
         ",\"error\":" + std::string(error) + "}";
}

// The message holds {input} twice, once in quotes and once bare, so a client that replaced only
// the first occurrence would fail the comparison.
std::string failed(std::string_view code, std::string_view needs_ocr = "false") {
  return answer("error", "", needs_ocr,
                "{\"code\":\"" + std::string(code) + "\",\"message\":\"Convert document '{input}': broken at {input}\"}");
}

// Builds the inside of a JSON array, with a comma before each item but the first. For 20 items of
// 300 bytes that is 6000 letters, 40 quotes and 19 commas, 6059 bytes in all, well below the 17408
// bytes of output that are refused, so the warning bounds are tested apart from the output cap.
std::string warnings(int count, std::size_t size) {
  std::string list;
  for (int i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + std::string(size, 'w') + "\"";
  return list;
}

// Limits are tested from both sides: 20 warnings of 300 bytes pass, while 21 warnings or one of
// 301 bytes fail. The needs_ocr flag and the needsOcr code must agree in both directions, and the
// error code decides the kind that is reported.
TEST_F(DocHelperClient, ChecksEveryAnswer) {
  const std::string replaced = "Convert document '/home/user/report.docx': broken at /home/user/report.docx";
  struct Case {
    std::string name;
    std::string script;
    std::optional<ErrorKind> kind;  // none: accepted
    std::string detail;             // exact, or a prefix when it ends with ": "
  };
  const Case cases[] = {
      {"plain copy", "", std::nullopt, ""},
      {"version 2", "respond {\"version\":2,\"status\":\"ok\",\"warnings\":[],\"needs_ocr\":false,\"error\":null}",
       ErrorKind::UnsupportedConversion, kNotInstalled},
      {"20 warnings of 300 bytes", answer("ok", warnings(20, 300), "false", "null"), std::nullopt, ""},
      {"21 warnings", answer("ok", warnings(21, 10), "false", "null"), ErrorKind::DecodeFailed,
       "Invalid document helper warning bounds"},
      {"a warning of 301 bytes", answer("ok", warnings(1, 301), "false", "null"), ErrorKind::DecodeFailed,
       "Invalid document helper warning bounds"},
      {"ok needing OCR", answer("ok", "", "true", "null"), ErrorKind::DecodeFailed, kMetadata},
      {"ok with an error", answer("ok", "", "false", "{\"code\":\"io\",\"message\":\"m\"}"), ErrorKind::DecodeFailed,
       kMetadata},
      {"error without one", answer("error", "", "false", "null"), ErrorKind::DecodeFailed, kMetadata},
      {"needsOcr without the flag", failed("needsOcr"), ErrorKind::DecodeFailed, kMetadata},
      {"noText with the flag", failed("noText", "true"), ErrorKind::DecodeFailed, kMetadata},
      {"noText", failed("noText"), ErrorKind::DecodeFailed, "No text found in /home/user/report.docx"},
      {"needsOcr", failed("needsOcr", "true"), ErrorKind::DecodeFailed, replaced},
      {"unsupported", failed("unsupported"), ErrorKind::UnsupportedInput, replaced},
      {"resourceLimit", failed("resourceLimit"), ErrorKind::LimitsExceeded, replaced},
      {"invalidEpub", failed("invalidEpub"), ErrorKind::DecodeFailed, replaced},
      {"duplicate member",
       "respond {\"version\":3,\"status\":\"ok\",\"warnings\":[],\"needs_ocr\":false,\"needs_ocr\":false}",
       ErrorKind::DecodeFailed, kInvalid},
      {"unknown member",
       "respond {\"version\":3,\"status\":\"ok\",\"warnings\":[],\"needs_ocr\":false,\"pages\":1}",
       ErrorKind::DecodeFailed, kInvalid},
      {"unknown member in omissions",
       "respond {\"version\":3,\"status\":\"ok\",\"warnings\":[],\"omissions\":{\"images\":0,\"links\":0,\"x\":0},"
       "\"needs_ocr\":false}",
       ErrorKind::DecodeFailed, kInvalid},
      {"missing needs_ocr", "respond {\"version\":3,\"status\":\"ok\",\"warnings\":[]}", ErrorKind::DecodeFailed,
       kInvalid},
      {"another status", "respond {\"version\":3,\"status\":\"done\",\"warnings\":[],\"needs_ocr\":false}",
       ErrorKind::DecodeFailed, kInvalid},
      {"text after the object",
       "respond {\"version\":3,\"status\":\"ok\",\"warnings\":[],\"needs_ocr\":false} {}", ErrorKind::DecodeFailed,
       kInvalid},
      {"nothing written", "silent", ErrorKind::DecodeFailed, kInvalid},
      {"17 KiB of output", "stdout 17408", ErrorKind::LimitsExceeded, "Document helper output exceeds byte limit"},
      {"past the memory cap", "allocate", ErrorKind::LimitsExceeded, std::string(kHelperMemoryText)},
      {"ended by a signal", "crash", ErrorKind::DecodeFailed, std::string(kHelperStoppedText)},
  };
  // The cases share one folder and run in order. The trace puts the case name into a failure
  // message, and a failed ASSERT ends the whole test, so the cases after it do not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = run(c.script);
    if (!c.kind) {
      ASSERT_TRUE(response.has_value()) << response.error().detail;
      continue;
    }
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, *c.kind) << response.error().detail;
    EXPECT_EQ(response.error().operation, "convert document");
    // The error must name the user's document, not the working copy that was handed to the helper.
    EXPECT_EQ(response.error().path, source_);
    if (c.detail.ends_with(": ")) {
      EXPECT_TRUE(response.error().detail.starts_with(c.detail)) << response.error().detail;
    } else {
      EXPECT_EQ(response.error().detail, c.detail);
    }
  }
}

// A helper stopped by what lies around it, not by the document: a full
// disk where it works is StorageFull (whether it said so or the room there
// shows it), a folder gone from under it NotFound; a failure of the document
// itself stands.
TEST_F(DocHelperClient, AFullDiskOrAGoneFolderIsNotTheDocumentsFault) {
  // Unlike failed(), this takes the message too, because here the wording is what counts: the
  // codes io and encode both have to end as StorageFull when the text tells of a full disk or a
  // spent quota.
  const auto said = [](std::string_view code, std::string_view message) {
    return answer("error", "", "false",
                  "{\"code\":\"" + std::string(code) + "\",\"message\":\"" + std::string(message) + "\"}");
  };
  const struct {
    const char* name;
    std::string script;
    ErrorKind kind;
    std::string_view detail;
  } cases[] = {
      {"the disk is full", said("io", "Write output: No space left on device (os error 28)"), ErrorKind::StorageFull,
       kHelperDiskFullText},
      {"the quota is spent", said("encode", "Write output: Disk quota exceeded (os error 122)"),
       ErrorKind::StorageFull, kHelperDiskFullText},
      {"the document is damaged", said("decode", "Broken table"), ErrorKind::DecodeFailed, "Broken table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = run(c.script);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, c.kind) << response.error().detail;
    EXPECT_EQ(response.error().path, source_);
    EXPECT_EQ(response.error().detail, c.detail);
  }

  // The output folder went while the helper ran.
  DocHelperRequest gone = request();
  // The folder named removed is never created, which to the check looks the same as one deleted
  // during the run. The helper text passed below says nothing about a folder, so the result has to
  // come from the file system.
  gone.output_path = (work_ / "removed" / "extracted.md").string();
  const auto missing = helper_environment_fault(gone, source_, "Error: source file could not be loaded");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, ErrorKind::NotFound);
  EXPECT_EQ(missing->detail, core::kOutputFolderGoneText);

  // A disk with less room than the helper needs to work, whatever it said.
  const testing::SmallTmpfs small(work_ / "small", "64k");
  // Mounting may not be possible where the tests run. This part comes last so that a skip does not
  // cost the checks above it.
  QV_SKIP_UNLESS_MOUNTED(small);
  DocHelperRequest cramped = request();
  cramped.output_path = (small.path() / "extracted.md").string();
  const auto full = helper_environment_fault(cramped, source_, "dconf-CRITICAL failed to allocate file");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kind, ErrorKind::StorageFull);
  EXPECT_EQ(full->detail, kHelperDiskFullText);
}

TEST_F(DocHelperClient, ReadsWhatAnAcceptedAnswerHolds) {
  // The two omission counts come from answer(), which sets images to 1 and links to 2.
  const auto full = run(answer("ok", "\"Pictures were not included\",\"second\"", "false", "null"));
  ASSERT_TRUE(full.has_value()) << full.error().detail;
  EXPECT_EQ(full->warnings, (std::vector<std::string>{"Pictures were not included", "second"}));
  EXPECT_EQ(full->omissions, (core::dochelper::Omissions{1, 2}));
  // The omissions and error members may be absent, and a newline after the object is accepted,
  // whereas a second object there is refused in ChecksEveryAnswer.
  const auto bare = run("respond {\"version\":3,\"status\":\"ok\",\"warnings\":[],\"needs_ocr\":false}\n");
  ASSERT_TRUE(bare.has_value()) << bare.error().detail;
  EXPECT_EQ(bare->omissions, (core::dochelper::Omissions{0, 0}));
  EXPECT_FALSE(bare->error.has_value());
  // The run must leave the input as the fixture wrote it.
  EXPECT_EQ(testing::read_file(work_ / "input.docx"), "PK");
}

// The request file takes the output's name with its extension replaced. A leading dot does not
// start an extension, so .hidden keeps its whole name.
TEST_F(DocHelperClient, WritesTheRequestBesideTheOutputWithinItsLimit) {
  EXPECT_EQ(doc_helper_request_path("/a/extracted.md"), fs::path("/a/extracted.request.json"));
  EXPECT_EQ(doc_helper_request_path("/a/out"), fs::path("/a/out.request.json"));
  EXPECT_EQ(doc_helper_request_path("/a/.hidden"), fs::path("/a/.hidden.request.json"));

  DocHelperRequest r = request();
  r.title = "";
  std::string base;
  // Serialising with an empty title measures everything but the title. Each letter t adds one
  // byte, as it needs no escaping, so the total can be set exactly: were the base 300 bytes, a
  // title of 16084 would give 16384.
  ASSERT_TRUE(core::dochelper::serialize_doc_helper_request(r, base).has_value());
  const fs::path request_file = work_ / "extracted.request.json";

  r.title = std::string(16384 - base.size(), 't');
  ASSERT_TRUE(run(r, "").has_value());
  EXPECT_EQ(fs::file_size(request_file), 16384u);

  // The accepted run left its request file behind; it has to go, or the check that a refused
  // request writes none would fail on the old one.
  fs::remove(request_file);
  r.title = std::string(16385 - base.size(), 't');
  const auto refused = run(r, "");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(refused.error().detail, "Document helper request exceeds byte limit");
  EXPECT_FALSE(fs::exists(request_file));
  EXPECT_FALSE(fs::exists(work_ / "extracted.md"));

  r = request();
  // The byte 0xff cannot occur in valid UTF-8, yet a Linux file name may contain it, so the
  // failure arises only when the path has to be written as JSON.
  r.output_path = (work_ / "bad\xff.md").string();
  const auto unwritable = run(r, "");
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_EQ(unwritable.error().kind, ErrorKind::EncodeFailed);
  EXPECT_EQ(unwritable.error().detail, "path contains invalid UTF-8 characters");
}

TEST_F(DocHelperClient, StopsAtTheDeadlineAndOnCancellation) {
  // With no time left, the answer is a text of its own, different from the one for a helper that
  // was started and ran too long.
  const auto none = run("", 0ns);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().detail, "Document family deadline exceeded");

  // The sleep is far longer than the deadline, so the run can only end in time by being stopped.
  const auto late = run("sleep 30", 300ms);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, ErrorKind::LimitsExceeded) << late.error().detail;
  // In words a person understands, not the runner's.
  EXPECT_EQ(late.error().detail, kHelperTimeoutText);

  // The run before may have left its pid file. The canceller would take that for the new helper
  // and cancel before it had started, and the pid read at the end could be the old one.
  fs::remove(work_ / "standin.pid");
  const core::CancelFlag cancel = core::new_cancel_flag();
  // Waiting for the pid file makes sure the cancellation meets a running helper and not the start
  // of the run.
  std::thread canceller([&] {
    while (!fs::exists(work_ / "standin.pid")) std::this_thread::sleep_for(10ms);
    core::request_cancel(cancel);
  });
  const auto cancelled = run("sleep 30", 30s, cancel);
  // Joined before the assertions, since a failed ASSERT returns at once and destroying a thread
  // that is still joinable terminates the program.
  canceller.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled) << cancelled.error().detail;
  const pid_t pid = std::stoi(testing::read_file(work_ / "standin.pid"));
  // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it is gone and
  // has been waited for as well, since a zombie would still be found.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace quorvanta::engines::documents
