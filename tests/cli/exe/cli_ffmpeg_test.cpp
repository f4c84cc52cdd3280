// FFmpeg is started only by commands that list, plan or run media
// operations: a logging stand-in "ffmpeg" first on PATH counts its starts.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/imaging/pixel_image.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

struct FfmpegCase {
  std::string name;
  std::vector<std::string> args;
  // Checked in both directions: true demands at least one start, false demands none.
  bool starts_ffmpeg;
  std::string out_part;  // must appear in standard output or standard error; empty: unchecked
};

// A short PCM WAV: 100 silent 16-bit mono samples at 8 kHz.
std::string silent_wav() {
  // Little-endian, as WAV requires: each char keeps the low eight bits of the shifted value, so
  // 8000 (0x1f40) becomes 40 1f 00 00.
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // 100 samples of 2 bytes each.
  const std::uint32_t data = 200;
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk and 8 of the data
  // header make 36, plus 200 of samples is 236. The byte rate is 8000 samples times 2 bytes,
  // 16000.
  return "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2) +
         u16(16) + "data" + u32(data) + std::string(data, '\0');
}

class CliFfmpegStarts : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(CliFfmpegStarts, OnlyForMediaOperations) {
  const FfmpegCase& c = GetParam();
  TempDir dir;
  // Kept apart from the working folder so that the script and its log are not among the inputs.
  TempDir bin;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 24, 16), "png");
  dir.write("tone.wav", silent_wav());
  // Not created here: the file appears with the first start, and rows expecting none rely on
  // read_file giving an empty string for it.
  const auto log = bin / "starts";
  // echo ends its line even without arguments, so any start leaves a trace, and >> keeps earlier
  // ones. Exit status 3 makes every probe fail.
  const auto ffmpeg = bin.write("ffmpeg", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexit 3\n");
  ::chmod(ffmpeg.c_str(), 0755);
  const char* path = std::getenv("PATH");
  const CliRun run = run_cli(c.args, dir.path(),
                             {"PATH=" + bin.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                              "QUORVANTA_FFMPEG", "VELTRANE_FFMPEG"});

  const std::string starts = read_file(log);
  if (c.starts_ffmpeg) {
    EXPECT_FALSE(starts.empty()) << "FFmpeg was never probed";
  } else {
    EXPECT_EQ(starts, "") << "FFmpeg was started";
  }
  // Listings may succeed despite the failed probe, while a media conversion ends as unavailable
  // with 3; any other status is a different fault.
  EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 3) << run.exit_code << "\n" << run.err;
  if (!c.out_part.empty()) {
    // Both streams are searched because listings go to one and failed items to the other.
    EXPECT_NE((run.out + run.err).find(c.out_part), std::string::npos) << run.out << run.err;
  }
}

// Rows expecting no start also name some output, so a command that did nothing cannot pass as one
// that left FFmpeg alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFfmpegStarts,
    ::testing::Values(
        FfmpegCase{"ConvertImage", {"convert", "photo.png", "--to", "jpg"}, false, "photo.png -> "},
        FfmpegCase{"RunImageConversion", {"run", "convert.png.webp", "photo.png"}, false, "photo.png -> "},
        FfmpegCase{"RecipeOnImage", {"recipe", "square-photo", "--fit", "pad", "photo.png"}, false, "photo.png -> "},
        FfmpegCase{"ImageMenus", {"menus", "photo.png", "--json"}, false, "\"convert\""},
        FfmpegCase{"ActionListing", {"operations", "--kind", "action"}, false, "action."},
        // The media engine's failure still reaches every listing and item.
        FfmpegCase{"EngineListing", {"engines"}, true, "media-ffmpeg\tmedia\tprobe FFmpeg '"},
        FfmpegCase{"OperationListing", {"operations", "--json"}, true, "probe FFmpeg '"},
        FfmpegCase{"MediaMenus", {"menus", "tone.wav", "--json"}, true, "probe FFmpeg '"},
        FfmpegCase{"ConvertMedia", {"convert", "tone.wav", "--to", "mp3"}, true,
                   "tone.wav: convert.wav.mp3: unavailable: not_implemented: probe FFmpeg '"},
        FfmpegCase{"RunMediaOperation", {"run", "convert.wav.mp3", "tone.wav"}, true, "probe FFmpeg '"}),
    [](const ::testing::TestParamInfo<FfmpegCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvanta::testing
