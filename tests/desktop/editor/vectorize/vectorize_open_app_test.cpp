// Opening the vectorize editor from the application as a wheel drop does:
// an input it cannot trace, alone or among others, opens no window and the
// application's notice gives the reason.
#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

#include "desktop/app/app_state.h"
#include "desktop/app/editor_link.h"
#include "desktop/app/update.h"
#include "engines/vector/lib/vector_engine.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::app {
namespace {

class VectorizeOpenApp : public ::testing::Test {
 protected:
  VectorizeOpenApp()
      : app_(app_new(std::make_shared<StandInJobPool>(1), std::make_shared<std::atomic<bool>>(false),
                     ui::Sender<Message>(), WindowId::unique(), std::nullopt)) {
    core::EngineRegistry registry = core::empty_engine_registry();
    registry.entries.push_back(std::make_shared<const core::EngineEntry>(
        core::EngineEntry{engines::vector::describe_vector_engine(), engines::vector::make_vector_engine()}));
    app_->engines = std::make_shared<const core::EngineRegistry>(std::move(registry));
    // The wheel keeps its own pointer to the engines, so both are given the same registry.
    app_->wheel.engines = app_->engines;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(qRgb(10, 120, 200));
    EXPECT_TRUE(picture.save(QString::fromStdString(png_.string()), "PNG"));
    std::ofstream(text_) << "plain words\n";
  }

  // Declared before the two paths because members are initialised in this order and both paths are
  // built from it.
  quorvanta::testing::TempDir dir_;
  std::filesystem::path png_ = dir_ / "logo.png";
  std::filesystem::path text_ = dir_ / "notes.txt";
  std::unique_ptr<App> app_;
};

TEST_F(VectorizeOpenApp, AnUnsupportedInputOpensNoWindowAndShowsTheNotice) {
  for (const std::vector<Path>& inputs : {std::vector<Path>{text_}, std::vector<Path>{png_, text_}}) {
    // Cleared each round, so the first refusal's notice cannot satisfy the second check.
    app_->hud.notice.reset();
    const AppTask task = app_open_tool_editor(*app_, "tool.image.vectorize", inputs);
    EXPECT_TRUE(task.empty());
    EXPECT_TRUE(app_->editors.empty());
    ASSERT_TRUE(app_->hud.notice);
    EXPECT_FALSE(app_->hud.notice->status.empty());
  }
  // The picture alone opens, so its refusal above was due to the text file beside it.
  const AppTask opened = app_open_tool_editor(*app_, "tool.image.vectorize", {png_});
  EXPECT_FALSE(opened.empty());
  ASSERT_EQ(app_->editors.size(), 1u);
  EXPECT_TRUE(app_->editors.begin()->second.vectorize);
}

}  // namespace
}  // namespace quorvanta::desktop::app
