// The road from a drag gesture to a submitted job, through the application's
// update: the wheel opens on the ranked operations, a drop on a conversion
// plans and submits it, and a file changed during the drag is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "desktop/app/wheel_gesture.h"
#include "desktop/dialogs/dialog_tasks.h"
#include "engines/actions/lib/platform_actions_engine.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "tests/desktop/inputs/tiny_png.h"
#include "platform/x11/wheel_handoff.h"
#include "tests/desktop/app/app_fixture.h"
#include "tests/desktop/wheel/wheel_drive.h"
#include "tests/support/temp_dir.h"

// Qt's keyword macros clash with member names used here.
#undef emit
#undef slots

namespace quorvanta::desktop::app::testing {
namespace {

namespace g = platform::gesture;

class WheelDropApp : public AppTest {
 protected:
  static void SetUpTestSuite() { engines::builtin_raster::install_builtin_raster_engine(); }

  void SetUp() override {
    app_ = fresh_app();
    source = dir.write("holiday.png", quorvanta::testing::tiny_png());
    engines = std::make_shared<const core::EngineRegistry>(core::builtin_engine_registry());
    app_->wheel.engines = engines;
    app_->wheel.measure = fixed_measure;
    app_->wheel.submit = running_submitter(engines);
    app_->prefs.most_used_first = true;
  }
  void TearDown() override {
    platform::publish_wheel_layout_snapshot(std::nullopt);
    app_.reset();  // the settings writer finishes before the folder goes
  }

  // An App that keeps its settings in the test's folder.
  std::unique_ptr<App> fresh_app() {
    return app_new(pool_, stop_, ui::Sender<Message>(), WindowId::unique(), dir / "settings.json");
  }

  // Starts drag `session` over the files and opens the Convert wheel at (500, 400).
  void open_wheel(std::uint64_t session, std::uint8_t ring = 0) {
    handle_all(*app_, msg::X11GestureEvent{gesture(g::Started{}, session)});
    handle_all(*app_, msg::X11GestureEvent{gesture(g::ModifierRing{500, 400, ring}, session)});
    handle_all(*app_, msg::X11GestureEvent{gesture(g::DraggedFiles{{source}, {}}, session)});
  }
  void drop_on(std::size_t slot, std::uint64_t session, std::vector<Path> paths) {
    drop_at(slot_root_point(*app_, slot, 500, 400), session, std::move(paths), platform::wheel_layout_snapshot());
  }
  // The observer's drop at a root point, carrying the snapshot it took when
  // the drop came.
  void drop_at(std::pair<double, double> point, std::uint64_t session, std::vector<Path> paths,
               std::optional<platform::WheelLayoutSnapshot> snapshot) {
    platform::WheelDropInfo info;
    info.snapshot = std::move(snapshot);
    info.has_position = true;
    info.x = point.first;
    info.y = point.second;
    handle_all(*app_, msg::X11GestureEvent{gesture(g::Dropped{std::move(paths), info}, session)});
  }

  quorvanta::testing::TempDir dir;
  Path source;
  std::shared_ptr<const core::EngineRegistry> engines;
};

TEST_F(WheelDropApp, DropOnAConversionPlansSubmitsAndWritesBesideTheSource) {
  open_wheel(1);
  const wheel::WheelSession& s = app_->wheel.session;
  ASSERT_EQ(s.wheel, wheel::WheelKind::Convert);
  ASSERT_FALSE(s.rings.empty());
  ASSERT_TRUE(platform::wheel_layout_snapshot());
  EXPECT_EQ(wheel::wheel_slot_label(s, 0, false), "JPEG");

  // The pointer moving over slot 0 hovers it.
  const auto [px, py] = slot_root_point(*app_, 0, 500, 400);
  handle_all(*app_, msg::X11GestureEvent{gesture(g::Pointer{px - 282, py - 182}, 1)});
  EXPECT_EQ(s.hovered_slot, 0u);

  drop_on(0, 1, {source});
  EXPECT_FALSE(app_->hud.notice) << app_->hud.notice->status;
  ASSERT_EQ(app_->job_list.groups.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "holiday.jpg")) << ::testing::PrintToString(dir.listing());
  EXPECT_FALSE(platform::wheel_layout_snapshot());

