// Ctrl-C during a conversion: the job is cancelled cooperatively and the
// command ends after the clean-up, leaving neither staging nor a partial
// output behind.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/imaging/pixel_image.h"
#include "core/output/staging_owner.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

bool has_staging(const TempDir& dir) {
  for (const std::string& name : dir.listing()) {
    if (name.starts_with(".quorvanta-")) return true;
  }
  return false;
}

// Waits until the conversion has staged its output, then sends `signal`.
void signal_while_staging(const TempDir& dir, CliProcess& process, int signal) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool seen = false;
  while (!seen && !process.finished() && std::chrono::steady_clock::now() < give_up) {
    seen = has_staging(dir);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(seen) << "the conversion never staged its output";
  ASSERT_EQ(::kill(process.pid(), signal), 0);
}

// Large enough that the job is still running when its staging appears.
void write_large_png(const TempDir& dir) {
  write_image(dir / "large.png", pattern_image(core::PixelLayout::Rgb8, 6000, 6000), "png");
}

class CliInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(CliInterrupt, CancelsAndCleansUp) {
  TempDir dir;
  write_large_png(dir);

  CliProcess process({"convert", "large.png", "--to", "jpg"}, dir.path());
  signal_while_staging(dir, process, GetParam());
  if (::testing::Test::HasFatalFailure()) return;
  const CliRun run = process.wait();

  EXPECT_EQ(run.signal, 0) << "the signal must not end the process";
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("large.png: job canceled before publication"), std::string::npos) << run.err;
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"large.png"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterrupt, ::testing::Values(SIGINT, SIGTERM));

// Every item is in the pool when the signal comes: items that finished keep
// their output, the others are cancelled, and nothing staged is left behind.
TEST(CliInterruptBatch, EveryItemEndsCleanly) {
  TempDir dir;
  write_large_png(dir);
  write_image(dir / "small.png", pattern_image(core::PixelLayout::Rgb8, 16, 16), "png");

  CliProcess process({"convert", "large.png", "small.png", "--to", "jpg"}, dir.path());
  signal_while_staging(dir, process, SIGINT);
  if (::testing::Test::HasFatalFailure()) return;
  const CliRun run = process.wait();

  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("large.png: job canceled before publication"), std::string::npos) << run.err;
  const std::vector<std::string> listing = dir.listing();
  EXPECT_FALSE(has_staging(dir));
  if (std::find(listing.begin(), listing.end(), "small.jpg") == listing.end()) {
    EXPECT_NE(run.err.find("small.png: job canceled before publication"), std::string::npos) << run.err;
    EXPECT_EQ(listing, (std::vector<std::string>{"large.png", "small.png"}));
  } else {
    EXPECT_EQ(listing, (std::vector<std::string>{"large.png", "small.jpg", "small.png"}));
    EXPECT_NE(run.out.find("small.png -> "), std::string::npos) << run.out;
  }
}

// A background job of a non-interactive shell starts with SIGINT ignored;
// Ctrl-C meant for the foreground must not cancel it.
TEST(CliInterruptIgnored, AnIgnoredSigintStaysIgnored) {
  TempDir dir;
  write_large_png(dir);

  // The child inherits the ignored disposition from this process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &previous), 0);
  CliProcess process({"convert", "large.png", "--to", "jpg"}, dir.path());
  ::sigaction(SIGINT, &previous, nullptr);

  signal_while_staging(dir, process, SIGINT);
  if (::testing::Test::HasFatalFailure()) return;
  const CliRun run = process.wait();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"large.jpg", "large.png"}));
}

