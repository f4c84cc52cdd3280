// The panel view built from real states (a real registry and ranking, no
// window): what is shown, the controls' looks and the keyboard focus order.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QPainter>

#include <fstream>
#include <thread>

#include "core/recipes/recipe.h"
#include "core/texts/text_fitting.h"
#include "desktop/look/builders.h"
#include "desktop/look/panel_styles.h"
#include "desktop/panel/options.h"
#include "desktop/panel_view/panel_view.h"
#include "desktop/ui/node.h"
#include "desktop/ui/reconciler.h"
#include "tests/desktop/panel/panel_fixture.h"

namespace quorvanta::desktop::panel {
namespace {

using testing::PanelTest;

// Builds the panel view from the state that `PanelTest` keeps and reads the resulting element tree
// without a window. A test changes `state` or `job_list` and then calls `view()` again to see the
// effect. A few tests also mount one element in a real widget.
class PanelViewTest : public PanelTest {
 protected:
  // The pointers borrow the fixture's own members, so nothing is copied and a change to `state`,
  // `stars` or `job_list` shows in the next view. With `convert_key` at 0 and gestures available,
  // the drop tip speaks of holding Shift.
  PanelViewInput input(bool dark = false) {
    PanelViewInput in;
    in.state = &state;
    in.registry = pool.registry.get();
    in.engines = ctx.engines.get();
    in.job_list = &job_list;
    in.retry_plans = &retry_plans;
    in.recipe_stars = &stars;
    in.theme = look::app_palette(dark ? 2 : 1, 0);
    in.submitting = submitting;
    in.gestures_available = true;
    in.convert_key = 0;
    return in;
  }
  PanelView view() { return panel_view(input()); }
  // Keeps the order of the focus list, so tests can compare places as well as presence.
  static std::vector<std::string> ids(const PanelView& v) {
    std::vector<std::string> out;
    for (const FocusTarget& t : v.focus) out.push_back(t.id);
    return out;
  }
  static std::string text_of(const Element& root, std::string_view id) {
    const Element* e = root.find(id);
    // A missing element gives a marker with its id instead of a null access, so a failed
    // comparison says which element was not there.
    return e ? e->props.text : "<missing " + std::string(id) + ">";
  }
  // The text of the first text element under `id`.
  static std::string first_text(const Element& root, std::string_view id) {
    const Element* e = root.find(id);
    if (!e) return "<missing>";
    // Used as a queue: taken from the front, with children added at the back. The search goes
    // level by level, so a shallow text wins over a deeper one that stands earlier in the tree.
    std::vector<const Element*> todo{e};
    while (!todo.empty()) {
      const Element* at = todo.front();
      todo.erase(todo.begin());
      if (at->props.kind == ui::Kind::Text) return at->props.text;
      for (const Element& c : at->children) todo.push_back(&c);
    }
    return "<none>";
  }
  // Every text under `id`, in order, joined by "|".
  static std::string all_text(const Element& root, std::string_view id) {
    const Element* e = root.find(id);
    if (!e) return "<missing>";
    std::string out;
    // Used as a stack, which gives reading order when the children go on in reverse. For children
    // A and B, B is pushed first and A is popped first, with all of A's texts before B's. Each
    // text is followed by a bar, as in "a|b|", so a search for "|b|" needs another text before it.
    std::vector<const Element*> todo{e};
    while (!todo.empty()) {
      const Element* at = todo.back();
      todo.pop_back();
      if (at->props.kind == ui::Kind::Text) out += at->props.text + "|";
      for (auto c = at->children.rbegin(); c != at->children.rend(); ++c) todo.push_back(&*c);
    }
    return out;
  }
  // What a canvas paints in a w × h area.
  static QImage paint(const Element& canvas, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    // Starts fully transparent, so a pixel the canvas leaves alone keeps alpha 0. `painted` counts
    // on this.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    canvas.canvas->paint(painter, ui::Rect{0, 0, double(w), double(h)}, std::nullopt, canvas.canvas->initial_state());
    // The painter holds a pointer to the image, so painting ends before the image is handed back.
    painter.end();
    return image;
  }
  // How many pixels a canvas paints in a w × h area.
  static int painted(const Element& canvas, int w, int h) {
    // Paints once and counts on the result; calling `probe` for each pixel would paint the whole
    // canvas again each time.
    const QImage image = paint(canvas, w, h);
    int n = 0;
    for (int y = 0; y < h; ++y) {
      // Any alpha above 0 counts, so the faint edge pixels of a smoothed line are included.
      for (int x = 0; x < w; ++x) n += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
    }
    return n;
  }
  // The colour a canvas paints at (x, y) of a w × h area.
  static QColor probe(const Element& canvas, int w, int h, int x, int y) { return paint(canvas, w, h).pixelColor(x, y); }
  // Turns a look colour, with its parts from 0 to 1, into the type that `probe` returns, so that
  // the two can be compared.
  static QColor q(ui::Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
};

TEST_F(PanelViewTest, WithoutInputsOnlyTheDropAreaShows) {
  PanelView v = view();
  EXPECT_NE(v.element.find("panel-drop-area"), nullptr);
  EXPECT_EQ(v.element.find("input-list"), nullptr);
  EXPECT_EQ(v.element.find("drop-tip"), nullptr);
  EXPECT_EQ(v.element.find("inspecting"), nullptr);
  EXPECT_EQ(text_of(v.element, "drop-title"), "Drop files here");
  // No sentence about "these files" when there are none.
  EXPECT_EQ(v.element.find("group-notice"), nullptr);
  const look::AppPalette p = look::app_theme_palette(input().theme);
  // The dashed outline: a dash on the top edge in the strong border colour.
  EXPECT_EQ(probe(*v.element.find("drop-outline"), 300, 160, 20, 2), q(p.border_strong));
  // Both flags are set by hand, so no drag or inspection is running. The texts and the outline's
  // colour must follow from the state alone.
  state.inspecting = true;
  state.drop_hover = true;
  v = view();
  EXPECT_EQ(text_of(v.element, "inspecting"), "Inspecting files…");
  EXPECT_EQ(text_of(v.element, "drop-title"), "Release to add files");
  EXPECT_EQ(probe(*v.element.find("drop-outline"), 300, 160, 20, 2), q(p.accent));
}

TEST_F(PanelViewTest, RowsSummariesAndOrderControls) {
  run(drop(png("a.png")));
  run(drop(png("b.png")));
  const std::string first = fmt::format("InputId({})", state.inputs[0]);
  const std::string second = fmt::format("InputId({})", state.inputs[1]);
  PanelView v = view();
  ASSERT_NE(v.element.find("input-badge-" + first), nullptr);
  EXPECT_EQ(first_text(v.element, "input-badge-" + first), "PNG");
  // The search starts at the unit, because the byte count depends on how the PNG was encoded. The
  // " B" still requires a file small enough to be given in plain bytes.
  EXPECT_NE(text_of(v.element, "input-summary-" + first).find(" B · 40 × 30 px"), std::string::npos)
      << text_of(v.element, "input-summary-" + first);
  // Overwrites what the inspection found, so the summary can be tried with sizes and transparency
  // that the small test picture does not have.
  state.inspection[state.inputs[0]] = inputs::TransparencyProbe{1920, 1080, inputs::kOpaque};
  EXPECT_NE(panel_selection_summary(input(), state.inputs[0]).summary.find(" B · 1920 × 1080 px · no transparency"),
            std::string::npos);
  // Too long for the row: the transparency is left out whole, the numbers stay.
  state.inspection[state.inputs[0]] = inputs::TransparencyProbe{12000, 10000, inputs::kTransparent};
  EXPECT_TRUE(text_of(view().element, "input-summary-" + first).ends_with(" B · 12000 × 10000 px"))
      << text_of(view().element, "input-summary-" + first);
  // The full summary still has the transparency that the row left out: the shortening belongs to
  // the row and not to the summary.
  EXPECT_TRUE(panel_selection_summary(input(), state.inputs[0]).summary.ends_with("px · has transparency"));
  EXPECT_EQ(text_of(v.element, "drop-tip"), "Tip: hold Shift while dragging to convert.");
  EXPECT_EQ(v.element.find("move-up-" + first), nullptr);

  // The operation has to be offered before it is chosen, since a choice that is not available is
  // ignored. Collage works on an ordered selection, which is what brings the move controls.
  offer("tool.image.collage");
  update(msg::ChooseOperation{"tool.image.collage"});
  v = view();
  ASSERT_NE(v.element.find("move-up-" + first), nullptr);
  // The controls at the ends are still shown but have no press handler: the first row cannot go up
  // and the last cannot go down.
  EXPECT_FALSE(v.element.find("move-up-" + first)->on_press);
  EXPECT_TRUE(v.element.find("move-down-" + first)->on_press);
  EXPECT_TRUE(v.element.find("move-up-" + second)->on_press);
  EXPECT_FALSE(v.element.find("move-down-" + second)->on_press);
  EXPECT_EQ(v.element.find("move-up-" + first)->props.tooltip, "Move a.png up");
}

// A file's row writes its size as the wheel, the checksums window and the
// job cards do: 726,605 bytes are 726.6 KB.
TEST_F(PanelViewTest, AFilesRowWritesItsSizeAsEveryOtherWindowDoes) {
  const auto notes = pool.dir / "notes.txt";
  std::ofstream(notes) << std::string(726'605, 'x');
  run(drop(notes));
  ASSERT_EQ(state.inputs.size(), 1u);
  // The size is decimal: 726,605 / 1,000 gives 726.6, where 1,024 would give 709.6. A text file
  // has no pixel size, so the size is the whole summary.
  EXPECT_EQ(text_of(view().element, fmt::format("input-summary-InputId({})", state.inputs[0])), "726.6 KB");
}

TEST_F(PanelViewTest, ADroppedFolderShowsAsAFolderWithWhatItHolds) {
  // 3 files of 1,000 bytes, one of them a level down, and a link that is not counted.
  const auto folder = pool.dir / "scans";
  std::filesystem::create_directories(folder / "older");
  for (const char* name : {"a.txt", "b.txt", "older/c.txt"}) std::ofstream(folder / name) << std::string(1000, 'x');
  // Following the link would make the summary below read 4 files and 4.0 KB.
  std::filesystem::create_symlink(folder / "a.txt", folder / "link.txt");
  run(drop(folder));
  ASSERT_EQ(state.inputs.size(), 1u);
  const std::string id = fmt::format("InputId({})", state.inputs[0]);
  PanelView v = view();
  EXPECT_EQ(text_of(v.element, "input-summary-" + id), "3 files · 3.0 KB");
  // Checks that the number still stands for the folder icon, so a shift in the icon table shows up
  // here and not as a puzzling badge text.
  ASSERT_EQ(look::icon_glyph(69).name, "folder");
  EXPECT_EQ(first_text(v.element, "input-badge-" + id), look::icon_text(69));
  EXPECT_EQ(text_of(v.element, "group-heading"), "CONVERT 1 FOLDER TO");
  // Not counted yet, or past the walk's limit, it says no size it does not know.
  state.folder_contents.clear();
  EXPECT_EQ(panel_selection_summary(input(), state.inputs[0]).summary, "Folder");
  // The false marks a count that was cut short. The summary then gives the count as a lower bound
  // and leaves out the size, although one is present in the struct.
  state.folder_contents[state.inputs[0]] = jobs::FolderContents{50'000, 1, false};
  EXPECT_EQ(panel_selection_summary(input(), state.inputs[0]).summary, "More than 50,000 files");
  run(drop(png("a.png")));
  // A folder and a picture together are neither all files nor all folders, so the heading falls
  // back to items.
  EXPECT_EQ(text_of(view().element, "group-heading"), "CONVERT 2 ITEMS TO");
}

TEST(PanelFittedSummary, WholePartsGoLowestRankFirstAndTheSizeStays) {
  InputSummary summary;
  // The number beside each part is its rank, apart from its place in the text. As room shrinks,
  // rank 0 goes first, then 1, then 2, and what is left keeps its order. The size has the top rank
  // and stays even at width 10, where it does not fit.
  summary.parts = {{"2.6 MB", 3}, {"800 × 600 px", 1}, {"has transparency", 0}, {"extension differs from content", 2}};
  for (const auto& [part, rank] : summary.parts) summary.summary += (summary.summary.empty() ? "" : " · ") + part;
  const std::pair<double, std::string> table[] = {
      {1000, "2.6 MB · 800 × 600 px · has transparency · extension differs from content"},
      {350, "2.6 MB · 800 × 600 px · extension differs from content"},
      {250, "2.6 MB · extension differs from content"},
      {100, "2.6 MB"},
      {10, "2.6 MB"},
  };
  for (const auto& [width, text] : table) EXPECT_EQ(panel_fitted_summary(summary, width), text) << width;
  // A summary without parts (a file not yet read) is shown as it is.
  EXPECT_EQ(panel_fitted_summary(InputSummary{"a", "FILE", "Inspecting…"}, 10), "Inspecting…");
}

// An application for mounting views, unless one runs already.
std::unique_ptr<QApplication> application() {
  // `QApplication` keeps references to `argc` and `argv` for as long as it lives, so they are
  // static and outlast this call.
  static int argc = 1;
  static char name[] = "panel_view_test";
  static char* argv[] = {name, nullptr};
  // A process may have only one application object. The caller gets null when one exists already
  // and then owns nothing; otherwise the application ends with the caller's pointer.
  if (QApplication::instance() != nullptr) return nullptr;
  return std::make_unique<QApplication>(argc, argv);
}

// A WAV file of one silent sample.
void write_short_wav(const std::filesystem::path& path) {
  std::ofstream wav(path, std::ios::binary);
  const unsigned char header[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                  1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0,
                                  'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0};
  // The length comes from `sizeof`, because the header has zero bytes in it and a write that took
  // it for a string would stop at the first.
  wav.write(reinterpret_cast<const char*>(header), sizeof header);
}

// A sound beside two pictures: they share no conversion (a text file would
// share PDF with them), and the pictures' targets are the most common, so
// the sound is the one marked.
TEST_F(PanelViewTest, AFileThatCannotJoinIsFlagged) {
  run(drop(png("a.png")));
  run(drop(png("c.png")));
  write_short_wav(pool.dir / "b.wav");
  run(drop(pool.dir / "b.wav"));
  ASSERT_EQ(state.inputs.size(), 3u);
  const PanelView v = view();
  // The same input as the view's, so the flagged files compared here are the ones the view had to
  // mark.
  const auto flagged = panel_outlier_inputs(input());
  ASSERT_TRUE(flagged) << state.groups[0].available.size() << " conversions in common";
  ASSERT_EQ(flagged->inputs, std::vector<InputId>{state.inputs[2]});
  const std::string id = fmt::format("InputId({})", state.inputs[2]);
  EXPECT_NE(v.element.find("input-flag-" + id), nullptr);
  const look::AppPalette p = look::app_theme_palette(input().theme);
  // The badge's first child is its text. The flagged file's type is written in the danger colour,
  // while the picture's below keeps the normal one.
  EXPECT_EQ(v.element.find("input-badge-" + id)->children.at(0).props.container.text, p.danger);
  EXPECT_EQ(v.element.find(fmt::format("input-badge-InputId({})", state.inputs[0]))->children.at(0).props.container.text,
            p.text);
  EXPECT_EQ(v.element.find(fmt::format("input-flag-InputId({})", state.inputs[0])), nullptr);
  const std::string notice = text_of(v.element, "group-notice");
  EXPECT_NE(notice.find("“b.wav”"), std::string::npos) << notice;
  EXPECT_NE(notice.find(" to "), std::string::npos) << notice;
}

// A picture beside a sound: no target is common to two files, so the notice
// names the marked file but no target of the picture's own.
TEST_F(PanelViewTest, ATargetOnlyOneFileOffersIsNotNamedAsCommon) {
  run(drop(png("a.png")));
  write_short_wav(pool.dir / "b.wav");
  run(drop(pool.dir / "b.wav"));
  ASSERT_EQ(state.inputs.size(), 2u);
  const auto flagged = panel_outlier_inputs(input());
  ASSERT_TRUE(flagged);
  ASSERT_EQ(flagged->inputs.size(), 1u);
  EXPECT_EQ(flagged->target, std::nullopt);
  // With one file against one, either may be the marked one, so the expected name is taken from
  // the answer rather than fixed.
  const std::string name = flagged->inputs[0] == state.inputs[0] ? "a.png" : "b.wav";
  EXPECT_EQ(text_of(view().element, "group-notice"),
            "“" + name + "” can’t convert with these files. Remove the marked files or convert them separately.");
}

TEST_F(PanelViewTest, ALongSelectionBuildsOnlyTheRowsInView) {
  std::vector<Path> paths;
  // Two digits keep the 45 names equally long, from p00.png to p44.png.
  for (int i = 0; i < 45; ++i) paths.push_back(png(fmt::format("p{:02}.png", i)));
  run(panel_set_inputs(state, ctx, paths));
  ASSERT_EQ(state.inputs.size(), 45u);
  const PanelView v = view();
  const Element* rows = v.element.find("input-rows");
  ASSERT_NE(rows, nullptr);
  // A virtual list carries a row count and a function that builds a row, not the rows themselves.
  // `find` on the view cannot see into them, so a test asks for a row by its index.
  EXPECT_EQ(rows->props.kind, ui::Kind::VirtualList);
  EXPECT_EQ(rows->props.row_count, 45u);
  // Every row's Remove is in the focus order although no row is built yet.
  const auto order = ids(v);
  EXPECT_EQ(std::count_if(order.begin(), order.end(), [](const std::string& id) { return id.starts_with("remove-"); }), 45);
  // Index 44 is the last of 45 rows, so this also checks that the builder reaches the end of the
  // selection.
  const Element last = rows->row(44);
  EXPECT_NE(last.find(fmt::format("input-badge-InputId({})", state.inputs[44])), nullptr);
}

TEST_F(PanelViewTest, DropTips) {
  struct Case {
    bool tap;
    std::optional<std::uint8_t> key;
    std::uint8_t style;
    bool gestures;
    const char* tip;
  };
  // The first column chooses between tap and hold, the second the key and the third how it is
  // written. Key 2 reads as Alt in style 2 and as ⌃ in style 0. Without a key or without gestures
  // the tip falls back to choosing or dropping files.
  for (const Case& c : {Case{false, 0, 1, true, "Tip: hold Shift while dragging to convert."},
                        Case{true, 2, 2, true, "Tip: tap Alt while dragging to convert."},
                        Case{false, 2, 0, true, "Tip: hold ⌃ while dragging to convert."},
                        Case{false, std::nullopt, 2, true, "Tip: choose files or drop them into this panel."},
                        Case{false, 0, 2, false, "Tip: choose files or drop them into this panel."}}) {
    EXPECT_EQ(panel_drop_tip(c.tap, c.key, c.style, c.gestures), c.tip);
  }
}

// A folder among pictures is said to be a folder, which is never converted
// (its row offers no "Convert separately"), and no target is named that no
// button offers.
TEST_F(PanelViewTest, AFolderAmongPicturesIsSaidToBeAFolder) {
  for (const char* name : {"a.png", "b.png", "c.png"}) run(drop(png(name)));
  std::filesystem::create_directories(pool.dir / "folder1");
  run(drop(pool.dir / "folder1"));
  ASSERT_EQ(state.inputs.size(), 4u);
  // The folder leaves the selection with no common conversion, which is why a notice is needed at
  // all.
  ASSERT_TRUE(state.groups[0].available.empty());
  const PanelView v = view();
  EXPECT_EQ(text_of(v.element, "group-notice"),
            "“folder1” is a folder, and folders can’t be converted. Remove it to convert the other files.");
  // Its row offers no conversion of its own.
  EXPECT_EQ(v.element.find(fmt::format("input-flag-InputId({})", state.inputs[3])), nullptr);
}

// The name-clash choices keep what tells them apart (" 2", " (2)" and the
// extension) and take the room the card has before anything is cut.
TEST_F(PanelViewTest, TheNameClashChoicesKeepTheirEndsAndUseTheCardsRoom) {
  run(drop(png("palettes and patterns.png")));
  update(msg::ChooseOperation{"convert.png.jpg"});
  PanelView v = view();
  // Both suggestions are made from the picture's name with the target's extension. This one is
  // short enough to be shown whole.
  EXPECT_EQ(first_text(v.element, "space"), "palettes and patterns 2.jpg");
  EXPECT_EQ(first_text(v.element, "paren"), "palettes and patterns (2).jpg");

  const InputId first = state.inputs.front();
  run(drop(png("palettes and patterns from the spring collection of the northern studio.png")));
  // Taking the first picture out leaves the long name alone in the selection, so the choices below
  // are made from it.
  run(update(msg::RemoveInput{first}));
  ASSERT_EQ(state.inputs.size(), 1u);
  update(msg::ChooseOperation{"convert.png.jpg"});
  v = view();
  const std::string space = first_text(v.element, "space"), paren = first_text(v.element, "paren");
  // The cut has to fall in the middle: the start still tells which file it is, and the end still
  // tells the two choices apart.
  for (const auto& [shown, end] : {std::pair{space, " 2.jpg"}, std::pair{paren, " (2).jpg"}}) {
    EXPECT_TRUE(shown.ends_with(end)) << shown;
    EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    EXPECT_TRUE(shown.starts_with("palettes")) << shown;
  }
  // Within the output card: each choice may take the card's whole width.
  const double card = (std::max(200.0, 1060.0 - 48 - 330 - 24 - 32 - 16) + 32 - 12) / 2 - 32;
  // The card works out at 283: 1060 less the widths taken off is 610, then (610 + 32 - 12) / 2 -
  // 32. A choice may thus be up to 259 wide. The lower bound after it catches a text cut shorter
  // than the room requires.
  EXPECT_LE(core::embedded_text_width(paren, 13, assets::FontFace::InterSemiBold), card - 24);
  EXPECT_GT(core::embedded_text_width(paren, 13, assets::FontFace::InterSemiBold), 96) << "the card has more room than 96 px";
}

TEST_F(PanelViewTest, OutputExampleAndItsAbsenceWhileTheRegistryIsBusy) {
  run(drop(png("a.png")));
  update(msg::ChooseOperation{"convert.png.jpg"});
  PanelView v = view();
  EXPECT_EQ(text_of(v.element, "collision-example"), "If the name exists: a.jpg → a 2.jpg");
  EXPECT_EQ(first_text(v.element, "paren"), "a (2).jpg");
  // `held` tells the test that the other thread is inside the registry's table, and `release` lets
  // that thread leave. The view is built between the two, while the table is taken.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    pool.registry->with_table([&](const core::PinnedInputs&) {
      held = true;
      while (!release) std::this_thread::yield();
    });
  });
  while (!held) std::this_thread::yield();
  // Building the view must not wait for the table. The thread leaves only after the next line, so
  // a waiting view would hang the test.
  v = view();
  release = true;
  // Joined before the check, because a thread still joinable when it is destroyed ends the whole
  // program.
  holder.join();
  EXPECT_EQ(v.element.find("collision-example"), nullptr);
}

TEST_F(PanelViewTest, TabHeadingsAndInspection) {
  EXPECT_EQ(text_of(view().element, "group-heading"), "CONVERT FILES TO");  // no count of nothing
  run(drop(png("a.png")));
  EXPECT_EQ(text_of(view().element, "group-heading"), "CONVERT 1 FILE TO");
  run(drop(png("b.png")));
  PanelView v = view();
  EXPECT_EQ(text_of(v.element, "group-heading"), "CONVERT 2 FILES TO");
  EXPECT_TRUE(v.element.find("op-convert.png.jpg")->on_press);
  // During an inspection the offered operations may still change, so their buttons are shown
  // without a handler and are left out of the focus order.
  state.inspecting = true;
  v = view();
  EXPECT_FALSE(v.element.find("op-convert.png.jpg")->on_press);
  for (const FocusTarget& t : v.focus) EXPECT_FALSE(t.id.starts_with("op-")) << t.id;
  state.inspecting = false;
  state.tab = 1;
  EXPECT_EQ(text_of(view().element, "group-heading"), "TOOLS");
}

TEST_F(PanelViewTest, RecipesSearchStarsAndCheckedNote) {
  state.tab = 3;
  PanelView v = view();
  EXPECT_NE(v.element.find("recipe-group-0"), nullptr);
  EXPECT_EQ(ids(v).at(6), "recipe-search");
  state.recipe_search = "  ";
  EXPECT_NE(view().element.find("recipe-group-0"), nullptr);  // spaces match every recipe
  state.recipe_search = "zzzz-nothing";
  v = view();
  EXPECT_EQ(v.element.find("recipe-group-0"), nullptr);
  // The message repeats the search text as typed, and the note on when the recipes were checked
  // stays below an empty result.
  EXPECT_EQ(text_of(v.element, "recipes-none"), "No recipes match “zzzz-nothing”.");
  EXPECT_NE(v.element.find("recipes-checked"), nullptr);

  const auto catalog = core::recipe_catalog();
  ASSERT_TRUE(catalog);
  const core::Recipe& recipe = (*catalog)->recipes.front();
  // Searching for a recipe's name in capitals must find it, so the search has to ignore case.
  std::string upper = recipe.name;
  // The cast to `unsigned char` is needed because `toupper` is undefined for the negative values a
  // plain char can have.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  state.recipe_search = upper;
  v = view();
  ASSERT_NE(v.element.find("recipe-" + recipe.id), nullptr);
  stars.clear();
  EXPECT_EQ(view().element.find("star-" + recipe.id)->props.tooltip, "Show on the wheel");
  stars.push_back(recipe.id);
  EXPECT_EQ(view().element.find("star-" + recipe.id)->props.tooltip, "Remove from the wheel");

  // The month becomes a name and the day is not checked, so 30 February passes. Month 13 has no
  // name and leaves an empty place, hence the two spaces before 2025 in the second text.
  EXPECT_EQ(recipes_checked_note("2025-02-30"),
            "Sizes come from each platform's own guidelines, checked February 2025. Platforms can change them.");
  EXPECT_EQ(recipes_checked_note("2025-13-01"),
            "Sizes come from each platform's own guidelines, checked  2025. Platforms can change them.");
}

TEST_F(PanelViewTest, OptionsFormRows) {
  run(drop(png("a.png")));
  update(msg::ChooseOperation{"convert.png.jpg"});
  PanelView v = view();
  EXPECT_EQ(text_of(v.element, "options-heading"), "JPEG OPTIONS");
  EXPECT_EQ(text_of(v.element, "quality-label"), "Quality · 90");
  EXPECT_EQ(v.element.find("field-quality")->props.value, 90);
  EXPECT_EQ(first_text(v.element, "background-White"), "White");
  EXPECT_EQ(v.element.find("field-background"), nullptr);  // "#FFFFFF" needs no text field
  EXPECT_NE(v.element.find("camera-note"), nullptr);
  // The same white in lower case is not the preset's own text. It counts as a custom colour and
  // brings up the text field.
  chosen_operation_set_value(*state.chosen, "background", "#ffffff");
  EXPECT_EQ(view().element.find("field-background")->props.placeholder, "#RRGGBB");
  // A value that is not a number leaves the label at 90 instead of showing the text or zero.
  chosen_operation_set_value(*state.chosen, "quality", "abc");
  EXPECT_EQ(text_of(view().element, "quality-label"), "Quality · 90");

  // A yes/no option: Enter on its focused field stores the opposite.
  state.chosen = chosen_operation_new(*core::find_operation("tool.image.fit"));
  v = view();
  const auto enlarge = std::find_if(v.focus.begin(), v.focus.end(), [](const FocusTarget& t) { return t.id == "field-enlarge"; });
  ASSERT_NE(enlarge, v.focus.end());
  // The message carries the value to store and not a request to flip: enlarging is off here, so it
  // holds "true". It is fixed when the view is built, so each change needs a new view.
  EXPECT_EQ(*enlarge->message, Message(msg::OptionValuePicked{"enlarge", "true"}));
  EXPECT_EQ(option_toggle_message("enlarge", true), Message(msg::OptionValuePicked{"enlarge", "true"}));
  chosen_operation_set_value(*state.chosen, "width", "7");
  // 7 lies below the lower limit of 16, so the hint gives the allowed range.
  EXPECT_EQ(text_of(view().element, "hint-width"), "Enter a whole number from 16 to 16384.");

  state.chosen = chosen_operation_new(*core::find_operation("convert.png.webp"));
  offer("convert.png.webp", 0);
  EXPECT_EQ(text_of(view().element, "options-ready"), "Ready to convert.");
}

// A scan writes nothing: its words are no conversion's, its count reads in
// the sentence, and there is nowhere to save to.
TEST_F(PanelViewTest, TheDuplicatesScanSpeaksOfNoConversionAndNoSaving) {
  run(drop(png("a.png")));
  update(msg::ChooseOperation{"convert.png.jpg"});
  // Shows first that an ordinary conversion does have an output card; otherwise its absence
  // further down would prove little.
  EXPECT_NE(view().element.find("output-card"), nullptr);
  // Set directly, so the routing that `ChooseOperation` does takes no part in what the view shows.
  state.chosen = chosen_operation_new(*core::find_operation("tool.image.duplicates"));
  offer("tool.image.duplicates", 2);
  const PanelView v = view();
  const std::string run = all_text(v.element, "run");
  // The bars at both ends make this one whole text: a count in a text of its own would not match.
  EXPECT_NE(run.find("|Find duplicates in 1 file|"), std::string::npos) << run;
  EXPECT_EQ(text_of(v.element, "options-ready"), "Ready to start.");
  EXPECT_EQ(v.element.find("output-card"), nullptr);
  EXPECT_EQ(v.element.find("beside"), nullptr);
}

// A pick list shows words, never the option's raw values, in the look's
// own box; picking a word still sends its value.
TEST_F(PanelViewTest, APickListShowsWordsAndSendsItsValues) {
  run(drop(png("a.png")));
  state.chosen = chosen_operation_new(*core::find_operation("tool.image.adjust_colors"));
  offer("tool.image.adjust_colors");
  const PanelView v = view();
  const Element* list = v.element.find("field-format");
  ASSERT_NE(list, nullptr);
  // The order matters, because the list reports a pick by its index in these words.
  EXPECT_EQ(list->props.options,
            (std::vector<std::string>{"Same as source", "JPEG", "PNG", "WEBP", "HEIC", "TIFF"}));
  EXPECT_TRUE(list->props.container.background.has_value());
  EXPECT_GT(list->props.container.border.width, 0);
  ASSERT_TRUE(list->on_select);
  // Index 1 is "JPEG" in the list above, and the message must carry the option's value "jpg" and
  // not the word.
  const Message message = list->on_select(1);
  const auto* picked = std::get_if<msg::OptionValuePicked>(&message);
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->value, "jpg");
}

// Controls that the panel's keys reach and that draw no ring of their own
// (a toggle, a choice list, a recipe row and its star) show one while they
// are the focused control.
TEST_F(PanelViewTest, TheFocusedControlShowsItsRing) {
  run(drop(png("a.png")));
  const look::AppPalette p = look::app_theme_palette(input().theme);
  // Colour, width and corner radius of the ring. Comparing whole borders also catches a ring of
  // the right width in the wrong colour.
  const ui::Border ring{p.accent, 2, 8};
  // The container the control sits in.
  const auto frame_of = [](const Element& root, std::string_view id) -> const Element* {
    // Elements have no link to their parent, so the search goes down from the root and returns the
    // element in whose children the id turns up. An id that is missing, or that is the root's own,
    // gives null.
    std::vector<const Element*> todo{&root};
    while (!todo.empty()) {
      const Element* at = todo.back();
      todo.pop_back();
      for (const Element& c : at->children) {
        if (c.props.id == id) return at;
        todo.push_back(&c);
      }
    }
    return nullptr;
  };
  state.chosen = chosen_operation_new(*core::find_operation("tool.image.fit"));
  ASSERT_NE(frame_of(view().element, "field-enlarge"), nullptr);
  // A toggle's ring is drawn by the container around it, which has no border before the focus
  // comes. The pick list further down carries the ring on its own border.
  EXPECT_EQ(frame_of(view().element, "field-enlarge")->props.container.border.width, 0);
  state.focused_control = "field-enlarge";
  EXPECT_EQ(frame_of(view().element, "field-enlarge")->props.container.border, ring);

  state.chosen = chosen_operation_new(*core::find_operation("tool.image.adjust_colors"));
  offer("tool.image.adjust_colors");
  // The list already has a border of width 1 as its box, and the ring has to replace it while the
  // list is focused.
  EXPECT_EQ(view().element.find("field-format")->props.container.border.width, 1);
  state.focused_control = "field-format";
  EXPECT_EQ(view().element.find("field-format")->props.container.border, ring);

  state.tab = 3;
  const auto catalog = core::recipe_catalog();
  ASSERT_TRUE(catalog);
  const std::string recipe = (*catalog)->recipes.front().id;
  for (const std::string& id : {"recipe-" + recipe, "star-" + recipe}) {
    SCOPED_TRACE(id);
    // Clears the focus left from the step before, so the first check really sees the control
    // unfocused.
    state.focused_control.reset();
    EXPECT_LT(view().element.find(id)->props.button_style(ui::ButtonStatus::Idle).border.width, 2);
    state.focused_control = id;
    const ui::Border focused = view().element.find(id)->props.button_style(ui::ButtonStatus::Idle).border;
    EXPECT_EQ(focused.width, 2);
    EXPECT_EQ(focused.color, p.accent);
  }
}

// With nothing added, no heading or button counts zero files.
TEST_F(PanelViewTest, NothingAddedCountsNoFiles) {
  EXPECT_EQ(text_of(view().element, "group-heading"), "CONVERT FILES TO");
  state.tab = 3;
  const std::string run = all_text(view().element, "run");
  EXPECT_NE(run.find("|Review photos|"), std::string::npos) << run;
  // No zero anywhere in the button's texts, which also rules out a count worded in some other way.
  EXPECT_EQ(run.find('0'), std::string::npos) << run;
}

// The recipe search field has a box of its own on either theme.
TEST_F(PanelViewTest, TheRecipeSearchFieldIsFramed) {
  state.tab = 3;
  // Light and dark have separate palettes, so each is built and mounted on its own.
  for (const bool dark : {false, true}) {
    const look::AppPalette p = look::app_theme_palette(input(dark).theme);
    const PanelView v = panel_view(input(dark));
    const Element* field = v.element.find("recipe-search");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->props.container.background, p.surface) << dark;
    EXPECT_EQ(field->props.container.border.color, p.border_strong) << dark;
    EXPECT_EQ(field->props.container.border.width, 1) << dark;
    EXPECT_EQ(field->props.text_color, p.text) << dark;
    EXPECT_NE(p.surface, p.background) << dark;  // the box stands out from the panel

    // Mounted, the border shows on the field's edge and the surface inside it.
    const std::unique_ptr<QApplication> app = application();
    // Declared after the application, so the widgets are destroyed before it, as Qt requires. Each
    // pass of the loop mounts the field afresh.
    QWidget host;
    host.resize(400, 60);
    ui::Reconciler reconciler(&host);
    reconciler.render(ui::bind_messages<Message>(*field, [](Message) {}));
    host.show();
    // Sends the waiting layout requests at once, since no event loop runs here to do it. Until
    // then the widgets may not have their final places.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* widget = reconciler.widget_by_id("recipe-search");
    ASSERT_NE(widget, nullptr);
    widget->resize(300, 36);
    // Renders the widget into an image without reading the screen. The points below come from the
    // image's own size, which can differ from 300 × 36 on a scaled display.
    const QImage image = widget->grab().toImage();
    const int y = image.height() / 2;
    // Column 0 at half height is the left border. `rgb()` brings both sides to 8 bits a channel
    // and leaves out alpha, so small rounding differences do not count.
    EXPECT_EQ(image.pixelColor(0, y).rgb(), q(p.border_strong).rgb()) << dark;
    // 100 pixels in from the right is clear of the border and of the hint text that starts at the
    // left.
    EXPECT_EQ(image.pixelColor(image.width() - 100, y).rgb(), q(p.surface).rgb()) << dark;
  }
}

