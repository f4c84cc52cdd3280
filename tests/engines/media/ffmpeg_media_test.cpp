// run_ffmpeg_media against a fake FFmpeg: the pinned input on standard
// input, bounded tails, lines, the limits watcher, cancellation, deadlines,
// staged inputs, and nothing left behind.
#include "engines/media/ffmpeg_media.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "engines/media/input_pinning.h"
#include "tests/core/subprocess/child_fixture.h"
#include "tests/engines/media/media_fixture.h"

namespace quorvanta::engines::media {
namespace {

using quorvanta::testing::read_file;
using testing::open_descriptor_count;
using testing::test_input;

// The fake picks its behaviour from the argument after "-fake"; the last
// argument is its output. It notes its arguments, environment and process
// id, and "started" once it runs.
std::string fake_body(const std::filesystem::path& notes) {
  // The single quotes let the shell take the folder as one word even with spaces in it. The path
  // itself must therefore contain no single quote.
  const std::string n = "'" + notes.native() + "'";
  // In hang mode the grandchild's id is written before "started", so a test that waits for
  // "started" can rely on it. The "ended" mark comes last and is missing when the script is
  // killed, exits early or is replaced through exec.
  return "mode=''; prev=''; out=''\n"
         "for a in \"$@\"; do [ \"$prev\" = -fake ] && mode=\"$a\"; prev=\"$a\"; out=\"$a\"; done\n"
         "echo \"$*\" > " + n + "/args\n"
         "/usr/bin/tr '\\0' ' ' < /proc/$$/environ > " + n + "/environ\n"
         "echo $$ > " + n + "/pid\n"
         "case \"$mode\" in\n"
         "echo) /usr/bin/cat;;\n"
         "stderr5m) /usr/bin/head -c 5242880 /dev/zero | /usr/bin/tr '\\0' e >&2;;\n"
         "stderr5m-overflow) /usr/bin/head -c 5242880 /dev/zero | /usr/bin/tr '\\0' e >&2;"
         " /usr/bin/head -c 200 /dev/zero > \"$out\";;\n"
         "overflow-wait) /usr/bin/head -c 200 /dev/zero > \"$out\"; exec /usr/bin/sleep 60;;\n"
         "hang) /usr/bin/sleep 60 & echo $! > " + n + "/grandchild; echo 'still working' >&2;"
         " touch " + n + "/started; wait;;\n"
         "killself) echo 'about to die' >&2; kill -9 $$;;\n"
         "nostream) echo \"Stream map '0:a:0' matches no streams.\" >&2; exit 1;;\n"
         "progress) printf 'out_time_us=12'; /usr/bin/sleep 0.2; printf '34\\r\\nout_time_us=N/A\\n';"
         " printf 'out_time_us='; /usr/bin/head -c 8190 /dev/zero | /usr/bin/tr '\\0' 0;"
         " printf '7\\nout_time_us=+5' ;;\n"
         "inputs) prev=''; for a in \"$@\"; do [ \"$prev\" = -i ] && /usr/bin/cat \"${a#file:}\" &&"
         " echo \"${a#file:}\" >> " + n + "/read; prev=\"$a\"; done > \"$out\";;\n"
         "esac\n"
         "/usr/bin/touch " + n + "/ended";
}

// Gives each test a folder for the fake's notes and an otherwise empty temporary folder, and
// checks afterwards that the run left neither staging files nor open descriptors. Tests that
// expect a failure get the same checks.
class FfmpegMedia : public quorvanta::testing::ChildFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir() / "notes");
    std::filesystem::create_directory(dir() / "tmp");
    tmpdir_.emplace(dir() / "tmp");
    fake_ = script("ffmpeg", fake_body(notes()));
    // Counted last, so that whatever the setup itself keeps open belongs to the baseline.
    descriptors_ = open_descriptor_count();
  }
  void TearDown() override {
    tmpdir_.reset();
    EXPECT_TRUE(std::filesystem::is_empty(dir() / "tmp")) << "a staging folder was left";
    // The capture runner's pipe readers close their ends once the pipes end.
    for (int i = 0; i < 500 && open_descriptor_count() > descriptors_; ++i) {
      // Gives the readers up to 500 × 10 ms, five seconds, to finish. The comparison after the
      // loop decides, so a real leak still fails.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Equality also catches the opposite mistake, a descriptor closed that the run did not own.
    EXPECT_EQ(open_descriptor_count(), descriptors_) << "a descriptor was left open";
    ChildFixture::TearDown();
  }

  std::filesystem::path notes() const { return dir() / "notes"; }
  std::string note(const char* name) const { return read_file(notes() / name); }

  // The time left is a parameter so that tests can shorten it, and a negative value gives a job
  // whose deadline has already passed.
  MediaInput input(std::chrono::nanoseconds left = std::chrono::seconds(60)) const {
    return test_input(fake_, left);
  }

  // "-f wav -i file:<path> -fake <mode> <output>" behind a job prefix.
  ArgumentList args(const MediaInput& media, const std::filesystem::path& path,
                    const std::string& mode, const std::filesystem::path& output) const {
    ArgumentList list = ffmpeg_job_args(media, path, "wav", std::nullopt, "error").value();
    // These are appended behind the input so that the real command builder still produces the part
    // under test. The output must stay last, because the fake takes its final argument as the
    // output.
    for (const std::string& extra : {std::string("-fake"), mode, output.native()}) {
      list.push_back(core::text_arg(extra));
    }
    return list;
  }

  // Runs the fake in `mode` on in.wav ("x", bound 100) with out.wav (bound 100).
  core::Result<core::CapturedOutput> run_mode(
      const std::string& mode, std::chrono::nanoseconds left = std::chrono::seconds(60),
      const core::CancelFlag& cancel = core::new_cancel_flag(),
      const core::LineHandler& on_line = core::ignore_lines) {
    // An input the test wrote beforehand is kept, which lets a test choose its own bytes before
    // calling this.
    if (!std::filesystem::exists(in())) dir().write("in.wav", "x");
    // The output is reset for every run, so bytes written by an earlier run in the same test don't
    // count against the bound of the next.
    dir().write("out.wav", "");
    const MediaInput media = input(left);
    // The overflow modes write 200 bytes, twice this bound, while the other modes stay below it.
    const std::vector<MediaPathBound> outputs = {{out(), 100}};
    return run_ffmpeg_media(media, args(media, in(), mode, out()), media_run_paths(in(), 100, outputs),
                            cancel, on_line);
  }
  std::filesystem::path in() const { return dir() / "in.wav"; }
  std::filesystem::path out() const { return dir() / "out.wav"; }

  // Requests cancellation once the fake has noted that it started.
  std::thread cancel_when_started(const core::CancelFlag& cancel) const {
    // The flag is captured by value, and the copy still refers to the same request, so cancelling
    // here is seen by the run. The caller must join the thread before the fixture goes away, since
    // it also uses this.
    return std::thread([this, cancel] {
      // Waiting for the mark makes sure that the cancellation hits a running child. After 1000 ×
      // 10 ms, ten seconds, it cancels anyway, so a fake that never starts cannot block the join
      // for good.
      for (int i = 0; i < 1000 && !std::filesystem::exists(notes() / "started"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      core::request_cancel(cancel);
    });
  }

  std::filesystem::path fake_;
  std::size_t descriptors_ = 0;
  // Held in an optional so that the override can begin in SetUp, once the folder exists, and end
  // in TearDown.
  std::optional<testing::ScopedTmpdir> tmpdir_;
};

// The note ends with a line feed, at which atoi stops reading.
pid_t pid_in(const std::string& text) { return static_cast<pid_t>(std::atoi(text.c_str())); }

TEST_F(FfmpegMedia, SingleInputArrivesOnStandardInput) {
  // Written before run_mode, which then leaves the file as it is.
  dir().write("in.wav", "the pinned bytes");
  auto ran = run_mode("echo");
  ASSERT_TRUE(ran.has_value()) << core::error_text(ran.error());
  // The fake copies its standard input, so seeing the file's bytes here proves that the open file
  // itself was handed over.
  EXPECT_EQ(ran->stdout, "the pinned bytes");
  EXPECT_EQ(ran->status, 0);
  EXPECT_FALSE(ran->stdout_truncated);
  // The child gets this one variable and nothing inherited from the test. The trailing space is
  // the terminating zero byte, turned into a blank by the fake.
  EXPECT_EQ(note("environ"), "LC_ALL=C ");
  const std::string command = note("args");
  EXPECT_NE(command.find("-protocol_whitelist file,pipe "), std::string::npos) << command;
  // The path is replaced by the child's own descriptor 0, so renaming or replacing the file during
  // the run cannot change what is read.
  EXPECT_NE(command.find("-i file:/proc/self/fd/0 -fake"), std::string::npos) << command;
  EXPECT_EQ(command.find(in().native()), std::string::npos) << "FFmpeg must not see the path";
}

TEST_F(FfmpegMedia, StderrTailIsBoundedAndErrorsQuoteItsEnd) {
  auto ran = run_mode("stderr5m");
  ASSERT_TRUE(ran.has_value()) << core::error_text(ran.error());
  // The fake writes 5242880 bytes and the last 4194304 are kept, with the flag telling that the
  // beginning was dropped.
  EXPECT_EQ(ran->stderr, std::string(4194304, 'e'));
  EXPECT_TRUE(ran->stderr_truncated);

  auto failed = run_mode("stderr5m-overflow");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(failed.error().path, out());
  // Two bounds apply in turn: the capture keeps 4 MiB, and the error message quotes only the last
  // 16384 bytes of that.
  EXPECT_EQ(failed.error().detail,
            "media file exceeds byte bound; stderr tail: " + std::string(16384, 'e'));
}

TEST_F(FfmpegMedia, WatcherStopsAnOutputPastItsBound) {
  // Twenty seconds is less than the fake's sleep of sixty, so the run cannot end by itself before
  // the deadline.
  auto failed = run_mode("overflow-wait", std::chrono::seconds(20));
  ASSERT_FALSE(failed.has_value());
  // Without the watcher the run would last until the deadline and say so.
  EXPECT_EQ(failed.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(failed.error().operation, "check media resource limits");
  EXPECT_EQ(failed.error().detail, "media file exceeds byte bound; stderr tail: ");
  // In this mode exec turns the shell into the sleeping program under the same process id, so the
  // noted id is the process that has to be gone.
  EXPECT_TRUE(quorvanta::testing::process_dies(pid_in(note("pid"))));
}

TEST_F(FfmpegMedia, CancellationEndsTheChildAndItsGrandchild) {
  const core::CancelFlag cancel = core::new_cancel_flag();
  std::thread canceller = cancel_when_started(cancel);
  auto failed = run_mode("hang", std::chrono::seconds(60), cancel);
  // Joined before the first ASSERT, which would leave the function early. Destroying a thread that
  // is still joinable ends the whole test program.
  canceller.join();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(failed.error().operation, "run FFmpeg media");
  EXPECT_NE(failed.error().detail.find("cancellation requested"), std::string::npos);
  // What the child had already written to standard error is still quoted after a cancellation.
  EXPECT_NE(failed.error().detail.find("still working"), std::string::npos);
  // The sleep runs in the background of the fake's shell. Ending only the direct child would leave
  // it running for up to a minute.
  EXPECT_TRUE(quorvanta::testing::process_dies(pid_in(note("grandchild"))));
  // The fake writes this mark after its wait returns, so its absence shows that the script was
  // stopped, not allowed to finish.
  EXPECT_FALSE(std::filesystem::exists(notes() / "ended"));
}

TEST_F(FfmpegMedia, DeadlinePassedDuringTheRun) {
  // One second is enough for the fake to start and write its message, and far less than its sleep.
  auto failed = run_mode("hang", std::chrono::seconds(1));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(failed.error().detail, "media job deadline exceeded; stderr tail: still working\n");
  // The error names the first listed path, which media_run_paths makes the input. The overflow
  // error above names the output that broke its bound instead.
  EXPECT_EQ(failed.error().path, in());
  EXPECT_TRUE(quorvanta::testing::process_dies(pid_in(note("grandchild"))));
}

TEST_F(FfmpegMedia, FailedRunsAreClassified) {
  auto killed = run_mode("killself");
  ASSERT_FALSE(killed.has_value());
  EXPECT_EQ(killed.error().kind, core::ErrorKind::EncodeFailed);
  EXPECT_EQ(killed.error().operation, "run FFmpeg media");
  // Signal 9 is reported by its name. Such a death counts as a failed encode, with the child's
  // last words kept in the tail.
  EXPECT_NE(killed.error().detail.find("Exit, killed by SIGKILL: FFmpeg failed"),
            std::string::npos)
      << killed.error().detail;
  EXPECT_NE(killed.error().detail.find("stderr tail: about to die"), std::string::npos);

  auto no_stream = run_mode("nostream");
  ASSERT_FALSE(no_stream.has_value());
  // The exit status alone would look like any failed run. The message about the unmatched stream
  // map is recognised and turned into a problem of the source file.
  EXPECT_EQ(no_stream.error().kind, core::ErrorKind::UnsupportedInput);
  EXPECT_TRUE(no_stream.error().detail.starts_with("source has no audio stream; run subprocess"));
}

TEST_F(FfmpegMedia, LinesEndAtCarriageReturnOrLineFeed) {
  std::vector<std::uint64_t> progress;
  std::size_t lines = 0;
  const core::LineHandler on_line = [&](int stream, std::string_view line) {
    // The handler gets both output streams, and stream 0 is standard output, so text on standard
    // error doesn't disturb the line count.
    if (stream != 0) return;
    ++lines;
    if (auto value = parse_progress_out_time(line)) progress.push_back(*value);
  };
  auto ran = run_mode("progress", std::chrono::seconds(60), core::new_cancel_flag(), on_line);
  ASSERT_TRUE(ran.has_value()) << core::error_text(ran.error());
  // "out_time_us=1234" split across two writes, then an empty line between
  // CR and LF, "N/A", and a line longer than 8192 bytes that restarted.
  // The last line has no end and reaches no line action.
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{1234}));
  EXPECT_EQ(lines, 4u);
  // The captured text is independent of the line splitting, so the unfinished last line is still
  // there.
  EXPECT_TRUE(ran->stdout.ends_with("7\nout_time_us=+5"));
}

TEST_F(FfmpegMedia, InputOtherThanTheListedOneIsRefusedBeforeStart) {
  const auto in = dir().write("in.wav", "x");
  const auto other = dir().write("other.wav", "y");
  const MediaInput media = input();
  const std::vector<MediaPathBound> only_output = {{dir() / "out.wav", 100}};
  std::ofstream(dir() / "out.wav").flush();
  // The first list names a different file as the input, and the second has no input at all. Both
  // must fail the comparison with the "-i" argument.
  for (const auto& paths : {media_run_paths(other, 100, {}), std::vector<MediaPathBound>(only_output)}) {
    auto refused = run_ffmpeg_media(media, args(media, in, "echo", dir() / "out.wav"), paths,
                                    core::new_cancel_flag());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::InvalidOptions);
    EXPECT_EQ(refused.error().detail, "input arguments do not match the inspected media file");
  }
  // The fake notes its process id as soon as it runs, so a missing file proves that no child was
  // started.
  EXPECT_FALSE(std::filesystem::exists(notes() / "pid"));
}

