/*
 * Checks what each window shows for a given application state: its title, whether it is placed
 * over the main window, and its element tree. Most state is written straight into app_, because
 * titles and views are worked out from it and from the window's id at the moment of the call.
 * Elements are looked up by id in the returned tree, which is a snapshot, so a changed state needs
 * a new app_view call.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "desktop/app/view.h"
#include "desktop/hud/hud_view.h"

namespace quorvanta::desktop::app {
namespace {

using testing::AppTest;

// A window's kind follows from the map or slot that holds its id and, for an editor, from the
// optional parts that are set in its state.
TEST_F(AppTest, WindowTitlesFollowTheWindowKind) {
  const WindowId dup_folders = WindowId::unique(), dup_photos = WindowId::unique(),
                 one_file = WindowId::unique(), no_files = WindowId::unique(),
                 verify = WindowId::unique(), trim = WindowId::unique(), meta = WindowId::unique(),
                 bleep = WindowId::unique();
  app_->duplicates_windows[dup_folders].folder_count = 1;
  // A running scan's total, before its result holds the photos.
  app_->duplicates_windows[dup_photos].scan.photo_count = 3;
  // Two totals are at hand, 3 from the scan and 5 from its progress. The title must take the 5.
  app_->duplicates_windows[dup_photos].scan_progress.total = 5;
  app_->checksum_windows[one_file].selection = {"/home/u/report.pdf"};
  // The subscript alone creates the entry: a window with an empty selection, titled "0 files".
  app_->checksum_windows[no_files];
  app_->checksum_windows[verify].checksum_file = Path("/home/u/SHA256SUMS");
  app_->editors[trim].source_name = "clip.mp4";
  app_->editors[trim].trim = editor::media_timeline_new(false);
  app_->editors[bleep].source_name = "talk.wav";
  app_->editors[bleep].trim = editor::media_timeline_new(true);
  // A bleep editor has a timeline just as a trim editor does, so this part has to outweigh the
  // timeline or the title would read "Trim".
  app_->editors[bleep].bleep = editor::BleepState{};
  app_->editors[meta].source_name = "a.jpg";
  app_->editors[meta].inputs = {Path("/p/a.jpg")};
  app_->editors[meta].metadata = editor::MetadataState{};
  // Every other editor by its own heading's word and its file.
  const auto editor_window = [&](std::string name, const std::function<void(editor::EditorState&)>& kind) {
    const WindowId id = WindowId::unique();
    app_->editors[id].source_name = std::move(name);
    // `kind` sets the part that marks the operation. An editor with none of them set is titled
    // "Crop", as photo.jpg shows.
    kind(app_->editors[id]);
    return id;
  };
  // card.png is listed twice because a redact part alone does not settle the heading: one made
  // with redact_state_new(true) reads "Clean for sharing", a plain one "Redact".
  const std::vector<std::pair<WindowId, std::string>> editors = {
      {editor_window("card.png", [](auto& s) { s.redact = editor::RedactState{}; }), "Redact · card.png"},
      {editor_window("card.png", [](auto& s) { s.redact = editor::redact_state_new(true); }),
       "Clean for sharing · card.png"},
      {editor_window("shot.png", [](auto& s) { s.annotate = editor::AnnotateState{}; }), "Annotate · shot.png"},
      {editor_window("photo.jpg", [](auto&) {}), "Crop · photo.jpg"},
      {editor_window("logo.png", [](auto& s) { s.backdrop = editor::editor_initial_plain_state(); }),
       "Backdrop · logo.png"},
      {editor_window("clip.mp4",
                     [](auto& s) {
                       // Redacting a video sets both parts, and the heading is the same as for an
                       // image.
                       s.redact = editor::RedactState{};
                       s.video_redact = editor::VideoRedactState{};
                     }),
       "Redact · clip.mp4"},
      {editor_window("clip.mp4", [](auto& s) { s.video_crop = editor::VideoCropState{}; }), "Crop · clip.mp4"},
      {editor_window("logo.png", [](auto& s) { s.vectorize = editor::vectorize_state_new(); }),
       "Vectorize · logo.png"},
  };
  const WindowId settings = open_settings();

  // The last id belongs to no window at all and gets the program's name, the same as the main
  // window.
  const std::vector<std::pair<WindowId, std::string>> cases = {
      {dup_folders, "Duplicates · 1 folder"},   {dup_photos, "Duplicates · 5 photos"},
      {one_file, "Checksums · report.pdf"},     {no_files, "Checksums · 0 files"},
      {verify, "Verify · SHA256SUMS"},          {settings, "Quorvanta Settings"},
      {trim, "Trim · clip.mp4"},                {meta, "Metadata · a.jpg"},
      {bleep, "Bleep · talk.wav"},
      {main(), "Quorvanta"},
      {WindowId::unique(), "Quorvanta"},
  };
  for (const auto& [id, title] : cases) EXPECT_EQ(app_window_title(*app_, id), title);
  for (const auto& [id, title] : editors) EXPECT_EQ(app_window_title(*app_, id), title);
}

TEST_F(AppTest, TheProgramsWindowsOpenOverTheMainWindowTheShelfAndProgressBesideIt) {
  const WindowId checksums = WindowId::unique(), duplicates = WindowId::unique(), editor = WindowId::unique(),
                 hud = WindowId::unique(), wheel = WindowId::unique();
  app_->checksum_windows[checksums];
  app_->duplicates_windows[duplicates];
  app_->editors[editor];
  const WindowId settings = open_settings(), shelf = open_shelf();
  app_->hud_window = hud;  // after the messages: without rows they close it
  app_->wheel_window = wheel;
  // Having the main window as parent is what keeps these over it.
  for (const WindowId id : {settings, checksums, duplicates, editor}) {
    const auto secondary = app_window_secondary(*app_, id);
    ASSERT_TRUE(secondary) << id.value;
    EXPECT_EQ(secondary->parent, main());
  }
  // Placed inside the work area, but left up when the main window is minimised.
  for (const WindowId id : {shelf, hud}) {
    const auto secondary = app_window_secondary(*app_, id);
    ASSERT_TRUE(secondary) << id.value;
    EXPECT_EQ(secondary->parent, std::nullopt) << id.value;
  }
  // No value at all differs from a value without a parent: the shelf and the progress window are
  // secondary windows that stand alone, while the main window and the wheel are not secondary.
  for (const WindowId id : {main(), wheel}) EXPECT_EQ(app_window_secondary(*app_, id), std::nullopt) << id.value;
}

TEST_F(AppTest, UnknownWindowsShowThePanelOrTheResults) {
  const Element panel = app_view(*app_, WindowId::unique());
  ASSERT_NE(panel.find("panel-drop-area"), nullptr);
  EXPECT_NE(panel.find("choose-files"), nullptr);
  EXPECT_EQ(panel.find("panel-shutdown"), nullptr);

  const WindowId settings = open_settings();
  // This switches the main window's content only. The settings window is known by its id and keeps
  // its own page, as the last check shows.
  app_->results_shown = true;
  const Element results = app_view(*app_, main());
  ASSERT_NE(results.find("hud-results"), nullptr);
  EXPECT_EQ(results.find("results-back")->on_press, Message(msg::ShowPanel{}));
  EXPECT_NE(app_view(*app_, settings).find("settings-page"), nullptr);
}

TEST_F(AppTest, ShutdownShowsTheWaitingText) {
  // The returned work is not run, so the shutdown stays unfinished and the panel keeps its waiting
  // state.
  handle(msg::QuitRequested{});
  const Element panel = app_view(*app_, main());
  const Element* text = panel.find("panel-shutdown");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->props.text, "Canceling jobs and waiting for workers to finish…");
}

TEST_F(AppTest, HudShowsTheWheelFailureNotice) {
  // The failure opens the window by itself, and its id is then used to ask for the view.
  handle(msg::WheelSubmitResult{std::unexpected(std::string("Drop operation: native file URLs changed during the drag"))});
  ASSERT_TRUE(app_->hud_window);
  const Element hud = app_view(*app_, *app_->hud_window);
  EXPECT_EQ(hud.find("hud-title")->props.text, "Couldn’t complete wheel action");
  EXPECT_EQ(hud.find("hud-mark")->children[0].props.text, hud::glyph_text(hud::kGlyphCircleAlert));
  // The title is a general one, so the reason must appear in the status. Only a part of it is
  // searched for, which leaves the wording around it free.
  EXPECT_NE(hud.find("hud-status")->props.text.find("native file URLs"), std::string::npos);
}

}  // namespace
}  // namespace quorvanta::desktop::app
