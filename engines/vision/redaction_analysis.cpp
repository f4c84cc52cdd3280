/*
 * Finds areas of a picture worth covering and returns them as labelled pixel boxes, using face
 * detection, code reading and recognised text. The text path may first turn the page upright and
 * may read it twice, plain and smoothed; each reading is converted to scanner tokens, searched for
 * personal data and mapped back to picture coordinates. Suggestions from all sources gather in one
 * list, which is merged and numbered at the end. The detectors carry separate statuses, so one can
 * fail while the others still deliver. The cancel flag is polled between steps, and what was found
 * before a cancellation is still returned.
 */
#include "engines/vision/redaction_analysis.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <deque>
#include <limits>
#include <utility>

#include "core/error/utf8.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "engines/vision/code_reader.h"
#include "engines/vision/deskew.h"
#include "engines/vision/face_detector.h"
#include "engines/vision/scan_grain.h"
#include "ocr/ocr_recognition.h"
#include "pii/detector_settings.h"
#include "pii/fields.h"
#include "pii/regions.h"
#include "pii/scan.h"
#include "platform/launch/locale_region.h"

namespace quorvanta::engines::vision {

namespace {

constexpr std::uint64_t kMaxAnalysisPixels = 25'000'000;
constexpr std::size_t kIccLimit = 1048576;
constexpr std::size_t kGroupWindow = 128;
// Below this skew the words stay on their rows and the page is read as it is.
constexpr double kMinDeskewDegrees = 0.3;

// A null flag means the caller offers no cancellation, and the work runs to its end.
bool is_cancelled(const core::CancelFlag& cancel) {
  return cancel && cancel->load() == core::CancelState::Requested;
}

DetectionStatus unavailable(std::string_view message) { return {DetectionKind::unavailable, std::string(message)}; }
DetectionStatus failed(std::string_view message) { return {DetectionKind::failed, std::string(message)}; }

// Stops at the largest value instead of wrapping, so a huge page can't come out as a small count
// and slip under a budget.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t character_count(std::string_view text) {
  std::uint64_t count = 0;
  // Steps by whole UTF-8 sequences, so "é" counts once although it takes two bytes. The minimum
  // step of 1 keeps the loop moving should the length come back as 0.
  for (std::size_t i = 0; i < text.size(); ++count) i += std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
  return count;
}

// ---------------------------------------------------------------------------
// Regrouping the lines of a sparse-text page into blocks

struct LineBox {
  double left = 0, top = 0, width = 0, height = 0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// The upright box around a possibly tilted quad. A non-finite corner or a box without area gives
// nothing, so the comparisons and the sort in regroup_lines never meet a NaN.
std::optional<LineBox> line_box(const ocr::Quad& quad) {
  double left = std::numeric_limits<double>::infinity(), top = left;
  double right = -left, bottom = -left;
  for (const ocr::Point& p : quad) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  if (!(right - left > 0) || !(bottom - top > 0)) return std::nullopt;
  return LineBox{left, top, right - left, bottom - top};
}

// Points into the page being regrouped and owns nothing, so the page must outlive the groups.
struct PlacedLine {
  const ocr::Line* line = nullptr;
  std::optional<LineBox> box;
};

bool joins_group(const LineBox& group, const LineBox& line) {
  const double overlap = std::min(group.right(), line.right()) - std::max(group.left, line.left);
  if (!(overlap > 0)) return false;
  if (line.top < group.top + 0.5 * group.height) return false;
  const double smaller = std::min(group.height, line.height);
  if (line.top - group.bottom() > 0.8 * smaller) return false;
  // Keeps headings out of body text: 20 and 30 high may join, 20 and 33 may not, since 1.6 × 20 is
  // 32.
  if (1.6 * smaller < std::max(group.height, line.height)) return false;
  return overlap >= 0.3 * std::min(group.width, line.width) || std::abs(group.left - line.left) <= 1.5 * smaller;
}

std::vector<std::vector<const ocr::Line*>> regroup_lines(const ocr::OcrPage& page) {
  std::vector<PlacedLine> with_box;
  std::vector<PlacedLine> without_box;
  for (const ocr::Block& block : page.blocks) {
    for (const ocr::Line& line : block.lines) {
      PlacedLine placed{&line, line_box(line.quad)};
      (placed.box ? with_box : without_box).push_back(placed);
    }
  }
  // The sweep below depends on tops that never decrease. Ties are broken by the remaining
  // measures, and the sort is stable, so equal boxes keep the page's order and the grouping is
  // repeatable.
  std::ranges::stable_sort(with_box, [](const PlacedLine& a, const PlacedLine& b) {
    const LineBox& x = *a.box;
    const LineBox& y = *b.box;
    if (auto c = std::strong_order(x.top, y.top); c != 0) return c < 0;
    if (auto c = std::strong_order(x.left, y.left); c != 0) return c < 0;
    if (auto c = std::strong_order(x.width, y.width); c != 0) return c < 0;
    return std::strong_order(x.height, y.height) < 0;
  });

  // A group that may still grow: its index in `groups`, and the box of its newest line. An index
  // is used because `groups` reallocates as it grows.
  struct Open {
    std::size_t group = 0;
    LineBox last;
  };
  std::vector<std::vector<const ocr::Line*>> groups;
  std::deque<Open> window;
  for (const PlacedLine& placed : with_box) {
    const LineBox& box = *placed.box;
    // Drops groups that lie too far above. This loses no match: joining allows a gap of at most
    // 0.8 line heights, dropping starts beyond 3, and later lines are no higher on the page.
    std::erase_if(window, [&](const Open& open) { return box.top - open.last.bottom() > 3 * open.last.height; });
    Open* best = nullptr;
    double best_gap = 0;
    for (Open& open : window) {
      if (!joins_group(open.last, box)) continue;
      const double gap = box.top - open.last.bottom();
      // The nearest group above wins; a gap may be negative when boxes overlap. On equal gaps the
      // group opened earlier is kept.
      if (best == nullptr || gap < best_gap) {
        best = &open;
        best_gap = gap;
      }
    }
    if (best != nullptr) {
      groups[best->group].push_back(placed.line);
      // The group is now judged by this line alone, so a block may drift sideways or change size
      // gradually from line to line.
      best->last = box;
      continue;
    }
    groups.push_back({placed.line});
    // Bounds the work per line to 128 comparisons. The oldest open group merely stops growing; its
    // lines are already in the result.
    if (window.size() >= kGroupWindow) window.pop_front();
    window.push_back(Open{groups.size() - 1, box});
  }
  // A line without a usable box can't be placed, but its text must still be scanned, so it becomes
  // a group of its own after the placed ones.
  for (const PlacedLine& placed : without_box) groups.push_back({placed.line});
  return groups;
}

// ---------------------------------------------------------------------------
// Suggestions

std::string join_labels(const std::vector<pii::FindingExplanation>& explanations) {
  std::string label;
  for (const pii::FindingExplanation& explanation : explanations) {
    // The separator is the one label_has_part splits on; change both together, along with the one
    // in combine.
    if (!label.empty()) label += "; ";
    label += pii::explanation_text(explanation);
  }
  return label;
}

double area(const RedactionSuggestion& s) { return s.width * s.height; }

// Divides by the smaller area, not the union, so a box lying inside a larger one scores 1 however
// much their sizes differ. Boxes of no area score 0, which also avoids dividing by zero.
double overlap_share(const RedactionSuggestion& a, const RedactionSuggestion& b) {
  const double smaller = std::min(area(a), area(b));
  if (!(smaller > 0)) return 0;
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  if (!(w > 0) || !(h > 0)) return 0;
  return w * h / smaller;
}

// Compares whole parts between separators, not substrings: "Work email; Phone" contains "Phone"
// but not "email".
bool label_has_part(std::string_view label, std::string_view part) {
  std::size_t start = 0;
  while (true) {
    const std::size_t next = label.find("; ", start);
    if (label.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start) == part) {
      return true;
    }
    if (next == std::string_view::npos) return false;
    start = next + 2;
  }
}

struct Member {
  RedactionSuggestion suggestion;
  std::size_t first = 0;  // position of its first member in the unmerged list
};

// The box is the union of both. Category, leading label and position come from whichever member
// appeared first in the unmerged list, so the outcome doesn't depend on the argument order.
Member combine(const Member& a, const Member& b) {
  const Member& first = a.first <= b.first ? a : b;
  const Member& other = a.first <= b.first ? b : a;
  Member out = first;
  RedactionSuggestion& s = out.suggestion;
  const double right = std::max(a.suggestion.x + a.suggestion.width, b.suggestion.x + b.suggestion.width);
  const double bottom = std::max(a.suggestion.y + a.suggestion.height, b.suggestion.y + b.suggestion.height);
  s.x = std::min(a.suggestion.x, b.suggestion.x);
  s.y = std::min(a.suggestion.y, b.suggestion.y);
  s.width = right - s.x;
  s.height = bottom - s.y;
  if (s.label.empty()) {
    // An empty label takes the other one's text, so the result doesn't begin with a separator.
    s.label = other.suggestion.label;
  } else if (!label_has_part(s.label, other.suggestion.label)) {
    s.label += "; " + other.suggestion.label;
  }
  return out;
}

}  // namespace