TEST_F(FfmpegMedia, RunWithoutPathsNamesFfmpegInItsErrors) {
  const MediaInput media = input();
  // The source is generated by lavfi and there is no file behind "-i", so there is nothing to pin
  // and the path list may be empty.
  const ArgumentList generated = {core::text_arg("-f"), core::text_arg("lavfi"),
                                  core::text_arg("-i"), core::text_arg("sine"),
                                  core::text_arg("-fake"), core::text_arg("killself"),
                                  core::text_arg("-")};
  auto failed = run_ffmpeg_media(media, generated, {}, core::new_cancel_flag());
  ASSERT_FALSE(failed.has_value());
  // With no listed path to blame, the error falls back to the program itself.
  EXPECT_EQ(failed.error().path, fake_);
  EXPECT_EQ(failed.error().kind, core::ErrorKind::EncodeFailed);
}

TEST_F(FfmpegMedia, AlreadyCancelledOrLateRunsNeverStart) {
  const auto in = dir().write("in.wav", "x");
  const core::CancelFlag cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const MediaInput media = input();
  // The flag was set before the call, so the run has to notice it ahead of starting the child.
  auto cancelled = run_ffmpeg_media(media, args(media, in, "echo", "-"), media_run_paths(in, 100, {}), cancel);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, core::ErrorKind::Cancelled);

  const MediaInput late = input(std::chrono::seconds(-1));
  auto expired = run_ffmpeg_media(late, args(late, in, "echo", "-"), media_run_paths(in, 100, {}),
                                  core::new_cancel_flag());
  ASSERT_FALSE(expired.has_value());
  // No stderr tail follows the message here, unlike the deadline that passes during a run, because
  // no child existed to write one.
  EXPECT_EQ(expired.error().detail, "media job deadline exceeded");
  EXPECT_FALSE(std::filesystem::exists(notes() / "pid"));
}

