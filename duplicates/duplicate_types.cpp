/*
 * Supplies the path rules, error wording and cancel test of a duplicate scan. Ordering has two
 * forms that must agree: path_less compares one pair, while path_order sorts a list by prepared
 * keys and falls back to path_less once a path is not plain. The location and package tests judge
 * the path's text without touching the disk, and match folder names and extensions regardless of
 * ASCII case.
 */
#include "duplicates/duplicate_types.h"

#include <fmt/format.h>

#include "core/error/utf8.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

namespace quorvanta::duplicates {

namespace {

// Compares whole components, so /tmpfiles does not count as lying under /tmp.
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (q->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// Changes A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace

std::string duplicates_error_text(const DuplicatesError& error) {
  switch (error.kind) {
    case DuplicatesErrorKind::TooManyPhotos: return "This selection has more than 50,000 photos.";
    case DuplicatesErrorKind::Cancelled: return "Duplicate scan canceled";
    case DuplicatesErrorKind::InvalidOptions: return fmt::format("scan options: {}", error.detail);
    case DuplicatesErrorKind::Io:
      // Without an io value the text simply ends after the colon.
      return fmt::format("{} {}: {}", error.operation, error.path.string(), error.io ? error.io->message() : "");
    case DuplicatesErrorKind::WorkerPool:
      return fmt::format("start duplicate scan workers: {}", error.io ? error.io->message() : "");
  }
  return {};
}

bool cancel_requested(const core::CancelFlag& cancel) {
  // A null flag counts as not requested.
  return cancel && cancel->load() == core::CancelState::Requested;
}

namespace {

// An absolute path whose separators are single: its components are then
// ordered as its bytes are once the separator ranks below every other byte.
bool plain_absolute(std::string_view text) {
  if (text.empty() || text[0] != '/') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '/' && text[i - 1] == '/') return false;
  }
  return true;
}

// The added 1 leaves rank 0 to the separator alone. In plain byte order '-' (45) precedes '/'
// (47); here '/' ranks 0 and '-' 46, so /a/b sorts before /a-b, as it does by components.
unsigned separator_rank(char c) { return c == '/' ? 0U : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1U; }

}  // namespace

bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  if (!plain_absolute(x) || !plain_absolute(y)) return a.compare(b) < 0;
  const std::size_t common = std::min(x.size(), y.size());
  std::size_t i = 0;
  while (i < common && x[i] == y[i]) ++i;
  // One path begins the other: /a precedes /a/b. Equal paths give false, as a strict ordering
  // must, and x[i] below stays in range.
  if (i == common) return x.size() < y.size();
  return separator_rank(x[i]) < separator_rank(y[i]);
}

std::vector<std::size_t> path_order(std::span<const std::filesystem::path* const> paths) {
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Plain absolute paths sort as byte strings whose separators became zero
  // bytes; any other path takes the component walk for every comparison.
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const std::filesystem::path* path : paths) {
    if (!plain_absolute(path->native())) {
      // The order is still the untouched initial one here, so stopping partway through the keys
      // loses nothing.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return path_less(*paths[a], *paths[b]); });
      return order;
    }
    std::string key = path->native();
    std::replace(key.begin(), key.end(), '/', '\0');
    keys.push_back(std::move(key));
  }
  // Only positions move; keys stay indexed by original position. Strings compare as unsigned
  // bytes, matching separator_rank.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  // Makes /a/./b and /a/x/../b equal to /a/b by text alone; symbolic links are not resolved.
  return a.lexically_normal().compare(b.lexically_normal()) == 0;
}

bool is_utf8(std::string_view text) { return core::is_valid_utf8(text); }

bool duplicates_is_transient_location(const std::filesystem::path& path) {
  // The temporary folder as the environment names it (existing or not).
  const char* tmpdir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR means /tmp.
  const std::filesystem::path temp = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  if (starts_with_components(path, temp)) return true;
  if (starts_with_components(path, "/tmp") || starts_with_components(path, "/private/tmp")) return true;
  // A match at any depth is enough, including the last component, but it must be the whole name:
  // Downloads2 does not match.
  for (const std::filesystem::path& part : path) {
    const std::string& text = part.native();
    if (!is_utf8(text)) continue;
    const std::string lowered = ascii_lowered(text);
    if (lowered == "tmp" || lowered == "temp" || lowered == "desktop" || lowered == "downloads") return true;
  }
  return false;
}

bool duplicates_is_package_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  const std::string& text = name.native();
  if (text.empty() || text == "." || text == "..") return false;
  const std::size_t dot = text.rfind('.');
  // The last dot decides, so a.b.app has the extension app, while .app alone is a hidden name
  // without one.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(text).substr(dot + 1);
  if (extension.empty() || !is_utf8(extension)) return false;
  static constexpr std::array<std::string_view, 15> kPackages = {
      "app",     "key",       "rtfd",      "band",        "appex",        "pages",        "bundle", "plugin",
      "logicx",  "numbers",   "framework", "xcodeproj",   "xcworkspace",  "photolibrary", "photoslibrary"};
  const std::string lowered = ascii_lowered(extension);
  for (std::string_view p : kPackages) {
    if (lowered == p) return true;
  }
  return false;
}

}  // namespace quorvanta::duplicates
