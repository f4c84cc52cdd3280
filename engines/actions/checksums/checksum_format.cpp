/*
 * Turns SHA-256 digests and relative paths into checksum lines and back again. Reading runs from
 * an open descriptor to a size-capped byte string, then to UTF-8 checked lines, then to one entry
 * per line. Both line forms end in the same helper, which applies the path check that writing also
 * applies, so a path refused on one side is refused on the other. A line that does not parse ends
 * the whole read with its number, and no partial list is returned. Nothing is shared between
 * calls, and the text helpers touch no files.
 */
#include "engines/actions/checksums/checksum_format.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "platform/files/no_follow_open.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::actions {
namespace {

constexpr std::string_view kOperation = "checksums";
constexpr std::string_view kHex = "0123456789abcdef";

// Gives -1 for a character that is not a hexadecimal digit. Callers that do arithmetic with the
// result must rule that out first, as decode_digest does through all_hex.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0; });
}

// 64 hexadecimal digits of either case.
std::optional<ChecksumDigest> decode_digest(std::string_view digits) {
  // The length test comes first because all_hex is true for empty text. Once both tests pass,
  // every index below is in range and no -1 reaches the sum.
  if (digits.size() != 64 || !all_hex(digits)) return std::nullopt;
  ChecksumDigest digest{};
  for (std::size_t i = 0; i < 32; ++i) {
    // The first digit of each pair is the high half: "a3" gives 10 * 16 + 3 = 163.
    digest[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1]));
  }
  return digest;
}

// Last step for both line forms. checksums_check_relative_path returns a value when it refuses, so
// a filled optional here means the entry is rejected.
std::optional<ChecksumEntry> entry_of(std::string path, std::string_view digits) {
  if (checksums_check_relative_path(path)) return std::nullopt;
  const auto digest = decode_digest(digits);
  if (!digest) return std::nullopt;
  return ChecksumEntry{std::move(path), *digest};
}

// Reverses the escaping done by checksums_format_line. Only the three sequences written there are
// accepted; another letter after a backslash, or a backslash at the very end, makes the path
// invalid instead of being kept as it is.
std::optional<std::string> unescape(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '\\') {
      out.push_back(path[i]);
      continue;
    }
    if (i + 1 == path.size()) return std::nullopt;
    switch (path[++i]) {
      case '\\':
        out.push_back('\\');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Steps by whole code points, so white space outside ASCII also counts as blank.
// parse_checksum_text has validated the text as UTF-8 before it calls this.
bool is_white_space_only(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    const auto step = core::utf8_step(line, i);
    const char32_t c = core::utf8_decode(line, i, step.length);
    if (!core::is_unicode_white_space(c)) return false;
    i += step.length;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) { return core::trim_unicode_white_space(text); }

}  // namespace

