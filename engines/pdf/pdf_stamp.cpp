/*
 * Stamps every page of a PDF with either a watermark or a page number, chosen by the job's
 * operation. stamp_pdf_pages loads the source and adds one shared font, then for each page works
 * out the label and its place in the page as displayed, writes the stamp behind the page's own
 * content, and keeps a record of where it should appear. The document, the set of changed ids and
 * a running memory estimate are passed through all pages. Object numbering has to be checked
 * before the first object is added, and the source bytes are handed to the validator only after
 * saving, because the incremental update is written from them.
 */
#include "engines/pdf/pdf_stamp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/output/staging.h"
#include "core/params/watermark_rules.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_save.h"
#include "core/pdf/pdf_standard_font.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_stamp_check.h"

namespace quorvanta::engines::pdf {

namespace fs = std::filesystem;
using core::ErrorKind;
using core::PdfObject;

namespace {

// Counted in Unicode characters by scalar_count, not in bytes.
constexpr std::size_t kMaxWatermarkCharacters = 64;
// Radians per degree: an angle of 45 becomes about 0.7854.
constexpr double kDegrees = 0.017453292519943295;
// Helvetica's cap height and descender depth, their sum and half their
// difference, per point of font size.
constexpr double kCapHeight = 0.718;
constexpr double kDescender = 0.207;
// Both derived figures are literals, so a change to the two above has to be repeated here: 0.718 +
// 0.207 = 0.925 and (0.718 - 0.207) / 2 = 0.2555.
constexpr double kLabelHeight = 0.925;
constexpr double kCentreOffset = 0.2555;

// A job without an operation counts as page numbering.
bool is_watermark(const core::PlannedJob& job) {
  return job.operation != nullptr && job.operation->id == "tool.pdf.add_watermark";
}

const core::ParamValue* param(const core::PlannedJob& job, std::string_view key) {
  return core::params_lookup(job.params, key);
}

// A missing parameter and one that holds no text both give the fallback, without an error.
std::string text_param(const core::PlannedJob& job, std::string_view key, std::string_view fallback) {
  const core::ParamValue* value = param(job, key);
  const std::string* text = value != nullptr ? value->as_any_text() : nullptr;
  return text != nullptr ? *text : std::string(fallback);
}

// Accepts a float or an integer parameter; a value of another kind gives the fallback, just as a
// missing one does.
double number_param(const core::PlannedJob& job, std::string_view key, double fallback) {
  const core::ParamValue* value = param(job, key);
  if (value == nullptr) return fallback;
  if (const auto f = value->as_float()) return *f;
  if (const auto i = value->as_int()) return static_cast<double>(*i);
  return fallback;
}

// Clamps before the cast, since converting a double outside the target's range is undefined
// behaviour. NaN fails the first comparison and gives 0, as negatives do; 2^64 and above give the
// maximum; 3.9 gives 3.
std::uint64_t truncate_to_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  // Steps by at least one byte, so a sequence length of 0 cannot stall the loop. A two-byte letter
  // such as "é" counts once.
  for (std::size_t i = 0; i < text.size(); ++count) i += std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
  return count;
}

core::Error options_error(const fs::path& path, std::string_view detail) {
  return core::pdf_error(ErrorKind::InvalidOptions, path, detail);
}

// The WinAnsiEncoding bytes of a label the built-in font can draw exactly.
core::Result<std::string> drawable_label(std::string_view label, const fs::path& path) {
  const auto bytes = core::pdf_win_ansi_encode(label);
  // Encoding and decoding must give back the same text, so a character that the encoding would
  // replace is refused instead of being drawn as something else.
  bool drawable = bytes.has_value() && core::pdf_win_ansi_decode(*bytes) == label;
  for (std::size_t i = 0; drawable && i < label.size();) {
    const std::size_t length = core::utf8_sequence_length(label, i);
    const char32_t c = core::utf8_decode(label, i, length);
    // Control characters can survive the round trip but have no glyph, so U+0000 to U+001F and
    // U+007F to U+009F are refused as well.
    drawable = c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
    i += length;
  }
  if (!drawable) return std::unexpected(options_error(path, "This watermark text needs characters the built-in font cannot draw"));
  return *bytes;
}

// Sets the font size and the baseline origin of a page number. `pw` and `ph` are the page's size
// as displayed; `w` is the label's width per point of font size, so `w * size` is its length in
// points.
void place_page_number(StampSettings& s, const core::PlannedJob& job, double pw, double ph, double w) {
  double size = number_param(job, "font_size", 10);
  const double margin = number_param(job, "margin", 24);
  const double length = w * size;
  // When the label and both margins do not fit, the margins and the requested position are given
  // up: the label is centred and, if need be, shrunk. With margin 24 and size 10 the height needed
  // is 48 + 9.25 = 57.25, so a page 50 high takes this branch.
  if (2 * margin + length > pw || ph < 2 * margin + kLabelHeight * size) {
    double fitting = size;
    for (const double q : {pw / w, ph / kLabelHeight}) {
      if (!std::isnan(q)) fitting = std::min(fitting, q);
    }
    // The 5% reduction applies even if the requested size would fit without margins: in the
    // example above 50 / 0.925 is about 54, so 10 stays the minimum and the size becomes 9.5.
    size = fitting * 0.95;
    s.x = (pw - w * size) / 2;
    // The label reaches from 0.207 below the baseline to 0.718 above it, so its middle lies 0.2555
    // above. Lowering the baseline by that much puts the middle at half the page height.
    s.y = ph / 2 - kCentreOffset * size;
  } else {
    const std::string position = text_param(job, "position", "bottom_center");
    if (position.ends_with("left")) {
      s.x = margin;
    } else if (position.ends_with("right")) {
      s.x = pw - margin - length;
    } else {
      // A position ending in neither "left" nor "right" is centred, and below, one not starting
      // with "top" goes to the bottom, so an unknown value acts as bottom_center.
      s.x = (pw - length) / 2;
    }
    // At the top the capitals touch the margin, at the bottom the descenders rest on it. On a page
    // 792 high with margin 24 and size 10 the baselines are 760.82 and 26.07.
    s.y = position.starts_with("top") ? ph - margin - kCapHeight * size : margin + kDescender * size;
  }
  s.font_size = size;
}

// Sets size, angle, origin, opacity and colour of a watermark centred on the displayed page. An
// explicit size is used as given, even if the text then runs past the page's edges.
core::Result<void> place_watermark(StampSettings& s, const core::PlannedJob& job, double pw, double ph, double w,
                                   const fs::path& path) {
  const double a = number_param(job, "angle", 45) * kDegrees;
  const double sn = std::sin(a);
  const double cs = std::cos(a);
  const std::string size_text = text_param(job, "size", "fit");
  double size = 0;
  if (size_text == "fit") {
    // A label turned by the angle needs a box whose sides grow linearly with the font size, so
    // each page side divided by its share gives the largest size that fits. With w = 5, 45 degrees
    // and a page of 600 x 800, the width allows 143.2 and the height 190.9; 70% of the smaller
    // gives about 100.
    const double by_height = ph / (w * std::abs(sn) + kLabelHeight * std::abs(cs));
    const double by_width = pw / (w * std::abs(cs) + kLabelHeight * std::abs(sn));
    size = (std::isnan(by_height) ? by_width : std::min(by_height, by_width)) * 0.7;
  } else {
    const auto points = core::parse_watermark_points(size_text);
    // Both limits, 12 and 200, are accepted. The finiteness test is needed because NaN would pass
    // both comparisons.
    if (!points || !std::isfinite(*points) || *points < 12 || *points > 200) {
      return std::unexpected(options_error(path, "Watermark size must be fit or 12–200 points"));
    }
    size = *points;
  }
  s.font_size = size;
  s.angle = a;
  // The label's middle lies at (w * size / 2, 0.2555 * size) from its origin. Turning that offset
  // by the angle and subtracting it from the page's middle gives the origin, so the label stays
  // centred at any angle.
  s.x = sn * kCentreOffset * size + pw / 2 - cs * w * size / 2;
  s.y = ph / 2 - w * size * sn / 2 - kCentreOffset * size * cs;
  s.opacity = number_param(job, "opacity", 0.15);
  const core::ParamValue* color = param(job, "color");
  const auto rgb = color != nullptr ? color->as_color() : std::nullopt;
  s.red = rgb ? rgb->red : 128;
  s.green = rgb ? rgb->green : 128;
  s.blue = rgb ? rgb->blue : 128;
  return {};
}

// Fixed notation on purpose: PDF numbers have no exponent form, which default formatting could
// produce for very small or large values.
std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

// Looks up a sub-dictionary of the resources (Font, ExtGState) as a copy.
core::Result<core::PdfDictionary> resource_subdictionary(const core::PdfDocument& document,
                                                         const core::PdfDictionary& resources, std::string_view key,
                                                         const core::PdfBudget& budget, const fs::path& path) {
  const PdfObject* value = resources.find(key);
  // A missing key gives an empty dictionary, so pages without fonts or graphics states need no
  // special case; a value of the wrong type is an error.
  if (value == nullptr) return core::PdfDictionary{};
  const PdfObject* resolved = QV_TRY(core::pdf_resolve_reference(document, *value, budget, path));
  const auto dictionary = resolved->as_dictionary();
  if (!dictionary) return std::unexpected(stamp_library_error(path, dictionary.error()));
  // Copied because the dictionary may be an indirect object shared with other pages; the stamp's
  // entry must reach only the page being written.
  return **dictionary;
}

// Adds what an object costs in memory to the running estimate, charging
// after each object.
core::Result<void> estimate_stamp_objects(std::uint64_t& estimate, const PdfObject& root, const core::PdfBudget& budget,
                                          const fs::path& path) {
  // An explicit stack keeps deeply nested objects from exhausting the call stack. References are
  // not followed, and stream bytes are added by write_page_stamp itself.
  std::vector<const PdfObject*> stack{&root};
  while (!stack.empty()) {
    const PdfObject* object = stack.back();
    stack.pop_back();
    // Each object costs a flat 256 plus the bytes of its name, string or keys. The stamp's
    // graphics state comes to 1570: 256 + 15 for the dictionary and its keys, 5 x 256 + 19 for its
    // values.
    std::uint64_t cost = 256;
    if (const auto* name = object->get_if<core::PdfName>()) {
      cost += name->bytes.size();
    } else if (const auto* text = object->get_if<core::PdfString>()) {
      cost += text->bytes.size();
    } else if (const auto* dictionary = object->get_if<core::PdfDictionary>()) {
      for (const auto& entry : dictionary->entries()) {
        cost += entry.key.size();
        stack.push_back(&entry.value);
      }
    } else if (const auto* items = object->get_if<core::PdfArray>()) {
      for (const PdfObject& item : *items) stack.push_back(&item);
    }
    estimate = core::pdf_saturating_add(estimate, cost);
    // Charges the running total, not this object's cost alone, so `estimate` must already hold
    // what was counted before.
    QV_TRY(core::pdf_charge_allocation(budget, estimate, path));
  }
  return {};
}

PdfObject stream_object(std::string_view data) {
  core::PdfStream stream;
  stream.content.assign(data.begin(), data.end());
  return PdfObject(std::in_place_type<core::PdfStream>, std::move(stream));
}

core::Result<core::PdfObjectId> add_object(core::PdfDocument& document, core::PdfOrderedIdSet& changed,
                                           PdfObject object, const fs::path& path) {
  const auto id = core::pdf_add_object(document, std::move(object));
  if (!id) return std::unexpected(stamp_library_error(path, id.error()));
  // An added object must be listed in `changed`, since that set tells the incremental update which
  // objects to write.
  changed.insert(*id);
  return *id;
}

PdfObject reference_to(core::PdfObjectId id) { return core::pdf_reference(id.number, id.generation); }

// The stamp box around the text origin, in the rotated frame of the text.
StampPageRecord page_record(const StampSettings& s, bool watermark, double pw, double ph) {
  const double w = core::helvetica_text_width(s.label_bytes);
  const double size = s.font_size;
  StampPageRecord record;
  record.label = s.label;
  // The watermark's box is larger on every side than the cap-height and descender box used for
  // page numbers.
  if (watermark) {
    record.left = -0.166 * size;
    record.bottom = -0.225 * size;
    record.right = (w + 0.166) * size;
    record.top = 0.931 * size;
  } else {
    record.left = 0;
    record.bottom = -kDescender * size;
    record.right = w * size;
    record.top = kCapHeight * size;
  }
  record.x = s.x;
  record.y = s.y;
  record.page_width = pw;
  record.page_height = ph;
  record.sine = std::sin(s.angle);
  record.cosine = std::cos(s.angle);
  return record;
}

}  // namespace

