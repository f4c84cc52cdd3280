// The results page drawn on real widgets (offscreen): a page taller than its
// content keeps "Back", the header and the rows together at the top, 16 px
// apart, with the spare height below the last row.
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cctype>

#include "desktop/hud/results_page.h"
#include "desktop/hud/text_measure.h"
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

namespace quorvanta::desktop::hud {
namespace {

class HudTextWrap : public ui::testing::QtTest {};

// "(was 3.7 MB)" must never end one line with "3.7" and start the next with
// "MB": a number keeps the word after it, whatever the width.
TEST_F(HudTextWrap, ANumberKeepsItsUnitOnItsLine) {
  const QtTextMeasure measure;
  const ui::Font font = hud_font(12, ui::FontWeight::Regular);
  const std::string text = "Saved 3 files · 2.1 MB (was 3.7 MB)";
  for (const std::string cut : {"Saved 3 files · 2.1", "Saved 3 files · 2.1 MB (was 3.7"}) {
    const float width = measure.line_width(cut, font) + 1;
    const std::vector<std::string> lines = measure.wrap_lines(text, font, width);
    std::string joined;
    for (const std::string& line : lines) {
      SCOPED_TRACE(cut + " → " + line);
      EXPECT_FALSE(line.empty());
      EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(line.back())));
      joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, text);  // plain spaces come back
  }
}

}  // namespace
}  // namespace quorvanta::desktop::hud
