// Opening editors: each kind's sub-state and first task, the window, the
// video test of a generic editor, and the fresh state.
#include <gtest/gtest.h>

#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_view.h"
#include "engines/heic/heic_engine.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::HostTest;
using A = ui::Action<Message>;

// The explicit length 24 is needed because the literal begins with zero bytes: built from the bare
// pointer, the string would end at once and be empty. The literal is split after \x18 because a
// hex escape takes every hex digit that follows, and the f of ftyp is one.
const std::string kMp4 = std::string("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24) + std::string(64, '\0');
// The 36 must equal the number of bytes in the joined literals. A smaller count cuts the header
// short, and a larger one reads beyond the literal, so an edit to the bytes must change it too.
const std::string kWebm = std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3\x81"
                                      "\x08\x42\x82\x84webm\x42\x87\x81\x04\x42\x85\x81\x02", 36) +
                          std::string(64, '\0');

// video_crop is expected apart from view because the two can differ: the VideoRedaction row has
// the sub-state and still shows its own view.
struct KindCase {
  EditorOpenKind kind;
  EditorViewKind view;
  bool video_crop;
  std::size_t loads;  // background loads started with the window
};

class OpenKinds : public HostTest, public ::testing::WithParamInterface<KindCase> {};

// Every row opens the same a.png, so a difference between rows comes from the kind alone.
// VideoRedaction gets its video_crop even though the path has a picture's extension.
TEST_P(OpenKinds, GiveTheirSubStateAndFirstTask) {
  const KindCase& c = GetParam();
  const EditorTask task = open_editor(host, {std::filesystem::path("/photos/a.png")}, {}, std::nullopt, c.kind);
  const auto* window = task.find<A::OpenWindow>();
  // Asserted, not expected, because the next lines read through the pointer.
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->settings.width, 1040);
  EXPECT_EQ(window->settings.height, 680);
  EXPECT_EQ(window->settings.min_size, (std::pair{720, 480}));
  // This compares addresses, not values: both pointers lead into the task's own actions, so they
  // are equal only when the first action is the very OpenWindow that find returned.
  EXPECT_EQ(std::get_if<A::OpenWindow>(&task.actions().front().value), window) << "the window opens first";
  ASSERT_TRUE(host.last_opened);
  EXPECT_EQ(*host.last_opened, window->id);
  // The state must be stored under the window's id by the time open_editor returns, before any
  // action of the task has run; otherwise at() throws.
  const EditorState& state = editors.at(window->id);
  EXPECT_EQ(editor_view_kind(state), c.view);
  EXPECT_EQ(state.video_crop.has_value(), c.video_crop);
  EXPECT_EQ(task.count<A::Perform>(), c.loads);
  EXPECT_EQ(state.output_name_label, "Loading output name…");
  EXPECT_EQ(state.source_name, "a.png");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OpenKinds,
    ::testing::Values(KindCase{EditorOpenKind::Generic, EditorViewKind::Crop, false, 1},
                      KindCase{EditorOpenKind::ImageRedaction, EditorViewKind::Redact, false, 1},
                      KindCase{EditorOpenKind::CleanForSharing, EditorViewKind::Redact, false, 1},
                      // The video redaction window loads its video through the frame source.
                      KindCase{EditorOpenKind::VideoRedaction, EditorViewKind::VideoRedact, true, 1},
                      KindCase{EditorOpenKind::Vectorize, EditorViewKind::Vectorize, false, 1},
                      KindCase{EditorOpenKind::Annotate, EditorViewKind::Annotate, false, 1},
                      KindCase{EditorOpenKind::AddBackground, EditorViewKind::Backdrop, false, 1},
                      KindCase{EditorOpenKind::ColorPalette, EditorViewKind::Colors, false, 1}));

TEST_F(HostTest, KindsCarryTheirEditorsDefaults) {
  // Opens one more editor of the given kind and returns its state by way of last_opened. The task
  // is dropped, so no load runs and the values read are those set at opening. Each returned
  // reference is read before the next open, so the test does not lean on references surviving an
  // insertion into editors.
  const auto open = [&](EditorOpenKind kind) -> EditorState& {
    (void)open_editor(host, {std::filesystem::path("/p/a.png")}, {}, std::nullopt, kind);
    return editors.at(*host.last_opened);
  };
  const EditorState& clean = open(EditorOpenKind::CleanForSharing);
  EXPECT_TRUE(clean.redact->clean_for_sharing);
  // Asserted because the optional is dereferenced in the two checks that follow.
  ASSERT_TRUE(clean.redact->model.clean);
  EXPECT_EQ(clean.redact->model.clean->enabled, (std::array<bool, 6>{true, true, true, true, true, true}));
  EXPECT_EQ(clean.redact->model.clean->face_style, core::RedactStyle::Blur);
  EXPECT_EQ(open(EditorOpenKind::VideoRedaction).video_redact->blur_strength, 20u);
  const EditorState& colors = open(EditorOpenKind::ColorPalette);
  EXPECT_EQ(colors.colors->format, "png");
  EXPECT_EQ(colors.colors->count, 6u);
  EXPECT_TRUE(colors.colors->include_photo);
  const EditorState& backdrop = open(EditorOpenKind::AddBackground);
  EXPECT_EQ(backdrop.backdrop->mode, "plain");
  EXPECT_EQ(backdrop.backdrop->gradient_start, (BackdropRgb{0xFF, 0xD3, 0xB6}));
  EXPECT_EQ(open(EditorOpenKind::Vectorize).vectorize->preset, "auto");
}

