#include "engines/media/input_staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "core/subprocess/child_process.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

constexpr std::size_t kCopyBlock = 65536;
// In-kernel copies go in larger steps: one 64 KiB step per system call costs
// a third more than cp(1). A step never asks for more than one byte past the
// bound, and takes a few milliseconds, so cancellation, the deadline and the
// bound are still checked between steps.
constexpr std::uint64_t kKernelCopyStep = 8 << 20;

core::Error io_error(std::string_view operation, const std::filesystem::path& path, int errnum,
                     bool writing) {
  return core::error_from_io(operation, path, core::IoError::from_errno(errnum), writing);
}

// The first listed entry whose URL is `url`.
const MediaPathBound* find_listed(const MediaInput& input,
                                                std::span<const MediaPathBound> paths,
                                                const std::string& url) {
  for (const MediaPathBound& entry : paths) {
    const std::optional<std::uint64_t> pinned = pinned_source_size(input, entry.path);
    auto expected = ffmpeg_path_arg(entry.path, pinned.has_value(), pinned.value_or(0));
    if (expected && *expected == url) return &entry;
  }
  return nullptr;
}

core::Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& copy) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(io_error("stage media input", copy, n < 0 ? errno : EIO, true));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Copies the pinned input into `copy`, checking cancellation and the
// deadline before each block and the bound after it.
core::Result<void> copy_input(const MediaInput& input, const MediaPathBound& entry,
                              const std::filesystem::path& copy, const core::CancelFlag& cancel) {
  const platform::UniqueFd source = QV_TRY(open_media_input(input, entry.path, entry.bound));
  const platform::UniqueFd target(
      ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target) return std::unexpected(io_error("stage media input", copy, errno, true));
  std::array<char, kCopyBlock> buffer;
  std::uint64_t copied = 0;
  bool in_kernel = true;
  for (;;) {
    if (core::cancel_requested(cancel)) {
      return std::unexpected(media_error(core::ErrorKind::Cancelled, "stage media input",
                                         entry.path, "cancellation requested"));
    }
    if (std::chrono::steady_clock::now() >= input.deadline) {
      return std::unexpected(media_limit_error(entry.path, "media job deadline exceeded"));
    }
    // The kernel copies the block where it can (no trip through our
    // memory); explicit offsets leave the pinned descriptor's shared offset
    // alone.
    if (in_kernel) {
      loff_t from = static_cast<loff_t>(copied);
      // One byte past the bound at most (saturating: the bound may be the
      // largest value).
      const std::uint64_t left = entry.bound - std::min(copied, entry.bound);
      const std::uint64_t room = left == UINT64_MAX ? left : left + 1;
      const ssize_t n = ::copy_file_range(source.get(), &from, target.get(), nullptr,
                                          static_cast<std::size_t>(std::min(kKernelCopyStep, room)), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                    errno == EPERM)) {
        in_kernel = false;  // this pair of files needs the plain copy
        continue;
      }
      if (n < 0) return std::unexpected(io_error("stage media input", copy, errno, true));
      if (n == 0) return {};
      copied += static_cast<std::uint64_t>(n);
      if (copied > entry.bound) {
        return std::unexpected(media_limit_error(entry.path, "media input exceeds byte bound"));
      }
      continue;
    }
    const ssize_t n = ::pread(source.get(), buffer.data(), buffer.size(),
                              static_cast<off_t>(copied));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_error("read retained media input", entry.path, errno, false));
    if (n == 0) return {};
    copied += static_cast<std::uint64_t>(n);
    if (copied > entry.bound) {
      return std::unexpected(media_limit_error(entry.path, "media input exceeds byte bound"));
    }
    QV_TRY(write_all(target.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                     copy));
  }
}

}  // namespace

core::Result<std::optional<StagedInputs>> stage_media_inputs(const MediaInput& input,
                                                             const ArgumentList& arguments,
                                                             std::span<const MediaPathBound> paths,
                                                             const core::CancelFlag& cancel) {
  const std::vector<std::size_t> input_at = input_positions(arguments);
  if (input_at.size() <= 1) return std::nullopt;

  const std::filesystem::path error_path = paths.empty() ? input.ffmpeg : paths.front().path;
  // Every input is matched before anything is created or copied.
  std::vector<const MediaPathBound*> listed;
  for (const std::size_t at : input_at) {
    // A final "-i" names nothing, so nothing listed.
    listed.push_back(at + 1 < arguments.size() ? find_listed(input, paths, arguments[at + 1].value)
                                               : nullptr);
    if (listed.back() == nullptr) {
      return std::unexpected(media_error(core::ErrorKind::InvalidOptions, "stage media inputs",
                                         error_path, "unrecognized media input"));
    }
  }
  auto folder = core::create_private_temp_folder(nullptr, kMediaStagingPrefix);
  if (!folder) {
    return std::unexpected(core::error_from_io("stage media inputs", error_path, folder.error(), true));
  }
  StagedInputs staged{std::move(*folder), arguments};
  for (std::size_t n = 0; n < input_at.size(); ++n) {
    const std::size_t url_at = input_at[n] + 1;
    const MediaPathBound* entry = listed[n];
    if (input.staged_file && *input.staged_file == entry->path) continue;
    const std::filesystem::path copy = staged.folder.path() / ("input-" + std::to_string(n));
    QV_TRY(copy_input(input, *entry, copy, cancel));
    const std::optional<std::uint64_t> pinned = pinned_source_size(input, entry->path);
    staged.arguments[url_at] =
        core::text_arg(QV_TRY(ffmpeg_path_arg(copy, pinned.has_value(), pinned.value_or(0))));
  }
  return staged;
}

}  // namespace quorvanta::engines::media
