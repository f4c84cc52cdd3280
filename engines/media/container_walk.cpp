#include "engines/media/container_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "engines/media/media_error.h"
#include "platform/files/no_follow_open.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::media {

namespace {

constexpr std::string_view kInspectOperation = "inspect media container";
constexpr std::string_view kReadOperation = "read media container header";
constexpr int kLowestDescriptor = 3;

__extension__ typedef unsigned __int128 Wide;

// value * 1e6 / divisor, truncated, without overflow for 64-bit values.
std::uint64_t micros_of(std::uint64_t value, std::uint64_t divisor) {
  return static_cast<std::uint64_t>(static_cast<Wide>(value) * 1000000u / divisor);
}

// One element of a walker's stack: [start, end) at a depth (the whole file
// is depth 1).
struct WalkRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t depth = 1;
};

core::Error structure_error(const ContainerWalkContext& context, std::string_view detail) {
  return media_error(core::ErrorKind::DecodeFailed, kInspectOperation, context.path, detail);
}

core::Error encrypted_error(const ContainerWalkContext& context) {
  return media_error(core::ErrorKind::UnsupportedInput, kInspectOperation, context.path,
                     kEncryptedMediaText);
}

void count_entry(std::uint64_t& counter) {
  if (counter != UINT64_MAX) ++counter;
}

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

// ---- MP4 ----------------------------------------------------------------

bool box_type_is(std::span<const std::uint8_t> type, std::string_view name) {
  return std::memcmp(type.data(), name.data(), 4) == 0;
}

core::Result<void> walk_mp4(const ContainerWalkContext& context, int fd, std::uint64_t size) {
  std::vector<WalkRange> stack{{0, size, 1}};
  std::uint64_t entries = 0;
  while (!stack.empty()) {
    WalkRange range = stack.back();
    stack.pop_back();
    if (range.depth > context.max_depth) {
      return std::unexpected(media_limit_error(context.path, "MP4 container depth limit exceeded"));
    }
    std::uint64_t pos = range.start;
    while (pos < range.end) {
      QV_TRY(check_walk(context));
      count_entry(entries);
      if (entries > context.max_entries) {
        return std::unexpected(media_limit_error(context.path, "MP4 container entry limit exceeded"));
      }
      const std::uint64_t remaining = range.end - pos;
      if (remaining < 8) return std::unexpected(structure_error(context, "truncated MP4 box header"));
      const auto header = QV_TRY(read_container_bytes_at<8>(context, fd, pos));
      std::uint64_t box_size = be(std::span(header).first(4));
      std::uint64_t header_length = 8;
      if (box_size == 0) {
        box_size = remaining;
      } else if (box_size == 1) {
        if (remaining <= 15) {
          return std::unexpected(structure_error(context, "truncated extended MP4 box header"));
        }
        box_size = be(QV_TRY(read_container_bytes_at<8>(context, fd, pos + 8)));
        header_length = 16;
      }
      if (box_size > remaining || box_size < header_length) {
        return std::unexpected(structure_error(context, "MP4 box exceeds its parent"));
      }
      const auto type = std::span(header).subspan(4, 4);
      const std::uint64_t box_end = pos + box_size;
      std::uint64_t children = pos + header_length;
      bool enter = false;
      for (const std::string_view name : {"encv", "enca", "sinf", "senc", "tenc"}) {
        if (box_type_is(type, name)) return std::unexpected(encrypted_error(context));
      }
      for (const std::string_view name : {"moov", "trak", "mdia", "minf", "stbl"}) {
        if (box_type_is(type, name)) enter = true;
      }
      if (box_type_is(type, "stsd")) {
        if (box_size < header_length + 8) {
          return std::unexpected(structure_error(context, "truncated MP4 sample description"));
        }
        children += 8;
        enter = true;
      }
      if (enter) {
        if (box_end < range.end) stack.push_back({box_end, range.end, range.depth});
        stack.push_back({children, box_end, range.depth + 1});
        break;
      }
      pos = box_end;
    }
  }
  return {};
}

// ---- ASF ----------------------------------------------------------------

using Guid = std::array<std::uint8_t, 16>;

constexpr std::uint8_t hex_digit(char c) {
  return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}

// The bytes of a GUID written as text: the first three fields little-endian,
// the last two as written.
constexpr Guid guid(std::string_view text) {
  Guid out{};
  std::array<std::uint8_t, 16> plain{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') continue;
    plain[n / 2] = static_cast<std::uint8_t>(plain[n / 2] << 4 | hex_digit(text[i]));
    ++n;
  }
  constexpr std::array<std::size_t, 16> kOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < 16; ++i) out[i] = plain[kOrder[i]];
  return out;
}