std::string checksums_hex_digest(const ChecksumDigest& digest) {
  std::string out;
  out.reserve(64);
  for (const std::uint8_t byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

std::optional<std::string_view> checksums_check_relative_path(std::string_view path) {
  // Refuses names that are rooted or look like a drive prefix. The colon test looks only at the
  // second byte, so "c:/x" and a plain file called "a:b" are both refused.
  const bool unsafe = path.empty() || path.find('\0') != std::string_view::npos || path.front() == '/' ||
                      path.front() == '\\' || (path.size() >= 2 && path[1] == ':');
  if (unsafe) return kUnsafeRelativePath;
  std::size_t start = 0;
  // Both slash kinds end a component, so "a\..\b" is refused like "a/../b". The "<=" lets an empty
  // last component through once: for "a/" start becomes 2, which equals the size, and substr still
  // accepts that. Only an exact ".." is refused; "..." and "." pass.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return kUnsafeRelativePath;
    start = end + 1;
  }
  return std::nullopt;
}

core::Result<std::string> checksums_format_line(const ChecksumEntry& entry) {
  if (!core::is_valid_utf8(entry.path)) {
    return std::unexpected(core::error_new(core::ErrorKind::UnsupportedInput, kOperation, entry.path,
                                           "filename is not UTF-8"));
  }
  if (const auto refused = checksums_check_relative_path(entry.path)) {
    return std::unexpected(core::error_new(core::ErrorKind::UnsupportedInput, kOperation, entry.path,
                                           std::string(*refused)));
  }
  // One of these three characters in the path switches the whole line to the escaped form. A line
  // feed left as it is would split the entry in two, and a backslash must be doubled so that it is
  // not read as an escape. The marker in front of the digest tells the reader to undo this.
  const bool escaped = entry.path.find_first_of("\n\r\\") != std::string::npos;
  std::string line;
  line.reserve(entry.path.size() + 70);
  if (escaped) line.push_back('\\');
  line += checksums_hex_digest(entry.digest);
  line += "  ";
  if (!escaped) {
    line += entry.path;
  } else {
    for (const char c : entry.path) {
      if (c == '\\') {
        line += "\\\\";
      } else if (c == '\n') {
        line += "\\n";
      } else if (c == '\r') {
        line += "\\r";
      } else {
        line.push_back(c);
      }
    }
  }
  line.push_back('\n');
  return line;
}

std::optional<ChecksumEntry> parse_checksum_line(std::string_view line) {
  constexpr std::string_view kBsd = "SHA256 (";
  // The BSD form has no escape marker, and its path is taken literally.
  if (line.size() > 7 && line.starts_with(kBsd)) {
    const std::string_view rest = line.substr(kBsd.size());
    // Searching from the end keeps paths that contain the separator whole: "SHA256 (a) = b) = "
    // followed by the digits yields the path "a) = b".
    const std::size_t close = rest.rfind(") = ");
    if (close == std::string_view::npos) return std::nullopt;
    return entry_of(std::string(rest.substr(0, close)), rest.substr(close + 4));
  }
  const bool marker = line.starts_with('\\');
  if (marker) line.remove_prefix(1);
  // 64 digits and a two-character separator make 66. A line of exactly that length has an empty
  // path, which entry_of then refuses.
  if (line.size() < 66) return std::nullopt;
  const std::string_view digits = line.substr(0, 64);
  const std::string_view separator = line.substr(64, 2);
  // The second character may be a space or "*", the text and binary marks of coreutils. Both are
  // read alike and the mark is not kept.
  if (separator != "  " && separator != " *") return std::nullopt;
  const std::string_view path = line.substr(66);
  if (!marker) return entry_of(std::string(path), digits);
  auto unescaped = unescape(path);
  if (!unescaped) return std::nullopt;
  return entry_of(std::move(*unescaped), digits);
}

core::Result<std::vector<ChecksumEntry>> parse_checksum_text(std::string_view text, const std::filesystem::path& path) {
  if (const core::Utf8Scan scan = core::utf8_scan(text); !scan.valid || scan.truncated_at_end) {
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(scan.valid_up_to), '\n');
    return std::unexpected(core::error_new(core::ErrorKind::DecodeFailed, kOperation, path,
                                           fmt::format("line {}: checksum file is not UTF-8", line)));
  }
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  // Entries keep the order of the file, and repeated paths are kept as separate entries.
  std::vector<ChecksumEntry> entries;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank lines are counted here although they give no entry, so reported numbers match what an
    // editor shows.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || is_white_space_only(line)) continue;
    // Checked before the line is parsed: with 100,000 entries stored, the next line that is not
    // blank is refused for the limit, whether or not it is valid.
    if (entries.size() == kChecksumEntryLimit) {
      return std::unexpected(core::error_new(core::ErrorKind::LimitsExceeded, kOperation, path,
                                             fmt::format("line {}: more than 100,000 entries", number)));
    }
    auto entry = parse_checksum_line(line);
    if (!entry) {
      return std::unexpected(core::error_new(
          core::ErrorKind::DecodeFailed, kOperation, path,
          fmt::format("line {}: invalid SHA-256 entry or unsafe relative path", number)));
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

core::Result<std::string> read_checksum_bytes(int fd, const std::filesystem::path& path) {
  // One byte more than the limit is the trick that detects an oversized file without asking for
  // its size: if that extra byte gets filled, the file is too long. A file of exactly the limit
  // still passes.
  std::string bytes(kChecksumFileByteLimit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // A read may return fewer bytes than asked for, so the loop goes on until end of file or a
    // full buffer. It starts at the descriptor's current offset and leaves closing to the caller.
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::error_from_io(kOperation, path, core::IoError::from_errno(errno), false));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kChecksumFileByteLimit) {
    return std::unexpected(
        core::error_new(core::ErrorKind::LimitsExceeded, kOperation, path, "checksum file exceeds 16 MiB"));
  }
  bytes.resize(filled);
  return bytes;
}

core::Result<std::vector<ChecksumEntry>> read_checksum_file(const std::filesystem::path& path) {
  auto fd = platform::open_regular_file_no_follow(path);
  if (!fd) return std::unexpected(core::error_from_io(kOperation, path, fd.error(), false));
  // The byte string must outlive the parse, which works on views into it. The returned entries own
  // their paths.
  const std::string bytes = QV_TRY(read_checksum_bytes(fd->get(), path));
  return parse_checksum_text(bytes, path);
}

ParsedDigest checksums_parse_digest(std::string_view text) {
  text = trim_white_space(text);
  // The prefix matches in any ASCII case, and the second trim allows space after it, as in
  // "SHA256: ab...".
  if (text.size() >= 7 && ascii_lower(text.substr(0, 7)) == "sha256:") text = trim_white_space(text.substr(7));
  ParsedDigest parsed;
  if (const auto digest = decode_digest(text)) {
    parsed.kind = ParsedDigest::Kind::Sha256;
    parsed.digest = *digest;
    return parsed;
  }
  // Digits of another known length are named by that length alone, so a caller can tell a
  // different algorithm from plain nonsense. The table omits 64 because decode_digest has already
  // taken it. Other lengths keep the default kind, Invalid.
  if (!text.empty() && all_hex(text)) {
    const std::pair<std::size_t, DigestAlgorithm> lengths[] = {
        {32, DigestAlgorithm::Md5}, {40, DigestAlgorithm::Sha1}, {128, DigestAlgorithm::Sha512}};
    for (const auto& [length, algorithm] : lengths) {
      if (text.size() == length) {
        parsed.kind = ParsedDigest::Kind::OtherAlgorithm;
        parsed.algorithm = algorithm;
        return parsed;
      }
    }
  }
  return parsed;
}

// Looks at the last path component only and never opens the file. A path ending in a slash has an
// empty one and gives false.
bool is_checksum_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  const std::string& text = name.native();
  if (text.empty() || text == "." || text == ".." || !core::is_valid_utf8(text)) return false;
  const std::string lower = ascii_lower(text);
  return lower.ends_with(".sha256") || lower.ends_with(".sha256sum") || lower == "sha256sums" ||
         lower == "sha256sums.txt";
}

core::Result<std::string> checksums_default_file_name(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) {
    return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, kOperation, {}, "empty selection"));
  }
  if (paths.size() > 1) return std::string("checksums.sha256");
  // The full name is kept, extension included: "a.txt" becomes "a.txt.sha256". A path such as "/"
  // or "dir/" has an empty last component and is refused below.
  const std::string name = paths.front().filename().string();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(
        core::error_new(core::ErrorKind::UnsupportedInput, kOperation, paths.front(), "input has no filename"));
  }
  return name + ".sha256";
}

}  // namespace quorvanta::engines::actions
