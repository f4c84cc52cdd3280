/*
 * Chooses which photos need a preview and loads them on a separate thread. A reload cancels the
 * running batch, takes a new generation number, collects the paths and starts a thread that
 * checks, decodes and shrinks one photo after another, posting a message for each. The cancel flag
 * ends old work early, while the generation lets duplicates_update reject replies that were
 * already on their way.
 */
#include "desktop/duplicates/duplicates_thumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/imaging/preview.h"
#include "desktop/duplicates/duplicates_update.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"
#include "platform/process/named_thread.h"

namespace quorvanta::desktop::duplicates {
namespace {

// How many keepers of other groups a batch loads for the sidebar.
constexpr std::size_t kSidebarKeepers = 64;

std::string shown(const Path& path) { return core::utf8_lossy(path.native()); }

std::unexpected<std::string> failure(std::string_view step, const Path& path, std::string_view error) {
  return std::unexpected(fmt::format("{} {}: {}", step, shown(path), error));
}

// Identity, size and modification time must all agree, so a file replaced or rewritten since it
// was listed is refused. The nanoseconds are range-checked before the cast, which would turn a
// negative value into a large one.
bool same_file(const struct stat& a, const platform::EntryMetadata& b) {
  return S_ISREG(a.st_mode) && platform::identity_from_stat(a) == b.identity &&
         static_cast<std::uint64_t>(a.st_size) == b.size && a.st_mtim.tv_sec == b.modified.seconds &&
         a.st_mtim.tv_nsec >= 0 && a.st_mtim.tv_nsec <= 999999999 &&
         static_cast<std::uint32_t>(a.st_mtim.tv_nsec) == b.modified.nanoseconds;
}

// A very thin picture would round to 0 pixels, so the result is at least 1. The upper test comes
// before the cast because converting a double that doesn't fit is undefined.
std::uint32_t scaled_side(double side, double ratio) {
  const double v = std::round(side * ratio);
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(v), 1);
}

// Nearest-neighbour enlargement, for previews smaller than the box.
std::vector<std::uint8_t> enlarge(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t nw, std::uint32_t nh) {
  // Each target pixel copies the source pixel at its scaled-down position. Going from 10 rows to
  // 20, row 19 reads 19 * 10 / 20 = 9, so the index stays below the source height.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh * 4);
  for (std::uint32_t y = 0; y < nh; ++y) {
    const std::size_t sy = static_cast<std::size_t>(y) * h / nh;
    for (std::uint32_t x = 0; x < nw; ++x) {
      const std::size_t sx = static_cast<std::size_t>(x) * w / nw;
      for (int c = 0; c < 4; ++c) out[(static_cast<std::size_t>(y) * nw + x) * 4 + c] = rgba[(sy * w + sx) * 4 + c];
    }
  }
  return out;
}

}  // namespace

core::IntakeLimits duplicates_thumbnail_limits() {
  return core::IntakeLimits{kThumbnailInputBytes, 274877906944, 274877906944, 536870912, 16384};
}

// Lists the entry first, opens it second and then compares the open descriptor with the listing,
// so that the bytes decoded belong to the file that was inspected. Each failing step returns a
// text that names the step and the path.
jobs::ImageResult duplicates_thumbnail_load(const Path& path, const core::CancelFlag& cancel) {
  auto route = platform::route_from_path(path);
  if (!route) return failure("Open thumbnail", path, route.error().message());
  auto listed = platform::route_entry_metadata(*route);
  if (!listed) return failure("Inspect thumbnail", path, listed.error().message());
  if (listed->kind != platform::EntryKind::RegularFile) return failure("Preview", path, "not a regular file");
  auto reopened = platform::route_reopen_entry(*route);
  if (!reopened) return failure("Read thumbnail", path, reopened.error().message());
  // O_NOFOLLOW refuses a link put in the file's place, and O_NONBLOCK keeps the open from hanging
  // if the name now belongs to a pipe.
  const int raw = ::openat(reopened->directory.get(), reopened->name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return failure("Read thumbnail", path, core::IoError::from_errno(errno).message());
  platform::UniqueFd fd(raw);
  struct stat first {};
  struct stat second {};
  if (::fstat(fd.get(), &first) != 0 || ::fstat(fd.get(), &second) != 0) {
    return failure("Inspect thumbnail", path, core::IoError::from_errno(errno).message());
  }
  if (!same_file(first, *listed) || !same_file(second, *listed)) return failure("Preview", path, "source changed");
  if (listed->size > kThumbnailInputBytes) return failure("Preview", path, "source exceeds the input limit");
  // release() gives up the descriptor, so fd no longer closes it when this function returns.
  auto decoded = core::decode_preview_desktop(fd.release(), path, kPreviewSide, duplicates_thumbnail_limits(), cancel);
  if (!decoded) return std::unexpected(core::error_text(decoded.error()));
  auto handle = jobs::make_image_handle(std::move(decoded->rgba), decoded->width, decoded->height);
  if (!handle) return failure("Preview", path, "the decoded picture is incomplete");
  return *handle;
}

std::optional<jobs::ImageHandle> duplicates_small_thumbnail(const jobs::ImageHandle& preview) {
  const std::uint32_t w = preview.width, h = preview.height;
  // The product is computed as size_t because two 32-bit sides times 4 can exceed 32 bits. A
  // longer buffer is accepted, but only its first w * h * 4 bytes are used.
  if (w == 0 || h == 0 || !preview.rgba ||
      preview.rgba->size() < static_cast<std::size_t>(w) * h * 4) {
    return std::nullopt;
  }
  // The smaller ratio makes both sides fit the box: 320 × 200 gives 0.125 and becomes 40 × 25. A
  // 20 × 10 preview gives 2 and is enlarged to 40 × 20.
  const double ratio = std::min(double(kThumbnailBox) / w, double(kThumbnailBox) / h);
  const std::uint32_t nw = scaled_side(w, ratio), nh = scaled_side(h, ratio);
  std::vector<std::uint8_t> pixels;
  if (nw <= w && nh <= h) {
    core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba8, w, h);
    image.bytes().assign(preview.rgba->begin(), preview.rgba->begin() + static_cast<std::ptrdiff_t>(std::size_t(w) * h * 4));
    pixels = std::move(core::area_resize(image, nw, nh).bytes());
  } else {
    pixels = enlarge(*preview.rgba, w, h, nw, nh);
  }
  return jobs::make_image_handle(std::move(pixels), nw, nh);
}