RedactionAnalysisOptions redaction_analysis_options(pii::CalendarDate reference_date,
                                                    std::optional<pii::RegionId> region) {
  // The image-analysis settings of the scan: id_number is always on here,
  // although the default categories add it only with a region hint.
  const pii::PersonalDataScanRequest scan =
      pii::image_analysis_scan_settings(region.value_or(pii::kNoRegion), reference_date);
  RedactionAnalysisOptions options;
  options.regions = scan.regions;
  options.languages = {"eng"};
  options.tesseract_only = false;
  options.layout = ocr::kLayoutSparse;
  options.categories = scan.categories;
  options.max_canonical_characters = scan.max_canonical_characters;
  options.candidate_budget = scan.candidate_budget;
  options.max_lookalike_repairs = scan.max_lookalike_repairs;
  options.reference_date = scan.reference_date;
  return options;
}

// Nothing when the system names no country; redaction_analysis_options then falls back to the
// no-region setting.
std::optional<pii::RegionId> locale_region() {
  const std::optional<std::string> code = platform::locale_country_code();
  if (!code) return std::nullopt;
  return pii::region_from_code(*code);
}

RedactionAnalysisOptions default_redaction_analysis_options() {
  return redaction_analysis_options(pii::utc_today(), locale_region());
}

std::optional<PixelBox> suggestion_box(const std::vector<pii::Polygon>& polygons, std::uint32_t width,
                                       std::uint32_t height) {
  double left = std::numeric_limits<double>::infinity(), top = left;
  double right = -left, bottom = -left;
  for (const pii::Polygon& polygon : polygons) {
    for (const ocr::Point& p : polygon) {
      // One non-finite point rejects the whole set of polygons, because a box from the remaining
      // points could leave part of the text uncovered.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
      left = std::min(left, p.x);
      top = std::min(top, p.y);
      right = std::max(right, p.x);
      bottom = std::max(bottom, p.y);
    }
  }
  const double w = right - left;
  const double h = bottom - top;
  // Also catches an empty polygon list: the untouched infinities give an infinite negative width.
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return std::nullopt;
  const auto clamp = [](double v, std::uint32_t limit) { return std::clamp(v, 0.0, static_cast<double>(limit)); };
  // Rounds outwards before clamping, so partly covered pixels are included: 10.2 to 20.1 becomes
  // 10 to 21, a width of 11. A box wholly outside the picture has both edges clamped to the same
  // value and is dropped below.
  const double x0 = clamp(std::floor(left), width);
  const double y0 = clamp(std::floor(top), height);
  const double x1 = clamp(std::ceil(right), width);
  const double y1 = clamp(std::ceil(bottom), height);
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return PixelBox{x0, y0, x1 - x0, y1 - y0};
}

