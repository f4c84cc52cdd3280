#include "core/textconv/text_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/error/utf8.h"

namespace quorvanta::core {
namespace {

// Large enough that reading a text of megabytes costs a few calls, small
// enough that the deadline and cancellation are looked at often.
constexpr std::size_t kReadChunk = std::size_t{256} << 10;

std::unexpected<Error> unsupported_encoding(const std::filesystem::path& path) {
  return std::unexpected(
      error_with_detail(ErrorKind::UnsupportedInput, kTextOperation, path, kUnsupportedTextEncoding));
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

enum class ControlAction { Keep, Drop, Refuse };

ControlAction control_action(char32_t c, TextControls controls) {
  // A form feed, the page break of plain text, is kept wherever the text
  // goes (LineEndWriter makes it a line end or a space): the words on
  // either side of it stay apart.
  if (!is_control(c) || c == U'\n' || c == U'\r' || c == U'\f') return ControlAction::Keep;
  if (controls == TextControls::DropAll) return ControlAction::Drop;
  if (c == U'\t') return ControlAction::Keep;
  return controls == TextControls::DropButTab ? ControlAction::Drop : ControlAction::Refuse;
}

// Writes decoded text while turning CR LF, then every remaining CR, into LF:
// a CR is held back until the next kept character shows whether it was the
// first half of a pair. Characters removed as controls go before line ends
// are joined, so CR, a removed control and LF still make one line end.
// Where the bytes from `i` stop coming in words of eight that hold no byte
// below 0x20, no 0x7F and no 0xC2 (which may lead a C1 control).
std::size_t plain_word_run(std::string_view bytes, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  while (bytes.size() - i >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    // A byte below 0x20 sets its high bit when 0x20 is taken from it, unless
    // it had one (then it is not below 0x20).
    const bool low = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
    if (low || has_zero(word ^ (kOnes * 0x7F)) || has_zero(word ^ (kOnes * 0xC2))) break;
    i += 8;
  }
  return i;
}

class LineEndWriter {
 public:
  // A form feed becomes `form_feed`: a line end, or a space in subtitle
  // sources, where it is white space between the parts of a timing line
  // and between the words of a cue.
  LineEndWriter(char* data, char form_feed) : data_(data), form_feed_(form_feed) {}

  void ascii(char c) {
    if (c == '\f') c = form_feed_;
    if (pending_cr_) {
      data_[n_++] = '\n';
      pending_cr_ = false;
      if (c == '\n') return;
    }
    if (c == '\r') {
      pending_cr_ = true;
      return;
    }
    data_[n_++] = c;
  }

  // Text without control characters. It may lie in the buffer written,
  // at or after the place it goes to.
  void text(const char* bytes, std::size_t length) {
    if (pending_cr_) {
      data_[n_++] = '\n';
      pending_cr_ = false;
    }
    if (data_ + n_ != bytes) std::memmove(data_ + n_, bytes, length);
    n_ += length;
  }

  void code_point(char32_t c) {
    char bytes[4];
    if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      text(bytes, 2);
    } else if (c < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      text(bytes, 3);
    } else {
      text(bytes, utf8_encode(c, bytes));
    }
  }

  // Direct writing of printable ASCII: `plain_begin` gives the position
  // after a held CR is written out, `plain_end` takes the position reached.
  char* plain_begin() {
    if (pending_cr_) {
      data_[n_++] = '\n';
      pending_cr_ = false;
    }
    return data_ + n_;
  }
  void plain_end(char* end) { n_ = static_cast<std::size_t>(end - data_); }

  std::size_t finish() {
    if (pending_cr_) data_[n_++] = '\n';
    return n_;
  }

 private:
  char* data_;
  char form_feed_;
  std::size_t n_ = 0;
  bool pending_cr_ = false;
};

char form_feed_for(TextControls controls) { return controls == TextControls::DropButTab ? ' ' : '\n'; }

// The byte order is a template argument so that the per-unit loop carries
// no test of it.
// `bytes` are the units after the byte-order mark, if there was one.
template <bool kBigEndian>
Result<std::string> decode_utf16(std::string_view bytes, const std::filesystem::path& path,
                                 TextControls controls) {
  if (bytes.size() % 2 != 0) return unsupported_encoding(path);
  bool refused = false;
  std::string out;
  // A unit gives at most three bytes, a pair of units four.
  out.resize_and_overwrite(bytes.size() / 2 * 3, [&](char* data, std::size_t) {
    LineEndWriter writer(data, form_feed_for(controls));
    const auto printable = [](char32_t c) { return c >= 0x20 && c < 0x7F; };
    for (std::size_t i = 0; i < bytes.size();) {
      Utf16Step step = utf16_step(bytes, i, kBigEndian);
      if (printable(step.code_point)) {
        // Most text is runs of printable ASCII: copied without further tests.
        char* out = writer.plain_begin();
        do {
          *out++ = static_cast<char>(step.code_point);
          i += 2;
          if (i >= bytes.size()) break;
          step = utf16_step(bytes, i, kBigEndian);
        } while (printable(step.code_point));
        writer.plain_end(out);
        continue;
      }
      i += step.length;
      const char32_t c = step.code_point;
      const ControlAction action =
          step.valid ? control_action(c, controls) : ControlAction::Refuse;
      if (action == ControlAction::Refuse) {
        refused = true;
        return std::size_t{0};
      }
      if (action == ControlAction::Drop) continue;
      if (c < 0x80) {
        writer.ascii(static_cast<char>(c));
      } else {
        writer.code_point(c);
      }
    }
    return writer.finish();
  });
  if (refused) return unsupported_encoding(path);
  return out;
}

// Writes the decoded form of `bytes` (BOM already dropped, valid UTF-8) to
// `data` and gives its length, or nothing when a control character refuses
// the text. The output is never longer than what was read before it, so
// `data` may be the start of the buffer `bytes` lies in.
std::optional<std::size_t> decode_utf8_to(std::string_view bytes, char* data, TextControls controls) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // In valid UTF-8 the C1 controls are exactly C2 80 to C2 9F.
  const auto is_c1 = [&](std::size_t k) { return byte(k) == 0xC2 && byte(k + 1) <= 0x9F; };
  LineEndWriter writer(data, form_feed_for(controls));
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs without control characters are copied as they are; eight bytes
    // at a time while none of them is below 0x20, 0x7F or a C2 lead.
    std::size_t end = plain_word_run(bytes, i);
    while (end < bytes.size() && byte(end) >= 0x20 && byte(end) != 0x7F && !is_c1(end)) ++end;
    if (end > i) {
      writer.text(bytes.data() + i, end - i);
      i = end;
      continue;
    }
    const bool c1 = byte(i) >= 0x80;
    switch (control_action(c1 ? byte(i + 1) : byte(i), controls)) {
      case ControlAction::Keep:  // tab, line feed, carriage return, form feed
        writer.ascii(bytes[i]);
        break;
      case ControlAction::Drop:
        break;
      case ControlAction::Refuse:
        return std::nullopt;
    }
    i += c1 ? 2 : 1;
  }
  return writer.finish();
}