TEST_F(PanelViewTest, ButtonLooksAndTheFocusOrder) {
  run(drop(png("a.png")));
  update(msg::ChooseOperation{"convert.png.jpg"});
  const look::Theme theme = input().theme;
  auto idle = [&](const Element& root, std::string_view id) { return root.find(id)->props.button_style(ui::ButtonStatus::Idle); };
  // The expected colours come from the same style function the view should use, so the test fixes
  // which kind a button has and not its exact colours.
  auto kind = [&](look::ButtonKind k, bool focused = false) {
    return look::style_button_colors(theme, ui::ButtonStatus::Idle, k, focused);
  };
  // The focus is put on a button that is also the active choice, so the check below covers both
  // marks at once.
  state.focused_control = "beside";
  PanelView v = view();
  const std::string row = fmt::format("InputId({})", state.inputs[0]);
  EXPECT_EQ(idle(v.element, "run"), kind(2));
  EXPECT_EQ(idle(v.element, "op-convert.png.jpg"), kind(3));   // chosen
  EXPECT_EQ(idle(v.element, "op-convert.png.webp"), kind(4));
  EXPECT_EQ(idle(v.element, "tab-0"), kind(1));                // the shown tab
  EXPECT_EQ(idle(v.element, "settings"), kind(5));
  EXPECT_EQ(idle(v.element, "remove-" + row), kind(5));
  EXPECT_EQ(idle(v.element, "beside"), kind(1, true));          // active and focused
  EXPECT_EQ(idle(v.element, "background-White"), kind(1));     // the chosen preset
  EXPECT_EQ(idle(v.element, "background-custom"), kind(4));
  EXPECT_EQ(v.element.find("settings")->props.tooltip, "Settings");

  // Header, drop area, rows, tools, form, output, action bar.
  const std::vector<std::string> order = ids(v);
  // The place of an id in the focus order; an id that is not there gets a place past the last one.
  auto at = [&](std::string_view id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_EQ(order.front(), "settings");
  EXPECT_LT(at("choose-files"), at("remove-" + row));
  EXPECT_LT(at("remove-" + row), at("tab-0"));
  EXPECT_LT(at("op-convert.png.jpg"), at("field-quality"));
  EXPECT_LT(at("field-quality"), at("beside"));
  EXPECT_LT(at("paren"), at("reset-primary"));
  EXPECT_EQ(order.back(), "run");
  // While a file dialog is open, choosing files is disabled, and a disabled control must not take
  // the keyboard focus.
  state.dialog_open = true;
  const auto closed = ids(view());
  EXPECT_EQ(std::find(closed.begin(), closed.end(), "choose-files"), closed.end());

  // A section control shows its dashed outline only while it is not focused.
  state.groups[0].unavailable.push_back(
      OfferedEntry{core::find_operation("convert.png.avif"), std::string_view("avif"), core::UnavailableReason::EngineMissing});
  v = view();
  const Element* outline = v.element.find("section-0-outline");
  ASSERT_NE(outline, nullptr);
  EXPECT_GT(painted(*outline, 200, 34), 200);
  // The expected count is read from the state, because the real ranking may have listed
  // unavailable conversions besides the one added here.
  EXPECT_EQ(first_text(v.element, "section-0"),
            fmt::format("{} more not available yet", state.groups[0].unavailable.size()));
  state.focused_control = "section-0";
  // Once focused, the control draws its focus ring instead, so the dashed outline must leave not a
  // single pixel.
  EXPECT_EQ(painted(*view().element.find("section-0-outline"), 200, 34), 0);
}

TEST_F(PanelViewTest, JobList) {
  run(drop(png("a.png")));
  // Makes a finished job with one output and the given notes. Whether it counts as converted or
  // partial then depends on the notes alone.
  auto succeeded = [](std::vector<core::ReportNote> notes) {
    core::JobSucceeded s;
    s.report.outputs = {"/x/a.jpg"};
    s.report.notes = std::move(notes);
    return core::JobState(s);
  };
  // This code marks a part of the job that failed. It makes job 3 partial, while a note of the
  // other kind leaves a job converted.
  const core::ReportNote item{core::ReportNoteCode::ItemFailed, "one page skipped"};
  const core::ReportNote other{core::ReportNoteCode::Other, "note"};
  jobs::JobGroup done;
  done.batch_id = 1;
  done.jobs = {jobs::JobEntry{{state.inputs[0]}, succeeded({}), 1, std::nullopt, 1},
               jobs::JobEntry{{state.inputs[0]}, succeeded({}), 2, std::nullopt, 1},
               jobs::JobEntry{{state.inputs[0]}, succeeded({other, item, other}), 3, std::nullopt, 1}};
  jobs::JobGroup running;
  running.batch_id = 2;
  // Progress is a fraction: 0.5 is shown as 50%. The 1.5 of the next job goes past the end on
  // purpose, and its bar must stop at 1.0.
  running.jobs = {jobs::JobEntry{{state.inputs[0]}, core::JobRunning{}, 4, std::nullopt, 0.5F},
                  jobs::JobEntry{{}, core::JobRunning{}, 5, std::nullopt, 1.5F},
                  jobs::JobEntry{{}, core::JobFailed{core::error_new(core::ErrorKind::QueueFull, "submit", {}, "")}, 6,
                                 std::nullopt, 1}};
  job_list.groups = {done, running};
  PanelView v = view();
  EXPECT_EQ(text_of(v.element, "tally-1"), "2 converted · 1 partial");
  EXPECT_EQ(v.element.find("tally-2"), nullptr);  // a job still runs
  EXPECT_EQ(text_of(v.element, "job-progress-JobId(4)"), "50%");
  EXPECT_EQ(v.element.find("job-bar-JobId(5)")->props.progress, 1.0);
  // Job 3 has three notes. The one on the skipped page is shown although it is second, which
  // leaves two to fold.
  EXPECT_EQ(first_text(v.element, "notes-JobId(3)"), "2 more notes");
  // Notes of partial results come first; the rest stay folded.
  EXPECT_NE(all_text(v.element, "job-JobId(3)").find("one page skipped"), std::string::npos) << all_text(v.element, "job-JobId(3)");
  EXPECT_EQ(all_text(v.element, "job-JobId(3)").find("|note|"), std::string::npos);
  EXPECT_FALSE(v.element.find("retry-JobId(6)")->on_press);  // no plan
  EXPECT_TRUE(v.element.find("job-remove-JobId(6)")->on_press);
  // A failure without a path names the job instead of leaving the quotes empty.
  EXPECT_EQ(text_of(v.element, "job-failure-JobId(6)").rfind("Couldn’t process “File”.", 0), 0u)
      << text_of(v.element, "job-failure-JobId(6)");
  EXPECT_NE(v.element.find("clear"), nullptr);

  // The jobs are still in `job_list`; hiding all of them must take away the list and its clear
  // button too.
  state.hidden_jobs = {1, 2, 3, 4, 5, 6};
  v = view();
  EXPECT_EQ(v.element.find("job-list"), nullptr);
  EXPECT_EQ(v.element.find("clear"), nullptr);
}

// A job whose error names one of the program's working entries (a staged
// output) is named by the user's file.
TEST_F(PanelViewTest, AFailedJobIsNamedByTheUsersFileNotTheWorkingEntry) {
  run(drop(png("scan.png")));
  jobs::JobGroup batch;
  batch.batch_id = 1;
  // The error names once the working entry itself and once a file inside it. The second ends in an
  // ordinary name, so looking at the last part of the path alone would not be enough.
  for (const Path& path : {pool.dir / ".quorvanta-Nfdxij-4120-77", pool.dir / ".quorvanta-Nfdxij-4120-77" / "page 1.png"}) {
    // The size is read before the entry is added, so the ids are 0 + 9 and 1 + 9, the two looked
    // up below.
    batch.jobs.push_back(jobs::JobEntry{
        {state.inputs[0]}, core::JobFailed{core::error_new(core::ErrorKind::ValidationFailed, "validate output", path, "")},
        batch.jobs.size() + 9, std::nullopt, 1});
  }
  job_list.groups = {batch};
  const PanelView v = view();
  for (const char* id : {"job-failure-JobId(9)", "job-failure-JobId(10)"}) {
    EXPECT_EQ(text_of(v.element, id),
              "Couldn’t process “scan.png”. The operation couldn’t finish. Check the file and destination, then retry.");
  }
}

TEST_F(PanelViewTest, ALongJobListBuildsOnlyTheRowsInView) {
  run(drop(png("a.png")));
  jobs::JobGroup batch;
  batch.batch_id = 1;
  for (std::uint64_t n = 1; n <= 30; ++n) {
    // Two of the 30 jobs fail: 7 without a path and 8 with a name long enough to wrap. Neither has
    // a retry plan. This gives the tally of 28 converted and 2 failed.
    if (n == 7 || n == 8) {
      const Path path = n == 8 ? Path("/x/a name long enough to take more than one line.png") : Path();
      batch.jobs.push_back(jobs::JobEntry{{}, core::JobFailed{core::error_new(core::ErrorKind::QueueFull, "submit", path, "")},
                                          n, std::nullopt, 1});
      continue;
    }
    core::JobSucceeded done;
    done.report.outputs = {fmt::format("/x/a-{}.jpg", n)};
    // The last job alone has a second output and two notes, so it has controls the others lack and
    // its entry needs more rows.
    if (n == 30) {
      done.report.outputs.push_back("/x/a-30b.jpg");
      done.report.notes = {{core::ReportNoteCode::Other, "first"}, {core::ReportNoteCode::Other, "second"}};
    }
    batch.jobs.push_back(jobs::JobEntry{{state.inputs[0]}, core::JobState(done), n, std::nullopt, 1});
  }
  job_list.groups = {batch};
  const PanelView v = view();
  const Element* list = v.element.find("job-scroll");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->props.kind, ui::Kind::VirtualList);
  // The row holding `id`, built.
  auto row_with = [&](std::string_view id) -> std::optional<Element> {
    // Rows exist only once built, so this builds them from the top until one holds the id. The row
    // is returned by value, and an element found in it is valid only as long as that copy.
    for (std::size_t i = 0; i < list->props.row_count; ++i) {
      Element row = list->row(i);
      if (row.find(id) != nullptr) return row;
    }
    return std::nullopt;
  };
  EXPECT_EQ(list->row(0).find("tally-1")->props.text, "28 converted · 2 failed");
  const auto failure = row_with("job-failure-JobId(7)");
  ASSERT_TRUE(failure);
  EXPECT_EQ(text_of(*failure, "job-failure-JobId(7)").rfind("Couldn’t process “File”.", 0), 0u);
  // Without a plan the retry button has no handler, so the focus order expected below has only the
  // remove button for jobs 7 and 8.
  EXPECT_FALSE(row_with("retry-JobId(7)")->find("retry-JobId(7)")->on_press);
  // One of the two notes is shown and the other is folded behind this control.
  EXPECT_EQ(first_text(*row_with("notes-JobId(30)"), "notes-JobId(30)"), "1 more note");
  EXPECT_TRUE(row_with("reveal-JobId(30)-1"));
  for (int n = 1; n <= 30; ++n) EXPECT_TRUE(row_with(fmt::format("job-JobId({})", n))) << n;

  // Every enabled control of every job is in the focus order, as the rows
  // would add them, and "Clear finished" after them.
  std::vector<std::string> expected;
  for (int n = 1; n <= 30; ++n) {
    if (n == 7 || n == 8) {
      expected.push_back(fmt::format("job-remove-JobId({})", n));
      continue;
    }
    expected.push_back(fmt::format("reveal-JobId({})-0", n));
  }
  // The loop has already added the first output of job 30. Its notes control and its second output
  // follow, and the clear button ends the list.
  expected.insert(expected.end(), {"notes-JobId(30)", "reveal-JobId(30)-1", "clear"});
  const auto order = ids(v);
  const auto first = std::find(order.begin(), order.end(), "reveal-JobId(1)-0");
  ASSERT_NE(first, order.end());
  // The controls must stand together in exactly this order. `min` keeps the range inside the list
  // when the view has fewer than expected; the comparison then fails instead of reading past the
  // end.
  EXPECT_EQ(std::vector<std::string>(first, std::min(order.end(), first + static_cast<long>(expected.size()))), expected);

  // Mounted, only the rows in view are built.
  const std::unique_ptr<QApplication> app = application();
  QWidget host;
  host.resize(600, 400);
  ui::Reconciler reconciler(&host);
  reconciler.render(ui::bind_messages<Message>(*v.element.find("job-list"), [](Message) {}));
  host.show();
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_NE(reconciler.widget_by_id("tally-1"), nullptr);
  EXPECT_NE(reconciler.widget_by_id("job-JobId(1)"), nullptr);
  // The row for job 30 can be built, as shown above, but it lies far below a window 400 high, so
  // no widget may exist for it.
  EXPECT_EQ(reconciler.widget_by_id("job-JobId(30)"), nullptr);

  // A failure on two lines fits the rows' height with its card's edges.
  const Element wrapped = *row_with("job-failure-JobId(8)");
  EXPECT_NE(text_of(wrapped, "job-failure-JobId(8)").find('\n'), std::string::npos);
  // Mounted alone, so the entry reports the height it needs rather than one the list has given it.
  QWidget alone;
  ui::Reconciler one(&alone);
  one.render(ui::bind_messages<Message>(wrapped, [](Message) {}));
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QWidget* entry = one.widget_by_id("job-failure-JobId(8)");
  ASSERT_NE(entry, nullptr);
  // Rows of a virtual list share one height, so a wrapped failure has to fit into it. The 6 leaves
  // room for the card's edges.
  EXPECT_LE(entry->sizeHint().height(), static_cast<int>(list->props.row_height) - 6);
}

}  // namespace
}  // namespace quorvanta::desktop::panel
