/*
 * Works out how long an audio file claims to be from its own bytes, and judges a decoded length
 * against that claim. inspect_audio_header opens the file once and passes the descriptor and size
 * to the routine for the format. For MP3 that routine first has inspect_mp3_tags strip the tags at
 * both ends, then walks the frames in between. Positions are absolute file offsets, and the tag
 * steps keep the audio start at or below the current end, because the unsigned subtractions would
 * otherwise wrap. An empty duration means there is nothing to compare, which is different from
 * damaged audio.
 */
#include "engines/media/audio_integrity.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

// Limits how far past the audio start the first frame header may lie. It has no effect once a
// frame has been counted.
constexpr std::uint64_t kFrameSearchWindow = 65535;
constexpr std::size_t kFrameBufferBytes = 65536;
// Counted back from the end of the tag, so it includes the 9 bytes of the LYRICSEND trailer.
constexpr std::uint64_t kLyrics3v1Window = 5120;

std::uint64_t be(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

std::uint64_t le(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// A read at a fixed position: its own checks, then the read; an Io failure
// is damaged audio.
core::Result<void> read_fixed(const ContainerWalkContext& context, int fd, std::uint64_t offset,
                              std::span<std::uint8_t> out) {
  auto read = read_container_span_at(context, fd, offset, out);
  if (!read && read.error().kind == core::ErrorKind::Io) {
    return std::unexpected(audio_damaged_error(context.path));
  }
  return read;
}

core::Result<DeclaredDuration> flac_duration(const ContainerWalkContext& context, int fd,
                                             std::uint64_t size) {
  // The 42 bytes needed are the 4-byte marker, a 4-byte block header and the 34-byte STREAMINFO
  // block.
  if (size <= 41) return std::unexpected(audio_damaged_error(context.path));
  std::array<std::uint8_t, 42> head{};
  QV_TRY(read_fixed(context, fd, 0, head));
  // The top bit of byte 4 only marks the last metadata block, so it is masked off. The remaining
  // type must be 0, STREAMINFO, with a length of exactly 34.
  if (!starts_with(head, "fLaC") || (head[4] & 0x7F) != 0 ||
      be(std::span(head).subspan(5, 3)) != 34) {
    return std::unexpected(audio_damaged_error(context.path));
  }
  // These 64 bits hold, from the top, 20 bits of sample rate, 3 of channels, 5 of sample depth and
  // 36 of total samples. Shifting right by 44 leaves the rate, and the 36-bit mask leaves the
  // sample count.
  const std::uint64_t packed = be(std::span(head).subspan(18, 8));
  return duration_from_samples(context.path, packed & ((std::uint64_t{1} << 36) - 1), packed >> 44);
}

// The end of the APE tag ending at `end`, or nothing when none ends there.
struct TagStep {
  bool removed = false;
  std::uint64_t end = 0;
  bool cut = false;
};

core::Result<TagStep> ape_step(const ContainerWalkContext& context, int fd, std::uint64_t start,
                               std::uint64_t end) {
  // Needs at least 32 bytes between start and end, or end - 32 could wrap or reach into the
  // leading tag. inspect_mp3_tags checks this before the call.
  const auto footer = QV_TRY(read_audio_bytes_within<32>(context, fd, end - 32, end));
  if (!starts_with(footer, "APETAGEX")) return TagStep{};
  const std::uint64_t remaining = end - start;
  const std::uint64_t version = le(std::span(footer).subspan(8, 4));
  const std::uint64_t size = le(std::span(footer).subspan(12, 4));
  const std::uint64_t flags = le(std::span(footer).subspan(20, 4));
  const bool reserved_clear =
      std::all_of(footer.begin() + 24, footer.end(), [](std::uint8_t b) { return b == 0; });
  // Size covers the items and this footer but not the header block, hence the minimum of 32. Bit
  // 29 would mark this block as a header and bit 30 would say that the tag has no footer; both
  // contradict a footer found here.
  if (version != 2000 || !reserved_clear || (flags & (1u << 29)) != 0 ||
      (flags & (1u << 30)) != 0 || size < 32 || size > remaining) {
    return std::unexpected(audio_damaged_error(context.path));
  }
  const std::uint64_t tag_start = end - size;
  if ((flags & (1u << 31)) == 0) return TagStep{true, tag_start, true};
  // Cannot wrap, since size <= remaining puts tag_start at or after start. The header block needs
  // 32 more bytes in front of it.
  if (tag_start - start < 32) return std::unexpected(audio_damaged_error(context.path));
  const auto header = QV_TRY(read_audio_bytes_within<32>(context, fd, tag_start - 32, tag_start));
  std::array<std::uint8_t, 32> expected = footer;
  // The flags are little-endian in bytes 20 to 23, so bit 29 is bit 5 of byte 23. Apart from that
  // bit, header and footer have to match byte for byte.
  expected[23] |= 0x20;  // bit 29: this is the header
  if (header != expected) return std::unexpected(audio_damaged_error(context.path));
  return TagStep{true, tag_start - 32, false};
}

core::Result<TagStep> lyrics3_step(const ContainerWalkContext& context, int fd,
                                   std::uint64_t start, std::uint64_t end) {
  std::array<std::uint8_t, 9> trailer{};
  // Relies on the caller for at least 9 bytes between start and end.
  QV_TRY(read_fixed(context, fd, end - 9, trailer));
  const std::uint64_t remaining = end - start;
  if (starts_with(trailer, "LYRICS200")) {
    // The smallest possible tag is 11 bytes of LYRICSBEGIN, 6 size digits and the 9-byte trailer.
    if (remaining < 26) return std::unexpected(audio_damaged_error(context.path));
    std::array<std::uint8_t, 6> digits{};
    QV_TRY(read_fixed(context, fd, end - 15, digits));
    std::uint64_t size = 0;
    for (const std::uint8_t d : digits) {
      if (d < '0' || d > '9') return std::unexpected(audio_damaged_error(context.path));
      size = size * 10 + (d - '0');
    }
    // The size runs from LYRICSBEGIN up to the digits and leaves out the last 15 bytes. With end
    // at 1000 and digits 000050, the digits start at 985 and the tag at 935. Six digits reach
    // 999999 at most, so the sum cannot overflow.
    if (size < 11 || size > remaining - 15) {
      return std::unexpected(audio_damaged_error(context.path));
    }
    const auto begin = QV_TRY(read_audio_bytes_within<11>(context, fd, end - 15 - size, end));
    if (!starts_with(begin, "LYRICSBEGIN")) return std::unexpected(audio_damaged_error(context.path));
    return TagStep{true, end - 15 - size, true};
  }
  if (starts_with(trailer, "LYRICSEND")) {
    const std::uint64_t window_end = end - 9;
    // This older form stores no size, so its beginning has to be searched for. An end below 5120
    // gives a floor of 0 because end - 5120 would wrap; max with start then keeps the search out
    // of the leading tag.
    const std::uint64_t floor = window_end < 5111 ? 0 : end - kLyrics3v1Window;
    const std::uint64_t window_start = std::max(start, floor);
    if (window_end - window_start < 11) return std::unexpected(audio_damaged_error(context.path));
    std::vector<std::uint8_t> window(window_end - window_start);
    QV_TRY(read_fixed(context, fd, window_start, window));
    const std::string_view text(reinterpret_cast<const char*>(window.data()), window.size());
    const std::size_t at = text.find("LYRICSBEGIN");
    // A 0xFF byte is how a frame header starts. Finding one after the marker fails the file, so
    // that possible audio is not cut away as lyrics.
    if (at == std::string_view::npos || text.find('\xFF', at + 11) != std::string_view::npos) {
      return std::unexpected(audio_damaged_error(context.path));
    }
    return TagStep{true, window_start + at, true};
  }
  return TagStep{};
}

// MPEG audio Layer III frame header facts.
struct FrameHeader {
  std::uint64_t length = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t samples = 0;
  std::uint64_t side_info = 0;
};

std::optional<FrameHeader> parse_frame_header(std::span<const std::uint8_t, 4> h) {
  // The frame sync is 11 set bits: the whole first byte and the top three bits of the second.
  if (h[0] != 0xFF || h[1] < 0xE0) return std::nullopt;
  const unsigned version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const unsigned layer = (h[1] >> 1) & 3;
  const unsigned bitrate_index = h[2] >> 4;
  const unsigned rate_index = (h[2] >> 2) & 3;
  // Layer value 1 means Layer III, while version 1 and rate index 3 are reserved. Bitrate index 0
  // is free format, which gives no length to step by, and 15 is invalid. These checks also keep
  // the table lookups below in range.
  if (layer != 1 || version == 1 || bitrate_index < 1 || bitrate_index > 14 || rate_index == 3) {
    return std::nullopt;
  }
  static constexpr std::array<std::uint32_t, 15> kMpeg1Rates = {
      0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<std::uint32_t, 15> kMpeg2Rates = {
      0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr std::array<std::uint32_t, 3> kSampleRates = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const bool mono = (h[3] >> 6) == 3;
  FrameHeader frame;
  frame.sample_rate = kSampleRates[rate_index] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
  frame.samples = mpeg1 ? 1152 : 576;
  const std::uint64_t kbps = (mpeg1 ? kMpeg1Rates : kMpeg2Rates)[bitrate_index];
  // A frame holds samples / 8 * bitrate / rate bytes, rounded down, plus one if the padding bit is
  // set. MPEG-1 at 128 kbps and 44100 Hz gives 128 * 144000 / 44100 = 417, or 418 with padding.
  // The result is never 0 for accepted headers, so the frame walk keeps advancing.
  frame.length = kbps * (mpeg1 ? 144000 : 72000) / frame.sample_rate + ((h[2] >> 1) & 1);
  frame.side_info = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  return frame;
}

// Frame headers read through one buffer: the same bytes, bounds and errors
// as a 4-byte read per frame, with far fewer system calls.
class FrameReader {
 public:
  FrameReader(const ContainerWalkContext& context, int fd, std::uint64_t end)
      : context_(context), fd_(fd), end_(end) {}

  core::Result<std::array<std::uint8_t, 4>> header_at(std::uint64_t pos) {
    // Runs for buffered headers too, so a long walk through one buffer still gets checked between
    // reads.
    QV_TRY(check_walk(context_));
    if (pos >= end_ || end_ - pos < 4) return std::unexpected(audio_damaged_error(context_.path));
    // Refills from pos itself when any of the 4 bytes lies outside the buffer, so a header split
    // across the old buffer's edge is read whole. The check above guarantees that the new buffer
    // holds at least 4 bytes.
    if (pos < buffer_start_ || pos + 4 > buffer_start_ + buffer_.size()) {
      buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kFrameBufferBytes, end_ - pos)));
      buffer_start_ = pos;
      auto filled = read_audio_span_within(context_, fd_, pos, end_, buffer_);
      if (!filled) {
        // After a failed read the contents cannot be used. An empty buffer forces the next call to
        // read again.
        buffer_.clear();
        return std::unexpected(std::move(filled).error());
      }
    }
    std::array<std::uint8_t, 4> header{};
    std::memcpy(header.data(), buffer_.data() + (pos - buffer_start_), 4);
    return header;
  }

 private:
  // Held by reference, so the context must outlive the reader.
  const ContainerWalkContext& context_;
  int fd_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_start_ = 0;
};

// A Xing/Info or VBRI header on the first frame: its frame count.
core::Result<std::optional<std::uint64_t>> vbr_frame_count(const ContainerWalkContext& context,
                                                           int fd, std::uint64_t frame_start,
                                                           const FrameHeader& frame,
                                                           std::uint64_t audio_end) {
  const std::uint64_t frame_end = frame_start + frame.length;
  // The 16 is the 4-byte frame header plus the 12 bytes read here. The tag follows the side
  // information, so for MPEG-1 stereo it starts 36 bytes into the frame.
  if (frame_start + frame.side_info + 16 <= frame_end) {
    const auto xing = QV_TRY(
        read_audio_bytes_within<12>(context, fd, frame_start + 4 + frame.side_info, audio_end));
    // Bit 0 of the flags says that a frame count is stored. Without it the next four bytes mean
    // something else, and the VBRI check gets its turn.
    if ((starts_with(xing, "Xing") || starts_with(xing, "Info")) &&
        (be(std::span(xing).subspan(4, 4)) & 1) != 0) {
      return be(std::span(xing).subspan(8, 4));
    }
  }
  // VBRI sits at offset 36 whatever the version or channel mode, and 18 bytes are needed to reach
  // the end of its count.
  if (frame_start + 54 <= frame_end) {
    std::array<std::uint8_t, 18> vbri{};
    QV_TRY(read_fixed(context, fd, frame_start + 36, vbri));
    if (starts_with(vbri, "VBRI")) return be(std::span(vbri).subspan(14, 4));
  }
  return std::optional<std::uint64_t>{};
}

core::Result<DeclaredDuration> mp3_duration(const ContainerWalkContext& context, int fd,
                                            std::uint64_t size) {
  const Mp3TagSpan span = QV_TRY(inspect_mp3_tags(context, fd, size));
  const std::uint64_t start = span.audio_start;
  const std::uint64_t end = span.audio_end;
  if (start >= end) return std::unexpected(audio_damaged_error(context.path));

  FrameReader reader(context, fd, end);
  std::uint64_t pos = start;
  std::uint64_t total = 0;
  bool counted = false;
  for (;;) {
    const auto bytes = QV_TRY(reader.header_at(pos));
    const std::optional<FrameHeader> frame = parse_frame_header(bytes);
    if (!frame) {
      // Stray bytes are skipped one at a time only before the first frame. After that, frames must
      // follow each other without a gap, and anything else counts as damage.
      if (!counted && pos - start <= kFrameSearchWindow && pos + 1 < end) {
        ++pos;
        continue;
      }
      return std::unexpected(audio_damaged_error(context.path));
    }
    if (frame->length > end - pos) return std::unexpected(audio_damaged_error(context.path));
    if (!counted) {
      // Asked only on the first frame. A stored count settles the duration at once, and the
      // remaining frames are not walked.
      const auto frames = QV_TRY(vbr_frame_count(context, fd, pos, *frame, end));
      if (frames) {
        return duration_from_samples(context.path, *frames * frame->samples, frame->sample_rate);
      }
    }
    // Summed per frame because the rate may change between frames. Each step is rounded down: 1152
    // samples at 44100 Hz add 26122 microseconds.
    const std::uint64_t step = std::uint64_t{frame->samples} * 1000000u / frame->sample_rate;
    if (__builtin_add_overflow(total, step, &total)) {
      return std::unexpected(audio_damaged_error(context.path));
    }
    counted = true;
    pos += frame->length;
    // The length check above keeps pos from passing end, so the walk finishes only when a frame
    // ends exactly there.
    if (pos == end) break;
  }
  if (total == 0) return std::unexpected(audio_damaged_error(context.path));
  return DeclaredDuration{total};
}

}  // namespace