std::string_view without_utf8_mark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return bytes;
}

Result<std::string> decode_utf8(std::string_view bytes, const std::filesystem::path& path,
                                TextControls controls) {
  bytes = without_utf8_mark(bytes);
  if (!is_valid_utf8(bytes)) return unsupported_encoding(path);
  bool refused = false;
  std::string out;
  out.resize_and_overwrite(bytes.size(), [&](char* data, std::size_t) {
    const std::optional<std::size_t> length = decode_utf8_to(bytes, data, controls);
    refused = !length;
    return length.value_or(0);
  });
  if (refused) return unsupported_encoding(path);
  return out;
}

// The UTF-16 marks and the UTF-32 marks, which are refused; UTF-16LE
// without a mark, told by its NUL bytes.
enum class TextMark { Utf8, Utf16Le, Utf16Be, Utf32, UnmarkedUtf16Le };

TextMark text_mark(std::string_view bytes) {
  const auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  using namespace std::string_view_literals;
  if (bytes.size() >= 4 && (starts("\xFF\xFE\x00\x00"sv) || starts("\x00\x00\xFE\xFF"sv))) return TextMark::Utf32;
  if (starts("\xFF\xFE"sv)) return TextMark::Utf16Le;
  if (starts("\xFE\xFF"sv)) return TextMark::Utf16Be;
  if (looks_like_unmarked_utf16le(bytes)) return TextMark::UnmarkedUtf16Le;
  return TextMark::Utf8;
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
  // A regular file's size saves the copies of a growing buffer; the cap
  // still decides, whatever the size said.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), cap)));
  }
  // Reads go straight into the room reserved; past it (a file that grew, or
  // one without a size) through a piece of their own.
  std::vector<char> chunk;
  while (true) {
    QV_TRY(text_check_deadline(budget, path));
    const std::size_t held = bytes.size();
    const std::size_t spare = std::min(bytes.capacity() - held, kReadChunk);
    ssize_t got = 0;
    if (spare > 0) {
      bytes.resize_and_overwrite(held + spare, [&](char* data, std::size_t) {
        got = ::read(fd, data + held, spare);
        return held + (got > 0 ? static_cast<std::size_t>(got) : 0);
      });
    } else {
      chunk.resize(kReadChunk);
      got = ::read(fd, chunk.data(), chunk.size());
    }
    if (got < 0) {
      return std::unexpected(error_from_io("read text file", path, IoError::from_errno(errno), false));
    }
    if (got == 0) return bytes;
    const std::uint64_t room = cap > held ? cap - held : 0;
    if (static_cast<std::uint64_t>(got) > room) {
      return std::unexpected(error_with_detail(ErrorKind::LimitsExceeded, kTextOperation, path,
                                               "text input/output byte or allocation limit exceeded"));
    }
    if (spare == 0) bytes.append(chunk.data(), static_cast<std::size_t>(got));
    if (cancelled()) {
      return std::unexpected(
          error_with_detail(ErrorKind::Cancelled, kTextOperation, path, "cancellation requested"));
    }
  }
}