core::ReportNote plain_numbers_note(const fs::path& source, std::span<const std::size_t> pages) {
  const std::string file = core::utf8_lossy(source.filename().string());
  // Page indexes start at 0, the reader's page numbers at 1. One page is named by its number;
  // several are only counted.
  const std::string where = pages.size() == 1 ? fmt::format("page {}", pages.front() + 1)
                                              : fmt::format("{} pages", pages.size());
  return core::ReportNote{
      core::ReportNoteCode::Other,
      fmt::format("Numbers on {} of {} were written in a form some PDF readers stop drawing at; they have been "
                  "rewritten in plain form.",
                  where, file)};
}

core::Result<std::optional<StampSettings>> page_stamp_settings(const core::PlannedJob& job, std::uint64_t index,
                                                               std::uint64_t page_count, double page_width,
                                                               double page_height, const fs::path& path) {
  const bool watermark = is_watermark(job);
  // An empty result means the page gets no stamp. The option is read only for page numbers; a
  // watermark goes on the first page too.
  if (!watermark && index == 0) {
    const core::ParamValue* skip = param(job, "skip_first");
    if (skip != nullptr && skip->as_bool() == true) return std::nullopt;
  }
  StampSettings s;
  if (watermark) {
    s.label = text_param(job, "text", "CONFIDENTIAL");
    const std::size_t characters = scalar_count(s.label);
    if (characters < 1 || characters > kMaxWatermarkCharacters) {
      return std::unexpected(options_error(path, "Watermark text must contain 1–64 characters"));
    }
  } else {
    // The page's position counts even when the first page is skipped: with start_at 1 the second
    // page still shows 2. A fractional start is cut off, so 1.9 starts at 1.
    const std::uint64_t n = index + truncate_to_u64(number_param(job, "start_at", 1));
    const std::string format = text_param(job, "format", "n");
    if (format == "page_n") {
      s.label = fmt::format("Page {}", n);
    } else if (format == "n_of_total") {
      s.label = fmt::format("{} of {}", n, page_count);
    } else {
      s.label = std::to_string(n);
    }
  }
  // The encoded bytes have to exist before placement, because the width that both placement
  // functions need is measured on them.
  s.label_bytes = QV_TRY(drawable_label(s.label, path));
  const double w = core::helvetica_text_width(s.label_bytes);
  if (watermark) {
    QV_TRY(place_watermark(s, job, page_width, page_height, w, path));
  } else {
    place_page_number(s, job, page_width, page_height, w);
  }
  return s;
}