core::Result<Mp3TagSpan> inspect_mp3_tags(const ContainerWalkContext& context, int fd,
                                          std::uint64_t file_size) {
  Mp3TagSpan span;
  const auto head = QV_TRY(read_audio_bytes_within<10>(context, fd, 0, file_size));
  if (starts_with(head, "ID3")) {
    const bool size_ok = std::all_of(head.begin() + 6, head.end(),
                                     [](std::uint8_t b) { return (b & 0x80) == 0; });
    if (head[3] < 2 || head[3] > 4 || head[4] == 0xFF || !size_ok) {
      return std::unexpected(audio_damaged_error(context.path));
    }
    // Each size byte carries 7 bits, which is why a set top bit was refused. Bytes 0, 0, 2, 1 give
    // 2 * 128 + 1 = 257, and the 10-byte header puts the audio at 267.
    const std::uint64_t size = (std::uint64_t{head[6]} << 21) | (std::uint64_t{head[7]} << 14) |
                               (std::uint64_t{head[8]} << 7) | head[9];
    span.audio_start = size + 10;
    // Only version 2.4 has a footer. It repeats the header after the 3DI marker, and the stored
    // size leaves it out, so the audio starts 10 bytes later.
    if (head[3] == 4 && (head[5] & 0x10) != 0) {
      const auto footer = QV_TRY(read_audio_bytes_within<10>(context, fd, size + 10, file_size));
      if (!starts_with(footer, "3DI") ||
          !std::equal(footer.begin() + 3, footer.end(), head.begin() + 3)) {
        return std::unexpected(audio_damaged_error(context.path));
      }
      span.audio_start = size + 20;
    }
    // Keeps the first end - audio_start below from wrapping. A tag that fills the whole file
    // passes here and is refused later by mp3_duration.
    if (span.audio_start > file_size) return std::unexpected(audio_damaged_error(context.path));
  }

  std::uint64_t end = file_size;
  // Each pass removes one tag from the end and looks again, so stacked tags come off in whatever
  // order they were written.
  for (std::uint64_t pass = 0;; ++pass) {
    const std::uint64_t remaining = end - span.audio_start;
    TagStep step;
    bool ape = false;
    bool lyrics = false;
    if (remaining >= 128) {
      std::array<std::uint8_t, 3> tag{};
      QV_TRY(read_fixed(context, fd, end - 128, tag));
      if (starts_with(tag, "TAG")) {
        step = {true, end - 128, false};
      } else if (remaining >= 227) {
        std::array<std::uint8_t, 4> extended{};
        QV_TRY(read_fixed(context, fd, end - 227, extended));
        if (starts_with(extended, "TAG+")) {
          step = {true, end - 227, false};
        } else {
          ape = true;
        }
      } else {
        ape = true;
      }
    } else if (remaining >= 32) {
      ape = true;
    } else if (remaining >= 9) {
      lyrics = true;
    }
    if (ape) {
      step = QV_TRY(ape_step(context, fd, span.audio_start, end));
      // Lyrics3 is tried only when no APE tag ends here; an APE tag that was removed starts a new
      // pass instead.
      lyrics = !step.removed;
    }
    if (lyrics) step = QV_TRY(lyrics3_step(context, fd, span.audio_start, end));
    if (!step.removed) break;
    end = step.end;
    span.cut = span.cut || step.cut;
    // Tested only after a removal, so max_entries tags are allowed and one more fails. With a
    // limit of 2, the third removed tag is the error.
    if (pass == context.max_entries) {
      return std::unexpected(media_limit_error(context.path, "MP3 tag entry count exceeded"));
    }
  }
  span.audio_end = end;
  return span;
}

