// The output-name line: its labels in turn, the requests each editor asks
// for, the request numbers, and the real name check beside the original.
#include <gtest/gtest.h>

#include <QImage>

#include "desktop/editor/editor_naming.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/editor_view.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/editor/timeline/timeline_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::HostTest;
using testing::loaded_state;
using A = ui::Action<Message>;

// Runs the task's background work at once on the test's own thread and returns its message without
// delivering it. The test passes the message to editor_update itself, and so decides when, or
// whether, an answer arrives.
Message run_first(const EditorTask& task) {
  const auto* perform = task.find<A::Perform>();
  EXPECT_NE(perform, nullptr);
  return perform->work();
}

// One editor and the name it should ask for. The setup turns a plain loaded picture into that
// editor by filling its optional members; left alone, the state is the crop editor.
struct SuffixCase {
  std::string name;
  std::function<void(EditorState&)> setup;
  std::string source_format;
  std::string extension;
  std::string suffix;
};

class OutputSuffix : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(OutputSuffix, BuildsTheEditorsRequest) {
  const SuffixCase& c = GetParam();
  // The picture size plays no part in the expected values; the source format does, wherever the
  // editor has no format of its own.
  EditorState state = loaded_state(40, 30, c.source_format);
  c.setup(state);
  const auto request = output_name_request(state);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->extension, c.extension);
  EXPECT_EQ(request->suffix, c.suffix);
}

// A HEIC source is written as HEIC only where that was chosen or offered: otherwise clean gives
// jpg, while redact and annotate give png. A format that can't be written falls back to png, as
// bmp does for crop and pgm for the palette. The last argument names each test after its case, so
// the names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Editors, OutputSuffix,
    ::testing::Values(
        SuffixCase{"clean_heic", [](EditorState& s) { s.redact = redact_state_new(true); }, "heic", "jpg", "clean"},
        SuffixCase{"redact_heic", [](EditorState& s) { s.redact = RedactState{}; }, "heic", "png", "redacted"},
        SuffixCase{"crop_bmp", [](EditorState&) {}, "bmp", "png", "cropped"},
        SuffixCase{"crop_webp", [](EditorState&) {}, "webp", "webp", "cropped"},
        SuffixCase{"crop_to_jpg", [](EditorState& s) { s.output_format = "jpg"; }, "png", "jpg", "cropped"},
        SuffixCase{"palette_svg", [](EditorState& s) { s.colors = ColorsState{}; s.colors->format = "svg"; }, "png", "svg", "colors"},
        SuffixCase{"palette_unknown", [](EditorState& s) { s.colors = ColorsState{}; s.colors->format = "pgm"; }, "png", "png", "colors"},
        SuffixCase{"vectorize", [](EditorState& s) { s.vectorize = vectorize_state_new(); }, "png", "svg", "vector"},
        SuffixCase{"backdrop_heic", [](EditorState& s) { s.backdrop = BackdropState{}; s.output_format = "heic"; }, "png", "heic", "with background"},
        SuffixCase{"annotate_offered", [](EditorState& s) { s.annotate = AnnotateState{}; s.annotate->heic_output = true; }, "heic", "heic", "annotated"},
        SuffixCase{"annotate_not_offered", [](EditorState& s) { s.annotate = AnnotateState{}; }, "heic", "png", "annotated"},
        SuffixCase{"trim", [](EditorState& s) {
                     // The extension comes from the timeline's source, mkv, and not from the
                     // picture format "png" that each case has to supply.
                     s.trim = media_timeline_new(false);
                     timeline_set_source(*s.trim, testing::media_info(10, 25, 640, 360, "/v/a.mkv", "mkv")); }, "png", "mkv", "trimmed"},
        SuffixCase{"bleep", [](EditorState& s) {
                     // Bleep works on top of a timeline, so both members are set. The suffix has
                     // to follow bleep and not "trimmed", while the extension still comes from the
                     // m4a source.
                     s.trim = media_timeline_new(true);
                     timeline_set_source(*s.trim, testing::media_info(10, std::nullopt, 0, 0, "/v/a.m4a", "m4a"));
                     s.bleep = BleepState{}; }, "png", "m4a", "bleeped"},
        SuffixCase{"video_crop", [](EditorState& s) { s.video_crop = VideoCropState{}; s.video_crop->format = "mov"; }, "png", "mov", "cropped"},
        SuffixCase{"video_redact", [](EditorState& s) {
                     // Three members are set at once: the video redaction decides the suffix, and
                     // the crop's format still gives the extension, mp4.
                     s.video_crop = VideoCropState{}; s.video_crop->format = "mp4"; s.redact = RedactState{};
                     s.video_redact = VideoRedactState{}; }, "png", "mp4", "redacted"}),
    [](const auto& info) { return info.param.name; });