constexpr Guid kAsfHeader = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
constexpr Guid kAsfStreamProperties = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
constexpr Guid kAsfHeaderExtension = guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
constexpr std::array<Guid, 3> kAsfEncryption = {
    guid("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E"),
    guid("298AE614-2622-4C17-B935-DAE07EE9289C"),
    guid("43058533-6981-49E6-9B74-AD12CB86D58C"),
};

bool guid_is(std::span<const std::uint8_t> bytes, const Guid& expected) {
  return std::memcmp(bytes.data(), expected.data(), expected.size()) == 0;
}

core::Result<void> walk_asf(const ContainerWalkContext& context, int fd, std::uint64_t size) {
  if (size < 30) return std::unexpected(structure_error(context, "truncated ASF header"));
  QV_TRY(check_walk(context));
  const auto header = QV_TRY(read_container_bytes_at<30>(context, fd, 0));
  if (!guid_is(header, kAsfHeader)) {
    return std::unexpected(structure_error(context, "invalid ASF header identifier"));
  }
  const std::uint64_t header_size = le(std::span(header).subspan(16, 8));
  if (header_size <= 29 || header_size > size) {
    return std::unexpected(structure_error(context, "ASF header exceeds file"));
  }
  std::vector<WalkRange> stack{{30, header_size, 1}};
  std::uint64_t entries = 0;
  while (!stack.empty()) {
    const WalkRange range = stack.back();
    stack.pop_back();
    if (range.depth > context.max_depth) {
      return std::unexpected(media_limit_error(context.path, "ASF header depth limit exceeded"));
    }
    std::uint64_t pos = range.start;
    while (pos < range.end) {
      QV_TRY(check_walk(context));
      count_entry(entries);
      if (entries > context.max_entries) {
        return std::unexpected(media_limit_error(context.path, "ASF header entry limit exceeded"));
      }
      const std::uint64_t remaining = range.end - pos;
      if (remaining < 24) return std::unexpected(structure_error(context, "truncated ASF object"));
      const auto object = QV_TRY(read_container_bytes_at<24>(context, fd, pos));
      const std::uint64_t object_size = le(std::span(object).subspan(16, 8));
      if (object_size < 24 || object_size > remaining) {
        return std::unexpected(structure_error(context, "ASF object exceeds header"));
      }
      const auto id = std::span(object).first(16);
      const std::uint64_t object_end = pos + object_size;
      for (const Guid& encryption : kAsfEncryption) {
        if (guid_is(id, encryption)) return std::unexpected(encrypted_error(context));
      }
      if (guid_is(id, kAsfStreamProperties)) {
        if (object_size < 78) {
          return std::unexpected(structure_error(context, "truncated ASF stream properties"));
        }
        const auto flags = QV_TRY(read_container_bytes_at<2>(context, fd, pos + 72));
        if ((le(flags) & 0x8000) != 0) return std::unexpected(encrypted_error(context));
      } else if (guid_is(id, kAsfHeaderExtension)) {
        if (object_size <= 45) {
          return std::unexpected(structure_error(context, "truncated ASF header extension"));
        }
        if (object_end < range.end) stack.push_back({object_end, range.end, range.depth});
        stack.push_back({pos + 46, object_end, range.depth + 1});
        break;
      }
      pos = object_end;
    }
  }
  return {};
}

// ---- EBML ---------------------------------------------------------------

constexpr std::uint64_t kSegment = 0x18538067;
constexpr std::uint64_t kTracks = 0x1654AE6B;
constexpr std::uint64_t kTrackEntry = 0xAE;
constexpr std::uint64_t kContentEncodings = 0x6D80;
constexpr std::uint64_t kContentEncoding = 0x6240;
constexpr std::uint64_t kCluster = 0x1F43B675;
constexpr std::uint64_t kContentEncryption = 0x5035;

bool is_ebml_master(std::uint64_t id) {
  return id == kSegment || id == kTracks || id == kTrackEntry || id == kContentEncodings ||
         id == kContentEncoding;
}

// ---- M4A ----------------------------------------------------------------