std::optional<std::uint8_t> suggestion_category(const pii::CategorySet& categories) {
  using enum pii::PersonalDataCategory;
  constexpr std::pair<pii::PersonalDataCategory, std::uint8_t> kOrder[] = {
      {name, kCategoryName},          {email, kCategoryEmail}, {financial, kCategoryFinancial},
      {id_number, kCategoryIdNumber}, {phone, kCategoryPhone}, {text, kCategoryText},
  };
  // The first match in the table wins, so a finding that is both email and id_number is reported
  // as email, and text applies when nothing more specific does.
  for (const auto& [category, value] : kOrder) {
    if (categories.contains(category)) return value;
  }
  return std::nullopt;
}

// Folds boxes of the same category that overlap by at least 80 percent of the smaller one. Output
// order follows the earliest member of each fold, and indexes are renumbered from 0.
std::vector<RedactionSuggestion> merge_suggestions(std::vector<RedactionSuggestion> suggestions,
                                                   const core::CancelFlag& cancel) {
  std::vector<Member> accepted;
  for (std::size_t position = 0; position < suggestions.size(); ++position) {
    Member current{std::move(suggestions[position]), position};
    // After a cancellation the remaining suggestions pass through unmerged, so none is lost.
    if (is_cancelled(cancel)) {
      accepted.push_back(std::move(current));
      continue;
    }
    // Repeats because a joined box can reach others. With equal rows and spans A 0–100, C 30–130,
    // B 15–115 arriving in that order, A and C share 70 percent and stay apart; B joins A to
    // 0–115, which then shares 85 percent with C and gives 0–130. Each round removes one accepted
    // entry, so the loop ends.
    while (true) {
      const auto match = std::ranges::find_if(accepted, [&](const Member& member) {
        return member.suggestion.category == current.suggestion.category &&
               overlap_share(member.suggestion, current.suggestion) >= 0.8;
      });
      if (match == accepted.end()) break;
      // The joined copy is built before the erase, which invalidates the element `match` points
      // to.
      Member joined = combine(*match, current);
      accepted.erase(match);
      current = std::move(joined);
    }
    accepted.push_back(std::move(current));
  }
  std::ranges::stable_sort(accepted, {}, &Member::first);
  std::vector<RedactionSuggestion> out;
  out.reserve(accepted.size());
  for (Member& member : accepted) {
    member.suggestion.index = out.size();
    out.push_back(std::move(member.suggestion));
  }
  return out;
}

