// The audio tools through the quorvanta executable: fixtures made with
// ffmpeg in a private folder, runs with the system's TMPDIR replaced, and the
// checks of a refused run (message, nothing written, no leftovers).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string probe_stream(const std::filesystem::path& path, const std::string& entry) {
  const auto out = shell("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry +
                         " -of default=nw=1:nk=1 " + quoted(path));
  std::string text = out.value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class CliAudioTools : public ::testing::Test {
 protected:
  void make(const std::string& name, const std::string& arguments) {
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " + quoted(dir_ / name);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  CliRun run(const std::string& tool, const std::string& input, const std::vector<std::string>& params = {}) {
    std::vector<std::string> args = {"run", "tool.audio." + tool, input};
    for (const std::string& param : params) args.insert(args.end(), {"--param", param});
    const std::string ffmpeg = ffmpeg_.empty() ? "QUORVANTA_FFMPEG" : "QUORVANTA_FFMPEG=" + ffmpeg_.string();
    return run_cli(args, dir_.path(), {"TMPDIR=" + tmp_.path().string(), ffmpeg, "VELTRANE_FFMPEG"});
  }

  // Runs go through a shell stand-in that writes each ffmpeg command line to
  // `log` and then runs the real ffmpeg; `after_encode` is a shell line run
  // after an encode that sets an audio bitrate, with "$out" naming its output.
  void use_logging_ffmpeg(const std::filesystem::path& log, const std::string& after_encode = "") {
    const auto real = shell("command -v ffmpeg");
    ASSERT_TRUE(real.has_value());
    std::string real_path = *real;
    while (!real_path.empty() && real_path.back() == '\n') real_path.pop_back();
    ffmpeg_ = tools_ / "ffmpeg";
    std::ofstream(ffmpeg_) << "#!/bin/sh\n"
                           << "printf '%s\\n' \"$*\" >> " << quoted(log) << "\n"
                           << "out=; encode=; for arg in \"$@\"; do [ \"$arg\" = -b:a ] && encode=1; out=$arg; done\n"
                           << "out=${out#file:}\n"
                           << quoted(real_path) << " \"$@\" || exit $?\n"
                           << "if [ -n \"$encode\" ]; then " << (after_encode.empty() ? ":" : after_encode) << "; fi\n";
    std::filesystem::permissions(ffmpeg_, std::filesystem::perms::owner_all);
  }

  // A refused run: the message, no new file, no hidden leftovers, the source as it was.
  void expect_refused(const std::string& tool, const std::string& input, const std::vector<std::string>& params,
                      const std::string& message) {
    const std::string before = file_bytes(dir_ / input);
    std::vector<std::string> listing = dir_.listing();
    const CliRun result = run(tool, input, params);
    EXPECT_NE(result.exit_code, 0) << tool << " " << input;
    EXPECT_NE((result.out + result.err).find(message), std::string::npos) << result.out << result.err;
    std::vector<std::string> after = dir_.listing();
    std::ranges::sort(listing);
    std::ranges::sort(after);
    EXPECT_EQ(after, listing) << tool << " " << input;
    EXPECT_EQ(file_bytes(dir_ / input), before);
    expect_no_leftovers();
  }

  void expect_no_leftovers() {
    for (const TempDir* folder : {&dir_, &tmp_}) {
      for (const std::string& name : folder->listing()) {
        EXPECT_FALSE(name.starts_with(".quorvanta") || name.starts_with(".tmp")) << name;
      }
    }
  }

  TempDir dir_;
  TempDir tmp_;
  TempDir tools_;
  std::filesystem::path ffmpeg_;
};

}  // namespace quorvanta::testing
