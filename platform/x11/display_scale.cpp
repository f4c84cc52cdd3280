/*
 * Works out the scale factor of an X11 monitor from text, bytes and sizes the caller passes in,
 * where 96 dots per inch is scale 1.0. xsettings_dpi_scale tries the binary settings, then the
 * resource text, then the fallback, passing over bad values. x11_output_scale tries an override,
 * the resource text, then the physical size, and reports a bad result as an error. Both share the
 * line splitting and number parsing.
 */
#include "platform/x11/display_scale.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "platform/x11/utf8.h"

namespace quorvanta::platform {
namespace {

constexpr std::size_t kXsettingsLimit = 1048576;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Lines from the last to the first; a final line feed starts no empty line
// and a carriage return before a line feed is dropped.
std::vector<std::string_view> lines_last_first(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    // Without a final feed, end + 1 passes the size and ends the loop.
    if (!has_feed) end = text.size();
    auto line = text.substr(start, end - start);
    if (has_feed && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return {lines.rbegin(), lines.rend()};
}

// (key, value) of a resource line, trimmed; nullopt without a ":".
std::optional<std::pair<std::string_view, std::string_view>> resource_entry(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
}

bool is_dpi_key(std::string_view key) { return key == "Xft.dpi" || key == "Xft*dpi"; }

// isnormal also refuses infinity, NaN and subnormal numbers.
bool positive_normal(double value) { return value > 0.0 && std::isnormal(value); }

// Reads numbers and text at a cursor and moves it past them. The reads check no bounds: call has()
// first for each size, which also keeps pos_ within the span so that its subtraction cannot wrap.
class XsettingsReader {
 public:
  XsettingsReader(std::span<const std::uint8_t> bytes, bool big_endian)
      : bytes_(bytes), big_(big_endian) {}

  bool has(std::size_t n) const { return bytes_.size() - pos_ >= n; }
  void skip(std::size_t n) { pos_ += n; }
  std::uint8_t u8() { return bytes_[pos_++]; }
  std::uint16_t u16() {
    const std::uint16_t a = bytes_[pos_], b = bytes_[pos_ + 1];
    pos_ += 2;
    return big_ ? static_cast<std::uint16_t>((a << 8) | b) : static_cast<std::uint16_t>((b << 8) | a);
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t byte = bytes_[pos_ + static_cast<std::size_t>(i)];
      // Bytes 0, 0, 1, 0 read as 256 high byte first and as 65536 low byte first.
      v |= big_ ? byte << (8 * (3 - i)) : byte << (8 * i);
    }
    pos_ += 4;
    return v;
  }
  std::string_view text(std::size_t n) {
    std::string_view out(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool big_;
  std::size_t pos_ = 0;
};

// Fields are padded to four bytes: a length of 5 takes 3 more, 8 takes none.
std::size_t padding(std::size_t n) { return (4 - n % 4) % 4; }

std::optional<double> xsettings_dpi(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kXsettingsLimit || bytes.size() < 12) return std::nullopt;
  bool big = false;
  switch (bytes[0]) {
    case 0:
    case 0x6C:
      big = false;
      break;
    case 1:
    case 0x42:
      big = true;
      break;
    default:
      return std::nullopt;
  }
  XsettingsReader in(bytes, big);
  in.skip(8);
  const std::uint32_t count = in.u32();
  // An entry takes at least 12 bytes even with an empty name, so 36 bytes hold at most 2. This
  // bounds the count before the loop relies on it.
  if (count < 1 || count > (bytes.size() - 12) / 12) return std::nullopt;
  std::optional<double> dpi;
  bool seen = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!in.has(4)) return std::nullopt;
    const std::uint8_t type = in.u8();
    in.skip(1);
    const std::uint16_t name_length = in.u16();
    if (type > 2) return std::nullopt;
    if (!in.has(name_length)) return std::nullopt;
    const auto name = in.text(name_length);
    if (!in.has(padding(name_length))) return std::nullopt;
    in.skip(padding(name_length));
    if (!in.has(4)) return std::nullopt;
    in.skip(4);
    const bool is_dpi = !seen && name == "Xft/DPI";
    if (is_dpi) {
      seen = true;
      // The first "Xft/DPI" decides; if it has the wrong type, the whole property is void and the
      // caller moves on to the resource text.
      if (type != 0) return std::nullopt;
    }
    if (type == 0) {
      if (!in.has(4)) return std::nullopt;
      const auto value = static_cast<std::int32_t>(in.u32());
      if (is_dpi) {
        // The value is in 1024ths of a dot per inch: 147456 gives 144, which is scale 1.5.
        const double scaled = static_cast<double>(value) / 1024.0;
        if (!positive_normal(scaled)) return std::nullopt;
        dpi = scaled;
      }
    } else if (type == 1) {
      if (!in.has(4)) return std::nullopt;
      const std::uint32_t length = in.u32();
      if (!in.has(length)) return std::nullopt;
      in.skip(length);
      if (!in.has(padding(length))) return std::nullopt;
      in.skip(padding(length));
    } else {
      if (!in.has(8)) return std::nullopt;
      in.skip(8);
    }
  }
  // Reached only when every entry parsed, so damage after the DPI entry still discards it.
  if (!dpi) return std::nullopt;
  return *dpi / 96.0;
}

}  // namespace

