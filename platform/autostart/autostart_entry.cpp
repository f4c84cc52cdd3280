/*
 * Builds the text of the autostart entry for a program path and judges an existing entry's text
 * against it. Both directions meet in the outdated check, which reads single values out of the
 * given text and then generates a fresh entry to compare Exec values in escaped form, so nothing
 * here ever unescapes a path. Failures to build come back as InvalidInput errors.
 */
#include "platform/autostart/autostart_entry.h"

#include "core/error/utf8.h"

namespace quorvanta::platform {
namespace {

std::unexpected<core::IoError> invalid(std::string message) {
  return io_failure(core::IoErrorKind::InvalidInput, std::move(message));
}

// Validity is checked first because the loop steps by decoded sequence length. Working on code
// points also catches U+0080 to U+009F, which take two bytes each in UTF-8.
bool representable(std::string_view text) {
  if (!core::is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    const char32_t c = core::utf8_decode(text, i, length);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    i += length;
  }
  return true;
}

}  // namespace

IoResult<std::string> autostart_entry_text(std::string_view executable) {
  if (executable.empty() || executable.front() != '/') return invalid("The executable path must be absolute");
  if (!representable(executable)) return invalid("The executable path cannot be represented in a desktop entry");
  if (executable.find('=') != std::string_view::npos) {
    return invalid("The executable path for the desktop Exec entry must not contain '='");
  }
  std::string quoted;
  for (const char c : executable) {
    switch (c) {
      case '"':
      case '$':
      case '`':
        // Two unescaping passes apply, first for string values, then for the quoted argument:
        // /opt/a$b is written /opt/a\\$b, read as /opt/a\$b, then as /opt/a$b. A literal backslash
        // therefore needs four.
        quoted += "\\\\";
        quoted += c;
        break;
      case '%':
        // A single percent sign would start a field code in Exec.
        quoted += "%%";
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      default:
        quoted += c;
    }
  }
  return "[Desktop Entry]\nType=Application\nName=Quorvanta\nExec=\"" + quoted +
         "\"\nX-GNOME-Autostart-enabled=true\nX-Quorvanta-Managed=true\n";
}

std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  int count = 0;
  bool in_group = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const std::size_t eq = line.find('=');
    // Keys match byte for byte without trimming, so "Exec =x" is not an Exec line.
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    ++count;
    found = std::string(line.substr(eq + 1));
  }
  // A repeated key yields nothing, even if its values agree or the group was reopened.
  return count == 1 ? found : std::nullopt;
}

bool same_exec_line(std::string_view a, std::string_view b) {
  return desktop_entry_value(a, "Exec") == desktop_entry_value(b, "Exec");
}

bool entry_is_managed(std::string_view text) { return desktop_entry_value(text, kAutostartManagedKey) == "true"; }

bool autostart_entry_outdated(std::string_view text, std::string_view executable) {
  if (!entry_is_managed(text)) return true;
  if (desktop_entry_value(text, "Type") != "Application") return true;
  if (desktop_entry_value(text, "Hidden") == "true") return true;
  if (desktop_entry_value(text, "X-GNOME-Autostart-enabled") != "true") return true;
  const auto ours = autostart_entry_text(executable);
  // A path that cannot be written as an entry counts as outdated.
  return !ours || !same_exec_line(text, *ours);
}

}  // namespace quorvanta::platform
