/*
 * Finds the ID3v2 tag at the start of an MP3 and turns its "comment" TXXX frames into COMM frames
 * without changing the tag's length. The file function reads the ten-byte header for the size,
 * reads the whole tag, and passes it to the pure function, which walks the frames and rebuilds
 * them. Only a rebuilt tag is written back, over the old bytes from offset 0. A tag the walk can't
 * fully account for gives no result, and the file stays untouched.
 */
#include "engines/media/id3_comment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/error/error.h"
#include "engines/media/media_error.h"
#include "platform/files/unique_fd.h"
#include "platform/files/write_all.h"

namespace quorvanta::engines::media {

namespace {

// Both the tag header and each frame header are ten bytes long, so this constant serves for both.
constexpr std::size_t kHeaderSize = 10;
constexpr std::string_view kCommentKey = "comment";
constexpr std::string_view kCommentLanguage = "eng";
constexpr std::string_view kWriteOperation = "write MP3 comment";

// Going through unsigned char keeps bytes above 0x7F from turning negative and spoiling the
// shifts.
unsigned byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

// Each byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257.
std::uint32_t syncsafe(std::string_view b, std::size_t at) {
  return (byte_at(b, at) << 21) | (byte_at(b, at + 1) << 14) | (byte_at(b, at + 2) << 7) | byte_at(b, at + 3);
}

std::uint32_t frame_size(std::string_view b, std::size_t at, unsigned major) {
  // Version 2.4 stores frame sizes with seven bits per byte, 2.3 with eight. The bytes 00 00 02 01
  // mean 257 in the first and 513 in the second.
  if (major == 4) return syncsafe(b, at);
  return (std::uint32_t{byte_at(b, at)} << 24) | (byte_at(b, at + 1) << 16) | (byte_at(b, at + 2) << 8) |
         byte_at(b, at + 3);
}

std::string frame(std::string_view id, std::string_view body, unsigned major) {
  std::string out(id);
  const auto size = static_cast<std::uint32_t>(body.size());
  // Mirrors frame_size: a body of 200 bytes ends in 01 48 for version 2.4 and in 00 C8 for 2.3.
  // The two zero bytes that follow are the frame flags.
  for (int i = 3; i >= 0; --i) {
    out += static_cast<char>(major == 4 ? (size >> (7 * i)) & 0x7F : (size >> (8 * i)) & 0xFF);
  }
  out.append(2, '\0');
  out += body;
  return out;
}

// The body of the COMM frame that stands for a TXXX frame described
// "comment", or none for any other TXXX frame.
std::optional<std::string> comment_body(std::string_view txxx) {
  if (txxx.empty()) return std::nullopt;
  const unsigned encoding = byte_at(txxx, 0);
  // Encodings 0 and 3 end the description with one zero byte, 1 and 2 with two. In this branch the
  // new body is four bytes shorter: "comment" goes and "eng" comes in.
  if (encoding == 0 || encoding == 3) {
    const std::size_t end = txxx.find('\0', 1);
    if (end == std::string_view::npos || txxx.substr(1, end - 1) != kCommentKey) return std::nullopt;
    return std::string(1, static_cast<char>(encoding)) + std::string(kCommentLanguage) + '\0' +
           std::string(txxx.substr(end + 1));
  }
  if (encoding != 1 && encoding != 2) return std::nullopt;
  // Steps by whole two-byte units, so the zeros in 01 00 00 02, which belong to different
  // characters, are not taken for the terminator.
  std::size_t end = 1;
  while (end + 1 < txxx.size() && (txxx[end] != '\0' || txxx[end + 1] != '\0')) end += 2;
  if (end + 1 >= txxx.size()) return std::nullopt;
  std::string_view description = txxx.substr(1, end - 1);
  std::string bom;
  bool big_endian = encoding == 2;
  if (encoding == 1) {
    if (description.size() < 2) return std::nullopt;
    bom = std::string(description.substr(0, 2));
    if (bom != "\xFE\xFF" && bom != "\xFF\xFE") return std::nullopt;
    big_endian = bom == "\xFE\xFF";
    description.remove_prefix(2);
  }
  // The exact length is checked first, which keeps the indexing below inside the description.
  if (description.size() != 2 * kCommentKey.size()) return std::nullopt;
  for (std::size_t i = 0; i < kCommentKey.size(); ++i) {
    const char low = description[2 * i + (big_endian ? 1 : 0)];
    const char high = description[2 * i + (big_endian ? 0 : 1)];
    if (high != '\0' || low != kCommentKey[i]) return std::nullopt;
  }
  // The empty description keeps the byte order mark its encoding asks for.
  return std::string(1, static_cast<char>(encoding)) + std::string(kCommentLanguage) + bom + std::string(2, '\0') +
         std::string(txxx.substr(end + 2));
}

// Reads errno, so it must be called before anything else can change it.
core::Error io_error(const std::filesystem::path& file) {
  return core::error_from_io(kWriteOperation, file, core::IoError::from_errno(errno), true);
}

}  // namespace

std::optional<std::string> id3_tag_with_comment_frames(std::string_view tag) {
  if (tag.size() < kHeaderSize || !tag.starts_with("ID3")) return std::nullopt;
  const unsigned major = byte_at(tag, 3);
  const unsigned flags = byte_at(tag, 5);
  // Unsynchronised tags, extended headers and footers are forms FFmpeg
  // does not write: such a tag is left as it is.
  if ((major != 3 && major != 4) || (flags & 0xD0) != 0) return std::nullopt;
  const std::uint32_t size = syncsafe(tag, 6);
  // The size field leaves out the header. This test also catches a file that ends inside its tag,
  // because the reader then passes fewer bytes than the header promises.
  if (std::uint64_t{size} + kHeaderSize != tag.size()) return std::nullopt;
  std::string frames;
  bool changed = false;
  std::size_t at = kHeaderSize;
  // A zero byte where a frame id should start marks the padding.
  while (at + kHeaderSize <= tag.size() && tag[at] != '\0') {
    const std::uint32_t length = frame_size(tag, at + 4, major);
    // The loop condition keeps this subtraction from wrapping. A frame running past the tag
    // abandons the whole rewrite.
    if (length > tag.size() - at - kHeaderSize) return std::nullopt;
    const std::string_view id = tag.substr(at, 4);
    const std::string_view body = tag.substr(at + kHeaderSize, length);
    // Frame flags can mean a body that is compressed or otherwise altered, so flagged frames are
    // copied as they are.
    const bool plain = tag[at + 8] == '\0' && tag[at + 9] == '\0';
    const auto comment = id == "TXXX" && plain ? comment_body(body) : std::nullopt;
    if (comment) {
      frames += frame("COMM", *comment, major);
      changed = true;
    } else {
      frames += tag.substr(at, kHeaderSize + length);
    }
    at += kHeaderSize + length;
  }
  // Besides skipping needless writes, this keeps the padding length below from wrapping. With a
  // size of 200 and 120 bytes of frames, 80 zeros are added.
  if (!changed || frames.size() > size) return std::nullopt;
  std::string out(tag.substr(0, kHeaderSize));
  out += frames;
  out.append(size - frames.size(), '\0');
  return out;
}

core::Result<void> write_id3_comment_frames(const std::filesystem::path& file, std::uint64_t bound) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(io_error(file));
  // Loops over short reads and shrinks the buffer at end of file, so callers detect a short file
  // by its length.
  const auto read_at = [&](std::string& out, std::size_t count, off_t offset) -> core::Result<void> {
    out.assign(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd.get(), out.data() + done, count - done, offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(io_error(file));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return {};
  };
  std::string header;
  QV_TRY(read_at(header, kHeaderSize, 0));
  if (header.size() < kHeaderSize || !header.starts_with("ID3")) return {};
  const std::uint64_t total = std::uint64_t{syncsafe(header, 6)} + kHeaderSize;
  // Checked before the tag is read, so the size field can't force a buffer larger than the bound.
  if (total > bound) return std::unexpected(media_limit_error(file, "MP3 tag exceeds the output byte bound"));
  std::string tag;
  QV_TRY(read_at(tag, static_cast<std::size_t>(total), 0));
  const std::optional<std::string> rewritten = id3_tag_with_comment_frames(tag);
  if (!rewritten) return {};
  // Only read at offsets so far: the descriptor still stands at the start.
  if (auto written = platform::write_all(fd.get(), *rewritten); !written) {
    return std::unexpected(core::error_from_io(kWriteOperation, file, std::move(written).error(), true));
  }
  // Released first so that the destructor does not close the number again. A failed close is
  // reported because it can carry a late write error; after EINTR Linux has already freed the
  // descriptor.
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(io_error(file));
  return {};
}

}  // namespace quorvanta::engines::media
