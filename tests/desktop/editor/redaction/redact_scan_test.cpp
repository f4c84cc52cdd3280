// The redaction scan with the real text recognition on pictures made by
// ImageMagick, its source checks and options, and the whole road without a
// window: the host opens Redact on a card picture, the scan starts on its
// own, its suggestions become regions and the saved copy hides them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <QImage>
#include <cstdlib>
#include <fstream>

#include "core/imaging/preview.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/redaction/redact_scan.h"
#include "pii/fields.h"
#include "pii/regions.h"
#include "tests/desktop/jobs/conversion_fixture.h"
#include "tests/pii/mrz_lines.h"
#include "tests/support/pinned_input.h"
#include "tests/support/shell.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using engines::vision::DetectionKind;
using quorvanta::testing::shell;
using A = ui::Action<Message>;

constexpr std::string_view kEmail = "jane.doe@example.com";
constexpr std::string_view kCard = "4111 1111 1111 1111";

// A white picture with the e-mail address and the card number in black.
void write_card(const std::filesystem::path& path) {
  const std::string command = "convert -background white -fill black -font DejaVu-Sans -pointsize 40 label:" +
                              quorvanta::testing::quoted(std::string(kEmail) + "\n" + std::string(kCard)) +
                              " -bordercolor white -border 30 " + quorvanta::testing::quoted(path);
  ASSERT_TRUE(shell(command)) << command;
}

RedactScanRequest request_for(const std::filesystem::path& path, RedactScanKind kind) {
  RedactScanRequest r;
  r.source = quorvanta::testing::pin(path);
  auto picture = core::decode_preview(path, r.max_side, r.limits, core::new_cancel_flag());
  EXPECT_TRUE(picture);
  if (picture) {
    r.width = picture->width;
    r.height = picture->height;
  }
  r.kind = kind;
  r.cancel = core::new_cancel_flag();
  return r;
}

class RedactDetect : public ::testing::Test {
 protected:
  quorvanta::testing::TempDir dir;
  std::filesystem::path photo = dir / "card.png";
  void SetUp() override { write_card(photo); }
};

bool has_kind(const RedactScanResult& r, std::uint8_t category) {
  return std::any_of(r.suggestions.begin(), r.suggestions.end(),
                     [&](const auto& s) { return s.category == category; });
}

TEST_F(RedactDetect, FindsTheEmailAndTheCardInsideThePicture) {
  const RedactScanRequest r = request_for(photo, kScanEverything);
  const RedactScanResult answer = redact_detect(r);
  EXPECT_EQ(answer.text.kind, DetectionKind::none) << answer.text.message;
  EXPECT_TRUE(has_kind(answer, engines::vision::kCategoryEmail));
  EXPECT_TRUE(has_kind(answer, engines::vision::kCategoryFinancial));
  for (const auto& s : answer.suggestions) {
    EXPECT_GE(s.x, 0);
    EXPECT_GE(s.y, 0);
    EXPECT_LE(s.x + s.width, r.width);
    EXPECT_LE(s.y + s.height, r.height);
  }
}

TEST_F(RedactDetect, AFacesAndCodesScanStartsNoProgram) {
  const std::filesystem::path log = dir / "calls.log";
  const std::filesystem::path fake = dir / "tesseract";
  std::ofstream(fake) << "#!/bin/sh\necho \"$@\" >> " << quorvanta::testing::quoted(log) << "\nexit 1\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const char* old = std::getenv("QUORVANTA_TESSERACT");
  const std::string kept = old ? old : "";
  ::setenv("QUORVANTA_TESSERACT", fake.c_str(), 1);
  const RedactScanResult faces = redact_detect(request_for(photo, kScanFacesAndCodes));
  EXPECT_FALSE(std::filesystem::exists(log)) << "text recognition was started";
  EXPECT_EQ(faces.text.kind, DetectionKind::none);
  EXPECT_FALSE(has_kind(faces, engines::vision::kCategoryEmail));
  // A text scan does reach the configured program.
  (void)redact_detect(request_for(photo, kScanText));
  EXPECT_TRUE(std::filesystem::exists(log));
  if (old) ::setenv("QUORVANTA_TESSERACT", kept.c_str(), 1); else ::unsetenv("QUORVANTA_TESSERACT");
}

