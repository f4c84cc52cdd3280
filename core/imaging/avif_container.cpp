// Structural check of an AVIF file: a walk over its ISO-BMFF boxes, bounded to
// 4096 boxes and nine levels, that must find the "avif" brand in the leading
// ftyp, a non-empty top-level mdat, and an ispe property with the expected
// dimensions. The AV1 payload itself is not examined.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/imaging/output_validation.h"

namespace quorvanta::core {

namespace {

// Counted over the whole walk and not per range, so a file cut into very many tiny boxes fails at
// the 4097th header.
constexpr std::uint32_t kMaxBoxes = 4096;
constexpr std::uint8_t kMaxDepth = 8;
// Limits the whole ftyp box, header included, and also sizes the stack buffer that receives its
// payload.
constexpr std::uint64_t kMaxFtypSize = 1024;

// A stretch of the file still to be walked, from start up to but not including end. Depth is 0 at
// the top level and grows by one for each container entered.
struct Range {
  std::uint64_t start;
  std::uint64_t end;
  std::uint8_t depth;
};

class AvifWalk {
 public:
  AvifWalk(int fd, std::uint32_t width, std::uint32_t height, bool too_large)
      : fd_(fd), width_(width), height_(height), too_large_(too_large) {}

  // False when the file is not a valid AVIF container.
  bool run(std::uint64_t size);

 private:
  bool read_at(std::uint64_t offset, std::uint8_t* dest, std::size_t size) const;
  bool walk_range(const Range& range);
  bool check_ftyp(std::uint64_t payload, std::uint64_t end, std::uint64_t header);
  bool check_ispe(std::uint64_t payload, std::uint64_t end);

  int fd_;
  std::uint32_t width_;
  std::uint32_t height_;
  bool too_large_;
  // Containers wait here instead of being entered by recursion, so nesting in the file cannot use
  // up the call stack.
  std::vector<Range> stack_;
  std::uint32_t boxes_ = 0;
  // The three findings are only ever switched on, so the order in which ranges are walked does not
  // affect the result.
  bool brand_ = false;
  bool media_ = false;
  bool dimensions_ = false;
};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Uses pread, which leaves the descriptor's own position alone. Short reads are continued;
// reaching the end of the file before size bytes is a failure.
bool AvifWalk::read_at(std::uint64_t offset, std::uint8_t* dest, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd_, dest + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool AvifWalk::run(std::uint64_t size) {
  stack_.push_back({0, size, 0});
  while (!stack_.empty()) {
    const Range range = stack_.back();
    stack_.pop_back();
    // An empty file or container ends here, before the depth check; an empty file then fails
    // because no finding was made.
    if (range.start >= range.end) continue;
    if (range.depth > kMaxDepth) return false;
    if (!walk_range(range)) return false;
  }
  return brand_ && media_ && dimensions_;
}

bool AvifWalk::walk_range(const Range& range) {
  std::uint64_t at = range.start;
  while (at < range.end) {
    if (++boxes_ > kMaxBoxes) return false;
    // Comparing the remaining length avoids adding to at, and refuses trailing bytes too few for a
    // header.
    if (range.end - at < 8) return false;
    std::array<std::uint8_t, 16> head{};
    if (!read_at(at, head.data(), 8)) return false;
    std::uint64_t size = be32(head.data());
    const std::string_view type(reinterpret_cast<const char*>(head.data() + 4), 4);
    std::uint64_t header = 8;
    // Size 1 means that the real size follows the type as 64 bits, making the header 16 bytes;
    // size 0 means that the box runs to the end of its range.
    if (size == 1) {
      if (range.end - at < 16 || !read_at(at + 8, head.data() + 8, 8)) return false;
      size = (std::uint64_t{be32(head.data() + 8)} << 32) | be32(head.data() + 12);
      header = 16;
    } else if (size == 0) {
      size = range.end - at;
    }
    std::uint64_t end = 0;
    // A box must lie inside its range and cover its own header. This keeps end - payload from
    // wrapping below, and moves each step on by at least 8 bytes, so the loop ends.
    if (__builtin_add_overflow(at, size, &end) || end > range.end || size < header) return false;
    const std::uint64_t payload = at + header;
    if (type == "ftyp") {
      if (range.depth == 0 && at == 0 && !check_ftyp(payload, end, header)) return false;
    } else if (type == "meta") {
      // The children of meta start after its 4 bytes of version and flags.
      if (payload + 4 > end) return false;
      stack_.push_back({payload + 4, end, static_cast<std::uint8_t>(range.depth + 1)});
    } else if (type == "iprp" || type == "ipco") {
      stack_.push_back({payload, end, static_cast<std::uint8_t>(range.depth + 1)});
    } else if (type == "ispe") {
      if (!check_ispe(payload, end)) return false;
    } else if (type == "mdat") {
      if (range.depth == 0 && end - payload >= 1) media_ = true;
    }
    at = end;
  }
  return true;
}

// Returns true even when no avif brand is listed; run() then fails on the missing brand.
bool AvifWalk::check_ftyp(std::uint64_t payload, std::uint64_t end, std::uint64_t header) {
  const std::uint64_t size = end - payload + header;
  if (size < header + 8 || size > kMaxFtypSize || size % 4 != 0) return false;
  std::array<std::uint8_t, kMaxFtypSize> body{};
  const std::size_t length = static_cast<std::size_t>(end - payload);
  if (!read_at(payload, body.data(), length)) return false;
  const auto is_avif = [&](std::size_t at) { return std::memcmp(body.data() + at, "avif", 4) == 0; };
  if (is_avif(0)) brand_ = true;
  // The major brand is at 0 and the minor version at 4, so compatible brands start at 8. A 24-byte
  // box with an 8-byte header has 16 payload bytes, and offsets 8 and 12 are compared.
  for (std::size_t at = 8; at + 4 <= length; at += 4) {
    if (is_avif(at)) brand_ = true;
  }
  return true;
}

// Each ispe box the walk reaches must match: a single one with other dimensions fails the file,
// even after a matching one.
bool AvifWalk::check_ispe(std::uint64_t payload, std::uint64_t end) {
  if (end - payload != 12) return false;
  std::array<std::uint8_t, 12> body{};
  if (!read_at(payload, body.data(), body.size())) return false;
  const std::uint32_t version_flags = be32(body.data());
  const std::uint32_t width = be32(body.data() + 4);
  const std::uint32_t height = be32(body.data() + 8);
  if (version_flags != 0 || width != width_ || height != height_ || width == 0 || height == 0 ||
      too_large_) {
    return false;
  }
  dimensions_ = true;
  return true;
}

Error invalid_avif_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::ValidationFailed, "validate AVIF container", path,
                   "invalid AVIF boxes, brand, media data or dimensions");
}

}  // namespace

Result<void> validate_avif_container(int fd, const std::filesystem::path& path, std::uint32_t width,
                                     std::uint32_t height, const ValidationLimits& limits) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return std::unexpected(error_from_io("measure AVIF output", path, IoError::from_errno(errno), true));
  }
  // Not reported separately: an oversized image fails at its first ispe with the same error as a
  // malformed file.
  const bool too_large = width > limits.max_image_side || height > limits.max_image_side;
  AvifWalk walk(fd, width, height, too_large);
  if (!walk.run(static_cast<std::uint64_t>(st.st_size))) {
    return std::unexpected(invalid_avif_error(path));
  }
  return {};
}

}  // namespace quorvanta::core
