// Published outputs carry the mode a new file gets under the user's umask,
// whatever folder or library the engine wrote them in: one operation of
// every tool family through the command line, under umask 022 and 077.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvanta_test_paths.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

namespace fs = std::filesystem;

// Every fixture a case reads, each 0644.
void make_fixtures(const TempDir& dir) {
  const std::string d = quoted(dir.path());
  // The steps are joined by &&, so the closing echo runs only when everything before it succeeded.
  // The PDF fixture is made by the program itself and then renamed, which leaves photo.pdf free
  // for the image to PDF case. gzip replaces packed.txt by packed.txt.gz, so extraction can create
  // packed.txt as a new name. The final chmod makes the modes independent of the umask the tests
  // run under.
  const std::string made = run_command(
      "cd " + d + " && convert -size 96x64 gradient:red-blue photo.png"
      " && printf '# Notes\\n\\nSome *words*.\\n' > notes.md"
      " && printf 'name,count\\nalpha,1\\nbeta,2\\n' > table.csv"
      " && printf '1\\n00:00:01,000 --> 00:00:02,000\\nHello\\n' > talk.srt"
      " && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i sine=duration=0.5 tone.wav"
      " && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10:duration=1"
      " -f lavfi -i sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac clip.mp4"
      " && '" QV_CLI_BINARY "' convert photo.png --to pdf >/dev/null && mv photo.pdf page.pdf"
      " && mkdir folder && printf 'inside\\n' > folder/a.txt"
      " && printf 'packed\\n' > packed.txt && gzip packed.txt"
      " && chmod 0644 photo.png notes.md table.csv talk.srt tone.wav clip.mp4 page.pdf folder/a.txt"
      " packed.txt.gz && chmod 0755 folder && echo made 2>&1").output;
  // An ASSERT returns from this function alone, so the caller has to look for the fatal failure
  // itself.
  ASSERT_NE(made.find("made"), std::string::npos) << made;
}

// One program run. `command` goes into a shell line as it stands, so the annotation JSON brings
// its own single quotes.
struct ModeCase {
  const char* family;
  std::string command;  // the quorvanta arguments
};

// Direct entries only, hidden ones included, so a staging entry left beside an output shows up as
// a second new name.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  // lstat looks at a symbolic link itself, not its target. The mask keeps the setuid, setgid and
  // sticky bits, so a stray one fails the comparison. The 0 for a path that can't be read equals
  // neither expected mode.
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The tests' leak suppressions for the program under test (third-party
// libraries only), as the other command-line tests pass them.
std::string lsan_setting() {
#ifdef QV_LSAN_SUPPRESSIONS
  return "LSAN_OPTIONS=suppressions=" QV_LSAN_SUPPRESSIONS ":print_suppressions=0";
#else
  return "";
#endif
}

TEST(CliOutputMode, EveryOutputHasTheModeOfANewFileUnderTheUmask) {
  const ModeCase cases[] = {
      {"image conversion", "convert photo.png --to jpg"},
      {"annotation", R"(run tool.image.annotate photo.png --param 'annotations=[{"type":"arrow","from":[4,4],"to":[60,40],"color":"#ff0000","width":3}]')"},
      {"image tool", "run tool.image.add_background photo.png"},
      {"HEIC", "convert photo.png --to heic"},
      {"PDF", "run tool.pdf.add_page_numbers page.pdf"},
      {"image to PDF", "convert photo.png --to pdf"},
      {"document", "convert notes.md --to html"},
      {"sheet", "convert table.csv --to xlsx"},
      {"subtitles", "convert talk.srt --to vtt"},
      {"audio", "convert tone.wav --to flac"},
      {"video", "run tool.video.remove_audio clip.mp4"},
      {"archive", "run tool.archive.compress folder"},
      {"extraction", "run tool.archive.extract packed.txt.gz"},
      {"checksums", "run action.checksums photo.png"},
  };
  for (const unsigned umask : {0022U, 0077U}) {
    // 0666 & ~022 gives 0644 and 0666 & ~077 gives 0600. The second differs from the 0644 of the
    // fixtures, so a mode copied from the input would be noticed there.
    const unsigned file_mode = 0666 & ~umask & 0666;
    // A fresh folder for each umask, so outputs of the first round can't hide new names in the
    // second.
    TempDir dir;
    make_fixtures(dir);
    if (::testing::Test::HasFatalFailure()) return;
    for (const ModeCase& c : cases) {
      SCOPED_TRACE(std::string(c.family) + (umask == 0022 ? ", umask 022" : ", umask 077"));
      // Taken again for each case, because outputs of earlier cases stay in the folder.
      const std::set<std::string> before = names_in(dir.path());
      const CommandRun run = run_command("cd " + quoted(dir.path()) + " && umask " + (umask == 0022 ? "022" : "077") +
                                         " && env -u DISPLAY -u WAYLAND_DISPLAY " + lsan_setting() + " '" QV_CLI_BINARY "' " + c.command +
                                         " 2>&1");
      ASSERT_EQ(run.status, 0) << run.output;
      std::vector<std::string> made;
      for (const std::string& name : names_in(dir.path())) {
        if (!before.contains(name)) made.push_back(name);
      }
      ASSERT_EQ(made.size(), 1U) << run.output;
      const fs::path output = dir / made.front();
      EXPECT_FALSE(made.front().starts_with(".")) << made.front();
      EXPECT_EQ(mode_of(output), file_mode) << made.front();
    }
  }
}

}  // namespace
}  // namespace quorvanta::testing