Result<std::string> decode_text_input(std::string_view bytes, const std::filesystem::path& path,
                                      TextControls controls) {
  switch (text_mark(bytes)) {
    case TextMark::Utf32: return unsupported_encoding(path);
    case TextMark::Utf16Le: return decode_utf16<false>(bytes.substr(2), path, controls);
    case TextMark::Utf16Be: return decode_utf16<true>(bytes.substr(2), path, controls);
    case TextMark::UnmarkedUtf16Le: return decode_utf16<false>(bytes, path, controls);
    case TextMark::Utf8: break;
  }
  return decode_utf8(bytes, path, controls);
}

Result<std::string> decode_text_input(std::string&& bytes, const std::filesystem::path& path,
                                      TextControls controls) {
  if (text_mark(bytes) != TextMark::Utf8) return decode_text_input(std::string_view(bytes), path, controls);
  std::string text = std::move(bytes);
  const std::string_view source = without_utf8_mark(text);
  if (!is_valid_utf8(source)) return unsupported_encoding(path);
  const std::optional<std::size_t> length = decode_utf8_to(source, text.data(), controls);
  if (!length) return unsupported_encoding(path);
  text.resize(*length);
  return text;
}

Result<std::string> decode_text_input(std::string_view bytes, const std::filesystem::path& path,
                                      bool subtitle_target) {
  return decode_text_input(bytes, path, subtitle_target ? TextControls::DropAll : TextControls::Refuse);
}

}  // namespace quorvanta::core