TEST(OutputName, NothingLoadedAsksNothing) {
  EditorState state = editor_state_new({std::filesystem::path("/p/a.png")}, {}, std::nullopt);
  // With nothing loaded there is no name to check, so no task starts, no request number is used up
  // and the label keeps its first text.
  EXPECT_TRUE(output_suffix(state, ui::WindowId::unique()).empty());
  EXPECT_EQ(state.save_request_count, 0u);
  EXPECT_EQ(state.output_name_label, "Loading output name…");
  // A timeline that has not been given a source has no extension to offer, so there is still no
  // request.
  state.trim = media_timeline_new(false);  // still loading
  EXPECT_FALSE(output_name_request(state));
}

TEST(OutputName, EveryCheckCountsARequest) {
  EditorState state = loaded_state(40, 30);
  state.source_generation = 3;
  const EditorTask first = output_suffix(state, ui::WindowId::unique());
  EXPECT_EQ(state.output_name_label, "Checking output name…");
  const EditorTask second = output_suffix(state, ui::WindowId::unique());
  // The number rises with each check, even though nothing changed between the two and the first
  // has not been answered. That is what lets a late answer be told from the current one.
  EXPECT_EQ(state.save_request_count, 2u);
  EXPECT_EQ(first.count<A::Perform>(), 1u);
  EXPECT_EQ(second.count<A::Perform>(), 1u);
}

TEST_F(HostTest, TheLabelGoesFromLoadingToCheckingToTheAnswer) {
  // The file only has to exist under this name; its bytes are never decoded here, since the state
  // already holds a picture.
  const std::filesystem::path photo = write_file("IMG_0042.bmp", std::string("BM") + std::string(60, '\0'));
  // Takes the first choice of name, so the check has to move on to "IMG_0042 cropped 2.png". The
  // bmp source is saved as png, which is why this file has that extension.
  write_file("IMG_0042 cropped.png", "taken");
  // A picture the preview load answers for: the registry is handed a record
  // and the load's answer is replaced by a decoded picture of that record.
  auto state = loaded_state(4, 3, "bmp", photo);
  const ui::WindowId window = ui::WindowId::unique();
  // The state is moved into the map, where editor_update finds it by window. From here on only the
  // map's entry may be used.
  editors.emplace(window, std::move(state));
  EditorState& s = editors.at(window);
  s.output_name_label = std::string(kLoadingOutputName);
  EditorTask check = output_suffix(s, window);
  EXPECT_EQ(s.output_name_label, "Checking output name…");
  // The answer belongs to request 1 and is held back, to be delivered after request 2 has been
  // made.
  Message answer = run_first(check);
  const auto* checked = std::get_if<msg::OutputNameChecked>(&answer.value);
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->text, "IMG_0042 cropped 2.png beside the original");

  // An older request's answer leaves the label; the latest one shows.
  (void)output_suffix(s, window);
  (void)editor_update(host, window, answer);
  // Request 2 is the current one by now, so the answer to request 1 is dropped, although its text
  // would have been right.
  EXPECT_EQ(s.output_name_label, "Checking output name…");
  // This makes request 3 and answers it before any other is made, so its text is accepted.
  Message latest = run_first(output_suffix(s, window));
  (void)editor_update(host, window, latest);
  EXPECT_EQ(s.output_name_label, "IMG_0042 cropped 2.png beside the original");
  const EditorElement view = editor_view(s, look::app_palette(1, 0), ui::WindowSize{1040, 680}, seams);
  ASSERT_NE(view.find("editor-output-name"), nullptr);
  EXPECT_EQ(view.find("editor-output-name")->props.text, "IMG_0042 cropped 2.png beside the original");
}

