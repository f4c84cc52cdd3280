/*
 * Checks a URL by plain text rules and, if it passes, runs xdg-open on it and turns the outcome
 * into an error value. open_https_url calls validate_https_url first, so a refused URL starts no
 * process. An empty optional means success throughout; a refusal carries the reason as its text, a
 * failed launch the URL and an I/O error, and open_url_error_text words both.
 */
#include "platform/launch/url_open.h"

#include <sys/wait.h>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "platform/launch/launch_command.h"

namespace quorvanta::platform {
namespace {

constexpr std::size_t kMaxUrlBytes = 2048;
constexpr std::string_view kScheme = "https://";
constexpr std::string_view kNeedsHttps = "an https:// URL is required";
constexpr std::string_view kNeedsHost =
    "a host and a URL without whitespace or controls are required";

OpenUrlError invalid(std::string_view reason) {
  return OpenUrlError{OpenUrlError::Kind::InvalidUrl, std::string(reason), std::nullopt};
}

bool forbidden_character(char32_t c) {
  // Browsers read a backslash as a slash, which would end the host elsewhere than
  // validate_https_url does.
  return c < 0x20 || c == U' ' || (c >= 0x7F && c <= 0x9F) || c == U'\\' ||
         core::is_unicode_white_space(c);
}

// Bytes that are not UTF-8 count as forbidden: nothing could say what they are.
bool has_forbidden_character(std::string_view url) {
  for (std::size_t i = 0; i < url.size();) {
    const std::size_t length = core::utf8_sequence_length(url, i);
    // Returning here also keeps the loop moving, since a zero length would never advance i.
    if (length == 0) return true;
    if (forbidden_character(core::utf8_decode(url, i, length))) return true;
    i += length;
  }
  return false;
}

}  // namespace

std::optional<OpenUrlError> validate_https_url(std::string_view url) {
  if (url.size() > kMaxUrlBytes) return invalid("URL exceeds 2048 bytes");
  if (!url.starts_with(kScheme)) return invalid(kNeedsHttps);
  const std::string_view after = url.substr(kScheme.size());
  const std::string_view authority = after.substr(0, after.find_first_of("#/?"));
  if (authority.empty()) return invalid(kNeedsHost);
  const std::size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.empty()) return invalid(kNeedsHost);
  if (has_forbidden_character(url)) return invalid(kNeedsHost);
  return std::nullopt;
}

std::optional<OpenUrlError> open_https_url(std::string_view url) {
  if (auto refused = validate_https_url(url)) return refused;
  const std::string text(url);
  const auto status = run_launch_command(LaunchCommand{"xdg-open", {text}});
  if (!status) return OpenUrlError{OpenUrlError::Kind::Launch, text, status.error()};
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first; death by a
  // signal counts as failure.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    return OpenUrlError{
        OpenUrlError::Kind::Launch, text,
        core::IoError(core::IoErrorKind::Other,
                      "xdg-open exited with " + exit_status_text(*status))};
  }
  return std::nullopt;
}

std::string open_url_error_text(const OpenUrlError& error) {
  switch (error.kind) {
    case OpenUrlError::Kind::InvalidUrl: return "open web page: " + error.text;
    case OpenUrlError::Kind::UnsupportedPlatform:
      return fmt::format("open web page {}: unsupported platform", error.text);
    case OpenUrlError::Kind::Launch:
      return fmt::format("open web page {}: {}", error.text,
                         error.io ? error.io->message() : std::string());
  }
  return {};
}

}  // namespace quorvanta::platform
