/*
 * Reads an image file into memory, checks its container, decodes it within the job's memory limits
 * and captures encoded output. imagetools_read_source yields bytes that match the intake record;
 * sniff_and_decode_image then runs prescan_icc_profile before the decoder, so the profile length
 * is known when the admission callback judges the header. JPEG XL skips the prescan and is decoded
 * from an in-memory file. The reading and scanning loops check the job's deadline as they go.
 * Converters near the end map failures of codecs, decoders and the HEIC layer to error kinds used
 * here.
 */
#include "engines/imagetools/codec.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/imaging/jxl_decode.h"
#include "core/imaging/source_decoders.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/params.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::imagetools {

using core::ErrorKind;

namespace {

constexpr std::size_t kReadPiece = 65536;
// Applies to the sum of all profile parts in a file; exactly 4 MiB is still accepted.
constexpr std::uint64_t kIccLimit = 4194304;  // 4 MiB
// Also reported for structural faults that have nothing to do with a profile, such as a PNG chunk
// running past the end of the file.
constexpr std::string_view kMalformed = "Malformed ICC container; refusing decode.";
constexpr std::string_view kIccTooLarge = "Cannot keep ICC profile: profile exceeds the 4 MiB limit.";

// The function-local static is built at first use, so it is ready whatever order other static
// objects start in. One hook serves the whole process and stays empty until it is set.
std::function<void()>& read_source_hook() {
  static std::function<void()> hook;
  return hook;
}

core::Error process_error(const std::filesystem::path& path, std::string_view detail) {
  return imagetools_error(ErrorKind::EncodeFailed, kProcessImageTool, path, detail);
}

core::Error allocate_error(const std::filesystem::path& path, std::string detail) {
  return imagetools_error_owned(ErrorKind::LimitsExceeded, kAllocateImageTool, path, std::move(detail));
}

// A job may lower the 2 GiB ceiling but not raise it.
std::uint64_t allocation_cap(const core::JobContext& job) {
  return std::min(job.intake_limits.max_decode_alloc_bytes, kWorkingSetCeiling);
}

// Reads without a bounds check: the caller must know that four bytes exist from at. Widening
// before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at + 3]} << 24) | (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at];
}

// False when the text would run past the end. at is compared first so that b.size() - at cannot
// wrap.
bool starts_with(std::span<const std::uint8_t> b, std::size_t at, std::string_view text) {
  return at <= b.size() && b.size() - at >= text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// A deadline check and a decode-stage report before each step of a walk.
core::Result<void> walk_step(core::JobContext& job) {
  QV_TRY(core::check_job_deadline(job));
  return core::job_report_stage(job, core::JobStage::Decode);
}

// State shared by the four container walks. It refers to the caller's path and job and views the
// caller's bytes, so it must not outlive them.
struct Scan {
  std::span<const std::uint8_t> bytes;
  const std::filesystem::path& path;
  core::JobContext& job;
  IccPrescan result;

  core::Error malformed() const { return process_error(path, kMalformed); }
  // Keeps a running total because a JPEG can split its profile over many segments; testing each
  // piece alone would let the sum pass the limit.
  core::Result<void> add_icc(std::uint64_t count) {
    result.icc_bytes = sat_add(result.icc_bytes, count);
    if (result.icc_bytes > kIccLimit) return std::unexpected(process_error(path, kIccTooLarge));
    return {};
  }
};

// Inflates one iCCP stream with an output cap of 4 MiB + 1; the size it gave.
core::Result<std::uint64_t> inflate_profile(Scan& scan, std::span<const std::uint8_t> stream) {
  // Only the size is wanted: each round overwrites the same 8 KiB buffer, so a small stream that
  // expands enormously takes no more memory.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(process_error(scan.path, "inflate ICC profile: out of memory"));
  std::array<std::uint8_t, 8192> out{};
  std::uint64_t total = 0;
  std::size_t consumed = 0;
  int status = Z_OK;
  // Ends at most one buffer past 4 MiB; add_icc in the caller then turns the excess into an error.
  while (status != Z_STREAM_END && total <= kIccLimit) {
    if (auto step = walk_step(scan.job); !step) {
      // Every exit after inflateInit has to call inflateEnd, or zlib's internal state leaks.
      inflateEnd(&z);
      return std::unexpected(step.error());
    }
    const std::size_t piece = std::min<std::size_t>(stream.size() - consumed, out.size());
    z.next_in = const_cast<Bytef*>(stream.data() + consumed);
    z.avail_in = static_cast<uInt>(piece);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    consumed += piece - z.avail_in;
    total += out.size() - z.avail_out;
    // Z_BUF_ERROR only means that this round made no progress. With no input left the stream is
    // cut short, and without this test the loop would spin until the deadline.
    const bool stuck = status == Z_BUF_ERROR && consumed == stream.size();
    if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) || stuck) {
      std::string message = z.msg != nullptr ? z.msg : (stuck ? "unexpected end of stream" : "invalid stream");
      inflateEnd(&z);
      return std::unexpected(imagetools_error_owned(ErrorKind::EncodeFailed, kProcessImageTool, scan.path,
                                                    "inflate ICC profile: " + message));
    }
  }
  inflateEnd(&z);
  return total;
}

