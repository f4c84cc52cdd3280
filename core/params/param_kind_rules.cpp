/*
 * Checks one parameter value against its declaration and returns the first breach as an error. The
 * entry point compares kinds first, and that is what lets the later steps dereference the typed
 * accessors without testing them. Region lists and file references then go to checkers that build
 * their own errors; the remaining kinds pass through a yes/no test whose failure becomes the
 * shared wrong-value message. No state is kept between calls.
 */
#include "core/params/param_kind_rules.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "core/params/param_error.h"
#include "core/params/text_checks.h"

namespace quorvanta::core {

namespace {

// Counted in bytes and inclusive: exactly 65536 bytes pass, while 30000 three-byte characters
// (90000 bytes) do not.
constexpr std::size_t kMaxTextBytes = 65536;
constexpr std::string_view kInspectFileOperation = "inspect parameter file";

// Page numbers start at 1, so 0 is refused. Repeats and any order are accepted: {3, 1, 3} is
// valid. No upper limit is applied, as the page count of a document is not known here.
bool page_list_is_valid(const std::vector<std::uint32_t>& pages) {
  if (pages.empty()) return false;
  for (std::uint32_t page : pages) {
    if (page == 0) return false;
  }
  return true;
}

// A permutation of 0 .. length-1.
bool order_is_valid(const std::vector<std::uint64_t>& order) {
  if (order.empty()) return false;
  std::vector<bool> seen(order.size(), false);
  for (std::uint64_t index : order) {
    // The range test must come first because it guards the seen[index] access. With as many
    // entries as positions, none out of range and none repeated, every position is covered: {2, 0,
    // 1} passes, {0, 2, 2} fails at the second 2, and {1, 2} fails at 2.
    if (index >= order.size() || seen[index]) return false;
    seen[index] = true;
  }
  return true;
}

bool time_list_is_valid(const std::vector<double>& times) {
  if (times.empty()) return false;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // NaN < 0 is false, so the finite test is what stops a NaN in the first entry, which has no
    // predecessor to be compared with.
    if (!std::isfinite(times[i]) || times[i] < 0) return false;
    // Strictly ascending, so repeats fail: {0, 1.5, 1.5} is refused at its third entry.
    if (i > 0 && !(times[i] > times[i - 1])) return false;
  }
  return true;
}

// A text value must be valid UTF-8: every character rule downstream counts
// and classifies scalar values.
bool text_is_valid(const std::string& text) {
  // The size test runs first, so an oversized text is never decoded. An empty text passes: it
  // decodes to an empty string, not to none.
  return text.size() <= kMaxTextBytes && utf8_scalars(text).has_value();
}

// stat follows symbolic links, so a link to a regular file is accepted, while a directory, a
// device or a dangling link is refused.
Result<void> check_file_ref(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::unexpected(
        error_from_io(kInspectFileOperation, path, IoError::from_errno(errno), false));
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(error_new(ErrorKind::InvalidOptions, kInspectFileOperation, path,
                                     "file reference must be a regular file"));
  }
  return {};
}

// The stroke's square brush, centred on every point, lies inside the rect.
bool stroke_fits_rect(const ParamRect& rect, const RedactStroke& stroke) {
  const double half = stroke.width / 2;
  for (const ParamPoint& p : stroke.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    // Touching the border is allowed: with x = 10, width = 20 and a brush of width 4, a point's x
    // may run from 12 to 28. The rect has not been validated yet at this stage; the negated form
    // makes a NaN bound count as outside.
    if (!(rect.x <= p.x - half && p.x + half <= rect.x + rect.width)) return false;
    if (!(rect.y <= p.y - half && p.y + half <= rect.y + rect.height)) return false;
  }
  return true;
}

// A finite rectangle of positive size, wherever its origin lies. The bounds
// of a brush stroke in the image redaction tools may start left of or above
// the image: a brush dragged along an edge reaches past it.
bool rect_extent_is_valid(const ParamRect& r) {
  // The sums are tested too because finite parts can overflow: x = 1e308 with width = 1e308 gives
  // an infinite far corner.
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && std::isfinite(r.x + r.width) && std::isfinite(r.y + r.height) &&
         r.width > 0 && r.height > 0;
}

