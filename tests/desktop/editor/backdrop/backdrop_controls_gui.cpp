// The add-background inspector's controls: slider ranges and what they
// show, the inert slider, the press notice, swatches painted offscreen and
// probed pixel by pixel, and the tall buttons.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "desktop/editor/backdrop/backdrop_controls.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

namespace bm = backdrop_msg;
// Builds controls from an editor state without opening a window, then reads the returned elements:
// their ranges, their styles and the messages they would send. No message is applied here, so a
// test that needs another condition, such as saving or focus, sets it on the state and builds the
// control again. Swatches are the exception to reading properties: they are drawn into an image
// and judged by the colour and alpha of single pixels.
const look::Theme kLight = look::app_palette(1, 0);

EditorState loaded(std::uint32_t w, std::uint32_t h) {
  EditorState s = testing::loaded_state(w, h);
  s.backdrop = BackdropState{};
  return s;
}

// The image starts fully transparent, so a pixel's alpha later tells whether the swatch painted
// it. The painter is ended before the image is handed back, since it must not stay active on an
// image that others read.
QImage paint_swatch(const ColorSwatch& swatch, int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  swatch.draw(painter, ui::Rect{0, 0, static_cast<double>(side), static_cast<double>(side)}, std::nullopt);
  painter.end();
  return image;
}

// Sums the differences of the three colour channels and leaves alpha out: 0 for equal colours, 510
// between pure red and pure blue.
int distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(BackdropControls, SliderRangeAndShownValue) {
  const EditorState s = loaded(2, 3);
  struct Case {
    double value, bound, max, shown;
  };
  // A bound below 1 still gives a slider that runs to 1, and 0.4 is shown unrounded. A value above
  // the range shows its end (700 becomes 200), a negative one shows 0, and a bound that is not a
  // number falls back to 1, so 5 shows as 1.
  for (const Case c : {Case{0.4, 0.5, 1, 0.4}, Case{700, 200, 200, 200}, Case{-4, 100, 100, 0}, Case{5, NAN, 1, 1}}) {
    const EditorElement e = backdrop_labelled_slider(s, kLight, "corners", "Corners", "x", c.value, c.bound);
    const EditorElement* slider = e.find("corners");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->props.min, 0);
    EXPECT_EQ(slider->props.max, c.max) << c.bound;
    EXPECT_EQ(slider->props.value, c.shown) << c.value;
    EXPECT_EQ(slider->props.step, 1);
  }
}

TEST(BackdropControls, ASliderPressComesBeforeItsChangesAndNothingMovesWhileSaving) {
  EditorState s = loaded(100, 100);
  s.focused_id = "blur";
  const EditorElement live = backdrop_labelled_slider(s, kLight, "blur", "Blur", "0", 0, 100);
  const EditorElement* slider = live.find("blur");
  // The optional must be filled before the next lines dereference it, hence the assertion that
  // stops the test.
  ASSERT_TRUE(slider->on_slide_press);
  EXPECT_EQ(*slider->on_slide_press, Message(msg::Backdrop{bm::SliderPressed{"blur"}}));
  EXPECT_EQ(*slider->on_slide_release, Message(msg::Backdrop{bm::SliderReleased{}}));
  EXPECT_EQ(slider->on_change(42), Message(msg::Backdrop{bm::SetSlider{"blur", 42}}));
  EXPECT_EQ(live.find("blur-blocker"), nullptr);
  EXPECT_EQ(slider->props.slider_style(ui::ButtonStatus::Idle).handle_border.width, 2) << "the focus ring";

  // A built element keeps what it had, so the slider has to be built again for the saving flag to
  // show.
  s.saving = true;
  const EditorElement inert = backdrop_labelled_slider(s, kLight, "blur", "Blur", "0", 0, 100);
  EXPECT_FALSE(inert.find("blur")->on_change);
  EXPECT_FALSE(inert.find("blur")->on_slide_press);
  EXPECT_NE(inert.find("blur-blocker"), nullptr);
  EXPECT_EQ(inert.find("blur")->props.slider_style(ui::ButtonStatus::Idle).handle_border.width, 2)
      << "the ring stays while saving";
  // The state is still saving here, so the swatch loses its press message although one is passed
  // in.
  const EditorElement swatch = backdrop_swatch_button(s, kLight, "White", core::kParamWhite, core::kParamWhite, false,
                                                      true, bm::PickColor{false, core::kParamWhite});
  EXPECT_FALSE(swatch.on_press);
}

TEST(BackdropControls, SwatchesAreDotsOrDiagonalSquares) {
  const BackdropRgb start{0xFF, 0x00, 0x00}, end{0x00, 0x00, 0xFF};
  const QImage two = paint_swatch(ColorSwatch(true, start, end), 28);
  // The centre of the corner pixel lies about 2 % along the diagonal (0.5 of 28), so its colour is
  // already slightly mixed; the limit of 30 leaves room for that.
  EXPECT_LT(distance(two.pixelColor(0, 0), QColor(255, 0, 0)), 30);
  EXPECT_LT(distance(two.pixelColor(27, 27), QColor(0, 0, 255)), 30);
  EXPECT_LT(distance(two.pixelColor(27, 0), two.pixelColor(0, 27)), 12) << "the gradient runs on the diagonal";
  EXPECT_EQ(two.pixelColor(27, 0).alpha(), 255) << "a square: its corners are painted";

  const QImage dot = paint_swatch(ColorSwatch(false, {0x10, 0x80, 0x20}, end), 24);
  EXPECT_EQ(dot.pixelColor(12, 12), QColor(0x10, 0x80, 0x20));
  EXPECT_EQ(dot.pixelColor(0, 0).alpha(), 0) << "the corners stay clear";
  // These probe the middle of the left and bottom edges. A round shape may cover such pixels only
  // in part, so the test asks for alpha above 100, not for 255.
  EXPECT_GT(dot.pixelColor(0, 12).alpha(), 100) << "the dot touches the edges";
  EXPECT_GT(dot.pixelColor(12, 23).alpha(), 100);
}

TEST(BackdropControls, SaveAndResetAreTheTallButtons) {
  const EditorState s = loaded(100, 100);
  EXPECT_EQ(backdrop_text_button(s, kLight, "reset", "Reset", 2, Message(msg::Reset{})).props.height,
            ui::Length::fixed(40));
  EXPECT_EQ(backdrop_content_button(s, kLight, "save", "Save", Message(msg::Save{})).props.height, ui::Length::fixed(40));
  const EditorElement custom = backdrop_text_button(s, kLight, "custom", "Custom…", 2, std::nullopt);
  EXPECT_EQ(custom.props.height, ui::Length::fixed(34));
  EXPECT_FALSE(custom.on_press);
  const EditorElement solid = backdrop_text_button(s, kLight, "Solid", "Solid", 1, Message(msg::Reset{}));
  // The button does not send the given message bare: it is wrapped together with the button's id,
  // and the original message sits in `inner`.
  const auto* pressed = std::get_if<msg::FieldSubmitted>(&solid.on_press->value);
  ASSERT_NE(pressed, nullptr);
  EXPECT_EQ(pressed->id, "Solid");
  EXPECT_EQ(*pressed->inner, Message(msg::Reset{}));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