TEST_F(RedactDetect, ATextScanLeavesFacesAndCodesAlone) {
  const RedactScanResult answer = redact_detect(request_for(photo, kScanText));
  EXPECT_EQ(answer.faces.kind, DetectionKind::none);
  EXPECT_EQ(answer.codes.kind, DetectionKind::none);
  EXPECT_FALSE(has_kind(answer, engines::vision::kCategoryFace));
}

TEST_F(RedactDetect, ATouchedOrReplacedFileFailsTheScan) {
  const RedactScanRequest r = request_for(photo, kScanText);
  // Touched: same bytes, a new modification time.
  struct stat st {};
  ASSERT_EQ(::stat(photo.c_str(), &st), 0);
  const struct utimbuf later{st.st_atime, st.st_mtime + 60};
  ASSERT_EQ(::utime(photo.c_str(), &later), 0);
  EXPECT_EQ(redact_detect(r).faces, redact_scan_failed().faces);

  // Replaced by a file of the same size and time: another inode.
  const RedactScanRequest again = request_for(photo, kScanText);
  ASSERT_EQ(::stat(photo.c_str(), &st), 0);
  const std::filesystem::path other = dir / "other.png";
  std::filesystem::copy_file(photo, other);
  const struct utimbuf same{st.st_atime, st.st_mtime};
  ASSERT_EQ(::utime(other.c_str(), &same), 0);
  std::filesystem::rename(other, photo);
  const RedactScanResult answer = redact_detect(again);
  EXPECT_EQ(answer.faces.message, kCouldntDetectFaces);
  EXPECT_EQ(answer.codes.message, kCouldntDetectCodes);
  EXPECT_EQ(answer.text.message, kCouldntReadText);
  EXPECT_EQ(answer.text.kind, DetectionKind::failed);
  EXPECT_TRUE(answer.suggestions.empty());
}

TEST_F(RedactDetect, ACancelFlagSetAtTheStartAnswersCanceled) {
  RedactScanRequest r = request_for(photo, kScanEverything);
  core::request_cancel(r.cancel);
  const RedactScanResult answer = redact_detect(r);
  EXPECT_TRUE(answer.cancelled);
  EXPECT_TRUE(answer.suggestions.empty());
  EXPECT_EQ(answer.text.kind, DetectionKind::none);
}

TEST_F(RedactDetect, TheLocaleRegionAndTheDateReachTheAnalysis) {
  const RedactScanRequest r = request_for(photo, kScanText);
  const auto today = std::chrono::sys_days{std::chrono::year{2024} / 2 / 29};
  engines::vision::RedactionAnalysisOptions seen;
  RedactDetectServices services;
  services.now = [&] { return std::chrono::system_clock::time_point(today); };
  services.analyse = [&](const engines::vision::RedactionAnalysisRequest& request) {
    seen = request.options;
    return RedactScanResult{};
  };
  const pii::CalendarDate date = redact_calendar_date(today);
  EXPECT_EQ(pii::pack_calendar_date(date), 2024u + 2u * 65536u + 29u * 16777216u);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_TELEPHONE");
  ::setenv("LANG", "de_DE.UTF-8", 1);
  (void)redact_detect(r, services);
  EXPECT_EQ(seen.regions, engines::vision::redaction_analysis_options(date, pii::region_from_code("DE")).regions);
  EXPECT_EQ(seen.reference_date, date);
  EXPECT_FALSE(seen.find_faces);
  EXPECT_TRUE(seen.find_text);
  ::setenv("LANG", "C", 1);
  (void)redact_detect(r, services);
  EXPECT_EQ(seen.regions, engines::vision::redaction_analysis_options(date, std::nullopt).regions);
}