// A job killed with SIGKILL cannot clean up: its staging, or the working
// folder of its document reading, stays beside the source until the next job
// in that folder, which removes it, and only it. An Office rendering works in
// the temporary folder instead (TMPDIR), where the next Office rendering
// removes what a killed one left, and leaves the destination untouched. The
// killed job waits in an outside program that never ends: an FFmpeg while it
// writes the staged output or the bleeped audio, a document helper while the
// Office, document or Pages folder holds its input, an SVG helper while its
// folder holds the drawing.
TEST(CliKilledJob, TheNextJobInTheFolderRemovesItsStaging) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* variable;  // the outside program the wrapper stands in for
    bool on_staged_output;  // the wrapper sleeps when it writes into the folder, else at once
    bool in_temporary = false;  // the job works in TMPDIR rather than beside the source
  };
  const Case cases[] = {
      {"staged output", {"convert", "tone.wav", "--to", "flac"}, "QUORVANTA_FFMPEG", true},
      {"Office working folder", {"convert", "note.txt", "--to", "pdf"}, "QUORVANTA_DOC_HELPER", false, true},
      {"document helper working folder", {"convert", "note.rtf", "--to", "md"}, "QUORVANTA_DOC_HELPER", false},
      {"bleep working folder", {"run", "tool.audio.bleep", "tone.wav", "--param", "times=[0.2,0.5]"},
       "QUORVANTA_FFMPEG", true},
      {"SVG helper working folder", {"convert", "drawing.svg", "--to", "png"}, "QUORVANTA_SVG_HELPER", false},
      {"Pages working folder", {"convert", "note.txt", "--to", "pages"}, "QUORVANTA_DOC_HELPER", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir bin;
    TempDir temporary;
    const std::string tmpdir = "TMPDIR=" + temporary.path().string();
    const TempDir& where = c.in_temporary ? temporary : dir;
    ASSERT_EQ(std::system(("/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                           "sine=frequency=440:duration=1 '" + (dir / "tone.wav").string() + "'").c_str()),
              0);
    dir.write("note.txt", "A short note.\n");
    dir.write("note.rtf", "{\\rtf1 A short note.}");
    dir.write("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>");
    const auto sleeper = bin / "sleeper.pid";
    const std::string when = c.on_staged_output ? "*'" + dir.path().string() + "/.quorvanta-'*" : "*";
    const std::string real = c.on_staged_output ? "exec /usr/bin/ffmpeg \"$@\"\n" : "exit 3\n";
    const auto wrapper = bin.write("program", "#!/bin/sh\ncase \"$*\" in\n  " + when + ") echo $$ > '" +
                                                  sleeper.string() + "'; exec /bin/sleep 600;;\nesac\n" + real);
    ::chmod(wrapper.c_str(), 0755);

    // Staging of a job that still runs (this test), and names that are not
    // staging of ours.
    const std::string live = ".quorvanta-Live01" + core::staging_owner_tag();
    std::filesystem::create_directory(where / live);
    std::filesystem::create_directory(where / ".quorvanta-notmine");
    where.write(".quorvanta-Ab3dE9-1-x", "look-alike");
    const std::vector<std::string> before = where.listing();
    const std::vector<std::string> sources = dir.listing();

    {
      CliProcess killed(c.args, dir.path(), {}, {std::string(c.variable) + "=" + wrapper.string(), tmpdir});
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!std::filesystem::exists(sleeper) && !killed.finished() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(std::filesystem::exists(sleeper)) << "the job never started its outside program";
      ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
      const CliRun run = killed.wait();
      EXPECT_EQ(run.signal, SIGKILL);
    }
    const std::string sleeping = read_file(sleeper);
    ::kill(std::atoi(sleeping.c_str()), SIGKILL);
    std::vector<std::string> left;
    for (const std::string& name : where.listing()) {
      if (std::ranges::find(before, name) == before.end()) left.push_back(name);
    }
    ASSERT_FALSE(left.empty()) << "the killed job left nothing behind";
    for (const std::string& name : left) {
      EXPECT_TRUE(core::staged_name_owner(name).has_value()) << name << " is not named as staging";
    }

    if (c.in_temporary) {
      EXPECT_EQ(dir.listing(), sources) << "the destination holds the job's working files";
      // The next Office rendering sweeps the temporary folder before it
      // makes its own working folder there; its helper then fails at once,
      // and the job removes its own folder as it fails.
      std::filesystem::remove(sleeper);
      bin.write("program", "#!/bin/sh\nexit 3\n");
      const CliRun next = run_cli(c.args, dir.path(), {std::string(c.variable) + "=" + wrapper.string(), tmpdir});
      EXPECT_EQ(next.exit_code, 1) << next.err;
      EXPECT_EQ(dir.listing(), sources);
      EXPECT_EQ(temporary.listing(), before);
      continue;
    }
    const CliRun next =
        run_cli({"convert", "tone.wav", "--to", "flac"}, dir.path(), {"QUORVANTA_FFMPEG=/usr/bin/ffmpeg", tmpdir});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    std::vector<std::string> names = dir.listing();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {live,       ".quorvanta-Ab3dE9-1-x", ".quorvanta-notmine", "drawing.svg",
                                         "note.rtf", "note.txt", "tone.flac", "tone.wav"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
}  // namespace quorvanta::testing