// Steps from chunk to chunk behind the 8-byte signature. Checksums are skipped, not verified, and
// a file that ends after a whole chunk without IEND is accepted here.
core::Result<void> scan_png(Scan& scan) {
  const auto b = scan.bytes;
  std::size_t pos = 8;
  while (pos < b.size()) {
    QV_TRY(walk_step(scan.job));
    if (b.size() - pos < 8) return std::unexpected(scan.malformed());
    const std::uint64_t length = be32(b, pos);
    // The 12 bytes are the length, type and checksum fields. length is held in 64 bits, so adding
    // 12 to a value near 2^32 cannot wrap and pass the test.
    if (length + 12 > b.size() - pos) return std::unexpected(scan.malformed());
    const auto data = b.subspan(pos + 8, static_cast<std::size_t>(length));
    if (starts_with(b, pos + 4, "iCCP")) {
      const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
      const auto keyword = static_cast<std::size_t>(nul - data.begin());
      // The data is a keyword of 1 to 79 bytes, a zero, a compression method that must be 0, and
      // the stream. With the keyword "icc" the method is data[4] and the stream starts at data[5];
      // the size test demands at least one stream byte.
      if (nul == data.end() || keyword < 1 || keyword > 79 || data.size() < keyword + 3 || data[keyword + 1] != 0) {
        return std::unexpected(scan.malformed());
      }
      const std::uint64_t inflated = QV_TRY(inflate_profile(scan, data.subspan(keyword + 2)));
      QV_TRY(scan.add_icc(inflated));
    } else if (starts_with(b, pos + 4, "acTL")) {
      scan.result.animated = true;
    }
    const bool end = starts_with(b, pos + 4, "IEND");
    pos += static_cast<std::size_t>(length) + 12;
    // Readers stop at the end chunk, and so does this scan: what follows is
    // no part of the image.
    if (end) {
      scan.result.trailing_bytes = b.size() - pos;
      break;
    }
  }
  return {};
}

// Walks the marker segments behind the start marker and sums the profile bytes they carry. The end
// marker finishes the walk, and so does a file that stops exactly after a segment other than a
// scan header.
core::Result<void> scan_jpeg(Scan& scan) {
  const auto b = scan.bytes;
  std::size_t pos = 2;
  while (pos < b.size()) {
    QV_TRY(walk_step(scan.job));
    // pos has to stand on an FF at the top of each round; further FF bytes are fill and are
    // skipped to reach the marker code.
    if (b[pos] != 0xFF) return std::unexpected(scan.malformed());
    while (pos < b.size() && b[pos] == 0xFF) ++pos;
    if (pos >= b.size()) return std::unexpected(scan.malformed());
    const std::uint8_t marker = b[pos++];
    if (marker == 0xD9) return {};
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (b.size() - pos < 2) return std::unexpected(scan.malformed());
    // The length counts its own two bytes, so a value below 2 is malformed, and 2 comes off again
    // for the payload.
    const std::size_t length = be16(b, pos);
    if (length < 2 || length > b.size() - pos) return std::unexpected(scan.malformed());
    if (marker == 0xE2) {
      const std::size_t payload = length - 2;
      // The 12-byte identifier, a sequence number and a segment count make a 14-byte header. A
      // segment of length 516 has a payload of 514 and adds 500 profile bytes.
      if (payload > 11 && std::memcmp(b.data() + pos + 2, "ICC_PROFILE\0", 12) == 0) {
        if (payload < 14) return std::unexpected(scan.malformed());
        QV_TRY(scan.add_icc(payload - 14));
      }
    }
    pos += length;
    if (marker == 0xDA) {
      // Entropy-coded data up to the next marker that is neither a stuffed
      // zero nor a restart.
      bool found = false;
      while (pos < b.size()) {
        if (b[pos] != 0xFF) {
          ++pos;
          continue;
        }
        std::size_t next = pos + 1;
        while (next < b.size() && b[next] == 0xFF) ++next;
        if (next >= b.size()) break;
        if (b[next] == 0x00 || (b[next] >= 0xD0 && b[next] <= 0xD7)) {
          pos = next + 1;
          continue;
        }
        // Steps back onto the last FF so that the outer loop finds a marker prefix; leaving pos on
        // the marker code itself would be taken as malformed.
        pos = next - 1;
        found = true;
        break;
      }
      // Scan data that reaches the end of the file without another marker counts as truncated.
      if (!found) return std::unexpected(scan.malformed());
    }
  }
  return {};
}