TEST_F(HostTest, ThePreviewLoadOfARealPictureLeadsToItsName) {
  QImage picture(6, 4, QImage::Format_RGB32);
  picture.fill(qRgb(10, 200, 30));
  const std::filesystem::path photo = dir / "tiny.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(photo.string()), "PNG"));
  // The tasks form a chain: opening returns the preview load, delivering its answer returns the
  // name check, and delivering that answer sets the label.
  EditorTask open = open_editor(host, {photo}, {}, std::nullopt, EditorOpenKind::Generic);
  const ui::WindowId window = *host.last_opened;
  EditorState& s = editors.at(window);
  EXPECT_EQ(s.output_name_label, "Loading output name…");
  EditorTask check = editor_update(host, window, run_first(open));
  ASSERT_TRUE(s.preview);
  EXPECT_EQ(editor_image_size(s), (ImageSize{6, 4}));
  // The crop starts as the whole 6 by 4 picture, and the width box shows the same 6.
  EXPECT_EQ(s.crop_rect, (CropRect{0, 0, 6, 4}));
  EXPECT_EQ(s.width_text, "6");
  EXPECT_EQ(s.output_name_label, "Checking output name…");
  (void)editor_update(host, window, run_first(check));
  // Nothing in the folder has this name yet, so no number is added.
  EXPECT_EQ(s.output_name_label, "tiny cropped.png beside the original");
}

TEST_F(HostTest, APreviewFailureShowsItsSentence) {
  // An empty file exists but holds no picture, so the load itself runs and comes back with a
  // failure.
  const std::filesystem::path empty = write_file("empty.png", "");
  EditorTask open = open_editor(host, {empty}, {}, std::nullopt, EditorOpenKind::ColorPalette);
  const ui::WindowId window = *host.last_opened;
  Message failed = run_first(open);
  // The load was started at generation 0. Raising the state to 1 makes its answer out of date, so
  // no status appears; setting it back lets the very same message through.
  editors.at(window).source_generation = 1;  // an older load's answer changes nothing
  (void)editor_update(host, window, failed);
  EXPECT_FALSE(editors.at(window).status_text);
  editors.at(window).source_generation = 0;
  (void)editor_update(host, window, failed);
  ASSERT_TRUE(editors.at(window).status_text);
  // Only the presence of a sentence is checked, not its wording.
  EXPECT_FALSE(editors.at(window).status_text->empty());
  EXPECT_FALSE(editors.at(window).preview);
  const EditorElement view = editor_view(editors.at(window), look::app_palette(1, 0), ui::WindowSize{1040, 680});
  ASSERT_NE(view.find("editor-status"), nullptr);

  // The vectorize editor shows the same sentence, in its failure panel.
  EditorTask vector = open_editor(host, {empty}, {}, std::nullopt, EditorOpenKind::Vectorize);
  // last_opened now names this second window, which is why the first window's id was copied
  // before.
  const ui::WindowId vector_window = *host.last_opened;
  (void)editor_update(host, vector_window, run_first(vector));
  // Both editors were given the same empty file, so the first one's sentence serves as the
  // expected text.
  EXPECT_EQ(editors.at(vector_window).status_text, editors.at(window).status_text);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
