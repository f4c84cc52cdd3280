#include "engines/archive/member_name.h"

#include <algorithm>
#include <array>

#include "core/error/utf8.h"
#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool component_allowed(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  if (component.back() == ' ' || component.back() == '.') return false;
  for (const char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return false;  // NUL and the other control characters
    switch (c) {
      case ':':
      case '<':
      case '>':
      case '|':
      case '?':
      case '*':
      case '"':
        return false;
      default:
        break;
    }
  }
  return !is_device_name(component);
}

}  // namespace

bool is_device_name(std::string_view component) {
  const std::string_view raw_stem = component.substr(0, component.find('.'));
  if (raw_stem.empty()) return false;
  std::string stem(raw_stem);
  std::transform(stem.begin(), stem.end(), stem.begin(), ascii_upper);
  constexpr std::array<std::string_view, 7> kDevices = {"CON",    "PRN",     "AUX",   "NUL",
                                                        "CONIN$", "CONOUT$", "CLOCK$"};
  if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // U+00B9, U+00B2 and U+00B3 in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

core::Result<std::string> normalize_member_name(std::string_view raw, bool is_directory,
                                                const std::filesystem::path& display_path) {
  if (raw.size() > kMaxMemberNameBytes) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, display_path,
                                         "archive member name exceeds 4096 bytes"));
  }
  if (!core::is_valid_utf8(raw)) {
    return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, display_path,
                                         "non-UTF-8 archive member name unsupported"));
  }
  const auto refused = [&] {
    return std::unexpected(
        archive_error(core::ErrorKind::ValidationFailed, display_path, std::string(kOutsideFolderText)));
  };
  std::string name(raw);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (is_directory && !name.empty() && name.back() == '/') {
    if (name.size() == 1) return refused();
    name.pop_back();
  }
  std::string_view rest = name;
  for (;;) {
    const std::size_t slash = rest.find('/');
    if (!component_allowed(rest.substr(0, slash))) return refused();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return name;
}

}  // namespace quorvanta::engines::archive