pii::PersonalDataPage scan_page_from_ocr(const ocr::OcrPage& page, std::uint64_t character_budget) {
  std::vector<std::vector<const ocr::Line*>> blocks;
  // Sparse recognition tends to return each line as its own block, which would hide values that
  // run over two lines. When no block has more or fewer than one line, the blocks are rebuilt from
  // geometry; otherwise the recogniser's own blocks are kept.
  const bool one_line_blocks =
      std::ranges::all_of(page.blocks, [](const ocr::Block& block) { return block.lines.size() == 1; });
  if (one_line_blocks) {
    blocks = regroup_lines(page);
  } else {
    for (const ocr::Block& block : page.blocks) {
      std::vector<const ocr::Line*>& lines = blocks.emplace_back();
      for (const ocr::Line& line : block.lines) lines.push_back(&line);
    }
  }
  pii::PersonalDataPage out;
  out.page_index = page.page_index;
  std::uint64_t total = 0;
  std::uint64_t next_id = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (std::size_t l = 0; l < blocks[b].size(); ++l) {
      for (const ocr::Token& token : blocks[b][l]->tokens) {
        // A token costs its characters plus one. With a budget of 10, "hello" (6) and "you" (4)
        // fit exactly, and a following "a" would make 12, so the page ends before it. Tokens
        // already added are kept.
        total = saturating_add(total, saturating_add(character_count(token.text), 1));
        if (total > character_budget) return out;
        // Ids run on across the page, while the line number starts again at 0 in each block; a
        // line is therefore identified by block and line together.
        out.tokens.push_back(pii::PersonalDataToken{token.text, next_id++, token.quad, static_cast<std::int64_t>(l),
                                                    static_cast<std::int64_t>(b)});
      }
    }
  }
  return out;
}