std::optional<double> parse_float_text(std::string_view text) {
  // from_chars takes no leading plus, so it is removed here; "+-1" must not pass as -1.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checked before ec: an out-of-range number still reports where its text ends, so trailing
  // characters are refused in that case too.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of range reads as infinity or zero, as the number's magnitude says.
    const bool negative = text.starts_with('-');
    const auto e = text.find_first_of("eE");
    // from_chars leaves value unchanged here, so the exponent's sign decides: "1e-999" becomes 0
    // and "-1e999" minus infinity.
    const bool tiny = e != std::string_view::npos && text.substr(e + 1).starts_with('-');
    value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

double randr_scale_factor(std::uint32_t width_px, std::uint32_t height_px, std::uint32_t width_mm,
                          std::uint32_t height_mm) {
  if (width_mm == 0 || height_mm == 0) return 1.0;
  const double ppmm = std::sqrt((static_cast<double>(width_px) * static_cast<double>(height_px)) /
                                (static_cast<double>(width_mm) * static_cast<double>(height_mm)));
  // Converts pixels per millimetre to twelfths of the 96-dpi scale. 1920x1080 on 344x194 mm is
  // about 5.57; times 3.175 that is 17.7, rounded to 18, so the scale is 1.5.
  constexpr double kFactor = 12.0 * 25.4 / 96.0;
  double f = std::round(ppmm * kFactor) / 12.0;
  f = std::max(f, 1.0);
  return f > 20.0 ? 1.0 : f;
}

double xsettings_dpi_scale(std::optional<std::span<const std::uint8_t>> xsettings,
                           std::optional<std::string_view> resources, double fallback) {
  if (xsettings) {
    if (auto scale = xsettings_dpi(*xsettings)) return *scale;
  }
  if (resources) {
    for (auto line : lines_last_first(*resources)) {
      auto entry = resource_entry(line);
      if (!entry || !is_dpi_key(entry->first)) continue;
      auto value = parse_float_text(entry->second);
      // A bad value does not end the search: the line before it is tried next.
      if (!value || !positive_normal(*value)) continue;
      return *value / 96.0;
    }
  }
  return fallback;
}

std::expected<double, std::string> x11_output_scale(std::optional<std::string_view> override_value,
                                                    std::optional<std::string_view> resources,
                                                    std::uint16_t width_px, std::uint16_t height_px,
                                                    std::uint32_t width_mm, std::uint32_t height_mm) {
  double result = 0.0;
  auto from_size = [&] { return randr_scale_factor(width_px, height_px, width_mm, height_mm); };
  if (override_value && !override_value->empty()) {
    std::string lowered(*override_value);
    for (auto& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (lowered == "randr") {
      result = from_size();
    } else {
      auto value = parse_float_text(*override_value);
      // An unreadable override is an error, not a reason to fall back to other sources.
      if (!value) return std::unexpected(fmt::format("Invalid {}", kScaleOverrideVariable));
      result = *value;
    }
  } else {
    std::optional<double> from_resources;
    // Text that is not valid UTF-8 is ignored as a whole, leaving the physical size.
    if (resources && is_valid_utf8(*resources)) {
      for (auto line : lines_last_first(*resources)) {
        auto entry = resource_entry(line);
        if (!entry || !is_dpi_key(entry->first)) continue;
        // Unlike in xsettings_dpi_scale, any number that parses ends the search: a last "Xft.dpi:
        // 0" gives 0 and fails below, even if an earlier line holds 96.
        if (auto value = parse_float_text(entry->second)) {
          from_resources = *value / 96.0;
          break;
        }
      }
    }
    result = from_resources ? *from_resources : from_size();
  }
  // Also catches an override such as "nan" or "inf", which parses as a number.
  if (std::signbit(result) || !positive_normal(result)) {
    return std::unexpected(std::string("Invalid X11 scale factor"));
  }
  return result;
}

}  // namespace quorvanta::platform
