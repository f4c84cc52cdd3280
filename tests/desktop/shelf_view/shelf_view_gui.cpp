// The shelf's view, offscreen: its parts by widget id, the count, the folder
// line, the footer's hint and buttons, the Pin button only where the shelf
// can place itself, and a missing file's second line in the missing colour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "core/texts/text_fitting.h"
#include "desktop/look/palette.h"
#include "desktop/shelf_view/shelf_view.h"
#include "desktop/ui/reconciler.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::shelf {
namespace {

using El = ui::Element<Message>;

// No hooks or window are set, because the view is built from the state and the theme alone.
ShelfState shelf_of(std::initializer_list<const char*> paths) {
  ShelfState s;
  for (const char* p : paths) s.items.push_back(ShelfItem{std::nullopt, p});
  return s;
}

const look::Theme kLight = look::app_palette(1, 0);
const look::Theme kDark = look::app_palette(2, 0);

// A missing element gives a marker text, so a failed comparison prints "<absent>" instead of
// following a null pointer, and absent differs from empty.
std::string text_of(const El& view, std::string_view id) {
  const El* e = view.find(id);
  return e ? e->props.text : std::string("<absent>");
}

TEST(ShelfView, PartsAndCountByWidgetId) {
  const El empty = shelf_view(ShelfState{}, kLight);
  EXPECT_NE(empty.find("shelf-header"), nullptr);
  EXPECT_NE(empty.find("shelf-footer"), nullptr);
  EXPECT_EQ(empty.find("shelf-items"), nullptr);
  EXPECT_NE(empty.find("shelf-empty"), nullptr);
  EXPECT_EQ(empty.find("shelf-count"), nullptr);

  const El one = shelf_view(shelf_of({"/d/a.png"}), kLight);
  EXPECT_EQ(text_of(one, "shelf-count"), "1 item");
  const El two = shelf_view(shelf_of({"/d/a.png", "/b.png"}), kLight);
  EXPECT_EQ(text_of(two, "shelf-count"), "2 items");
  EXPECT_NE(two.find("shelf-items"), nullptr);
  EXPECT_NE(two.find("shelf-item-0"), nullptr);
  EXPECT_NE(two.find("shelf-item-1"), nullptr);
  EXPECT_EQ(two.find("shelf-item-2"), nullptr);
  // Only the last folder's name is shown, not the whole path. A file directly under the root has
  // no such name, so its line shows "/".
  EXPECT_EQ(text_of(two, "shelf-item-0-folder"), "d");
  EXPECT_EQ(text_of(two, "shelf-item-1-folder"), "/");
}

TEST(ShelfView, FooterOffersActionsOnceSomethingIsSelected) {
  ShelfState s = shelf_of({"/d/a.png", "/d/b.png"});
  EXPECT_EQ(text_of(shelf_view(s, kLight), "shelf-hint"), "Select items to open, reveal or remove");
  EXPECT_EQ(shelf_view(s, kLight).find("shelf-open"), nullptr);
  s.selection = {1};
  // Kept in a variable because find returns a pointer into this tree. The views built inside the
  // checks above are gone at the end of their statement.
  const El selected = shelf_view(s, kLight);
  EXPECT_EQ(selected.find("shelf-hint"), nullptr);
  for (const char* id : {"shelf-open", "shelf-remove", "shelf-reveal"}) {
    const El* button = selected.find(id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_TRUE(button->on_press) << id;
  }
  EXPECT_EQ(*selected.find("shelf-open")->on_press, Message(message::Action{ShelfAction::OpenInApp, 0}));
}

TEST(ShelfView, PinOnlyWhereTheShelfPlacesItself) {
  ShelfState s = shelf_of({"/a"});
  EXPECT_EQ(shelf_view(s, kLight).find("shelf-pin"), nullptr);
  s.placement_capable = true;
  const El view = shelf_view(s, kLight);
  const El* pin = view.find("shelf-pin");
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(*pin->on_press, Message(message::Action{ShelfAction::Pin, 0}));
  s.pin_edge = PinEdge::Left;
  // The button must stay while pinned, since pressing it again is how the shelf is unpinned.
  EXPECT_NE(shelf_view(s, kLight).find("shelf-pin"), nullptr);
}

TEST(ShelfView, LongNamesAreShortenedToTheRow) {
  const std::string name = std::string(60, 'n') + ".png";
  const std::string title = shelf_item_title(Path("/d") / name);
  EXPECT_NE(title, name);
  // The cut is made in the stem, so the file's type stays readable. The width is measured with the
  // row's font and size, as a count of characters would not tell whether the title fits in 172.
  EXPECT_TRUE(title.ends_with(".png")) << title;
  EXPECT_LE(core::embedded_text_width(title, 13, assets::FontFace::InterMedium), 172.0);
  // The third value marks the item missing, which puts the word before the folder's name.
  EXPECT_EQ(shelf_item_detail(ShelfItem{std::nullopt, "/d/x", true, false}), "Missing · d");
}

class ShelfViewPaint : public ui::testing::QtTest {
 protected:
  // Renders the view into a real widget and returns its pixels. The host is declared before the
  // reconciler that uses it and so outlives it, and the events are processed before the grab so
  // that layout and painting are done. Nothing is pressed, so messages go to an empty handler.
  QImage paint(const ShelfState& s, const look::Theme& theme) {
    QWidget host;
    host.resize(280, 368);
    ui::Reconciler reconciler(&host);
    reconciler.render(ui::bind_messages<Message>(shelf_view(s, theme), [](Message) {}));
    host.show();
    QApplication::processEvents();
    return host.grab().toImage();
  }
  // Pixels of the row band of item i close to `colour`.
  static int near_count(const QImage& image, int row, QColor colour) {
    int n = 0;
    // Rows are 64 apart below the first 100 pixels, and 60 of each are scanned: row 0 covers 100
    // to 159 and row 1 covers 164 to 223. The gap keeps a neighbour's pixels out of the count.
    const int top = 12 + 88 + 64 * row;
    for (int y = top; y < top + 60 && y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor p = image.pixelColor(x, y);
        // The tolerance of 24 per channel also takes in text pixels that smoothing has blended
        // slightly with the background.
        if (std::abs(p.red() - colour.red()) < 24 && std::abs(p.green() - colour.green()) < 24 &&
            std::abs(p.blue() - colour.blue()) < 24) {
          ++n;
        }
      }
    }
    return n;
  }
};

TEST_F(ShelfViewPaint, AMissingRowsSecondLineIsDrawnInTheMissingColour) {
  ShelfState s = shelf_of({"/d/here.png", "/d/gone.png"});
  s.items[1].missing = true;
  for (const auto& [theme, red] : {std::pair{kLight, QColor(0xB4, 0x23, 0x18)}, std::pair{kDark, QColor(0xFF, 0x8A, 0x80)}}) {
    const QImage shot = paint(s, theme);
    // The present row must have no such pixel at all, which ties the colour to the missing mark
    // and not to the row's usual look. Both themes are tried because each has its own missing
    // colour.
    EXPECT_EQ(near_count(shot, 0, red), 0) << theme.name;
    EXPECT_GT(near_count(shot, 1, red), 20) << theme.name;
  }
}

}  // namespace
}  // namespace quorvanta::desktop::shelf
