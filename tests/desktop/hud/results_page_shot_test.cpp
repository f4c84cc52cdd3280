// The results page drawn on real widgets (offscreen): a page taller than its
// content keeps "Back", the header and the rows together at the top, 16 px
// apart, with the spare height below the last row.
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include "desktop/hud/results_page.h"
#include "desktop/ui/reconciler.h"
#include "tests/desktop/hud/test_look.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::hud {
namespace {

class ResultsPageShot : public ui::testing::QtTest {
 protected:
  ResultsPageShot() : reconciler_(&host_) {
    host_.resize(560, 720);
    host_.setAutoFillBackground(true);
    host_.show();
  }

  // The widget's top and bottom edges in the host's coordinates.
  std::pair<int, int> span(std::string_view id) {
    QWidget* w = reconciler_.widget_by_id(id);
    EXPECT_NE(w, nullptr) << id;
    if (w == nullptr) return {0, 0};
    const int top = w->mapTo(&host_, QPoint(0, 0)).y();
    return {top, top + w->height()};
  }

  QWidget host_;
  ui::Reconciler reconciler_;
};

TEST_F(ResultsPageShot, OneRowSitsDirectlyBelowTheHeader) {
  jobs::JobList list;
  jobs::JobGroup group;
  group.title = "Convert PNG to JPEG";
  jobs::JobEntry job;
  job.job_id = 1;
  core::JobSucceeded done;
  done.report.outputs = {"/o/a.jpg"};
  job.state = done;
  job.inputs = {10};
  group.jobs = {job};
  list.groups = {group};

  reconciler_.render(ui::bind_messages<HudViewMessage>(
      results_page_view(list, {{10, "a.png"}}, testing::test_look()), [](HudViewMessage) {}));
  QApplication::processEvents();

  const auto back = span("results-back");
  const auto header = span("results-header");
  const auto rows = span("hud-result-list");
  EXPECT_EQ(back.first, 32);
  EXPECT_EQ(header.first - back.second, 16);
  EXPECT_EQ(rows.first - header.second, 16);
  EXPECT_LT(rows.second, 360) << "the column is spread over the window";

  // Nothing is drawn below the last row: the spare height stays empty.
  const QImage shot = host_.grab().toImage();
  ASSERT_EQ(shot.height(), 720);
  const QRgb background = shot.pixel(2, shot.height() - 2);
  int lowest = -1;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.pixel(x, y) != background) lowest = y;
    }
  }
  EXPECT_GT(lowest, rows.first);
  EXPECT_LE(lowest, rows.second);
}

}  // namespace
}  // namespace quorvanta::desktop::hud