TEST(RedactDetectDate, CalendarDaysAtTheEnds) {
  using std::chrono::system_clock;
  EXPECT_EQ(redact_calendar_date(system_clock::time_point(std::chrono::sys_days{std::chrono::year{1969} / 12 / 31})),
            (pii::CalendarDate{1970, 1, 1}));
  EXPECT_EQ(redact_calendar_date(system_clock::time_point(std::chrono::sys_days{std::chrono::year{2100} / 3 / 1})),
            (pii::CalendarDate{2100, 3, 1}));
}

// ---- the road without a window ----

class RedactScanRoad : public ::testing::Test, public jobs::testing::PoolFixture {
 protected:
  std::map<ui::WindowId, EditorState> editors;
  std::vector<jobs::PlanSubmitted> tracked;
  EditorHost host{editors, registry, std::make_shared<const core::EngineRegistry>(engines),
                  [this](const jobs::PlanSubmitted& s, const std::optional<EditorOrigin>&) { tracked.push_back(s); },
                  runtime};

  // Runs every background task of `task` and feeds the answers back until
  // none is left.
  void settle(ui::WindowId window, EditorTask task) {
    std::vector<EditorTask> queue{std::move(task)};
    while (!queue.empty()) {
      EditorTask next = std::move(queue.back());
      queue.pop_back();
      for (const A& action : next.actions()) {
        if (const auto* perform = std::get_if<typename A::Perform>(&action.value)) {
          queue.push_back(editor_update(host, window, perform->work()));
        }
      }
    }
  }

  // Opens the redaction editor on `picture` alone and lets its load and
  // its scan answer.
  ui::WindowId open_scanned(const std::filesystem::path& picture) {
    tracked.clear();
    EditorTask opened = open_editor(host, {picture}, {}, std::nullopt, EditorOpenKind::ImageRedaction);
    const ui::WindowId window = *host.last_opened;
    settle(window, std::move(opened));
    return window;
  }

  // Add all, then Save; whether the one job it submits succeeds.
  bool add_all_and_save(ui::WindowId window) {
    settle(window, editor_update(host, window, msg::Redact{AddAllSuggestions{}}));
    settle(window, editor_update(host, window, msg::Save{}));
    EXPECT_EQ(tracked.size(), 1u);
    if (tracked.size() != 1) return false;
    while (auto event = next_event()) {
      if (core::job_state_finished(event->state)) return std::holds_alternative<core::JobSucceeded>(event->state);
    }
    return false;
  }
};

TEST_F(RedactScanRoad, TheScanStartsOnItsOwnAndItsSuggestionsAreSavedBlack) {
  const std::filesystem::path photo = dir / "card.png";
  write_card(photo);
  EditorTask opened = open_editor(host, {photo}, {}, std::nullopt, EditorOpenKind::ImageRedaction);
  const ui::WindowId window = *host.last_opened;
  // The preview load, then what its answer starts: the name, the scan.
  settle(window, std::move(opened));
  EditorState& s = editors.at(window);
  RedactState& model = s.redact->model;
  ASSERT_TRUE(s.preview);
  EXPECT_TRUE(model.auto_scan_done);
  EXPECT_FALSE(model.scanning);
  const auto groups = redact_suggestion_groups(model);
  const auto has = [&](RedactSuggestionKind kind) {
    return std::any_of(groups.begin(), groups.end(), [&](const SuggestionGroup& g) { return g.kind == kind; });
  };
  EXPECT_TRUE(has(RedactSuggestionKind::Email));
  ASSERT_TRUE(has(RedactSuggestionKind::Card));

  settle(window, editor_update(host, window, msg::Redact{AddAllSuggestions{}}));
  ASSERT_GE(model.regions.size(), 2u);
  const std::vector<RedactRegion> regions = model.regions;
  settle(window, editor_update(host, window, msg::Save{}));
  ASSERT_EQ(tracked.size(), 1u);
  bool finished = false;
  while (auto event = next_event()) {
    if (core::job_state_finished(event->state)) {
      finished = std::holds_alternative<core::JobSucceeded>(event->state);
      break;
    }
  }
  ASSERT_TRUE(finished);
  const QImage written(QString::fromStdString((dir / "card redacted.png").string()));
  ASSERT_FALSE(written.isNull());
  for (const RedactRegion& region : regions) {
    const int cx = static_cast<int>(region.rect.x + region.rect.width / 2);
    const int cy = static_cast<int>(region.rect.y + region.rect.height / 2);
    EXPECT_EQ(written.pixelColor(cx, cy), QColor(Qt::black)) << cx << "," << cy;
    // Every pixel of the box is black, not only its centre.
    for (int y = static_cast<int>(region.rect.y) + 1; y < static_cast<int>(region.rect.y + region.rect.height) - 1; ++y) {
      for (int x = static_cast<int>(region.rect.x) + 1; x < static_cast<int>(region.rect.x + region.rect.width) - 1; ++x) {
        ASSERT_EQ(written.pixelColor(x, y).rgb(), QColor(Qt::black).rgb()) << x << "," << y;
      }
    }
  }
}