void duplicates_thumbnail_batch(const std::vector<Path>& paths, std::uint64_t generation,
                                const core::CancelFlag& cancel, const std::function<bool(Message)>& post) {
  for (const Path& path : paths) {
    if (dl::cancel_requested(cancel)) return;
    auto reply = std::make_shared<ThumbnailReply>();
    reply->generation = generation;
    reply->path = path;
    reply->preview = duplicates_thumbnail_load(path, cancel);
    if (reply->preview) reply->small = duplicates_small_thumbnail(*reply->preview);
    // Tested again because the flag may have been set while the photo was being decoded. A failed
    // load is still posted, with its error in preview and no small thumbnail.
    if (dl::cancel_requested(cancel)) return;
    if (!post(msg::ThumbnailLoaded{std::move(reply)})) return;
  }
}

Task duplicates_thumbnail_thread(const Services& services, ui::WindowId window, std::vector<Path> paths,
                                 std::uint64_t generation, core::CancelFlag cancel) {
  auto post_to_window = services.post;
  return Task::perform(
      "duplicate thumbnails",
      [post_to_window, window, paths = std::move(paths), generation, cancel]() -> Message {
        // The thread is detached and can outlive this call, so it captures copies, including the
        // post function, rather than a reference to services. It ends when the batch is done,
        // cancelled or no longer accepted. The empty WorkerStarted only reports that the thread
        // began.
        auto started = platform::spawn_named_thread(std::string(kThumbnailThread), [=] {
          duplicates_thumbnail_batch(paths, generation, cancel, [&](Message m) {
            return post_to_window && post_to_window(window, std::move(m));
          });
        });
        if (!started) return msg::WorkerStarted{started.error().message()};
        started->detach();
        return msg::WorkerStarted{};
      },
      [](std::string reason) -> Message { return msg::WorkerStarted{std::move(reason)}; });
}

// An open comparison needs just its two photos, so they are returned alone. Otherwise the current
// page comes first and is loaded first, followed by up to kSidebarKeepers keepers that are neither
// cached nor already on the page.
std::vector<Path> duplicates_thumbnail_paths(const DuplicatesWindow& w) {
  std::vector<Path> paths;
  const dl::DuplicateGroup* current = group_at(w, w.group_index);
  if (current && w.compare) {
    paths.push_back(current->keeper);
    paths.push_back(*w.compare);
    return paths;
  }
  if (current) {
    const auto members = remaining_members(w, *current);
    for (std::size_t i = w.page * kPageSize; i < members.size() && i < (w.page + 1) * kPageSize; ++i) {
      paths.push_back(members[i]->path);
    }
  }
  // The sidebar's keepers that have no small thumbnail yet.
  std::size_t added = 0;
  for (std::size_t i = 0; i < group_count(w) && added < kSidebarKeepers; ++i) {
    const Path& keeper = group_at(w, i)->keeper;
    const bool cached = std::any_of(w.image_cache.begin(), w.image_cache.end(),
                                    [&](const auto& e) { return e.first == keeper; });
    if (cached || std::find(paths.begin(), paths.end(), keeper) != paths.end()) continue;
    paths.push_back(keeper);
    ++added;
  }
  return paths;
}

// The old flag is cancelled before it is replaced, since afterwards the window no longer holds it.
// The generation advances even when there is nothing to load, which makes late replies of the
// previous batch stale. With the counter at 4, fetch_add returns 4 and the batch becomes 5.
Task duplicates_reload_thumbnails(DuplicatesWindow& w, ui::WindowId id, const Services& services) {
  core::request_cancel(w.thumbnail_cancel);
  w.thumbnail_cancel = core::new_cancel_flag();
  w.drop_cancels->thumbnails = w.thumbnail_cancel;
  w.thumbnails.clear();
  w.thumbnail_generation = w.thumbnail_counter->fetch_add(1) + 1;
  std::vector<Path> paths = duplicates_thumbnail_paths(w);
  if (paths.empty()) return Task::none();
  return duplicates_thumbnail_thread(services, id, std::move(paths), w.thumbnail_generation, w.thumbnail_cancel);
}

}  // namespace quorvanta::desktop::duplicates
