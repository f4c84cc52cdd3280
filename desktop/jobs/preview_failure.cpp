/*
 * Puts failed preview loads into sentences. For a picture refused over a limit it first tries to
 * learn the size: the head of the file is read into memory, its signature picks a decoder, and
 * that decoder reads the sides from an in-memory copy. Known sides and a passed side limit then
 * lead to more exact wording. A problem while probing leaves the size out and keeps the original
 * error.
 */
#include "desktop/jobs/preview_failure.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/format/byte_reader.h"
#include "core/format/image_sniffer.h"
#include "core/imaging/bounded_source.h"
#include "core/imaging/output_decoders.h"
#include "core/texts/labels.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::desktop::jobs {
namespace {

using Dimensions = std::pair<std::uint32_t, std::uint32_t>;

std::optional<std::vector<char>> read_head(const std::filesystem::path& path, std::uint64_t budget) {
  const std::string& native = path.native();
  // open takes a C string, so an embedded NUL would cut the path short and name a different file.
  if (native.empty() || native.find('\0') != std::string::npos) return std::nullopt;
  // A path that became a pipe or a device since must not hold the thread.
  platform::UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat status {};
  // Asked of the open descriptor, not of the path, so the file checked is the file read even when
  // the path is replaced in between.
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::vector<char> bytes(static_cast<std::size_t>(budget));
  std::size_t filled = 0;
  // read may return less than asked, so the loop runs until the buffer is full or a 0 marks the
  // end of the file. A call interrupted by a signal is repeated; another error discards what was
  // read.
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Cuts off the unused zero bytes: a 300-byte file read with a budget of 65,536 leaves 300 bytes.
  bytes.resize(filled);
  return bytes;
}

// The header bytes are handed to the codec from memory, never from the file.
std::optional<Dimensions> header_dimensions(const std::vector<char>& head, std::string_view format,
                                            std::uint64_t alloc) {
  const core::OutputDecoder decode = core::validation_codec_for_format(format);
  if (decode == nullptr) return std::nullopt;
  // The source below takes a descriptor, so the bytes go into an anonymous file in memory. write
  // may also take only part of them, hence the loop.
  platform::UniqueFd memory(::memfd_create("quorvanta-preview-head", MFD_CLOEXEC));
  if (memory.get() < 0) return std::nullopt;
  std::size_t written = 0;
  while (written < head.size()) {
    const ssize_t put = ::write(memory.get(), head.data() + written, head.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return std::nullopt;
    written += static_cast<std::size_t>(put);
  }
  // The writes left the offset at the end of the data; it goes back to 0 so that reading starts
  // with the header.
  if (::lseek(memory.get(), 0, SEEK_SET) != 0) return std::nullopt;
  // The time argument is at its maximum and the cancel flag is empty, so neither ends the probe;
  // the size of the head and the `alloc` cap bound it instead.
  core::BufferedSource source = core::new_buffered_source(
      core::kImageIoBufferCapacity,
      core::BoundedSource({}, std::move(memory), core::MonotonicInstant::max(), core::CancelFlag{}, head.size()));
  const core::ValidationLimits limits{alloc, UINT32_MAX};
  auto dims = decode(source, limits, core::DecodeScope::Dimensions);
  if (!dims) return std::nullopt;
  return Dimensions{dims->width, dims->height};
}

}  // namespace

PreviewLoadFailure preview_probe_dimensions(core::Error error, const core::IntakeLimits& limits) {
  if (error.kind != core::ErrorKind::LimitsExceeded) return {std::move(error), std::nullopt};
  // The smaller value wins: an input limit of 1,000 bytes reads 1,000, one of 50,000,000 reads
  // 65,536.
  const auto head = read_head(error.path, std::min(limits.max_input_bytes, kPreviewProbeBytes));
  if (!head) return {std::move(error), std::nullopt};
  // The view borrows the buffer of `head`, which has to stay alive and unchanged while the reader
  // is used.
  core::MemoryByteReader reader(std::string_view(head->data(), head->size()));
  const auto format = core::sniff_image_signature(reader, error.path);
  if (!format) return {std::move(error), std::nullopt};
  auto dims = header_dimensions(*head, format->as_str(), std::min(limits.max_decode_alloc_bytes, kPreviewProbeAlloc));
  std::optional<std::uint32_t> side_limit;
  // The longer side decides, and a side equal to the limit is not past it: with a limit of 10,000,
  // a picture of 12,000 × 500 sets `side_limit`, one of 10,000 × 10,000 does not.
  if (dims && std::max(dims->first, dims->second) > limits.max_image_side) side_limit = limits.max_image_side;
  return {std::move(error), dims, side_limit};
}

std::string preview_error_text(const PreviewLoadFailure& failure) {
  using core::ErrorKind;
  const core::Error& error = failure.error;
  if (error.io_kind == core::IoErrorKind::PermissionDenied) {
    return "Quorvanta can't read this file. Check its permissions.";
  }
  switch (error.kind) {
    case ErrorKind::NotFound: return "Quorvanta can't find this file. Check that it hasn't been moved or deleted.";
    case ErrorKind::NotRegularFile: return "This isn't an image file. Choose an image to crop.";
    case ErrorKind::UnsupportedInput:
    case ErrorKind::UnsupportedConversion: return "This file isn't an image Quorvanta can open.";
    case ErrorKind::LimitsExceeded:
      // From most to least exact: size and limit, size alone, neither. The probe sets `side_limit`
      // only together with `dimensions`.
      if (failure.dimensions && failure.side_limit) {
        return core::picture_past_side_limit_text(failure.dimensions->first, failure.dimensions->second,
                                                  *failure.side_limit);
      }
      if (failure.dimensions) {
        return fmt::format("This image is too large to preview ({} \u00d7 {} px).", failure.dimensions->first,
                           failure.dimensions->second);
      }
      return "This image is too large to preview.";
    case ErrorKind::DecodeFailed: return "The file is incomplete or damaged. Try exporting it again.";
    case ErrorKind::SourceChanged: return "The file changed while it was opening. Close it and try again.";
    case ErrorKind::Cancelled: return "The preview was canceled. Close it and try again.";
    default: return "Quorvanta couldn't open this preview. Try opening the file again.";
  }
}

std::string media_preview_error_text(const core::Error& error) {
  using core::ErrorKind;
  // The sentences that hold for any file; the others name what the media
  // preview needed.
  const bool plain = error.io_kind == core::IoErrorKind::PermissionDenied || error.kind == ErrorKind::NotFound ||
                     error.kind == ErrorKind::DecodeFailed || error.kind == ErrorKind::SourceChanged;
  if (plain) return preview_error_text({error, std::nullopt});
  // A file of no known format says so, without the reader's own words; a
  // missing media engine keeps its own sentence.
  if (error.kind == ErrorKind::UnsupportedInput) {
    return "This file isn't a video or audio file Quorvanta can open.";
  }
  // LimitsExceeded ends here as well, because the picture sentences for it speak of an image.
  return core::error_text(error);
}

}  // namespace quorvanta::desktop::jobs