// ---- scanned pages: skewed, noisy, at two resolutions ----

// One line of the invoice per kind of finding, with the value whose every
// piece must be gone from the saved copy.
struct PageFinding {
  std::string_view label;
  std::string_view value;
};
constexpr PageFinding kInvoiceFindings[] = {
    {"Email: ", "m.okafor@postbox.net"},
    {"Phone: ", "+44 20 7946 0958"},
    {"Card: ", "4111 1111 1111 1111"},
    {"Date of birth: ", "12/03/1985"},
    {"IBAN: ", "GB82 WEST 1234 5698 7654 32"},
};

struct ScanCase {
  double degrees;
  int dpi;
};

// A letter page at `dpi` with the invoice lines, turned by `degrees` and
// given scanner noise, as a flat greyscale PNG. The noise is seeded, so
// every run reads the same page.
void write_scanned_invoice(const std::filesystem::path& path, const ScanCase& page, int seed) {
  std::string text = "INVOICE 2291\nJane Doe\n";
  for (const PageFinding& f : kInvoiceFindings) text += std::string(f.label) + std::string(f.value) + "\n";
  const int width = static_cast<int>(8.5 * page.dpi), height = 11 * page.dpi;
  const std::string command =
      "convert -seed " + std::to_string(seed) + " -size " + std::to_string(width) + "x" + std::to_string(height) +
      " xc:white -depth 8 -font DejaVu-Sans -pointsize " + std::to_string(14 * page.dpi / 100) + " -fill black" +
      " -annotate +" + std::to_string(page.dpi) + "+" + std::to_string(page.dpi * 4 / 3) + " " +
      quorvanta::testing::quoted(text) + " -background white -rotate " + std::to_string(page.degrees) +
      " +repage -attenuate 0.4 +noise Gaussian -colorspace Gray -depth 8 " + quorvanta::testing::quoted(path);
  ASSERT_TRUE(shell(command)) << command;
}

// The words tesseract reads on a picture (in sparse layout unless `layout`
// names another), each reduced to its lower-case letters and digits.
std::vector<std::string> read_back_words(const std::filesystem::path& path, int layout = 11) {
  const auto text = shell("tesseract " + quorvanta::testing::quoted(path) + " - --psm " + std::to_string(layout) +
                          " 2>/dev/null");
  EXPECT_TRUE(text);
  std::vector<std::string> words;
  std::string word;
  for (const char c : text.value_or("") + " ") {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return words;
}

// The pieces of a value that must not be readable: its runs of letters and
// digits of four or more.
std::vector<std::string> value_pieces(std::string_view value) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : std::string(value) + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      piece.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (!piece.empty()) {
      if (piece.size() >= 4) pieces.push_back(piece);
      piece.clear();
    }
  }
  return pieces;
}

std::optional<std::string> readable_piece(const std::vector<std::string>& words, std::string_view value) {
  for (const std::string& piece : value_pieces(value)) {
    for (const std::string& word : words) {
      if (word.find(piece) != std::string::npos) return piece + " in \"" + word + "\"";
    }
  }
  return std::nullopt;
}

