// Every SRT and WebVTT file the writer produces is read by ffprobe with the
// same number of cues and the same start times.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/textconv/subtitle.h"
#include "tests/support/temp_dir.h"
#include "textconv_fixture.h"

namespace quorvanta::core {
namespace {

// The start times ffprobe reads from `file`, in milliseconds and sorted (the
// demuxers order cues by time), or nothing when ffprobe fails.
std::optional<std::vector<std::uint64_t>> ffprobe_starts(const std::filesystem::path& file,
                                                         std::string_view demuxer) {
  // "packet=pts" with "csv=p=0" prints one bare number per cue packet, without a section name, so
  // the output can be read as a plain list of integers. Both demuxers count in milliseconds.
  const std::string command = "ffprobe -v error -f " + std::string(demuxer) +
                              " -select_streams s:0 -show_entries packet=pts -of csv=p=0 '" +
                              file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  // Called only after the output is read to its end, so ffprobe is not cut off while writing. The
  // status holds an exit code only if the process ended by itself, hence WIFEXITED before
  // WEXITSTATUS.
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<std::uint64_t> starts;
  std::istringstream lines(output);
  std::uint64_t pts = 0;
  while (lines >> pts) starts.push_back(pts);
  return starts;
}

TEST(SubtitleFfprobe, ReadsWrittenFilesWithTheSameCueStarts) {
  const testing::TempDir dir;
  const TextBudget budget = testing::test_budget();
  std::mt19937 random(1218);
  // The empty list makes files without cues, for which ffprobe must still succeed and report
  // nothing. The second list has a cue starting at 0 after one starting at 1000, and an end time
  // of 100 hours, which needs a third hour digit.
  std::vector<std::vector<Cue>> lists = {
      {},
      {{"Hello", 1000, 2500}, {"<b>A</b> &amp; B\nline", 0, 360000000}},
  };
  for (int k = 0; k < 12; ++k) lists.push_back(testing::generated_cues(random, 7'200'000));
  for (const auto& cues : lists) {
    std::vector<std::uint64_t> expected;
    for (const Cue& cue : cues) expected.push_back(cue.start_ms);
    // The writer keeps list order while ffprobe reports by time: starts 1000, 0 are expected as 0,
    // 1000.
    std::sort(expected.begin(), expected.end());
    struct Output {
      SubtitleFormat format;
      std::string_view demuxer;
      std::string_view name;
    };
    for (const Output output : {Output{SubtitleFormat::Srt, "srt", "out.srt"},
                                Output{SubtitleFormat::Vtt, "webvtt", "out.vtt"}}) {
      const std::string written = write_subtitles(cues, output.format, {}, budget).value();
      const auto path = dir.write(output.name, written);
      const auto starts = ffprobe_starts(path, output.demuxer);
      ASSERT_TRUE(starts.has_value()) << written;
      EXPECT_EQ(*starts, expected) << written;
    }
  }
}

}  // namespace
}  // namespace quorvanta::core