// mvhd or mdhd: the duration it gives, none for 0 or "unknown".
core::Result<DeclaredDuration> read_media_header_box(const ContainerWalkContext& context, int fd,
                                                     std::uint64_t payload,
                                                     std::uint64_t box_end) {
  const auto version = QV_TRY(read_audio_bytes_within<1>(context, fd, payload, box_end))[0];
  std::uint64_t timescale = 0;
  std::uint64_t duration = 0;
  bool unknown = false;
  if (version == 0) {
    const auto bytes = QV_TRY(read_audio_bytes_within<8>(context, fd, payload + 12, box_end));
    timescale = be(std::span(bytes).first(4));
    duration = be(std::span(bytes).subspan(4, 4));
    unknown = duration == 0xFFFFFFFF;
  } else if (version == 1) {
    const auto bytes = QV_TRY(read_audio_bytes_within<12>(context, fd, payload + 20, box_end));
    timescale = be(std::span(bytes).first(4));
    duration = be(std::span(bytes).subspan(4, 8));
    unknown = duration == UINT64_MAX;
  } else {
    return std::unexpected(audio_damaged_error(context.path));
  }
  if (timescale == 0) return std::unexpected(audio_damaged_error(context.path));
  if (duration == 0 || unknown) return DeclaredDuration{};
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(duration, std::uint64_t{1000000}, &product)) {
    return std::unexpected(audio_damaged_error(context.path));
  }
  return DeclaredDuration{product / timescale};
}

