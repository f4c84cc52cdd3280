/*
 * Keeps its own position beside that of the wrapped file and moves the two together. A read starts
 * wherever the file stands and advances the record by the bytes it got, while every seek ends in
 * move_to. Reads do not seek first, so after other code has moved the shared file, a seek or
 * report_position has to come before the next read.
 */
#include "engines/archive/zip_bounded_source.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engines/archive/archive_errors.h"
#include "engines/archive/saturating.h"

namespace quorvanta::engines::archive {

namespace {

// A larger request gets a short read, so callers have to loop until they have enough or get 0.
constexpr std::size_t kReadCap = 256;

std::unexpected<core::IoError> outside() {
  return std::unexpected(
      core::IoError(core::IoErrorKind::InvalidInput, "ZIP seek outside bounded source"));
}

}  // namespace

ZipBoundedSource::ZipBoundedSource(SharedCounter encoded, core::DetectionFile& file,
                                   SharedFlag mask, ArchiveBudget budget,
                                   std::filesystem::path display_path,
                                   std::uint64_t mask_boundary, std::uint64_t length_bound)
    : encoded_(std::move(encoded)),
      file_(file),
      mask_(std::move(mask)),
      budget_(std::move(budget)),
      path_(std::move(display_path)),
      mask_boundary_(mask_boundary),
      length_bound_(length_bound) {}

core::IoExpected<std::size_t> ZipBoundedSource::read(std::span<char> buffer) {
  if (auto checked = check_archive_deadline(budget_, path_); !checked) {
    return std::unexpected(carried(std::move(checked).error()));
  }
  // At the bound this answers 0, the end of the data, and it keeps the subtraction below from
  // wrapping.
  if (position_ >= length_bound_) return 0;
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>({buffer.size(), length_bound_ - position_, kReadCap}));
  auto got = file_.read(buffer.first(want));
  if (!got) return got;
  const std::uint64_t start = position_;
  const std::size_t n = *got;
  position_ += n;
  // Counts bytes read, not distinct ones: a range read again after a seek counts twice, and masked
  // bytes count too.
  if (encoded_) *encoded_ = sat_add(*encoded_, n);
  // Uses the position before the read. With a boundary of 1000, a start of 900 and 200 bytes read,
  // the first 100 are zeroed and the rest stay.
  if (mask_ && mask_->load() && start < mask_boundary_) {
    const auto hidden = static_cast<std::size_t>(std::min<std::uint64_t>(n, mask_boundary_ - start));
    std::fill_n(buffer.data(), hidden, '\0');
  }
  return n;
}

core::IoExpected<std::uint64_t> ZipBoundedSource::seek(std::int64_t offset, SeekOrigin origin) {
  // A 64-bit unsigned base plus a signed offset may not fit in 64 bits; the wider type lets the
  // range test see the true sum.
  __extension__ typedef __int128 Wide;
  Wide base = 0;
  if (origin == SeekOrigin::End) base = length_bound_;
  if (origin == SeekOrigin::Current) base = position_;
  const Wide target = base + offset;
  if (target < 0 || target > Wide{length_bound_}) return outside();
  return move_to(static_cast<std::uint64_t>(target));
}

core::IoExpected<std::uint64_t> ZipBoundedSource::seek_to(std::uint64_t offset) {
  if (offset > length_bound_) return outside();
  return move_to(offset);
}

core::IoExpected<std::uint64_t> ZipBoundedSource::seek_end() { return move_to(length_bound_); }

core::IoExpected<std::uint64_t> ZipBoundedSource::report_position() {
  if (position_ > length_bound_) return outside();
  return move_to(position_);
}

core::IoExpected<std::uint64_t> ZipBoundedSource::move_to(std::uint64_t target) {
  // The file moves first, so a failed seek leaves the recorded position unchanged.
  if (auto at = file_.seek_to(target); !at) return at;
  position_ = target;
  return position_;
}

}  // namespace quorvanta::engines::archive