TEST_F(RedactScanRoad, OnSkewedNoisyScansNoSuggestedFindingStaysReadable) {
  // The 300 dpi pages are larger than the editor's preview: the scan reads
  // a reduced copy and its boxes must land on the picture's own pixels.
  constexpr ScanCase kPages[] = {{-3.0, 150}, {1.3, 150}, {-1.3, 300}, {3.0, 300}};
  int seed = 0;
  for (const ScanCase& page : kPages) {
    SCOPED_TRACE(std::to_string(page.degrees) + "\u00B0 at " + std::to_string(page.dpi) + " dpi");
    const std::string stem = "scan " + std::to_string(page.dpi) + (page.degrees < 0 ? " minus " : " plus ") +
                             std::to_string(static_cast<int>(std::abs(page.degrees) * 10));
    const std::filesystem::path scan = dir / (stem + ".png");
    write_scanned_invoice(scan, page, ++seed);
    // The page itself reads back: the test below is not passed by a blur.
    const std::vector<std::string> before = read_back_words(scan);
    for (const PageFinding& f : kInvoiceFindings) {
      EXPECT_TRUE(readable_piece(before, f.value)) << f.value << " is not readable on the page itself";
    }

    const ui::WindowId window = open_scanned(scan);
    EditorState& s = editors.at(window);
    ASSERT_TRUE(s.preview);
    ASSERT_FALSE(s.redact->model.scanning);
    ASSERT_TRUE(add_all_and_save(window));
    const std::vector<std::string> after = read_back_words(dir / (stem + " redacted.png"));
    for (const PageFinding& f : kInvoiceFindings) {
      const auto left = readable_piece(after, f.value);
      EXPECT_FALSE(left) << f.label << f.value << ": tesseract still reads " << left.value_or("");
    }
    // The rest of the page is still there.
    EXPECT_NE(std::ranges::find(after, "invoice"), after.end());
    settle(window, editor_update(host, window, msg::Close{}));
  }
}


// ---- ID cards: the machine-readable zone ----

// Tesseract's page layout (as `convert --to txt` reads) finds each zone line
// whole on the card; the editor, reading it in sparse layout, suggests the
// zone and the name and birth date it repeats, and none of them can be read
// back from the saved copy.
TEST_F(RedactScanRoad, AnIdCardsZoneAndTheDataItRepeatsAreHidden) {
  pii::testing::MrzPerson person;
  pii::testing::MrzPerson long_number = person;
  long_number.number = "D23145890123";
  struct Card {
    std::string_view name;
    std::vector<std::string> zone;
    bool noise;
  };
  const Card cards[] = {
      {"td1", pii::testing::td1_zone(person), false},
      {"td1 noisy", pii::testing::td1_zone(person), true},
      {"td1 long number", pii::testing::td1_zone(long_number), false},
      {"td1 long number noisy", pii::testing::td1_zone(long_number), true},
      {"td2 noisy", pii::testing::td2_zone(person), true},
      {"td3", pii::testing::td3_zone(person), false},
  };
  int seed = 0;
  for (const Card& card : cards) {
    SCOPED_TRACE(card.name);
    const std::filesystem::path photo = dir / (std::string(card.name) + ".png");
    const std::string drawn = pii::testing::id_card_command(card.zone, card.noise, ++seed, quorvanta::testing::quoted(photo));
    ASSERT_TRUE(shell(drawn)) << drawn;
    const std::vector<std::string> page = read_back_words(photo, 3);
    std::string zone_text;
    for (const std::string& line : card.zone) {
      std::string word;
      for (const char c : line) {
        if (c != '<') word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      }
      ASSERT_NE(std::ranges::find(page, word), page.end()) << line << " is not read whole on the card itself";
      zone_text += line + " ";
    }

    const ui::WindowId window = open_scanned(photo);
    EditorState& s = editors.at(window);
    ASSERT_TRUE(s.preview);
    const RedactState& model = s.redact->model;
    ASSERT_FALSE(model.scanning);
    std::string listing;
    for (const RedactSuggestion& suggestion : model.suggestions) listing += suggestion.text + "\n";
    EXPECT_NE(listing.find(std::string(pii::labels::kMachineReadableZone)), std::string::npos) << listing;
    EXPECT_NE(listing.find(std::string(pii::kZoneMatchReason)), std::string::npos) << listing;

    ASSERT_TRUE(add_all_and_save(window));
    const std::filesystem::path copy = dir / (std::string(card.name) + " redacted.png");
    for (const int layout : {3, 11}) {
      const std::vector<std::string> after = read_back_words(copy, layout);
      for (const std::string_view value : {std::string_view(zone_text), std::string_view("ERIKSSON ANNA MARIA 12.08.1974")}) {
        const auto left = readable_piece(after, value);
        EXPECT_FALSE(left) << "layout " << layout << ": tesseract still reads " << left.value_or("") << "\n" << listing;
      }
      EXPECT_NE(std::ranges::find(after, "identity"), after.end()) << "the rest of the card is gone";
    }
    settle(window, editor_update(host, window, msg::Close{}));
  }
}

