/*
 * Checks how a font database is filled from fontconfig, font files and memory, and how a query
 * picks one face from it. The adding calls return the number of faces they added, and a face's id
 * is its position in faces(), so the order of loading decides the ids that the queries expect.
 * Tests that go through fontconfig create a PrivateFontConfig first, because it sets the
 * environment variable that points fontconfig at the chosen fonts. The last test measures text
 * with the embedded Inter font.
 */
#include "core/fonts/database.h"

#include <gtest/gtest.h>

#include "core/fonts/embedded.h"
#include "core/fonts/system.h"
#include "tests/core/fonts/private_fonts.h"

namespace quorvanta::core::fonts {
namespace {

using quorvanta::testing::kDejaVuDir;
using quorvanta::testing::kLiberationDir;
using quorvanta::testing::kNotoMonoFile;
using quorvanta::testing::PrivateFontConfig;

// A face without names gives an empty string, so a comparison fails cleanly instead of calling
// front() on an empty vector.
std::string first_family(const FaceInfo& f) { return f.families.empty() ? "" : f.families.front().name; }

TEST(FontDatabase, FontconfigListsThePrivateFoldersFacesWithTheirProperties) {
  PrivateFontConfig config({kDejaVuDir / "DejaVuSerif.ttf", kDejaVuDir / "DejaVuSerif-Bold.ttf",
                            kDejaVuDir / "DejaVuSans-Oblique.ttf", kDejaVuDir / "DejaVuSansMono.ttf",
                            kDejaVuDir / "DejaVuSansCondensed.ttf"});
  FontDatabase db;
  ASSERT_EQ(add_fontconfig_fonts(db), 5u);
  // Ordered by file name.
  ASSERT_EQ(db.faces().size(), 5u);
  // The files were passed in another order. By bytes '-' sorts before '.' and before letters, so
  // Sans-Oblique precedes SansCondensed and Serif-Bold.ttf precedes Serif.ttf.
  const auto& f = db.faces();
  EXPECT_EQ(first_family(f[0]), "DejaVu Sans");  // DejaVuSans-Oblique.ttf
  EXPECT_NE(f[0].style, FontStyle::Normal);
  EXPECT_FALSE(f[0].monospaced);
  EXPECT_EQ(first_family(f[1]), "DejaVu Sans");  // DejaVuSansCondensed.ttf: typographic family
  EXPECT_LT(f[1].stretch, kStretchNormal);
  EXPECT_EQ(first_family(f[2]), "DejaVu Sans Mono");
  EXPECT_TRUE(f[2].monospaced);
  EXPECT_EQ(first_family(f[3]), "DejaVu Serif");
  EXPECT_EQ(f[3].weight, 700);  // DejaVuSerif-Bold.ttf
  EXPECT_EQ(f[4].weight, 400);
  EXPECT_EQ(f[4].families.front().language, "en-US");
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(f[4].source.data));
  // Only the file name is compared, since the face comes from a copy in a temporary folder with a
  // random name.
  EXPECT_EQ(std::get<std::filesystem::path>(f[4].source.data).filename(), "DejaVuSerif.ttf");
}

TEST(FontDatabase, AConfigurationWithoutFoldersListsNothing) {
  // The font is still copied into the temporary folder, but fonts.conf has no dir entry for it.
  PrivateFontConfig config({kDejaVuDir / "DejaVuSerif.ttf"}, /*list_folder=*/false);
  FontDatabase db;
  EXPECT_EQ(add_fontconfig_fonts(db), 0u);
  EXPECT_TRUE(db.faces().empty());
  EXPECT_FALSE(db.query({{GenericFamily::Serif, std::string("DejaVu Serif")}}));
}

TEST(FontDatabase, QueryTakesTheFirstKnownFamilyAndTheClosestFace) {
  FontDatabase db;
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-ExtraLight.ttf",
                           "DejaVuSans-Oblique.ttf", "DejaVuSansCondensed.ttf", "DejaVuSerif.ttf"}) {
    // A file that failed to load would shift the ids of those after it, so the test stops there.
    ASSERT_EQ(db.add_font_file(kDejaVuDir / name), 1u) << name;
  }
  db.set_generic_family(GenericFamily::Serif, "DejaVu Serif");
  struct Case {
    std::vector<FamilyEntry> families;
    std::uint16_t weight;
    std::uint16_t stretch;
    FontStyle style;
    std::optional<FaceId> expected;
  };
  // The expected ids follow the loading order above, 0 for DejaVuSans.ttf to 5 for
  // DejaVuSerif.ttf. An unknown family is skipped and names match in any case. The family is
  // settled before the weight: Serif at 700 gives the regular face 5, although a bold Sans is
  // loaded. Monospace was never mapped to a name here, so it finds nothing.
  const std::vector<Case> cases = {
      {{std::string("Nope"), std::string("dejavu sans")}, 400, 5, FontStyle::Normal, 0},
      {{std::string("DejaVu Sans")}, 700, 5, FontStyle::Normal, 1},
      {{std::string("DejaVu Sans")}, 600, 5, FontStyle::Normal, 1},  // heavier first above 500
      {{std::string("DejaVu Sans")}, 300, 5, FontStyle::Normal, 2},  // lighter first below 400
      {{std::string("DejaVu Sans")}, 400, 5, FontStyle::Italic, 3},
      {{std::string("DejaVu Sans")}, 400, 3, FontStyle::Normal, 4},
      {{GenericFamily::Serif}, 700, 5, FontStyle::Normal, 5},
      {{GenericFamily::Monospace}, 400, 5, FontStyle::Normal, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db.query({c.families, c.weight, c.stretch, c.style}), c.expected)
        << c.weight << " " << c.stretch;
  }
}

