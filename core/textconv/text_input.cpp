#include "core/textconv/text_input.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/error/utf8.h"

namespace quorvanta::core {
namespace {

constexpr std::size_t kReadChunk = 8192;

std::unexpected<Error> unsupported_encoding(const std::filesystem::path& path) {
  return std::unexpected(
      error_with_detail(ErrorKind::UnsupportedInput, kTextOperation, path, kUnsupportedTextEncoding));
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

enum class ControlAction { Keep, Drop, Refuse };

ControlAction control_action(char32_t c, bool subtitle_target) {
  if (!is_control(c) || c == U'\n' || c == U'\r') return ControlAction::Keep;
  if (subtitle_target) return ControlAction::Drop;
  return c == U'\t' ? ControlAction::Keep : ControlAction::Refuse;
}

// CR LF becomes LF, then every remaining CR becomes LF, in one pass in place:
// a CR is dropped when a LF follows it and turned into a LF otherwise.
void normalise_line_ends(std::string& text) {
  std::size_t write = 0;
  const std::size_t size = text.size();
  for (std::size_t read = 0; read < size; ++read) {
    const char c = text[read];
    if (c == '\r') {
      if (read + 1 < size && text[read + 1] == '\n') continue;
      text[write++] = '\n';
    } else {
      text[write++] = c;
    }
  }
  text.resize(write);
}

Result<std::string> decode_utf16(std::string_view bytes, bool big_endian,
                                 const std::filesystem::path& path, bool subtitle_target) {
  if (bytes.size() % 2 != 0) return unsupported_encoding(path);
  bool refused = false;
  std::string out;
  // A unit gives at most three bytes, a pair of units four.
  out.resize_and_overwrite((bytes.size() - 2) / 2 * 3, [&](char* data, std::size_t) {
    std::size_t n = 0;
    for (std::size_t i = 2; i < bytes.size();) {
      const Utf16Step step = utf16_step(bytes, i, big_endian);
      i += step.length;
      const ControlAction action =
          step.valid ? control_action(step.code_point, subtitle_target) : ControlAction::Refuse;
      if (action == ControlAction::Refuse) {
        refused = true;
        return std::size_t{0};
      }
      if (action == ControlAction::Drop) continue;
      if (step.code_point < 0x80) {
        data[n++] = static_cast<char>(step.code_point);
        continue;
      }
      char encoded[4];
      const std::size_t length = utf8_encode(step.code_point, encoded);
      for (std::size_t k = 0; k < length; ++k) data[n++] = encoded[k];
    }
    return n;
  });
  if (refused) return unsupported_encoding(path);
  return out;
}

Result<std::string> decode_utf8(std::string_view bytes, const std::filesystem::path& path,
                                bool subtitle_target) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!is_valid_utf8(bytes)) return unsupported_encoding(path);
  bool refused = false;
  std::string out;
  out.resize_and_overwrite(bytes.size(), [&](char* data, std::size_t) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      char32_t c = byte;
      // In valid UTF-8 the C1 controls are exactly C2 80 to C2 9F.
      if (byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
        c = static_cast<unsigned char>(bytes[i + 1]);
      } else if (byte >= 0x20 && byte != 0x7F) {
        data[n++] = bytes[i];
        continue;
      }
      switch (control_action(c, subtitle_target)) {
        case ControlAction::Keep:  // tab, line feed, carriage return
          data[n++] = bytes[i];
          break;
        case ControlAction::Drop:
          if (c >= 0x80) ++i;
          break;
        case ControlAction::Refuse:
          refused = true;
          return std::size_t{0};
      }
    }
    return n;
  });
  if (refused) return unsupported_encoding(path);
  return out;
}

}  // namespace

Result<std::string> read_text_file(int fd, std::uint64_t cap, const std::filesystem::path& path,
                                   const TextBudget& budget) {
  const auto cancelled = [&] {
    return budget.cancellation && budget.cancellation->load() == CancelState::Requested;
  };
  if (cancelled()) {
    return std::unexpected(
        error_with_detail(ErrorKind::Cancelled, kTextOperation, path, "cancellation requested"));
  }
  std::string bytes;
  std::array<char, kReadChunk> chunk{};
  while (true) {
    QV_TRY(text_check_deadline(budget, path));
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      return std::unexpected(error_from_io("read text file", path, IoError::from_errno(errno), false));
    }
    if (got == 0) return bytes;
    const std::uint64_t room = cap > bytes.size() ? cap - bytes.size() : 0;
    if (static_cast<std::uint64_t>(got) > room) {
      return std::unexpected(error_with_detail(ErrorKind::LimitsExceeded, kTextOperation, path,
                                               "text input/output byte or allocation limit exceeded"));
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    if (cancelled()) {
      return std::unexpected(
          error_with_detail(ErrorKind::Cancelled, kTextOperation, path, "cancellation requested"));
    }
  }
}

Result<std::string> decode_text_input(std::string_view bytes, const std::filesystem::path& path,
                                      bool subtitle_target) {
  const auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  using namespace std::string_view_literals;
  if (bytes.size() >= 4 && (starts("\xFF\xFE\x00\x00"sv) || starts("\x00\x00\xFE\xFF"sv))) {
    return unsupported_encoding(path);
  }
  Result<std::string> text;
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) {
    text = decode_utf16(bytes, bytes[0] == '\xFE', path, subtitle_target);
  } else {
    text = decode_utf8(bytes, path, subtitle_target);
  }
  if (text) normalise_line_ends(*text);
  return text;
}

}  // namespace quorvanta::core