// Covers runs with more than one input file, where standard input cannot serve them all and each
// is read from a copy in a staging folder.
class StagedRuns : public FfmpegMedia {
 protected:
  // Assembled by hand because ffmpeg_job_args takes a single input path. The mode and the output
  // keep the places the fake expects.
  ArgumentList two_inputs(const std::filesystem::path& a, const std::filesystem::path& b,
                          const std::string& mode, const std::filesystem::path& out) const {
    return {core::text_arg("-hide_banner"), core::text_arg("-i"),
            core::text_arg("file:" + a.native()), core::text_arg("-i"),
            core::text_arg("file:" + b.native()), core::text_arg("-fake"), core::text_arg(mode),
            core::text_arg(out.native())};
  }
};

TEST_F(StagedRuns, TwoInputsAreReadFromPrivateCopies) {
  const auto a = dir().write("a.wav", "AAA");
  const auto b = dir().write("b.wav", "BBB");
  const auto out = dir().write("out.wav", "");
  {
    const MediaInput media = input();
    const std::vector<MediaPathBound> paths = {{a, 100}, {b, 100}, {out, 100}};
    auto ran = run_ffmpeg_media(media, two_inputs(a, b, "inputs", out), paths, core::new_cancel_flag());
    ASSERT_TRUE(ran.has_value()) << core::error_text(ran.error());
  }
  // The fake joins its inputs in argument order, so this text shows that each copy holds the right
  // bytes and that the two were not swapped.
  EXPECT_EQ(read_file(out), "AAABBB");
  const std::string read = note("read");
  const std::string staging = (dir() / "tmp" / ".quorvanta-media-").native();
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix: the first path read lies in a staging folder under the temporary folder.
  ASSERT_EQ(read.rfind(staging, 0), 0u) << read;
  // The staging prefix right after the line feed shows that the second input was also read from a
  // copy and not from its original path.
  EXPECT_NE(read.find("/input-0\n" + staging), std::string::npos) << read;
  EXPECT_TRUE(read.ends_with("/input-1\n")) << read;
}