// Walks the RIFF chunks from offset 12, behind "RIFF", the size field and "WEBP". That size field
// is not read; the walk goes by the real number of bytes.
core::Result<void> scan_webp(Scan& scan) {
  const auto b = scan.bytes;
  std::size_t pos = 12;
  while (pos < b.size()) {
    QV_TRY(walk_step(scan.job));
    if (b.size() - pos < 8) return std::unexpected(scan.malformed());
    const std::uint64_t size = le32(b, pos + 4);
    if (size > b.size() - pos - 8) return std::unexpected(scan.malformed());
    if (starts_with(b, pos, "ICCP")) QV_TRY(scan.add_icc(size));
    if (starts_with(b, pos, "ANIM")) scan.result.animated = true;
    // The flag byte exists because size is at least 1 and was checked against the bytes left. Bit
    // 0x02 announces animation, so a file is marked even without an ANIM chunk.
    if (starts_with(b, pos, "VP8X") && size >= 1 && (b[pos + 8] & 0x02) != 0) scan.result.animated = true;
    // Odd chunks are padded by one byte: size 5 moves pos by 5 + 8 + 1 = 14. If the last padding
    // byte is absent, pos lands one past the end and the loop stops.
    pos += static_cast<std::size_t>(size) + 8 + (size & 1);
  }
  return {};
}

// Follows the directories through a work list that grows during the walk: next-directory offsets
// and the offsets held by three tags are appended and visited in turn. The caller must have
// matched the four signature bytes, as b[0] is read before the size test.
core::Result<void> scan_tiff(Scan& scan) {
  const auto b = scan.bytes;
  const bool little = b[0] == 'I';
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? (b[at] | (b[at + 1] << 8)) : be16(b, at);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? le32(b, at) : be32(b, at); };
  if (b.size() < 8) return std::unexpected(scan.malformed());
  std::vector<std::uint32_t> list{u32(4)};
  auto append = [&](std::uint32_t offset) -> core::Result<void> {
    // Caps the walk at 64 offsets, counting the zeros that end a chain.
    if (list.size() >= 64) return std::unexpected(scan.malformed());
    list.push_back(offset);
    return {};
  };
  bool icc_seen = false;
  // Uses an index because append can reallocate list while the loop runs, which would invalidate
  // iterators.
  for (std::size_t i = 0; i < list.size(); ++i) {
    QV_TRY(walk_step(scan.job));
    const std::uint64_t offset = list[i];
    if (offset == 0) continue;
    // An offset seen before would send the walk round in circles, so it is rejected. Zeros are
    // skipped above, since several chains can each end in one.
    if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i), list[i]) !=
        list.begin() + static_cast<std::ptrdiff_t>(i)) {
      return std::unexpected(scan.malformed());
    }
    if (offset + 2 > b.size()) return std::unexpected(scan.malformed());
    const std::uint64_t count = u16(static_cast<std::size_t>(offset));
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset. At offset 8 with
    // 2 entries it needs 8 + 2 + 24 + 4 = 38 bytes, and the next offset lies at 34.
    if (offset + 2 + 12 * count + 4 > b.size()) return std::unexpected(scan.malformed());
    for (std::uint64_t e = 0; e < count; ++e) {
      const auto at = static_cast<std::size_t>(offset + 2 + 12 * e);
      const std::uint32_t tag = u16(at);
      const std::uint32_t type = u16(at + 2);
      const std::uint64_t n = u32(at + 4);
      if (tag == 34665 || tag == 34853 || tag == 40965) {
        if (type != 4 || n != 1) return std::unexpected(scan.malformed());
        QV_TRY(append(u32(at + 8)));
      } else if (tag == 34675) {
        // Both accepted types are one byte wide, so n is the length in bytes. A second profile is
        // rejected, as tiff_icc can name only one range.
        if ((type != 7 && type != 1) || icc_seen) return std::unexpected(scan.malformed());
        icc_seen = true;
        // Up to four bytes are stored in the entry itself; longer data lies at the offset the
        // entry holds.
        const std::uint64_t start = n <= 4 ? at + 8 : u32(at + 8);
        if (start > b.size() || n > b.size() - start) return std::unexpected(scan.malformed());
        QV_TRY(scan.add_icc(n));
        scan.result.tiff_icc = std::pair{static_cast<std::size_t>(start), static_cast<std::size_t>(start + n)};
      }
    }
    QV_TRY(append(u32(static_cast<std::size_t>(offset + 2 + 12 * count))));
  }
  return {};
}