  // The use was learned: JPEG keeps first place, and the record is in the settings.
  ASSERT_EQ(app_->prefs.learned_order.size(), 1u);
  EXPECT_EQ(app_->prefs.learned_order[0].operation, "convert.png.jpg");

  // The learned order outlives the process: a restarted App reads it back.
  app_.reset();
  app_ = fresh_app();
  ASSERT_EQ(app_->prefs.learned_order.size(), 1u);
  EXPECT_EQ(app_->prefs.learned_order[0].operation, "convert.png.jpg");
}

// Move needs a folder to move into: without an output folder in the
// settings the drop asks for one, and plans the move into the chosen folder.
TEST_F(WheelDropApp, MoveAsksWhereToAndMovesIntoTheChosenFolder) {
  auto with_actions = core::builtin_engine_registry();
  core::register_engine(with_actions, engines::actions::new_platform_actions_engine({}));
  app_->wheel.engines = std::make_shared<const core::EngineRegistry>(std::move(with_actions));
  const Path target = dir / "Moved";
  std::filesystem::create_directory(target);
  std::vector<std::string> asked;
  std::optional<Path> answer = target;
  app_->dialogs = [&](const dialogs::DialogRequest& request) -> std::optional<std::vector<Path>> {
    asked.push_back(request.title);
    if (!answer) return std::nullopt;
    return std::vector<Path>{*answer};
  };
  std::vector<core::OperationPlan> planned;
  app_->wheel.submit = [&](core::OperationPlan plan) -> SubmitResult {
    planned.push_back(std::move(plan));
    return std::unexpected(std::string("not run here"));
  };
  auto move_slot = [&]() -> std::size_t {
    const auto& slots = app_->wheel.session.rings.at(0).slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const auto* offer = std::get_if<core::Offer>(&slots[i]);
      if (offer && offer->representative && offer->representative->id == "action.move") return i;
    }
    ADD_FAILURE() << "no Move on the Actions wheel";
    return 0;
  };

  open_wheel(1, 2);
  drop_on(move_slot(), 1, {source});
  EXPECT_EQ(asked, std::vector<std::string>{std::string(dialogs::kChooseMoveFolderTitle)});
  ASSERT_EQ(planned.size(), 1u) << (app_->hud.notice ? app_->hud.notice->status : "");
  EXPECT_EQ(planned[0].destination, target);

  // Closing the dialog without a choice moves nothing.
  answer.reset();
  open_wheel(2, 2);
  drop_on(move_slot(), 2, {source});
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(planned.size(), 1u);
}

TEST_F(WheelDropApp, LearnedUseLiftsAConversionOnTheNextDrag) {
  open_wheel(1);
  const auto& s = app_->wheel.session;
  std::size_t bmp = 99;
  for (std::size_t i = 0; i < s.rings[0].slots.size(); ++i) {
    if (wheel::wheel_slot_label(s, i, false) == "BMP") bmp = i;
  }
  ASSERT_NE(bmp, 99u);
  drop_on(bmp, 1, {source});
  ASSERT_FALSE(app_->hud.notice) << app_->hud.notice->status;
  open_wheel(2);
  // One use (2 points) does not beat JPEG's preference (3.5); three do.
  EXPECT_EQ(wheel::wheel_slot_label(app_->wheel.session, 0, false), "JPEG");
  for (std::uint64_t session = 2; session <= 3; ++session) {
    if (session > 2) open_wheel(session);
    const auto& now = app_->wheel.session;
    for (std::size_t i = 0; i < now.rings[0].slots.size(); ++i) {
      if (wheel::wheel_slot_label(now, i, false) == "BMP") bmp = i;
    }
    std::filesystem::remove(dir / "holiday.bmp");
    drop_on(bmp, session, {source});
  }
  open_wheel(4);
  EXPECT_EQ(wheel::wheel_slot_label(app_->wheel.session, 0, false), "BMP");
  app_->prefs.most_used_first = false;
  open_wheel(5);
  EXPECT_EQ(wheel::wheel_slot_label(app_->wheel.session, 0, false), "JPEG");
}