TEST_F(StagedRuns, NothingIsLeftAfterFailureOrCancellation) {
  const auto a = dir().write("a.wav", "AAA");
  const auto b = dir().write("b.wav", "BBB");
  const auto out = dir().write("out.wav", "");
  const MediaInput media = input();
  const std::vector<MediaPathBound> paths = {{a, 100}, {b, 100}, {out, 100}};
  auto failed = run_ffmpeg_media(media, two_inputs(a, b, "killself", out), paths, core::new_cancel_flag());
  ASSERT_FALSE(failed.has_value());
  // With several inputs a failed run is reported against the first listed path.
  EXPECT_EQ(failed.error().path, a);

  const core::CancelFlag cancel = core::new_cancel_flag();
  std::thread canceller = cancel_when_started(cancel);
  // The second run reuses the same files after a failure, and the cancellation arrives while the
  // copies are still in use by a live child.
  auto cancelled = run_ffmpeg_media(media, two_inputs(a, b, "hang", out), paths, cancel);
  canceller.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, core::ErrorKind::Cancelled);
  EXPECT_TRUE(quorvanta::testing::process_dies(pid_in(note("grandchild"))));
  // The fixture checks the staging folder, children and descriptors.
}

TEST_F(StagedRuns, UnlistedInputFailsBeforeStart) {
  const auto a = dir().write("a.wav", "AAA");
  const auto b = dir().write("b.wav", "BBB");
  const MediaInput media = input();
  // Leaves out the second input, so no byte bound is known for it. Such a run is refused as a
  // whole; the listed input is not processed alone.
  const std::vector<MediaPathBound> paths = {{a, 100}};
  auto refused = run_ffmpeg_media(media, two_inputs(a, b, "inputs", "-"), paths, core::new_cancel_flag());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "unrecognized media input");
  EXPECT_FALSE(std::filesystem::exists(notes() / "pid"));
}

}  // namespace
}  // namespace quorvanta::engines::media