// A bounded source over a private in-memory file holding the bytes, for the
// decoders that read a stream (JPEG XL).
core::Result<core::BufferedSource> memory_source(std::span<const std::uint8_t> bytes,
                                                 const std::filesystem::path& path, core::JobContext& job) {
  platform::UniqueFd fd(::memfd_create("quorvanta-source", MFD_CLOEXEC));
  if (!fd.valid()) return std::unexpected(core::error_from_io("sniff image tool", path, core::IoError::from_errno(errno), false));
  // write may take fewer bytes than asked, so each round goes on where the last one stopped.
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(core::error_from_io("sniff image tool", path, core::IoError::from_errno(errno), false));
    written += static_cast<std::size_t>(n);
  }
  // Writing leaves the file offset at the end, where a reader would find an empty source.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(core::error_from_io("sniff image tool", path, core::IoError::from_errno(errno), false));
  }
  const core::MonotonicInstant deadline = core::read_clock(job.clock) + core::job_time_remaining(job);
  core::BoundedSource bounded(path, std::move(fd), deadline, job.cancel, bytes.size(), job.clock);
  return core::new_buffered_source(core::kImageIoBufferCapacity, std::move(bounded));
}

}  // namespace

void set_read_source_hook_for_tests(std::function<void()> hook) { read_source_hook() = std::move(hook); }

core::Result<std::vector<std::uint8_t>> imagetools_read_source(const core::IntakeRecord& input,
                                                               core::JobContext& job) {
  const std::filesystem::path& path = input.path;
  const std::uint64_t limit = job.intake_limits.max_input_bytes;
  // A quarter of the cap, because prescan_icc_profile charges four times the file size; a larger
  // file would be refused there after being read in full.
  if (input.size > allocation_cap(job) / 4 || input.size > limit) {
    return std::unexpected(process_error(path, "image source exceeds byte/allocation limit"));
  }
  // Links are not followed: the file read must be the entry intake pinned.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(core::error_from_io("open image source", path, core::IoError::from_errno(errno), false));
  struct stat status {};
  // Inspects the open descriptor, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd.get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect image source", path, core::IoError::from_errno(errno), false));
  }
  if (!core::check_source_unchanged(input, status, path)) {
    return std::unexpected(imagetools_error(ErrorKind::SourceChanged, "read image source", path,
                                            "source changed since intake"));
  }
  // Runs between the check and the first read, so a test can change the file in that gap and reach
  // the size checks below.
  if (read_source_hook()) read_source_hook()();
  const std::uint64_t most = std::min(limit, input.size);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(most));
  std::vector<std::uint8_t> piece(kReadPiece);
  const auto size_changed = [&] {
    return std::unexpected(imagetools_error(ErrorKind::SourceChanged, "read image source", path, "source size changed"));
  };
  for (;;) {
    QV_TRY(core::check_job_deadline(job));
    QV_TRY(core::job_report_stage(job, core::JobStage::Decode));
    const ssize_t n = ::read(fd.get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::error_from_io("read image source", path, core::IoError::from_errno(errno), false));
    if (n == 0) break;
    // Stops as soon as the file proves longer than at intake; the test after the loop catches one
    // that became shorter.
    if (bytes.size() + static_cast<std::size_t>(n) > most) return size_changed();
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + n);
  }
  if (bytes.size() != input.size) return size_changed();
  return bytes;
}