// A file that cannot be used at the drop is named with the sentence of its
// error's kind, whether its intake failed at the drag or it changed or went
// away since.
TEST_F(WheelDropApp, FileThatCannotBeUsedIsNamedAtTheDrop) {
  struct Case {
    const char* name;
    std::function<void()> before_drag, during_drag;
    std::string status;
    bool needs_permissions = false;  // root reads a file of mode 000
  };
  const std::vector<Case> cases = {
      {"changed", {}, [&] { std::ofstream(source, std::ios::app) << "changed"; },
       "Couldn’t process “holiday.png”. The original changed. Add the updated file again."},
      {"deleted", {}, [&] { std::filesystem::remove(source); },
       "Couldn’t process “holiday.png”. The file is missing. Add it again from its current location."},
      {"empty", [&] { std::ofstream(source, std::ios::trunc).flush(); }, {},
       "Couldn’t process “holiday.png”. This file isn’t supported. Try another format."},
      // Sparse: beyond every intake size limit without taking the disk space.
      {"too_large", [&] { std::filesystem::resize_file(source, std::uint64_t{1} << 40); }, {},
       "Couldn’t process “holiday.png”. The file is too large to process. Try a smaller copy."},
      {"unreadable", [&] { std::filesystem::permissions(source, std::filesystem::perms::none); }, {},
       "Couldn’t process “holiday.png”. The operation couldn’t finish. Check the file and "
       "destination, then retry.",
       true},
  };
  std::uint64_t session = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_permissions && ::geteuid() == 0) continue;
    std::filesystem::remove(source);
    dir.write("holiday.png", quorvanta::testing::tiny_png());
    app_->hud.notice.reset();
    if (c.before_drag) c.before_drag();
    open_wheel(session);
    ASSERT_EQ(app_->wheel.session.wheel, wheel::WheelKind::Convert);
    if (c.during_drag) c.during_drag();
    drop_on(0, session, {source});
    ++session;
    ASSERT_TRUE(app_->hud.notice);
    EXPECT_EQ(app_->hud.notice->status, c.status);
    EXPECT_FALSE(std::filesystem::exists(dir / "holiday.jpg"));
    EXPECT_TRUE(app_->job_list.groups.empty());
    std::error_code ignored;
    std::filesystem::permissions(source, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
}

// The header's size is the dragged files' sum, measured off the interface
// thread; a folder's size is unknown, so a drag with one shows none.
TEST_F(WheelDropApp, HeaderSizeSumsFilesAndShowsNoneWithAFolder) {
  open_wheel(1);
  EXPECT_EQ(app_->wheel.session.total_size, std::filesystem::file_size(source));

  std::filesystem::create_directory(dir / "album");
  handle_all(*app_, msg::X11GestureEvent{gesture(g::Started{}, 2)});
  handle_all(*app_, msg::X11GestureEvent{gesture(g::ModifierRing{500, 400, 0}, 2)});
  handle_all(*app_, msg::X11GestureEvent{gesture(g::DraggedFiles{{source, dir / "album"}, {}}, 2)});
  EXPECT_EQ(app_->wheel.session.session_id, 2u);
  EXPECT_FALSE(app_->wheel.session.total_size);
}

TEST_F(WheelDropApp, DroppedListThatDiffersFromTheDragIsRefused) {
  open_wheel(1);
  drop_on(0, 1, {source, dir / "other.png"});
  ASSERT_TRUE(app_->hud.notice);
  EXPECT_EQ(app_->hud.notice->status, wheel::kOperationDropChanged);
}