TEST(FontDatabase, FontsInMemoryAndUnreadableData) {
  FontDatabase db;
  EXPECT_EQ(db.add_static_font_bytes(embedded_face_bytes(assets::FontFace::InterBold)), 1u);
  // These 64 equal bytes are no font: the call reports 0 and the face list keeps its single entry.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(64, 7));
  EXPECT_EQ(db.add_font_bytes(bytes), 0u);
  ASSERT_EQ(db.faces().size(), 1u);
  EXPECT_EQ(first_family(db.faces()[0]), "Inter");
  EXPECT_EQ(db.faces()[0].weight, 700);
  EXPECT_FALSE(db.faces()[0].monospaced);
  EXPECT_EQ(db.add_font_file("/nonexistent/font.ttf"), 0u);
}

TEST(FontDatabase, LiberationAndNotoMonoFamilies) {
  FontDatabase db;
  ASSERT_EQ(db.add_font_file(kLiberationDir / "LiberationMono-Regular.ttf"), 1u);
  ASSERT_EQ(db.add_font_file(kNotoMonoFile), 1u);
  EXPECT_EQ(first_family(db.faces()[0]), "Liberation Mono");
  EXPECT_TRUE(db.faces()[0].monospaced);
  EXPECT_EQ(first_family(db.faces()[1]), "Noto Mono");
  EXPECT_TRUE(db.faces()[1].monospaced);
}

TEST(EmbeddedFonts, InterAdvancesScaleWithTheSize) {
  const double w16 = embedded_advance_width("Hello", 16, assets::FontFace::InterRegular);
  // Without this lower bound a width of zero would pass the doubling check below.
  EXPECT_GT(w16, 20.0);
  EXPECT_NEAR(embedded_advance_width("Hello", 32, assets::FontFace::InterRegular), 2 * w16, 1e-9);
  EXPECT_EQ(embedded_advance_width("", 16, assets::FontFace::InterRegular), 0.0);
}

}  // namespace
}  // namespace quorvanta::core::fonts