// Chooses the walk by signature, not by the recorded format; bytes matching none keep a zero ICC
// size and no flags. The charge is 4 x file + 2 MiB + 8 x profile, so a 10,000,000 byte file with
// a 500,000 byte profile gives 46,097,152.
core::Result<IccPrescan> prescan_icc_profile(std::span<const std::uint8_t> bytes, const core::IntakeRecord& input,
                                             core::JobContext& job) {
  const std::filesystem::path& path = input.path;
  const std::uint64_t cap = allocation_cap(job);
  const std::uint64_t base = sat_add(sat_mul(4, input.size), 2 * kMiB);
  if (base > cap) return std::unexpected(process_error(path, "image metadata exceeds allocation limit"));
  Scan scan{bytes, path, job, {}};
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) {
    QV_TRY(scan_png(scan));
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    QV_TRY(scan_jpeg(scan));
  } else if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) {
    QV_TRY(scan_webp(scan));
  } else if (bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                                   (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42))) {
    QV_TRY(scan_tiff(scan));
  }
  scan.result.working_set = sat_add(base, sat_mul(8, scan.result.icc_bytes));
  if (scan.result.working_set > cap) {
    return std::unexpected(process_error(path, "image and ICC working set exceeds allocation limit"));
  }
  return scan.result;
}

// Works from header figures alone, so it can run before pixels exist. For a 4000 x 3000 Rgb8 webp,
// decoded_bytes is 36,000,000; adding 48,000,000 beats doubling it, so 84,000,000 counts before
// the file, profile, longer side and 2 MiB are added. A need equal to the limit passes.
core::Result<void> check_decode_working_set(std::uint64_t decoded_bytes, std::uint64_t source_size,
                                            std::uint64_t icc_length, std::uint32_t width, std::uint32_t height,
                                            std::string_view format, std::uint64_t allocation_limit,
                                            const std::filesystem::path& path) {
  std::uint64_t base = decoded_bytes;
  if (format == "webp") base = sat_add(base, sat_mul(sat_mul(width, height), 4));
  std::uint64_t need = std::max(sat_mul(2, decoded_bytes), base);
  need = sat_add(need, sat_mul(4, source_size));
  need = sat_add(need, sat_mul(8, icc_length));
  need = sat_add(need, sat_mul(48, std::max(width, height)));
  need = sat_add(need, 2 * kMiB);
  if (need > std::min(allocation_limit, kWorkingSetCeiling)) {
    return std::unexpected(
        allocate_error(path, fmt::format("image decode working set needs {} bytes; exceeds allocation limit", need)));
  }
  return {};
}

