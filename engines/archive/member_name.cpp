#include "engines/archive/member_name.h"

#include <algorithm>

#include "core/error/utf8.h"
#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

namespace {

// On Linux only "/" and NUL are special in a name; colons, device names and
// trailing dots are ordinary. Control characters are refused as well, since
// no desktop shows them and they are a common way to disguise a name.
bool component_allowed(std::string_view component) {
  if (component.empty() || component == "..") return false;
  return std::none_of(component.begin(), component.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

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
  // "." components name the folder they are in ("./a.txt" from tar -cf x.tar
  // .), so they are left out as GNU tar and bsdtar do.
  std::string kept;
  std::string_view rest = name;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (component == "." && last && !is_directory) return refused();
    if (component != ".") {
      if (!component_allowed(component)) return refused();
      if (!kept.empty()) kept += '/';
      kept += component;
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  // Only a folder may name the archive's own folder; it is then "".
  if (kept.empty() && !is_directory) return refused();
  return kept;
}

}  // namespace quorvanta::engines::archive