TextSuggestions text_suggestions(const ocr::OcrPage& page, const RedactionAnalysisOptions& options,
                                 const core::CancelFlag& cancel, const PagePlacement* placement) {
  TextSuggestions out;
  if (is_cancelled(cancel)) return out;
  const std::uint64_t budget = std::min(options.max_canonical_characters, pii::kMaxCanonicalCharacters);
  // Counts the full page by the same measure as scan_page_from_ocr. That function cuts silently at
  // the budget, so comparing this count at the end is how a cut is noticed.
  std::uint64_t count = 0;
  for (const ocr::Block& block : page.blocks) {
    for (const ocr::Line& line : block.lines) {
      for (const ocr::Token& token : line.tokens) {
        count = saturating_add(count, saturating_add(character_count(token.text), 1));
      }
    }
  }

  pii::PersonalDataScanRequest scan;
  scan.pages.push_back(scan_page_from_ocr(page, budget));
  scan.categories = options.categories;
  scan.regions = options.regions;
  // Captures the flag by reference, which holds because the request is used and discarded within
  // this call.
  scan.cancelled = [&cancel] { return is_cancelled(cancel); };
  scan.max_canonical_characters = options.max_canonical_characters;
  scan.candidate_budget = options.candidate_budget;
  scan.max_lookalike_repairs = options.max_lookalike_repairs;
  scan.reference_date = options.reference_date;

  // A second source beside the text scan: both work on the same token page, and both results go
  // through box_of below.
  const std::vector<pii::FieldRegion> regions =
      pii::classify_id_fields(scan.pages.front(), scan, pii::empty_address_finder());
  const pii::PersonalDataScanResult result = pii::pii_scan_text(scan);

  // Boxes are clamped to the picture they will be drawn on. With a placement that is the original
  // picture, not the larger upright canvas that was read.
  const std::uint32_t width = placement ? placement->width : page.raster_width;
  const std::uint32_t height = placement ? placement->height : page.raster_height;
  // The box on the picture: a page read upright has its polygons turned back
  // first, so each box bounds the turned text whole.
  const auto box_of = [&](const std::vector<pii::Polygon>& polygons) {
    if (!placement || !placement->to_picture) return suggestion_box(polygons, width, height);
    std::vector<pii::Polygon> placed = polygons;
    for (pii::Polygon& polygon : placed) {
      for (ocr::Point& point : polygon) point = placement->to_picture(point);
    }
    return suggestion_box(placed, width, height);
  };
  const auto add = [&](const PixelBox& box, std::uint8_t category, std::string label) {
    out.suggestions.push_back(RedactionSuggestion{std::move(label), out.suggestions.size(), box.x, box.y, box.width,
                                                  box.height, category});
  };
  for (const pii::PersonalDataFinding& finding : result.findings) {
    // A finding without a usable box or a listed category is skipped, and it doesn't set the
    // repair flag either.
    const auto box = box_of(finding.polygons);
    if (!box) continue;
    const auto category = suggestion_category(finding.categories);
    if (!category) continue;
    add(*box, *category, join_labels(finding.explanations));
    if (!finding.ocr_repairs.empty()) out.repair_used = true;
  }
  for (const pii::FieldRegion& region : regions) {
    // The category choice filters name fields alone; the other field kinds are added whatever
    // categories were asked for.
    if (region.kind == pii::FieldKind::name && !options.categories.contains(pii::PersonalDataCategory::name)) continue;
    const auto box = box_of(region.polygons);
    if (!box) continue;
    const std::uint8_t category = region.kind == pii::FieldKind::name           ? kCategoryName
                                  : region.kind == pii::FieldKind::document_field ? kCategoryIdNumber
                                                                                  : kCategoryAddress;
    add(*box, category, std::string(region.reason));
  }
  // An incomplete scan is reported as failed, but the suggestions found so far stay in the result.
  if (count > budget || result.completion == pii::ScanCompletion::partial) out.status = failed(kCouldNotReadText);
  return out;
}

