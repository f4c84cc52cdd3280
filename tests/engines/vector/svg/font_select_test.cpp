/*
 * Checks which face select_svg_font picks for a list of requested families, and which class
 * classify_font_face gives a face. Faces reach a FontDatabase either from real font files listed
 * through a private fontconfig setup, or as real fonts whose description or table bytes were
 * changed so that one chosen rule decides the result. Face ids count from 0 in the order of
 * adding, so the order of the faces in a test is often part of what it proves.
 */
#include "engines/vector/svg/font_select.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/fonts/system.h"
#include "tests/core/fonts/private_fonts.h"

namespace quorvanta::vector::svg {
namespace {

using core::fonts::FaceId;
using core::fonts::FaceInfo;
using core::fonts::FontDatabase;
using core::fonts::FontStyle;
using quorvanta::testing::kDejaVuDir;
using quorvanta::testing::kLiberationDir;
using quorvanta::testing::kNotoMonoFile;
using quorvanta::testing::PrivateFontConfig;

FontRequest request(std::vector<std::string> families, std::uint16_t weight = 400,
                    FontStyle style = FontStyle::Normal) {
  FontRequest r;
  r.families = std::move(families);
  r.weight = weight;
  r.style = style;
  return r;
}

// Turns a selection into text so that a failed check prints a name. No selection and a face
// without a name give two different markers, and neither can equal an expected family.
std::string family_of(const FontDatabase& db, std::optional<FaceId> id) {
  if (!id) return "<none>";
  const FaceInfo* f = db.face(*id);
  return f == nullptr || f->families.empty() ? "<unnamed>" : f->families.front().name;
}

// A file that cannot be opened gives an empty vector instead of an error, so the caller has to
// check for that.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A face described by `families` whose data is the font file `file`.
FaceInfo renamed_face(const std::filesystem::path& file, std::vector<std::string> families,
                      bool monospaced = false) {
  auto info = core::fonts::read_face_info({file, 0});
  // A fatal assertion cannot be used in a function that returns a value. On failure the test is
  // marked as failed and goes on with a default FaceInfo.
  EXPECT_TRUE(info) << file;
  FaceInfo face = info ? *info : FaceInfo{};
  // The font's own names must go, or name matching could still see them. The source stays, so the
  // tables of the real file can still be read.
  face.families.clear();
  for (auto& name : families) face.families.push_back({std::move(name), "en-US"});
  face.monospaced = monospaced;
  return face;
}

FontDatabase system_fonts_of(const std::vector<std::filesystem::path>& files) {
  // The configuration ends with this function, so the faces are listed into db before it returns.
  PrivateFontConfig config(files);
  FontDatabase db;
  core::fonts::add_fontconfig_fonts(db);
  EXPECT_EQ(db.faces().size(), files.size());
  return db;
}

TEST(SvgFontSelection, UnknownFamilyFallsBackToTheSerifList) {
  // Only DejaVu Serif installed: serif is the default generic, and its list
  // starts with that family.
  const FontDatabase db = system_fonts_of({kDejaVuDir / "DejaVuSerif.ttf", kDejaVuDir / "DejaVuSerif-Bold.ttf"});
  EXPECT_EQ(family_of(db, select_svg_font(request({"No Such Family"}), db)), "DejaVu Serif");
  // Both installed faces share one family name, so only the weight shows that the bold one was
  // taken.
  const auto bold = select_svg_font(request({"No Such Family"}, 700), db);
  ASSERT_TRUE(bold);
  EXPECT_EQ(db.face(*bold)->weight, 700);
}

TEST(SvgFontSelection, StepsInOrder) {
  const FontDatabase db = system_fonts_of(
      {kDejaVuDir / "DejaVuSans.ttf", kDejaVuDir / "DejaVuSerif.ttf", kLiberationDir / "LiberationMono-Regular.ttf",
       kLiberationDir / "LiberationSans-Regular.ttf", kNotoMonoFile});
  struct Case {
    std::vector<std::string> families;
    std::string expected;
  };
  // Requested names are tried from left to right. In the second case "Unknown" has no face,
  // "DejaVu Serif" has one, and "Liberation Sans" is not reached although it is installed. "Noto
  // Mono" before the generic wins by its own name, where the generic alone gives Liberation Mono.
  const std::vector<Case> cases = {
      // The requested family itself, compared without case.
      {{"liberation sans"}, "Liberation Sans"},
      {{"Unknown", "DejaVu Serif", "Liberation Sans"}, "DejaVu Serif"},
      // The configured family of a generic is absent (Arial): its list answers.
      {{"Unknown", "sans-serif"}, "DejaVu Sans"},
      {{"monospace"}, "Liberation Mono"},
      {{"Noto Mono", "monospace"}, "Noto Mono"},
      // No cursive face, no name or table fits: the first face in database order.
      {{"cursive"}, "DejaVu Sans"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_of(db, select_svg_font(request(c.families), db)), c.expected) << c.families.front();
  }
}

TEST(SvgFontSelection, MonospaceThroughTheNameHeuristics) {
  // Noto Mono is not on the monospace list; it is the only monospaced face.
  const FontDatabase db = system_fonts_of({kDejaVuDir / "DejaVuSans.ttf", kNotoMonoFile});
  EXPECT_EQ(family_of(db, select_svg_font(request({"monospace"}), db)), "Noto Mono");
  EXPECT_EQ(family_of(db, select_svg_font(request({"Nope", "monospace", "serif"}), db)), "Noto Mono");
}

TEST(SvgFontSelection, SansSerifInANameIsNeverSerif) {
  FontDatabase db;
  // This name also contains "Serif" and its face comes first, so a plain search for that word
  // would choose it over "Bar Serif".
  db.add_face(renamed_face(kDejaVuDir / "DejaVuSans.ttf", {"Foo Sans Serif"}));
  db.add_face(renamed_face(kDejaVuDir / "DejaVuSans.ttf", {"Bar Serif"}));
  db.add_face(renamed_face(kDejaVuDir / "DejaVuSansMono.ttf", {"Mono Sans"}, /*monospaced=*/true));
  EXPECT_EQ(family_of(db, select_svg_font(request({"serif"}), db)), "Bar Serif");
  EXPECT_EQ(family_of(db, select_svg_font(request({"sans-serif"}), db)), "Foo Sans Serif");
  EXPECT_EQ(family_of(db, select_svg_font(request({"monospace"}), db)), "Mono Sans");
}

TEST(SvgFontSelection, TableHeuristicsFindASerifFaceByItsOs2Class) {
  FontDatabase db;
  // Neither name hints at a class, which leaves the tables to decide. The sans face is added
  // first, so falling back to the first face would give "Qwerty" and fail the serif check below.
  db.add_face(renamed_face(kLiberationDir / "LiberationSans-Regular.ttf", {"Qwerty"}));
  db.add_face(renamed_face(kLiberationDir / "LiberationSerif-Regular.ttf", {"Asdf"}));
  ASSERT_EQ(classify_font_face(db, 1), FontClass::Serif);
  ASSERT_EQ(classify_font_face(db, 0), FontClass::SansSerif);
  EXPECT_EQ(family_of(db, select_svg_font(request({"Unknown"}), db)), "Asdf");
  EXPECT_EQ(family_of(db, select_svg_font(request({"sans-serif"}), db)), "Qwerty");
}

TEST(SvgFontSelection, SingleFaceAndEmptyDatabases) {
  const FontDatabase single = system_fonts_of({kNotoMonoFile});
  // With one face in the database the answer is id 0 for named and generic families alike, even
  // when weight 900 and italic are asked for.
  for (const auto& families : std::vector<std::vector<std::string>>{
           {"serif"}, {"sans-serif"}, {"cursive"}, {"fantasy"}, {"monospace"}, {"Whatever", "Else"}}) {
    EXPECT_EQ(select_svg_font(request(families, 900, FontStyle::Italic), single), FaceId{0}) << families.front();
  }
  PrivateFontConfig no_folders({kDejaVuDir / "DejaVuSans.ttf"}, /*list_folder=*/false);
  FontDatabase empty;
  core::fonts::add_fontconfig_fonts(empty);
  EXPECT_FALSE(select_svg_font(request({"serif"}), empty));
  EXPECT_FALSE(select_svg_font(request({"DejaVu Sans"}), empty));
}

// DejaVu Sans with its OS/2 table's bytes changed: the family class at
// offset 30 and PANOSE's family type and serif style at 32 and 33, or the
// table's length in the directory.
std::vector<std::uint8_t> patched_os2(std::vector<std::uint8_t> font, int family_class, int panose_family,
                                      int panose_serif, std::optional<std::uint32_t> length = std::nullopt) {
  // Font files store numbers with the high byte first: the bytes 0x01 0x02 read as 258.
  const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(font[at] << 8 | font[at + 1]); };
  const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  const std::size_t tables = u16(4);
  for (std::size_t i = 0; i < tables; ++i) {
    // The table directory starts at byte 12 with 16 bytes a record: the tag at 0, the table's
    // offset at 8 and its length at 12. Record 2 therefore starts at 44.
    const std::size_t record = 12 + 16 * i;
    if (std::string(font.begin() + static_cast<long>(record), font.begin() + static_cast<long>(record) + 4) != "OS/2") continue;
    const std::size_t offset = u32(record + 8);
    font[offset + 30] = static_cast<std::uint8_t>(family_class);
    font[offset + 32] = static_cast<std::uint8_t>(panose_family);
    font[offset + 33] = static_cast<std::uint8_t>(panose_serif);
    if (length) {
      // Writes the length high byte first, so 30 becomes 0, 0, 0, 30. The table's bytes stay in
      // place; just the declared length changes.
      for (int k = 0; k < 4; ++k) font[record + 12 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(*length >> (24 - 8 * k));
    }
  }
  // The font came in by value, so the caller's bytes are untouched and each case starts from the
  // same data.
  return font;
}

TEST(SvgFontClassify, PostOs2AndPanose) {
  const std::vector<std::uint8_t> sans = read_bytes(kDejaVuDir / "DejaVuSans.ttf");
  ASSERT_FALSE(sans.empty());
  struct Case {
    int family_class, panose_family, panose_serif;
    std::optional<std::uint32_t> length;
    FontClass expected;
  };
  // Family class 5 gives Serif although PANOSE style 11 alone gives SansSerif, so the class goes
  // first. Class 6 decides nothing and PANOSE style 2 answers Serif. The lengths test the exact
  // ends: 30 bytes stop just before the class at offset 30, 31 include it; 33 stop before the
  // serif style at offset 33, 34 include it.
  const std::vector<Case> cases = {
      {1, 0, 0, {}, FontClass::Serif},   {5, 2, 11, {}, FontClass::Serif},
      {7, 0, 0, {}, FontClass::Serif},   {8, 2, 2, {}, FontClass::SansSerif},
      {6, 2, 2, {}, FontClass::Serif},   {0, 2, 10, {}, FontClass::Serif},
      {9, 2, 11, {}, FontClass::SansSerif}, {0, 2, 15, {}, FontClass::SansSerif},
      {0, 3, 11, {}, FontClass::Unknown},   {0, 2, 1, {}, FontClass::Unknown},
      {1, 2, 2, 30u, FontClass::Unknown},   {1, 2, 2, 31u, FontClass::Serif},
      {0, 2, 11, 33u, FontClass::Unknown},  {0, 2, 11, 34u, FontClass::SansSerif},
  };
  for (const Case& c : cases) {
    FontDatabase db;
    // One face must be added to the fresh database, so that id 0 below is the patched font.
    ASSERT_EQ(db.add_font_bytes(std::make_shared<const std::vector<std::uint8_t>>(
                  patched_os2(sans, c.family_class, c.panose_family, c.panose_serif, c.length))),
              1u);
    EXPECT_EQ(classify_font_face(db, 0), c.expected)
        << c.family_class << " " << c.panose_family << " " << c.panose_serif << " " << c.length.value_or(0);
  }
  FontDatabase db;
  ASSERT_EQ(db.add_font_file(kDejaVuDir / "DejaVuSansMono.ttf"), 1u);
  EXPECT_EQ(classify_font_face(db, 0), FontClass::Monospace);  // the post table's fixed pitch
  FaceInfo gone = *db.face(0);
  // The copied description can still be added as id 1; the missing file shows when the face is
  // classified. Id 7 below belongs to no face and gives the same result.
  gone.source = {std::filesystem::path("/nonexistent/font.ttf"), 0};
  db.add_face(gone);
  EXPECT_EQ(classify_font_face(db, 1), FontClass::Unreadable);
  EXPECT_EQ(classify_font_face(db, 7), FontClass::Unreadable);
}

}  // namespace
}  // namespace quorvanta::vector::svg