// The prescan has to come before the decoder: the admission callback needs the profile length, and
// the animation flag decides whether and how to decode. A malformed container is therefore
// reported even when the format is unknown.
core::Result<core::SourceImage> sniff_and_decode_image(std::span<const std::uint8_t> bytes,
                                                       const core::IntakeRecord& input, core::JobContext& job,
                                                       bool allow_animated_webp) {
  const std::filesystem::path& path = input.path;
  const std::string_view format = input.format ? input.format->as_str() : std::string_view();
  if (format == "jxl") {
    core::IntakeLimits limits = job.intake_limits;
    const std::uint64_t cap = allocation_cap(job);
    // The in-memory file is another copy of the source, so its size comes off the decoder's
    // allowance. If it alone exceeds the cap, 0 is left instead of a wrapped difference.
    limits.max_decode_alloc_bytes = bytes.size() > cap ? 0 : cap - bytes.size();
    core::BufferedSource source = QV_TRY(memory_source(bytes, path, job));
    core::JxlDecoded decoded = QV_TRY(core::decode_jxl_image(source, path, limits, job.cancel));
    QV_TRY(core::check_job_deadline(job));
    QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
    return core::jxl_collect_notes(std::move(decoded), job);
  }
  const IccPrescan prescan = QV_TRY(prescan_icc_profile(bytes, input, job));
  // Past this test input.format holds a value, which the dereference near the end relies on.
  if (format.empty()) return std::unexpected(process_error(path, "unknown image format"));
  if (format == "webp" && !allow_animated_webp && prescan.animated) {
    return std::unexpected(process_error(path, "Animated WebP decoding is not supported safely yet."));
  }
  if (format == "png" && prescan.animated) {
    return std::unexpected(process_error(path, "Animated PNG decoding is not supported safely yet."));
  }
  if (prescan.trailing_bytes > 0) {
    core::add_report_note(job, core::ReportNoteCode::MetadataDropped, kPngTrailingBytesNote);
  }
  const core::IntakeLimits& limits = job.intake_limits;
  // For PNG this is the inflated size measured by the prescan, not the compressed length in the
  // chunk.
  const std::uint64_t icc_length =
      prescan.tiff_icc ? prescan.tiff_icc->second - prescan.tiff_icc->first : prescan.icc_bytes;
  // Captures by reference, so it may be used only while this call runs. An error returned here is
  // the refusal of an image whose header promises too many bytes.
  const core::HeaderCheck admit = [&](const core::DecodeHeader& header) -> core::Result<void> {
    const std::uint64_t total =
        sat_mul(sat_mul(header.width, header.height),
                std::uint64_t{core::layout_channels(header.layout)} * core::layout_sample_bytes(header.layout));
    QV_TRY(check_decode_working_set(total, input.size, icc_length, header.width, header.height, format,
                                    limits.max_decode_alloc_bytes, path));
    return core::job_report_stage(job, core::JobStage::Decode);
  };
  // An animated WebP, where animations are allowed, is taken by its first frame.
  core::Result<core::DecodedImage> decode = format == "webp" && prescan.animated
                                                ? core::decode_webp_first_frame(bytes, limits, path, admit)
                                                : core::decode_image_bytes(bytes, format, limits, path, 0, admit);
  if (!decode) return std::unexpected(decoder_error_to_error(path, std::move(decode.error())));
  core::DecodedImage& decoded = *decode;
  core::SourceImage image;
  image.pixels = core::apply_orientation(std::move(decoded.pixels), decoded.orientation);
  // A TIFF profile is copied out of the source bytes and wins over the decoder's. Otherwise the
  // decoder's is kept unless the colours were converted, since it would then no longer describe
  // the pixels.
  if (prescan.tiff_icc) {
    image.icc = std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(prescan.tiff_icc->first),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(prescan.tiff_icc->second));
  } else if (!decoded.colour_converted) {
    image.icc = std::move(decoded.icc);
  }
  image.format = *input.format;
  image.orientation_applied = decoded.orientation != 1;
  QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
  return image;
}

core::Result<core::SourceImage> imagetools_decode_input(const core::IntakeRecord& input, core::JobContext& job) {
  return core::load_source_image(input, job);
}

// Runs on an image already decoded, using its actual size and kept profile, and includes the cost
// of encoding it again in its own format. It compares with the fixed ceiling, not with the job's
// allocation limit.
core::Result<void> imagetools_check_decode_budget(const core::SourceImage& image, const core::IntakeRecord& input) {
  const std::uint64_t icc = image.icc ? image.icc->size() : 0;
  const std::uint64_t need = imagetools_decode_working_set(image_spec_of(image.pixels), input.size, icc,
                                                           image.format.as_str());
  if (need > kWorkingSetCeiling) {
    return std::unexpected(allocate_error(
        input.path, fmt::format("image tool working set needs {} bytes; limit {} bytes", need, kWorkingSetCeiling)));
  }
  return {};
}

core::Error codec_error_to_error(const std::filesystem::path& path, const core::CodecError& error) {
  if (error.error_class == core::CodecErrorClass::Limits) {
    return core::error_from_codec(error, ErrorKind::LimitsExceeded, kAllocateImageTool, path);
  }
  // A deadline, cancellation or byte limit met inside the codec comes back as itself.
  if (error.io) {
    if (auto carried = core::error_in_io_error(*error.io)) return std::move(*carried);
  }
  return imagetools_error(ErrorKind::EncodeFailed, kProcessImageTool, path, error.text);
}