// Checks that the new object numbers fit before any are handed out, and gives the highest number
// reckoned with.
core::Result<std::uint32_t> check_stamp_object_headroom(std::uint64_t object_count, std::uint32_t highest,
                                                        std::uint64_t page_count, const fs::path& path) {
  const auto refused = [&] {
    return std::unexpected(
        core::pdf_error(ErrorKind::LimitsExceeded, path, "This PDF's internal numbering is too large to add to"));
  };
  if (page_count > 1073741823) return refused();
  // Four numbers per page cover the graphics state and the prefix, suffix and stamp streams; the 3
  // leaves room for the font. The sum is made in 64 bits so that it cannot wrap before the
  // comparison.
  const std::uint64_t reach = std::uint64_t{highest} + 4 * page_count + 3;
  if (reach > std::numeric_limits<std::uint32_t>::max()) return refused();
  // Refuses numbering that is far sparser than the objects present. With 100 objects, highest
  // number 120 and 10 pages, the reach of 163 is well below 4224; with 10 objects and highest
  // number 5000 it exceeds 1344 and is refused.
  if (reach > core::pdf_saturating_add(core::pdf_saturating_mul(32, object_count), 1024)) return refused();
  return static_cast<std::uint32_t>(reach);
}

// Appends "X" until the name is unused in this sub-dictionary, so a source that already carries a
// stamp keeps its entry and gets "QuorvantaStampX" for the new one.
std::string free_resource_name(const core::PdfDictionary& subdictionary) {
  std::string name = "QuorvantaStamp";
  while (subdictionary.contains(name)) name += 'X';
  return name;
}