TEST_F(HostTest, ToolsOpenWithTheirOwnKinds) {
  // Crop and trim both map to Generic, so the kind alone does not tell these two tools apart.
  const std::pair<std::string_view, EditorOpenKind> cases[] = {
      {"tool.image.crop", EditorOpenKind::Generic},          {"tool.video.trim", EditorOpenKind::Generic},
      {"tool.image.redact", EditorOpenKind::ImageRedaction}, {"tool.image.clean_for_sharing", EditorOpenKind::CleanForSharing},
      {"tool.video.redact", EditorOpenKind::VideoRedaction}, {"tool.image.annotate", EditorOpenKind::Annotate},
      {"tool.image.add_background", EditorOpenKind::AddBackground}, {"tool.image.palette", EditorOpenKind::ColorPalette},
  };
  for (const auto& [tool, kind] : cases) EXPECT_EQ(editor_kind_for_tool(tool), kind) << tool;
}

// Both halves matter: a task without a state would open a window with nothing behind it, and a
// state without a task would stay in editors with no window.
TEST_F(HostTest, NoInputsOpenNothing) {
  const EditorTask task = open_editor(host, {}, {}, std::nullopt, EditorOpenKind::Generic);
  EXPECT_TRUE(task.empty());
  EXPECT_TRUE(editors.empty());
}

TEST_F(HostTest, VideoByTheLowerCasedExtensionOfAPath) {
  // The extension is the one std::filesystem::path sees: "/v/.mov" is a plain name with no
  // extension, and ".." has none either. The last row ends in a byte that is not valid UTF-8 and
  // must give a plain no.
  const std::pair<const char*, bool> cases[] = {
      {"/v/clip.MOV", true}, {"/v/clip.mp4", true}, {"/v/clip.mkv", true}, {"/v/clip.webm", false},
      {"/v/.mov", false},    {"/v/clip", false},    {"/v/clip.avi", false}, {"/v/..", false},
      {"/v/clip.\xff", false}};
  for (const auto& [path, video] : cases) {
    // Cleared so that the state read below belongs to this path and not to an earlier round.
    editors.clear();
    (void)open_editor(host, {std::filesystem::path(path)}, {}, std::nullopt, EditorOpenKind::Generic);
    EXPECT_EQ(only_state().video_crop.has_value(), video) << path;
    EXPECT_EQ(editor_view_kind(only_state()), EditorViewKind::Crop) << "a video crop shows the crop view";
  }
}

TEST_F(HostTest, VideoByTheRegisteredFormat) {
  const auto keys = registry->register_paths({write_file("clip.mp4", kMp4), write_file("clip.webm", kWebm)});
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_TRUE(editor_input_is_video((*keys)[0], registry));
  EXPECT_FALSE(editor_input_is_video((*keys)[1], registry));
  EXPECT_FALSE(editor_input_is_video(std::uint64_t{999}, registry)) << "an id not registered";
  // The key that answered true above must now answer false, and the Generic open below must still
  // make a state, only without the video crop.
  registry->poison();
  EXPECT_FALSE(editor_input_is_video((*keys)[0], registry)) << "a poisoned registry";
  (void)open_editor(host, {(*keys)[0]}, {}, std::nullopt, EditorOpenKind::Generic);
  EXPECT_FALSE(only_state().video_crop) << "opening goes on";
}

TEST_F(HostTest, EachEditorGetsItsOwnWindowAndSerial) {
  (void)open_editor(host, {std::filesystem::path("/p/a.png")}, {}, std::nullopt, EditorOpenKind::Generic);
  // Copied, since the second open overwrites last_opened.
  const ui::WindowId first = *host.last_opened;
  (void)open_editor(host, {std::filesystem::path("/p/a.png")}, {}, std::nullopt, EditorOpenKind::Generic);
  const ui::WindowId second = *host.last_opened;
  EXPECT_NE(first, second);
  EXPECT_NE(editors.at(first).widget_serial, editors.at(second).widget_serial);
  // With its load never run, an editor reports a size of 1 by 1 and not zero.
  EXPECT_EQ(editor_image_size(editors.at(second)), (ImageSize{1, 1}));
}

TEST_F(HostTest, HeicOutputOfferFollowsTheRegistry) {
  core::EngineRegistry with_heic = core::empty_engine_registry();
  core::register_engine(with_heic, std::make_shared<engines::heic::HeicEngine>());
  // The expected value is read from the engine's own description, so the test holds whether or not
  // HEIC writing is available where it runs. The empty registry below must refuse in either case.
  const bool listed = engines::heic::describe_heic_engine().operations.contains("convert.png.heic");
  EXPECT_EQ(annotate_state_new(with_heic).heic_output, listed);
  EXPECT_FALSE(annotate_state_new(core::empty_engine_registry()).heic_output);
}

TEST_F(HostTest, TimelineToolsKeepTheirWiderWindowAndLoadNoPicture) {
  for (const bool bleep : {false, true}) {
    editors.clear();
    const EditorTask task = open_timeline_editor(host, {std::filesystem::path("/m/talk.mp3")}, {}, std::nullopt, true, bleep);
    const auto* window = task.find<A::OpenWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->settings.width, 1120);
    EXPECT_EQ(window->settings.height, 700);
    EXPECT_EQ(window->settings.min_size, (std::pair{720, 560}));
    EXPECT_EQ(task.count<A::Perform>(), 1u) << "the media load";
    // Trim is read in both rounds: the bleep editor carries the trim sub-state too, and its view
    // wins over the trim view.
    EXPECT_TRUE(only_state().trim->audio_only);
    EXPECT_EQ(editor_view_kind(only_state()), bleep ? EditorViewKind::Bleep : EditorViewKind::Trim);
    EXPECT_EQ(only_state().source_name, "talk.mp3");
  }
}

}  // namespace
}  // namespace quorvanta::desktop::editor