core::Result<Mp3TagCut> open_and_inspect_mp3_tags(const ContainerWalkContext& context) {
  const platform::UniqueFd fd = QV_TRY(open_container_reader(context));
  const std::uint64_t size = QV_TRY(container_file_size(context, fd.get(), "inspect MP3 tags"));
  const Mp3TagSpan span = QV_TRY(inspect_mp3_tags(context, fd.get(), size));
  return Mp3TagCut{span.cut, span.audio_end};
}

core::Result<DeclaredDuration> inspect_audio_header(const ContainerWalkContext& context,
                                                    std::string_view format_id) {
  const platform::UniqueFd fd = QV_TRY(open_container_reader(context));
  const std::uint64_t size = QV_TRY(container_file_size(context, fd.get(), "inspect audio header"));
  if (format_id == "flac") return flac_duration(context, fd.get(), size);
  if (format_id == "mp3") return mp3_duration(context, fd.get(), size);
  if (format_id == "m4a") return read_mp4_audio_duration(context, fd.get(), size);
  if (format_id == "wav") return read_wav_audio_duration(context, fd.get(), size);
  return DeclaredDuration{};
}

std::uint32_t audio_duration_tolerance_us(std::string_view format_id, std::uint32_t sample_rate) {
  const std::uint32_t rate = sample_rate == 0 ? 1 : sample_rate;
  // The constants are 3 * 1152 and 3 * 576 samples times 1000000, and both fit in 32 bits. Rates
  // below 32000 belong to MPEG-2 and 2.5 with their shorter frames. At 44100 Hz the result is
  // 78367 microseconds.
  if (format_id == "mp3") return (rate >= 32000 ? 3456000000u : 1728000000u) / rate;
  if (format_id == "m4a") return 2048000000u / rate;
  return 0;
}

core::Result<void> check_audio_integrity(const std::filesystem::path& path,
                                         DeclaredDuration declared, std::uint64_t decoded_us,
                                         std::uint32_t codec_tolerance_us) {
  if (!declared) return {};
  // For 30 s declared, 0.1 % is 30000 and is raised to 100000. An MP3 tolerance of 78367 is
  // smaller, so up to 100000 microseconds may be missing.
  const std::uint64_t base = std::clamp<std::uint64_t>(*declared / 1000, 100000, 1000000);
  const std::uint64_t codec = std::min<std::uint64_t>(codec_tolerance_us, 1000000);
  const std::uint64_t allowance = std::max(base, codec);
  // Audio that decodes longer than declared counts as no shortfall, and the subtraction cannot
  // wrap.
  const std::uint64_t shortfall = *declared > decoded_us ? *declared - decoded_us : 0;
  if (shortfall > allowance) return std::unexpected(audio_damaged_error(path));
  return {};
}

core::Error audio_decode_failure_as_damaged(const std::filesystem::path& path, core::Error error) {
  if (error.kind == core::ErrorKind::DecodeFailed) return audio_damaged_error(path);
  return error;
}

}  // namespace quorvanta::engines::media