std::string stamp_content(const StampSettings& s, const core::PdfVisibleBox& view, std::string_view state_name,
                          std::string_view font_name) {
  const core::PdfPageBox& b = view.box;
  // This matrix takes a point of the page as displayed to the page's own user space, undoing the
  // rotation and the box's offset. For a 612 x 792 box turned by 90, the displayed point (100, 50)
  // becomes (612 - 50, 100) = (562, 100).
  double m[6] = {1, 0, 0, 1, b.x0, b.y0};
  switch (view.rotation) {
    case 90: m[0] = 0; m[1] = 1; m[2] = -1; m[3] = 0; m[4] = b.x1; m[5] = b.y0; break;
    case 180: m[0] = -1; m[1] = 0; m[2] = 0; m[3] = -1; m[4] = b.x1; m[5] = b.y1; break;
    case 270: m[0] = 0; m[1] = -1; m[2] = 1; m[3] = 0; m[4] = b.x0; m[5] = b.y1; break;
    default: break;
  }
  const double sn = std::sin(s.angle);
  const double cs = std::cos(s.angle);
  std::string hex;
  // A hex string needs no escaping of parentheses or backslashes in the label.
  for (const char byte : s.label_bytes) hex += fmt::format("{:02X}", static_cast<unsigned char>(byte));
  std::string out = "q\n";
  out += fmt::format("{} {} {} {} {} {} cm\n", fixed(m[0], 10), fixed(m[1], 10), fixed(m[2], 10), fixed(m[3], 10),
                     fixed(m[4], 10), fixed(m[5], 10));
  out += fmt::format("/{} gs\n", state_name);
  out += fmt::format("{} {} {} rg\n", fixed(s.red / 255.0, 8), fixed(s.green / 255.0, 8), fixed(s.blue / 255.0, 8));
  // Text state outlives a text object, so spacing, rise, leading, render mode and scaling are set
  // back to their defaults; otherwise leftovers from the page could shift, stretch or hide the
  // label.
  out += "BT\n0 Tc 0 Tw 0 Ts 0 TL 0 Tr 100 Tz\n";
  out += fmt::format("/{} {} Tf\n", font_name, fixed(s.font_size, 10));
  // Turns the text by its angle and moves it to its origin within the displayed page; the cm above
  // has already dealt with the page's rotation.
  out += fmt::format("{} {} {} {} {} {} Tm\n", fixed(cs, 10), fixed(sn, 10), fixed(-sn, 10), fixed(cs, 10),
                     fixed(s.x, 10), fixed(s.y, 10));
  out += fmt::format("<{}> Tj\nET\nQ\n", hex);
  return out;
}

