// The redaction canvas and preview layer painted offscreen into an image and
// read back by pixel probes: labels near the right edge, Solid fills and
// round-capped strokes in the editor's colour, the eight handles, the focus
// ring, and the picture under it all.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "desktop/editor/redaction/redact_canvas.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using RedactCanvasDraw = ui::testing::QtTest;

constexpr int kW = 400, kH = 300;
const QColor kAccent(0x24, 0x57, 0xD6), kAccentSoft(0xE8, 0xEE, 0xF9);

EditorState state() {
  EditorState s = testing::loaded_state(kW, kH);
  s.redact = editor::redact_state_new(false);
  s.view_transform = ViewTransform{1, 0, 0};  // picture pixels are canvas pixels
  s.viewport_size = {kW, kH};
  s.redact->model.color = core::ParamColor{255, 0, 0};
  return s;
}

QImage paint(const EditorState& s) {
  QImage image(kW, kH, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  redact_canvas_draw(painter, redact_scene(s), false, ui::Rect{0, 0, kW, kH});
  return image;
}

bool near(QColor a, QColor b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() > 240;
}

TEST_F(RedactCanvasDraw, ALabelNearTheRightEdgeMovesLeftToStayInside) {
  EditorState s = state();
  s.redact->model.suggestions.push_back({"Card", 0, CropRect{kW - 12, 100, 10, 10}, RedactSuggestionKind::Card});
  const QImage image = paint(s);
  // The label box, above the suggestion, ends at the picture's right edge:
  // its fill is there, and its left end lies well inside the picture.
  EXPECT_TRUE(near(image.pixelColor(kW - 5, 79), kAccentSoft)) << "label end";
  int left = kW - 5;
  while (left > 0 && near(image.pixelColor(left - 1, 79), kAccentSoft)) --left;
  EXPECT_LT(left, kW - 12 - 20) << "the label starts left of its suggestion";
}

// Labels beside the boxes they name, never on the text: a lone box, a box
// at the picture's top, and the two stacked lines of a passport's zone with
// a name above them, as the editor draws them over a card.
TEST_F(RedactCanvasDraw, ASuggestionsLabelCoversNoneOfTheMarkedText) {
  struct Case {
    const char* name;
    std::vector<RedactSuggestion> suggestions;
  };
  const Case cases[] = {
      {"lone box", {{"Email", 0, CropRect{100, 120, 160, 24}, RedactSuggestionKind::Email}}},
      {"box at the top", {{"Name", 0, CropRect{40, 0, 120, 22}, RedactSuggestionKind::Name}}},
      {"stacked lines",
       {{"Name", 0, CropRect{20, 150, 90, 18}, RedactSuggestionKind::Name},
        {"ID", 1, CropRect{20, 200, 360, 30}, RedactSuggestionKind::IdNumber},
        {"ID", 2, CropRect{20, 232, 360, 30}, RedactSuggestionKind::IdNumber}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState s = state();
    s.redact->model.suggestions = c.suggestions;
    const QImage image = paint(s);
    std::size_t label = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (!near(image.pixelColor(x, y), kAccentSoft, 4)) continue;
        ++label;
        for (const RedactSuggestion& suggestion : c.suggestions) {
          const CropRect& r = suggestion.rect;
          ASSERT_FALSE(x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
              << "a label at " << x << "," << y << " covers " << suggestion.text;
        }
      }
    }
    // Each label is some 30 × 20 pixels.
    EXPECT_GT(label, c.suggestions.size() * 300) << "the labels are drawn";
  }
}

TEST_F(RedactCanvasDraw, SolidRegionsAndRoundCappedStrokesInTheEditorsColour) {
  EditorState s = state();
  s.redact->model.regions.push_back(RedactRegion{{20, 20, 60, 40}, {}, {}, {}});
  RedactRegion stroke;
  stroke.stroke = RedactStroke{{{150, 150}, {250, 150}}, 20};
  stroke.rect = {140, 140, 120, 20};
  s.redact->model.regions.push_back(stroke);
  RedactRegion dot;
  dot.stroke = RedactStroke{{{300, 60}}, 30};
  dot.rect = {285, 45, 30, 30};
  s.redact->model.regions.push_back(dot);
  RedactRegion blur{{20, 200, 50, 50}, {}, RedactStyle::Blur, {}};
  s.redact->model.regions.push_back(blur);
  const QImage image = paint(s);
  EXPECT_TRUE(near(image.pixelColor(50, 40), Qt::red));
  EXPECT_TRUE(near(image.pixelColor(143, 150), Qt::red)) << "the round cap reaches past the first point";
  EXPECT_FALSE(near(image.pixelColor(143, 142), Qt::red)) << "but not the box's corner";
  EXPECT_TRUE(near(image.pixelColor(300, 72), Qt::red)) << "a one-point stroke is a dot";
  EXPECT_EQ(image.pixelColor(45, 225).alpha(), 0) << "Blur shows only through the preview layer";
}

TEST_F(RedactCanvasDraw, EightHandlesAroundTheSelectionAndTheFocusRing) {
  EditorState s = state();
  s.redact->model.regions.push_back(RedactRegion{{100, 100, 120, 80}, {}, {}, {}});
  s.redact->model.selected = 0;
  s.redact->model.color = core::ParamColor{0, 0, 0};
  QImage image = paint(s);
  int white = 0;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100, 100}, {160, 100}, {220, 100}, {220, 140},
                                                              {220, 180}, {160, 180}, {100, 180}, {100, 140}}) {
    white += near(image.pixelColor(x, y), Qt::white);
  }
  EXPECT_EQ(white, 8);
  EXPECT_FALSE(near(image.pixelColor(1, kH / 2), kAccent));
  s.focused_id = "redact-canvas";
  image = paint(s);
  EXPECT_TRUE(near(image.pixelColor(1, kH / 2), kAccent));
  // While saving there is no selection.
  s.saving = true;
  image = paint(s);
  EXPECT_FALSE(near(image.pixelColor(100, 100), Qt::white));
}

TEST_F(RedactCanvasDraw, ThePreviewLayerDrawsThePictureOverItsBackground) {
  EditorState s = state();
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{kW} * kH * 4, 0);
  for (std::size_t i = 0; i < pixels->size(); i += 4) (*pixels)[i + 1] = (*pixels)[i + 3] = 255;  // green
  s.redact->source_image = jobs::ImageHandle{jobs::next_image_handle_id(), kW, kH, pixels};
  s.view_transform = ViewTransform{0.5, 10, 10};
  QImage image(kW, kH, QImage::Format_ARGB32);
  QPainter painter(&image);
  redact_preview_draw(painter, redact_scene(s), false, ui::Rect{0, 0, kW, kH});
  painter.end();
  EXPECT_EQ(image.pixelColor(5, 5), QColor(0xF2, 0xF4, 0xF8));
  EXPECT_EQ(image.pixelColor(50, 50), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(250, 250), QColor(0xF2, 0xF4, 0xF8)) << "past the half-size picture";
}

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