RedactionAnalysis analyse_image(const RedactionAnalysisRequest& request) {
  RedactionAnalysis analysis;
  if (is_cancelled(request.cancel)) {
    analysis.cancelled = true;
    return analysis;
  }
  const std::uint64_t pixels = std::uint64_t{request.width} * request.height;
  const bool sides_fit = request.width >= 1 && request.height >= 1 && request.width <= request.max_side &&
                         request.height <= request.max_side;
  // The order matters: 2^58 pixels times 64 is 2^64, which would wrap to 0 and pass the memory
  // test, so that size is refused first. By this measure a 4000 × 3000 picture needs a limit of
  // 768,000,000.
  if (!sides_fit || pixels >= (std::uint64_t{1} << 58) || pixels * 64 > request.memory_limit) {
    analysis.faces = failed(kExceedsDetectionLimits);
    analysis.codes = failed(kExceedsDetectionLimits);
    analysis.text = failed(kCouldNotReadText);
    return analysis;
  }
  const RedactionAnalysisOptions& options = request.options;
  std::vector<RedactionSuggestion> suggestions;
  // The detectors take the picture's extent from its width and height, so the buffer must hold
  // exactly four bytes per pixel before they may run.
  if ((options.find_faces || options.find_codes) && !is_cancelled(request.cancel) &&
      request.rgba.size() == pixels * 4) {
    core::PixelImage picture;
    picture.layout = core::PixelLayout::Rgba8;
    picture.width = request.width;
    picture.height = request.height;
    picture.samples = request.rgba;
    const auto add = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t category,
                         std::string label) {
      // The index is 0 for now; merge_suggestions numbers the final list.
      suggestions.push_back({std::move(label), 0, static_cast<double>(x), static_cast<double>(y),
                             static_cast<double>(w), static_cast<double>(h), category});
    };
    if (options.find_faces && !is_cancelled(request.cancel)) {
      auto faces = detect_faces(picture);
      if (!faces) {
        // Affects the face status alone; codes and text are still looked for.
        analysis.faces = unavailable(kNoFaceDetector);
      } else {
        for (const FaceBox& face : *faces) add(face.x, face.y, face.width, face.height, kCategoryFace, "Face");
      }
    }
    if (options.find_codes && !is_cancelled(request.cancel)) {
      for (const FoundCode& code : read_codes(picture)) {
        add(code.x, code.y, code.width, code.height, code.qr ? kCategoryQr : kCategoryBarcode,
            code.qr ? "QR code" : "Barcode");
      }
    }
  }

  if (options.find_text && !is_cancelled(request.cancel)) {
    const ocr::OcrProbeReport* report = request.ocr_report;
    // A separate, lower bound for text: 5000 × 5000 is exactly 25,000,000 and is still read, while
    // anything larger fails for text but keeps its faces and codes.
    if (pixels > kMaxAnalysisPixels) {
      analysis.text = failed(kCouldNotReadText);
    } else if (report == nullptr || (!report->tesseract && !report->helper)) {
      analysis.text = unavailable(kCouldNotReadText);
    } else {
      const std::optional<double> grain = paper_grain(request.rgba.data(), request.width, request.height);
      // A skewed scan is read turned upright and its boxes turned back.
      std::optional<UprightPage> upright;
      // A skew of 0.2° is ignored and one of -0.3° is not, as the size counts and not the sign. If
      // the turn fails, `upright` stays empty and the page is read as it is.
      if (const auto skew = estimate_text_skew(request.rgba.data(), request.width, request.height);
          skew && std::abs(*skew) >= kMinDeskewDegrees && !is_cancelled(request.cancel)) {
        upright = turn_upright(request.rgba.data(), request.width, request.height, *skew);
      }
      std::optional<PagePlacement> placement;
      ocr::OcrPageImage image;
      if (upright) {
        // The pixels are moved out before the page is copied into the lambda below, so that copy
        // carries the map without a second full raster.
        image.pixels = std::move(upright->rgba);
        image.width = upright->width;
        image.height = upright->height;
        placement = PagePlacement{[turn = *upright](const ocr::Point& p) { return turn.map(p); }, request.width,
                                  request.height};
      } else {
        image.pixels = request.rgba;
        image.width = request.width;
        image.height = request.height;
      }
      // A grainy scan (its grain measured before any turn, which softens
      // it) is read a second time smoothed; the findings of both readings
      // are joined, and the merge below folds boxes found twice.
      std::optional<std::vector<std::uint8_t>> smoothed;
      if (grain && *grain > kGrainyPaper && !is_cancelled(request.cancel)) {
        // Made from the raster about to be read, turned or not, so both readings share one
        // coordinate system and one placement.
        smoothed = smoothed_copy(image.pixels.data(), image.width, image.height);
      }
      if (request.icc_profile && request.icc_profile->size() <= kIccLimit) {
        image.form = ocr::OcrPixelForm::rgba8_with_icc;
        image.icc_profile = *request.icc_profile;
      }
      image.page_index = 0;
      image.dpi = 300;
      using ocr::OcrOutcome;
      // One reading: its outcome, or nothing when it was cancelled.
      const auto read = [&](ocr::OcrPageImage page_image) -> std::optional<TextSuggestions> {
        core::JobContext context;
        context.cancel = request.cancel;
        context.started = std::chrono::steady_clock::now();
        const ocr::OcrPage page = ocr::recognize_ocr_page(
            *report, std::move(page_image), ocr::OcrRequest{options.languages, false, ocr::kLayoutSparse}, context);
        // Tested before the outcome, so a reading stopped by the user isn't reported as a failed
        // one.
        if (is_cancelled(request.cancel)) return std::nullopt;
        // A page without text is a normal result here: it gives no suggestions and no failure.
        if (page.outcome != OcrOutcome::complete && page.outcome != OcrOutcome::partial &&
            page.outcome != OcrOutcome::no_text_detected) {
          return TextSuggestions{failed(kCouldNotReadText), {}, false};
        }
        TextSuggestions found = text_suggestions(page, options, request.cancel, placement ? &*placement : nullptr);
        if (page.outcome == OcrOutcome::partial) found.status = failed(kCouldNotReadText);
        return found;
      };
      std::optional<ocr::OcrPageImage> second;
      if (smoothed) {
        // The pixels are taken out while the rest of the image is copied and then put back, which
        // spares copying a raster that the smoothed one would replace at once. This must come
        // before the first reading, which consumes `image`.
        std::vector<std::uint8_t> pixels = std::exchange(image.pixels, {});
        second.emplace(image);
        second->pixels = std::move(*smoothed);
        image.pixels = std::move(pixels);
      }
      if (std::optional<TextSuggestions> found = read(std::move(image))) {
        for (RedactionSuggestion& suggestion : found->suggestions) suggestions.push_back(std::move(suggestion));
        analysis.ocr_repair_used = found->repair_used;
        analysis.text = std::move(found->status);
        // The second reading only adds findings; the page's status is the
        // first reading's.
        if (second && !is_cancelled(request.cancel)) {
          if (std::optional<TextSuggestions> more = read(std::move(*second))) {
            for (RedactionSuggestion& suggestion : more->suggestions) suggestions.push_back(std::move(suggestion));
            analysis.ocr_repair_used = analysis.ocr_repair_used || more->repair_used;
          }
        }
      }
    }
  }
  // Faces and codes come first in the list, then the first reading, then the second. A box found
  // in both readings therefore keeps the first reading's position and leading label.
  analysis.suggestions = merge_suggestions(std::move(suggestions), request.cancel);
  analysis.cancelled = is_cancelled(request.cancel);
  return analysis;
}

}  // namespace quorvanta::engines::vision