// Adds the stamp's objects and replaces the page's dictionary as the last step, so a failure on
// the way leaves the page's own entry as it was. `estimate` carries the memory count from page to
// page.
core::Result<void> write_page_stamp(core::PdfDocument& document, core::PdfOrderedIdSet& changed,
                                    core::PdfObjectId page, const StampSettings& settings,
                                    const core::PdfVisibleBox& view, core::PdfObjectId font,
                                    const core::PdfBudget& budget, std::uint64_t& estimate,
                                    const StampIsolation& isolation, const fs::path& path,
                                    PlainNumberStreams* plain_streams) {
  core::PdfDictionary resources;
  // Resources may be inherited from a parent node that other pages share. The page gets its own
  // copy, which hides the inherited one, so it must hold everything the page already used.
  if (auto inherited = QV_TRY(core::pdf_inherited_attribute(document, page, "Resources", budget, path))) {
    const auto dictionary = inherited->as_dictionary();
    if (!dictionary) return std::unexpected(stamp_library_error(path, dictionary.error()));
    resources = **dictionary;
  }
  core::PdfDictionary fonts = QV_TRY(resource_subdictionary(document, resources, "Font", budget, path));
  const std::string font_name = free_resource_name(fonts);
  fonts.set(font_name, reference_to(font));
  resources.set("Font", PdfObject(std::in_place_type<core::PdfDictionary>, std::move(fonts)));

  core::PdfDictionary states = QV_TRY(resource_subdictionary(document, resources, "ExtGState", budget, path));
  const std::string state_name = free_resource_name(states);
  // Alpha is set for both fills and strokes, and blend mode and soft mask are set explicitly, so
  // nothing the page left in force changes how the stamp looks.
  const PdfObject state = core::pdf_dictionary({{"Type", core::pdf_name("ExtGState")},
                                                {"ca", core::pdf_real(settings.opacity)},
                                                {"CA", core::pdf_real(settings.opacity)},
                                                {"BM", core::pdf_name("Normal")},
                                                {"SMask", core::pdf_name("None")}});
  const std::string content = stamp_content(settings, view, state_name, font_name);

  const auto page_dictionary = core::pdf_get_dictionary(document, page);
  if (!page_dictionary) return std::unexpected(stamp_library_error(path, page_dictionary.error()));
  core::PdfDictionary copy = **page_dictionary;
  std::vector<PdfObject> entries = QV_TRY(page_content_entries(document, page, budget, path));
  for (const PlainNumberStream& plain : isolation.plain_numbers) {
    // `plain.entry` is an index into the list from page_content_entries, so entries are replaced
    // in place and their order, which is the drawing order, is kept.
    PdfObject& entry = entries.at(plain.entry);
    const core::PdfObjectId* source = entry.get_if<core::PdfObjectId>();
    if (plain_streams != nullptr && source != nullptr) {
      // A content stream used by several pages is rewritten once; later pages refer to the copy
      // made for the first.
      if (const auto known = plain_streams->find(*source); known != plain_streams->end()) {
        entry = reference_to(known->second);
        continue;
      }
    }
    QV_TRY(core::pdf_charge_output_and_allocation(budget, plain.content.size(), path));
    const core::PdfObjectId written = QV_TRY(add_object(document, changed, stream_object(plain.content), path));
    estimate = core::pdf_saturating_add(estimate, plain.content.size());
    // `source` points into `entry`, so the id must be recorded before the assignment below
    // overwrites it. An entry that is not a reference has no id to share and is written anew.
    if (plain_streams != nullptr && source != nullptr) plain_streams->emplace(*source, written);
    entry = reference_to(written);
  }

  QV_TRY(estimate_stamp_objects(estimate, state, budget, path));
  const core::PdfObjectId state_id = QV_TRY(add_object(document, changed, state, path));
  states.set(state_name, reference_to(state_id));
  resources.set("ExtGState", PdfObject(std::in_place_type<core::PdfDictionary>, std::move(states)));

  QV_TRY(core::pdf_charge_output_and_allocation(budget, content.size(), path));
  const core::PdfObjectId prefix = QV_TRY(add_object(document, changed, stream_object(isolation.prefix), path));
  const core::PdfObjectId suffix = QV_TRY(add_object(document, changed, stream_object(isolation.suffix), path));
  const core::PdfObjectId stamp = QV_TRY(add_object(document, changed, stream_object(content), path));

  core::PdfArray contents;
  contents.reserve(entries.size() + 3);
  // The prefix and suffix enclose the page's own streams. The stamp follows the suffix, so it is
  // outside the isolated part and is painted last, on top of the page.
  contents.push_back(reference_to(prefix));
  contents.insert(contents.end(), entries.begin(), entries.end());
  contents.push_back(reference_to(suffix));
  contents.push_back(reference_to(stamp));
  copy.set("Contents", PdfObject(std::in_place_type<core::PdfArray>, std::move(contents)));
  copy.set("Resources", PdfObject(std::in_place_type<core::PdfDictionary>, std::move(resources)));

  // The stream bytes are added first so that the charges made while counting the page object
  // already include them.
  estimate = core::pdf_saturating_add(
      estimate, core::pdf_saturating_add(isolation.prefix.size() + isolation.suffix.size(), content.size()));
  PdfObject page_object(std::in_place_type<core::PdfDictionary>, std::move(copy));
  QV_TRY(estimate_stamp_objects(estimate, page_object, budget, path));
  document.objects[page] = std::move(page_object);
  changed.insert(page);
  return {};
}

