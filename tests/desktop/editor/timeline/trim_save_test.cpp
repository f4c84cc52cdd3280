// The trim editor's save with the real engines and worker pool: the range
// chosen with the timeline's keys is written beside the original as
// "<name> trimmed.<ext>", checked with ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/timeline/trim_update.h"
#include "tests/desktop/jobs/conversion_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using A = ui::Action<Message>;
using Named = ui::Key::Named;

// Returns the bare values that ffprobe prints, one to a line, each with its newline. If ffprobe
// cannot run or read the file the result is empty, and std::stod in the callers then throws
// instead of passing.
std::string ffprobe(const std::string& what, const std::filesystem::path& path) {
  const std::string command = "ffprobe -v error " + what + " -of default=nw=1:nk=1 '" + path.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The tests play the part of the event loop: each task's work is run in place by answer() and its
// result handed to editor_update, while the jobs themselves run on the worker pool and are
// followed through next_event.
class TrimSave : public ::testing::Test, public jobs::testing::PoolFixture {
 protected:
  std::map<ui::WindowId, EditorState> editors;
  std::vector<jobs::PlanSubmitted> tracked;
  EditorHost host{editors, registry, std::make_shared<const core::EngineRegistry>(engines),
                  [this](const jobs::PlanSubmitted& s, const std::optional<EditorOrigin>&) { tracked.push_back(s); },
                  runtime};

  // Lets ffmpeg make a small input in the test's folder. `arguments` holds the sources and codecs,
  // and the file name comes last. -nostdin keeps ffmpeg from reading the terminal. A failure is
  // recorded, but the path is still returned.
  std::filesystem::path make(const std::string& name, const std::string& arguments) {
    const auto path = dir / name;
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  // Runs the first background work of a task here and hands its answer on.
  EditorTask answer(ui::WindowId window, const EditorTask& task) {
    const auto* perform = task.find<A::Perform>();
    EXPECT_NE(perform, nullptr);
    return perform ? editor_update(host, window, perform->work()) : EditorTask::none();
  }
  void key(ui::WindowId window, ui::Key k, std::uint32_t modifiers = 0) {
    (void)editor_update(host, window, msg::KeyWithFocus{std::nullopt, std::move(k), modifiers});
  }

  // Opens the window on `path`, chooses 2 s to 5 s with the keys and saves
  // with Save, or with Enter on the timeline.
  std::filesystem::path trim(const std::filesystem::path& path, bool audio, bool by_enter = false) {
    const EditorTask opened = open_timeline_editor(host, {path}, {}, std::nullopt, audio, false);
    // Names the window that was just opened, so it is read before another one is opened.
    const ui::WindowId window = *host.last_opened;
    (void)answer(window, opened);
    EXPECT_TRUE(editors.at(window).trim->timeline_media) << editors.at(window).status_text.value_or("");
    (void)editor_update(host, window, msg::Trim{timeline::TimelinePressed{}});
    // From 0 s two steps of one second reach 2 s for the start, and three more reach 5 s for the
    // end. Whole seconds lie on the 30 frame grid, so snapping does not shift them and the checks
    // below can ask for exact values.
    key(window, ui::Key::of(Named::Home));
    key(window, ui::Key::of(Named::ArrowRight), ui::kShift);
    key(window, ui::Key::of(Named::ArrowRight), ui::kShift);
    key(window, ui::Key::character("I"));
    for (int i = 0; i < 3; ++i) key(window, ui::Key::of(Named::ArrowRight), ui::kShift);
    key(window, ui::Key::character("O"));
    EXPECT_DOUBLE_EQ(editors.at(window).trim->range_start, 2);
    EXPECT_DOUBLE_EQ(editors.at(window).trim->range_end, 5);
    const Message save = by_enter ? Message(msg::KeyWithFocus{std::nullopt, ui::Key::of(Named::Enter), 0})
                                  : Message(msg::Save{});
    (void)answer(window, editor_update(host, window, save));
    EXPECT_EQ(tracked.size(), 1u) << editors.at(window).status_text.value_or("");
    // Reads at most 20 events and stops at success, at failure or when none comes. The result is
    // not judged here: the callers look for the written file.
    for (int i = 0; i < 20; ++i) {
      const auto event = next_event();
      if (!event || std::holds_alternative<core::JobSucceeded>(event->state) ||
          std::holds_alternative<core::JobFailed>(event->state)) {
        break;
      }
    }
    (void)editor_update(host, window, msg::Close{});
    // A test may call trim() twice, and each call expects exactly one submission.
    tracked.clear();
    // Builds the expected name itself, so "clip.mp4" gives "clip trimmed.mp4" in the same folder.
    return path.parent_path() / (path.stem().string() + " trimmed" + path.extension().string());
  }
};

TEST_F(TrimSave, TheKeptRangeIsWrittenBesideTheOriginal) {
  const auto clip = make("clip.mp4", "-f lavfi -i testsrc2=s=320x180:r=30:d=10 -f lavfi -i sine=d=10 "
                                     "-c:v libx264 -preset ultrafast -c:a aac -shortest");
  const auto video = trim(clip, false);
  ASSERT_TRUE(std::filesystem::exists(video)) << video;
  // 2 s to 5 s is 3 s. The video may be off by one frame plus 0.05 s, about 0.083 s in all; the
  // WAV file below is held to 0.01 s.
  EXPECT_NEAR(std::stod(ffprobe("-show_entries format=duration", video)), 3, 1.0 / 30 + 0.05);
  // Both streams have to survive the trim, the video first.
  EXPECT_EQ(ffprobe("-show_entries stream=codec_type", video), "video\naudio\n");

  const auto wav = make("talk.wav", "-f lavfi -i sine=d=10");
  const auto sound = trim(wav, true);
  ASSERT_TRUE(std::filesystem::exists(sound)) << sound;
  EXPECT_NEAR(std::stod(ffprobe("-show_entries format=duration", sound)), 3, 0.01);
}

TEST_F(TrimSave, EnterOnTheTimelineSavesTheChosenRange) {
  const auto wav = make("keys.wav", "-f lavfi -i sine=d=10");
  // The last argument saves with Enter instead of Save; everything before that is the same as in
  // the test above.
  const auto sound = trim(wav, true, true);
  ASSERT_TRUE(std::filesystem::exists(sound)) << sound;
  EXPECT_NEAR(std::stod(ffprobe("-show_entries format=duration", sound)), 3, 0.01);
}

// Covers two moments of failure: a file that cannot be read when the editor opens, and one that
// disappears after it has loaded.
TEST_F(TrimSave, ADamagedOrVanishedSourceWritesNothing) {
  const auto damaged = dir / "broken.mp4";
  {
    // The file exists and can be opened, but its few bytes hold no playable media, so the failure
    // comes from reading the content.
    std::FILE* f = std::fopen(damaged.c_str(), "wb");
    std::fputs("....ftypmp42 not really a movie", f);
    std::fclose(f);
  }
  const EditorTask opened = open_timeline_editor(host, {damaged}, {}, std::nullopt, false, false);
  const ui::WindowId broken = *host.last_opened;
  (void)answer(broken, opened);
  EXPECT_TRUE(editors.at(broken).status_text) << "the view shows Can't preview with this text";
  EXPECT_FALSE(editors.at(broken).trim->timeline_media);

  const auto clip = make("gone.mp4", "-f lavfi -i testsrc2=s=160x90:r=30:d=6 -c:v libx264 -preset ultrafast");
  const EditorTask second = open_timeline_editor(host, {clip}, {}, std::nullopt, false, false);
  const ui::WindowId window = *host.last_opened;
  (void)answer(window, second);
  ASSERT_TRUE(editors.at(window).trim->timeline_media);
  (void)editor_update(host, window, msg::Trim{timeline::SetRangeStart{2}});
  // Removed only after the media was loaded and a range chosen, so the editor still has every
  // reason to try the save.
  std::filesystem::remove(clip);
  (void)answer(window, editor_update(host, window, msg::Save{}));
  // The plan takes the vanished file or refuses it; either way the job
  // does not succeed.
  std::optional<std::string> failure;
  // An accepted plan may already have closed the window, so the editor is looked up with find();
  // at() would throw.
  if (const auto it = editors.find(window); it != editors.end()) failure = it->second.status_text;
  // No status text means that the plan was accepted, so there must be one submitted job, and its
  // error is taken from the events instead.
  if (!failure) {
    ASSERT_EQ(tracked.size(), 1u);
    for (int i = 0; i < 20 && !failure; ++i) {
      const auto event = next_event();
      if (!event) break;
      EXPECT_FALSE(std::holds_alternative<core::JobSucceeded>(event->state));
      if (const auto* failed = std::get_if<core::JobFailed>(&event->state)) failure = core::error_text(failed->error);
    }
  }
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("gone.mp4"), std::string::npos) << *failure;
  EXPECT_FALSE(std::filesystem::exists(dir / "gone trimmed.mp4"));
  // The test itself removed gone.mp4, so the damaged file is all that may remain. A partly written
  // or temporary output left behind would show up in this list.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"broken.mp4"}) << "nothing beside it";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