Result<void> check_regions(std::string_view operation_id, std::string_view key,
                           const std::vector<RedactRegion>& regions) {
  const bool image_redaction =
      operation_id == "tool.image.redact" || operation_id == "tool.image.clean_for_sharing";
  // An empty list is accepted for this one operation; for the others it is an error.
  if (regions.empty() && operation_id != "tool.image.clean_for_sharing") {
    return std::unexpected(param_error(key, kWrongValueMessage));
  }
  // Strokes are checked for the whole list before any rect or time range, so a bad stroke in the
  // last region is reported ahead of a bad rect in the first.
  for (const RedactRegion& region : regions) {
    if (!region.stroke) continue;
    const RedactStroke& stroke = *region.stroke;
    // A width whose half is 0 would give a brush that covers nothing.
    if (stroke.points.empty() || !std::isfinite(stroke.width) || !(stroke.width > 0) ||
        !(stroke.width / 2 > 0)) {
      return std::unexpected(param_error(key, "stroke needs points and a finite positive width"));
    }
    if (!stroke_fits_rect(region.rect, stroke)) {
      return std::unexpected(param_error(key, "rect must contain the finite stroke bounds"));
    }
  }
  for (const RedactRegion& region : regions) {
    // The relaxed origin needs both a stroke and one of the two image tools. A rect at x = -5
    // passes there with a stroke, but is refused without one or under another operation.
    const bool rect_ok = region.stroke && image_redaction ? rect_extent_is_valid(region.rect)
                                                          : rect_is_valid(region.rect);
    if (!rect_ok || (region.time_range && !time_range_is_valid(*region.time_range))) {
      return std::unexpected(param_error(key, kWrongValueMessage));
    }
  }
  return {};
}

// Precondition: value.kind() equals spec.kind. Otherwise the accessors return null or nullopt and
// the dereferences below are undefined.
bool simple_value_is_valid(const ParamSpec& spec, const ParamValue& value) {
  switch (spec.kind) {
    case ParamKind::Int: {
      const std::int64_t v = *value.as_int();
      return spec.int_bounds.min <= v && v <= spec.int_bounds.max;
    }
    case ParamKind::Float: {
      const double v = *value.as_float();
      return std::isfinite(v) && spec.float_bounds.min <= v && v <= spec.float_bounds.max;
    }
    case ParamKind::Bool:
    case ParamKind::Color:
      // Each value these types can hold is valid, so there is nothing to test.
      return true;
    case ParamKind::Choice:
      return spec.choices.contains(*value.as_choice());
    case ParamKind::Text:
      return text_is_valid(*value.as_text());
    case ParamKind::TimeRange:
      return time_range_is_valid(*value.as_time_range());
    case ParamKind::Rect:
      return rect_is_valid(*value.as_rect());
    case ParamKind::PageList:
      return page_list_is_valid(*value.as_page_list());
    case ParamKind::Order:
      return order_is_valid(*value.as_order());
    case ParamKind::TimeList:
      return time_list_is_valid(*value.as_time_list());
    case ParamKind::Regions:
    case ParamKind::FileRef:
      break;  // checked by the caller
  }
  return true;
}

}  // namespace

bool time_range_is_valid(const ParamTimeRange& range) {
  // The finite test on the end is needed because infinity would satisfy end > start.
  return std::isfinite(range.start) && range.start >= 0 && std::isfinite(range.end) &&
         range.end > range.start;
}

bool rect_is_valid(const ParamRect& r) { return rect_extent_is_valid(r) && r.x >= 0 && r.y >= 0; }

Result<void> check_param_value(std::string_view operation_id, const ParamSpec& spec,
                               const ParamValue& value) {
  // No conversion between kinds takes place: an Int value for a Float parameter is refused, and so
  // is a Text value for a Choice.
  if (value.kind() != spec.kind) {
    return std::unexpected(param_error(spec.key, kWrongValueMessage));
  }
  if (spec.kind == ParamKind::Regions) {
    return check_regions(operation_id, spec.key, *value.as_regions());
  }
  if (spec.kind == ParamKind::FileRef) {
    return check_file_ref(*value.as_file_ref());
  }
  if (!simple_value_is_valid(spec, value)) {
    return std::unexpected(param_error(spec.key, kWrongValueMessage));
  }
  return {};
}

}  // namespace quorvanta::core