core::Result<core::EngineOutput> stamp_pdf_pages(const PdfEngine& engine, const core::PlannedJob& job,
                                                 core::JobContext& context, const core::PdfBudget& budget) {
  // With no input there is no source path, so the error names the destination instead.
  if (job.inputs.empty()) {
    return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, job.destination, "missing PDF source"));
  }
  const core::IntakeRecord& source = job.inputs.front();
  const fs::path& path = source.path;
  const std::string_view operation_id = job.operation != nullptr ? job.operation->id : std::string_view();
  core::PdfSource bytes = QV_TRY(core::open_pdf_source(budget, source));
  auto loaded = core::load_pdf_document(bytes, budget, path);
  if (!loaded) {
    // Recognised by the wording of the loader's error: if that text changes, the error is passed
    // on unaltered and keeps its own kind.
    if (loaded.error().detail.find("password-protected") != std::string::npos) {
      return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, path, "This PDF is password-protected"));
    }
    return std::unexpected(std::move(loaded).error());
  }
  core::PdfDocument document = std::move(*loaded);
  note_repaired_source(context, document, path);
  // Ids that are referenced but not defined. A new object must not take such a number, or an old
  // reference that meant nothing would suddenly point at the stamp.
  core::PdfIdSet dangling = QV_TRY(core::pdf_walk_catalog(document, core::PdfCatalogWalk::AllEntries, budget, path));
  const std::vector<core::PdfObjectId> pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  const std::uint64_t page_count = pages.size();
  QV_TRY(check_stamp_object_headroom(document.objects.size(), document.max_id, page_count, path));
  QV_TRY(core::pdf_next_object_id(document, dangling, path));
  // Repeated because the call above receives the document and may move its highest number.
  QV_TRY(check_stamp_object_headroom(document.objects.size(), document.max_id, page_count, path));

  core::PdfOrderedIdSet changed;
  const core::PdfObjectId font =
      QV_TRY(add_object(document, changed,
                        core::pdf_dictionary({{"Type", core::pdf_name("Font")},
                                              {"Subtype", core::pdf_name("Type1")},
                                              {"BaseFont", core::pdf_name("Helvetica")},
                                              {"Encoding", core::pdf_name("WinAnsiEncoding")}}),
                        path));
  // Starts from what loading was charged, since later charges pass the total so far.
  std::uint64_t estimate = core::pdf_load_charge(bytes, document);
  const PdfiumHandle* pdfium = engine.state().pdfium.get();
  const bool watermark = operation_id == "tool.pdf.add_watermark";
  std::vector<std::optional<StampPageRecord>> records;
  records.reserve(pages.size());
  PlainNumberStreams plain_streams;
  std::vector<std::size_t> plain_pages;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
    auto isolation = isolate_page_content(document, pages[i], budget, path);
    if (!isolation) return std::unexpected(stamp_page_failure(operation_id, i, path, isolation.error()));
    const core::PdfVisibleBox view = QV_TRY(core::page_visible_box(document, pages[i], budget, path));
    const double box_width = view.box.x1 - view.box.x0;
    const double box_height = view.box.y1 - view.box.y0;
    // A quarter turn swaps the sides: a 612 x 792 page with rotation 90 is displayed as 792 x 612,
    // and the stamp is placed in that frame.
    const bool upright = view.rotation % 180 == 0;
    const double pw = upright ? box_width : box_height;
    const double ph = upright ? box_height : box_width;
    const auto settings = QV_TRY(page_stamp_settings(job, i, page_count, pw, ph, path));
    if (!settings) {
      // A page without a stamp still gets an empty record, so that a record's index remains the
      // page's index.
      records.emplace_back();
      continue;
    }
    StampPageRecord record = page_record(*settings, watermark, pw, ph);
    record.plain_numbers = !isolation->plain_numbers.empty();
    if (record.plain_numbers) plain_pages.push_back(i);
    if (pdfium != nullptr) {
      // Decided per page, because the raster size depends on the page and its stamp. Where the
      // region cannot be resolved the page is still stamped, and a note says the check was
      // skipped.
      const VisualCheckSize size = QV_TRY(stamp_visual_check_size(record, budget, path));
      record.visual_check = size.visual_check;
      record.raster_width = size.width;
      record.raster_height = size.height;
      if (!size.visual_check) {
        context.job_notes.push_back(core::ReportNote{
            core::ReportNoteCode::Other,
            fmt::format("PDF page {} stamp visual check was skipped: raster limits cannot resolve the stamp region.",
                        i + 1)});
      }
    }
    records.push_back(std::move(record));
    QV_TRY(write_page_stamp(document, changed, pages[i], *settings, view, font, budget, estimate, *isolation, path,
                            &plain_streams));
  }
  if (!plain_pages.empty()) context.job_notes.push_back(plain_numbers_note(path, plain_pages));
  if (pdfium == nullptr) {
    context.job_notes.push_back(
        core::ReportNote{core::ReportNoteCode::Other, "PDFium is unavailable; the stamp visual check was skipped."});
  }
  auto check = std::make_shared<StampCheckContext>();
  check->records = std::move(records);
  check->budget = budget;
  check->dangling = std::move(dangling);
  check->pdfium = engine.state().pdfium;
  check->watermark = watermark;
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  const core::FormatId format = QV_TRY(pdf_lookup_output_format("pdf", path));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format.as_str()));
  // Normally the changed objects are appended to the unaltered source. Where that is not possible
  // the whole document is saved, and the validator is told not to expect the source's bytes.
  if (!core::pdf_can_append_update(document, bytes->bytes())) {
    // The document is written whole (see pdf_can_append_update).
    QV_TRY(core::pdf_save_document(document, staged.file.fd(), staged.file.path(), budget, false));
    check->keeps_source_bytes = false;
  } else {
    QV_TRY(core::pdf_save_incremental_update(document, bytes->bytes(), changed, staged.file.fd(),
                                             staged.file.path(), budget, bytes.get()));
  }
  // Moved only now, since the update above still reads the source. The validator needs it
  // afterwards and becomes its owner through the check context.
  check->source = std::move(bytes);
  staged.validator = core::CustomWithProgressValidator{std::make_shared<const StampValidator>(std::move(check))};
  return core::EngineOutput(core::StagedFileOutput{core::NoDetails{}, std::move(staged)});
}

}  // namespace quorvanta::engines::pdf