// I/O failures, deadlines, cancellation and a changed source pass through untouched, so callers
// still see the real cause. The rest are rewritten as an allocation or processing error with this
// module's operation names.
core::Error decoder_error_to_error(const std::filesystem::path& path, core::Error error) {
  if (error.io_kind || error.operation == "check job deadline" || error.kind == ErrorKind::Cancelled ||
      error.kind == ErrorKind::SourceChanged) {
    return error;
  }
  // Matches the decoder's exact wording; if either text changed, these errors would fall to the
  // general branches below.
  if (error.operation == "set decoder limits" || error.detail == "image has no pixels") {
    return allocate_error(path, "image dimensions exceed job limits");
  }
  if (error.kind == ErrorKind::LimitsExceeded) return allocate_error(path, std::move(error.detail));
  return imagetools_error_owned(ErrorKind::EncodeFailed, kProcessImageTool, path, std::move(error.detail));
}

// Returns the literal from the list, not the argument, so the view stays valid after the caller's
// string is gone. heic and jxl are not listed and are refused.
core::Result<std::string_view> codec_format_for_output(std::string_view format, const std::filesystem::path& path) {
  for (std::string_view known : {"png", "jpg", "webp", "tiff"}) {
    if (format == known) return known;
  }
  return std::unexpected(process_error(path, "unsupported image output format"));
}

// Alternatives not named below keep UnsupportedConversion; too many images counts as a limit.
core::Error heic_error_to_error(const platform::HeicPlatformError& error, std::string_view operation,
                                const std::filesystem::path& path) {
  ErrorKind kind = ErrorKind::UnsupportedConversion;
  if (std::holds_alternative<platform::HeicLimits>(error) || std::holds_alternative<platform::HeicTooManyImages>(error)) {
    kind = ErrorKind::LimitsExceeded;
  } else if (std::holds_alternative<platform::HeicDecode>(error)) {
    kind = ErrorKind::DecodeFailed;
  } else if (std::holds_alternative<platform::HeicEncode>(error)) {
    kind = ErrorKind::EncodeFailed;
  }
  return imagetools_error_owned(kind, operation, path, platform::heic_error_text(error));
}

core::Error imagetools_wrap_error(const std::filesystem::path& path, std::string_view detail) {
  return process_error(path, detail);
}

core::Error photo_param_error(const std::filesystem::path& path, const core::Error& failure) {
  return imagetools_param_error(path, "photo", failure.detail);
}

// Runs encode against a sink that fills bytes, which is declared before out so that it outlives
// the writer. With an allocation limit of 1 GiB the output may reach 128 MiB, or max_output_bytes
// if that is lower.
core::Result<std::vector<std::uint8_t>> imagetools_limited_write(
    core::JobContext& job, const std::filesystem::path& path,
    const std::function<core::Result<void>(core::BufferedOutput&)>& encode) {
  std::vector<std::uint8_t> bytes;
  const core::MonotonicInstant deadline = core::read_clock(job.clock) + core::job_time_remaining(job);
  // Encoded bytes in memory count against the allocation budget as well as
  // the output limit.
  const std::uint64_t limit =
      std::min(job.intake_limits.max_decode_alloc_bytes / 8, job.engine_limits.max_output_bytes);
  // The sink's own limit is set to the maximum so that the write check below is the one that
  // applies and supplies the message.
  core::BufferedOutput out(core::kImageIoBufferCapacity,
                           core::BoundedOutput::to_memory(path, bytes, std::numeric_limits<std::uint64_t>::max(),
                                                          job.cancel, deadline, job.clock));
  // Testing request > limit first keeps limit - request from wrapping. With a limit of 100,
  // writing 20 bytes at position 90 fails because 90 > 80.
  out.output().set_write_check([limit](std::uint64_t position, std::size_t request) -> core::IoResult<void> {
    if (request > limit || position > limit - request) {
      return std::unexpected(core::IoError(core::IoErrorKind::Other, "encoded image exceeds byte/allocation limit"));
    }
    return {};
  });
  QV_TRY(encode(out));
  // Bytes can still sit in the buffer when encode returns; without this flush the result could
  // lack its tail, and a limit met on the last write would go unreported.
  if (auto flushed = out.flush(); !flushed) {
    return std::unexpected(core::error_from_io("encode image", path, std::move(flushed).error(), true));
  }
  return bytes;
}

}  // namespace quorvanta::engines::imagetools