TEST_F(WheelDropApp, HiddenWheelsIgnoreTheGesture) {
  app_->prefs.show_wheels = false;
  open_wheel(1);
  EXPECT_EQ(app_->wheel.session.wheel, wheel::WheelKind::None);
  EXPECT_FALSE(platform::wheel_layout_snapshot());
}

// The observer holds the end of a drag back only so long: on a busy machine
// it may report the end, then accept a drop the wheel still showed. That
// drop comes after the end, and converts.
TEST_F(WheelDropApp, ADropAcceptedBeforeTheEndWasSeenStillConverts) {
  open_wheel(1);
  const auto point = slot_root_point(*app_, 0, 500, 400);
  const auto shown = platform::wheel_layout_snapshot();
  handle_all(*app_, msg::X11GestureEvent{gesture(g::Ended{2}, 1)});
  EXPECT_TRUE(app_->wheel.session.finished);
  EXPECT_FALSE(platform::wheel_layout_snapshot());
  drop_at(point, 1, {source}, shown);
  EXPECT_FALSE(app_->hud.notice) << app_->hud.notice->status;
  ASSERT_EQ(app_->job_list.groups.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "holiday.jpg")) << ::testing::PrintToString(dir.listing());
  // One drop is all a drag gives.
  drop_at(point, 1, {source}, shown);
  EXPECT_EQ(app_->job_list.groups.size(), 1u);
}

// Every other drop the observer accepted but no slot can take says why in
// the progress window: one between the slots, one on a ring rebuilt before
// the drop reached the interface, one on a wheel the settings closed.
TEST_F(WheelDropApp, AnAcceptedDropNoSlotTakesSaysWhy) {
  struct Case {
    std::string name;
    std::function<void()> before;  // what happens between the drop and its report
    bool on_centre;
    std::string_view text;
  };
  const std::vector<Case> cases{
      {"between the slots", [] {}, true, wheel::kDropBesideSlots},
      {"the ring rebuilt", [&] { handle_all(*app_, msg::X11GestureEvent{gesture(g::ModifierRing{500, 400, 1}, 1)}); },
       false, wheel::kDropOnChangedWheel},
      {"the wheels hidden",
       [&] {
         app_->prefs.show_wheels = false;
         wheel::wheel_end_session(app_->wheel.session);
       },
       false, wheel::kDropOnChangedWheel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_.reset();
    SetUp();
    open_wheel(1);
    const auto shown = platform::wheel_layout_snapshot();
    ASSERT_TRUE(shown);
    const auto point = c.on_centre ? std::pair{shown->x + wheel::kCentre, shown->y + wheel::kCentre}
                                   : slot_root_point(*app_, 0, 500, 400);
    c.before();
    drop_at(point, 1, {source}, shown);
    ASSERT_TRUE(app_->hud.notice);
    EXPECT_EQ(app_->hud.notice->title, jobs::kNoticeTitle);
    EXPECT_EQ(app_->hud.notice->status, c.text);
    EXPECT_TRUE(app_->job_list.groups.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "holiday.jpg"));
  }
}

}  // namespace
}  // namespace quorvanta::desktop::app::testing

namespace quorvanta::desktop::app::testing {
namespace {

TEST_F(AppTest, HiddenWheelsUnbindEveryKey) {
  app_->prefs.show_wheels = true;
  const wheel::WheelKeySettings shown = wheel_key_settings(*app_);
  EXPECT_EQ(shown.shift, wheel::WheelKind::Convert);
  EXPECT_EQ(shown.command, wheel::WheelKind::Tools);
  EXPECT_EQ(shown.control, wheel::WheelKind::Actions);
  app_->prefs.show_wheels = false;
  const wheel::WheelKeySettings hidden = wheel_key_settings(*app_);
  EXPECT_EQ(hidden.shift, wheel::WheelKind::None);
  EXPECT_EQ(hidden.command, wheel::WheelKind::None);
  EXPECT_EQ(hidden.control, wheel::WheelKind::None);
  EXPECT_EQ(hidden.reveal_after_convert, shown.reveal_after_convert);
}

}  // namespace
}  // namespace quorvanta::desktop::app::testing