// Cards and passports of the ICAO specimen's holder at every zone size
// from 7 to 12 pt, clean and noisy: the scan finds the zone, however
// tesseract reads its fillers, and after Add all and Save tesseract reads
// none of it back from the copy.
class RedactZoneSizes : public RedactScanRoad, public ::testing::WithParamInterface<std::tuple<std::string, int>> {};

TEST_P(RedactZoneSizes, NoneOfTheZoneIsReadBackFromTheSavedCopy) {
  const auto& [format, points] = GetParam();
  pii::testing::MrzPerson specimen;
  specimen.state = "UTO";
  specimen.number = "L898902C3";
  specimen.expiry = "120415";
  const std::vector<std::string> zone = format == "td1"   ? pii::testing::td1_zone(specimen)
                                        : format == "td2" ? pii::testing::td2_zone(specimen)
                                                          : pii::testing::specimen_passport_zone();
  std::string zone_text;
  for (const std::string& line : zone) zone_text += line + " ";
  for (const bool noise : {false, true}) {
    SCOPED_TRACE(noise ? "noisy" : "clean");
    const std::string stem = format + (noise ? " noisy" : " clean");
    const std::filesystem::path photo = dir / (stem + ".png");
    const std::string drawn =
        pii::testing::id_card_command(zone, noise, points, quorvanta::testing::quoted(photo), points);
    ASSERT_TRUE(shell(drawn)) << drawn;
    // The zone is there to be read on the card itself.
    const std::vector<std::string> before = read_back_words(photo, 3);
    ASSERT_TRUE(readable_piece(before, zone_text)) << "tesseract reads nothing of the zone on the card";

    const ui::WindowId window = open_scanned(photo);
    EditorState& s = editors.at(window);
    ASSERT_TRUE(s.preview);
    ASSERT_FALSE(s.redact->model.scanning);
    std::string listing;
    for (const RedactSuggestion& suggestion : s.redact->model.suggestions) listing += suggestion.text + "\n";
    EXPECT_NE(listing.find(std::string(pii::labels::kMachineReadableZone)), std::string::npos) << listing;

    ASSERT_TRUE(add_all_and_save(window));
    for (const int layout : {3, 11}) {
      const std::vector<std::string> after = read_back_words(dir / (stem + " redacted.png"), layout);
      const auto left = readable_piece(after, zone_text);
      EXPECT_FALSE(left) << "layout " << layout << ": tesseract still reads " << left.value_or("") << "\n" << listing;
      EXPECT_NE(std::ranges::find(after, "identity"), after.end()) << "the rest of the card is gone";
    }
    settle(window, editor_update(host, window, msg::Close{}));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPointSize, RedactZoneSizes,
                         ::testing::Combine(::testing::Values("td1", "td2", "td3"), ::testing::Range(7, 13)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& info) {
                           return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param)) + "pt";
                         });

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