core::Result<void> check_io_read(const ContainerWalkContext& context, int fd, std::uint64_t offset,
                                 std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = platform::retry_eintr([&] {
      return ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    });
    if (n < 0) {
      return std::unexpected(
          core::error_from_io(kReadOperation, context.path, core::IoError::from_errno(errno), false));
    }
    if (n == 0) {
      return std::unexpected(core::error_from_io(
          kReadOperation, context.path,
          core::IoError(core::IoErrorKind::UnexpectedEof, "failed to fill whole buffer"), false));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

core::Error audio_damaged_error(const std::filesystem::path& path) {
  return media_error(core::ErrorKind::DecodeFailed, "check audio integrity", path,
                     kDamagedAudioText);
}

core::Result<void> check_walk(const ContainerWalkContext& context) {
  if (context.cancel && context.cancel->load() == core::CancelState::Requested) {
    return std::unexpected(media_error(core::ErrorKind::Cancelled, kInspectOperation, context.path,
                                       "cancellation requested"));
  }
  if (std::chrono::steady_clock::now() >= context.deadline) {
    return std::unexpected(media_limit_error(context.path, "media job deadline exceeded"));
  }
  return {};
}

core::Result<platform::UniqueFd> open_container_reader(const ContainerWalkContext& context) {
  platform::UniqueFd fd;
  if (context.descriptor.valid()) {
    const int duplicate =
        platform::syscalls().fcntl_dupfd_cloexec(context.descriptor.get(), kLowestDescriptor);
    if (duplicate < 0) {
      return std::unexpected(core::error_from_io("open media container", context.path,
                                                 core::IoError::from_errno(errno), false));
    }
    fd.reset(duplicate);
  } else {
    auto opened = platform::open_regular_file_no_follow(context.path);
    if (!opened) {
      return std::unexpected(
          core::error_from_io("open media container", context.path, opened.error(), false));
    }
    fd = std::move(*opened);
  }
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) {
    return std::unexpected(core::error_from_io("position media container", context.path,
                                               core::IoError::from_errno(errno), false));
  }
  return fd;
}

core::Result<std::uint64_t> container_file_size(const ContainerWalkContext& context, int fd,
                                                std::string_view operation) {
  struct statx answer {};
  if (platform::statx_call(fd, "", AT_EMPTY_PATH, STATX_SIZE, &answer) == 0) {
    return answer.stx_size;
  }
  if (errno == ENOSYS) {
    struct stat status {};
    if (platform::syscalls().fstat(fd, &status) == 0) {
      return static_cast<std::uint64_t>(status.st_size);
    }
  }
  return std::unexpected(
      core::error_from_io(operation, context.path, core::IoError::from_errno(errno), false));
}

core::Result<void> read_container_span_at(const ContainerWalkContext& context, int fd,
                                          std::uint64_t offset, std::span<std::uint8_t> out) {
  QV_TRY(check_walk(context));
  return check_io_read(context, fd, offset, out);
}

core::Result<void> read_audio_span_within(const ContainerWalkContext& context, int fd,
                                          std::uint64_t offset, std::uint64_t bound,
                                          std::span<std::uint8_t> out) {
  if (offset >= bound || bound - offset < out.size()) {
    return std::unexpected(audio_damaged_error(context.path));
  }
  auto read = read_container_span_at(context, fd, offset, out);
  if (!read && read.error().kind == core::ErrorKind::Io) {
    return std::unexpected(audio_damaged_error(context.path));
  }
  return read;
}

core::Result<DeclaredDuration> duration_from_samples(const std::filesystem::path& path,
                                                     std::uint64_t samples,
                                                     std::uint64_t sample_rate) {
  if (sample_rate == 0) return std::unexpected(audio_damaged_error(path));
  if (samples == 0) return DeclaredDuration{};
  return DeclaredDuration{micros_of(samples, sample_rate)};
}

core::Result<DeclaredDuration> wav_duration_from_data(bool have_data, std::uint64_t data_size,
                                                      std::uint64_t byte_rate,
                                                      const std::filesystem::path& path) {
  if (!have_data) return DeclaredDuration{};
  if (byte_rate == 0) return std::unexpected(audio_damaged_error(path));
  if (data_size == 0) return DeclaredDuration{};
  return DeclaredDuration{micros_of(data_size, byte_rate)};
}

core::Result<void> inspect_media_container(const ContainerWalkContext& context,
                                           std::string_view format_id) {
  enum class Walk { Mp4, Asf, Ebml };
  Walk walk;
  if (format_id == "mp4" || format_id == "m4a" || format_id == "mov") {
    walk = Walk::Mp4;
  } else if (format_id == "wma" || format_id == "wmv") {
    walk = Walk::Asf;
  } else if (format_id == "mkv" || format_id == "webm") {
    walk = Walk::Ebml;
  } else {
    return {};
  }
  const platform::UniqueFd fd = QV_TRY(open_container_reader(context));
  const std::uint64_t size = QV_TRY(container_file_size(context, fd.get(), kInspectOperation));
  switch (walk) {
    case Walk::Mp4: return walk_mp4(context, fd.get(), size);
    case Walk::Asf: return walk_asf(context, fd.get(), size);
    case Walk::Ebml: return inspect_ebml_header(context, fd.get(), size);
  }
  return {};
}

core::Result<EbmlInteger> read_ebml_integer(const ContainerWalkContext& context, int fd,
                                            std::uint64_t file_size, std::uint64_t offset,
                                            bool is_id) {
  const auto invalid = [&] {
    return std::unexpected(structure_error(context, "invalid/truncated EBML integer"));
  };
  const std::uint8_t first = QV_TRY(read_container_bytes_at<1>(context, fd, offset))[0];
  if (is_id ? first < 0x10 : first == 0) return invalid();
  const std::uint64_t length = static_cast<std::uint64_t>(std::countl_zero(first)) + 1;
  std::uint64_t end = 0;
  if (__builtin_add_overflow(offset, length, &end)) end = UINT64_MAX;
  if (end > file_size) return invalid();

  const std::uint8_t value_mask = static_cast<std::uint8_t>((1u << (8 - length)) - 1);
  EbmlInteger integer;
  integer.length = length;
  integer.value = is_id ? first : (first & value_mask);
  bool all_ones = (first & value_mask) == value_mask;
  for (std::uint64_t i = 1; i < length; ++i) {
    const std::uint8_t byte = QV_TRY(read_container_bytes_at<1>(context, fd, offset + i))[0];
    integer.value = (integer.value << 8) | byte;
    all_ones = all_ones && byte == 0xFF;
  }
  integer.unknown_size = !is_id && all_ones;
  return integer;
}

core::Result<void> inspect_ebml_header(const ContainerWalkContext& context, int fd,
                                       std::uint64_t file_size) {
  std::vector<WalkRange> stack{{0, file_size, 1}};
  std::uint64_t entries = 0;
  while (!stack.empty()) {
    const WalkRange range = stack.back();
    stack.pop_back();
    if (range.depth > context.max_depth) {
      return std::unexpected(media_limit_error(context.path, "Matroska header depth exceeded"));
    }
    std::uint64_t pos = range.start;
    while (pos < range.end) {
      QV_TRY(check_walk(context));
      count_entry(entries);
      if (entries > context.max_entries) {
        return std::unexpected(media_limit_error(context.path, "Matroska header entry count exceeded"));
      }
      const EbmlInteger id = QV_TRY(read_ebml_integer(context, fd, file_size, pos, true));
      const EbmlInteger size =
          QV_TRY(read_ebml_integer(context, fd, file_size, pos + id.length, false));
      const std::uint64_t data = pos + id.length + size.length;
      if (data > range.end) {
        return std::unexpected(structure_error(context, "EBML element exceeds parent"));
      }
      if (size.unknown_size) {
        if (is_ebml_master(id.value)) {
          stack.push_back({data, range.end, range.depth + 1});
          break;
        }
        if (id.value == kCluster) {
          pos = data;
          continue;
        }
        if (id.value == kContentEncryption) return std::unexpected(encrypted_error(context));
        return std::unexpected(
            structure_error(context, "unknown size on a non-streaming EBML element"));
      }
      if (size.value > range.end - data) {
        return std::unexpected(structure_error(context, "EBML element exceeds parent"));
      }
      if (id.value == kContentEncryption) return std::unexpected(encrypted_error(context));
      const std::uint64_t element_end = data + size.value;
      if (is_ebml_master(id.value)) {
        if (element_end < range.end) stack.push_back({element_end, range.end, range.depth});
        stack.push_back({data, element_end, range.depth + 1});
        break;
      }
      pos = element_end;
    }
  }
  return {};
}

core::Result<DeclaredDuration> read_mp4_audio_duration(const ContainerWalkContext& context, int fd,
                                                       std::uint64_t file_size) {
  std::vector<WalkRange> stack{{0, file_size, 1}};
  std::uint64_t entries = 0;
  DeclaredDuration movie;
  DeclaredDuration track;
  while (!stack.empty()) {
    const WalkRange range = stack.back();
    stack.pop_back();
    if (range.depth > context.max_depth) {
      return std::unexpected(media_limit_error(context.path, "MP4 header depth exceeded"));
    }
    std::uint64_t pos = range.start;
    while (pos < range.end) {
      count_entry(entries);
      if (entries > context.max_entries) {
        return std::unexpected(media_limit_error(context.path, "MP4 header entry count exceeded"));
      }
      const auto header = QV_TRY(read_audio_bytes_within<8>(context, fd, pos, range.end));
      const std::uint64_t remaining = range.end - pos;
      std::uint64_t box_size = be(std::span(header).first(4));
      std::uint64_t header_length = 8;
      if (box_size == 0) {
        box_size = remaining;
      } else if (box_size == 1) {
        box_size = be(QV_TRY(read_audio_bytes_within<8>(context, fd, pos + 8, range.end)));
        header_length = 16;
      }
      if (box_size < header_length || box_size > remaining) {
        return std::unexpected(audio_damaged_error(context.path));
      }
      const auto type = std::span(header).subspan(4, 4);
      const std::uint64_t box_end = pos + box_size;
      if (box_type_is(type, "moov") || box_type_is(type, "trak") || box_type_is(type, "mdia")) {
        if (box_end < range.end) stack.push_back({box_end, range.end, range.depth});
        stack.push_back({pos + header_length, box_end, range.depth + 1});
        break;
      }
      if (box_type_is(type, "mvhd")) {
        movie = QV_TRY(read_media_header_box(context, fd, pos + header_length, box_end));
      } else if (box_type_is(type, "mdhd") && !track) {
        track = QV_TRY(read_media_header_box(context, fd, pos + header_length, box_end));
      }
      pos = box_end;
    }
  }
  return movie ? movie : track;
}

core::Result<DeclaredDuration> read_wav_audio_duration(const ContainerWalkContext& context, int fd,
                                                       std::uint64_t file_size) {
  const auto riff = QV_TRY(read_audio_bytes_within<12>(context, fd, 0, file_size));
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected(audio_damaged_error(context.path));
  }
  if (context.max_entries == 0) {
    if (file_size == 12) return DeclaredDuration{};
    return std::unexpected(media_limit_error(context.path, "WAV header entry count exceeded"));
  }
  bool have_data = false;
  std::uint64_t data_size = 0;
  std::uint64_t byte_rate = 0;
  std::uint64_t chunks = 0;
  std::uint64_t pos = 12;
  while (pos != file_size) {
    const auto chunk = QV_TRY(read_audio_bytes_within<8>(context, fd, pos, file_size));
    const std::uint64_t size = le(std::span(chunk).subspan(4, 4));
    if (size > file_size - pos - 8) return std::unexpected(audio_damaged_error(context.path));
    if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
      if (size < 16) return std::unexpected(audio_damaged_error(context.path));
      std::array<std::uint8_t, 16> format{};
      auto read = read_container_span_at(context, fd, pos + 8, format);
      if (!read) {
        if (read.error().kind == core::ErrorKind::Io) {
          return std::unexpected(audio_damaged_error(context.path));
        }
        return std::unexpected(std::move(read).error());
      }
      byte_rate = le(std::span(format).subspan(8, 4));
    } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
      have_data = true;
      data_size = size;
    }
    pos += 8 + size + (size & 1);
    if (pos > file_size) return std::unexpected(audio_damaged_error(context.path));
    count_entry(chunks);
    if (chunks >= context.max_entries) {
      if (pos == file_size) break;
      return std::unexpected(media_limit_error(context.path, "WAV header entry count exceeded"));
    }
  }
  return wav_duration_from_data(have_data, data_size, byte_rate, context.path);
}

}  // namespace quorvanta::engines::media
