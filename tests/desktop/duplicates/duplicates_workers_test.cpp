// The duplicates window's threads on real files: a scan from opening to its
// result, and the thumbnails (checks before decoding, the 40 px box, the
// batch's cancel flag and its thread).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "desktop/duplicates/duplicates_texts.h"
#include "desktop/duplicates/duplicates_thumbnails.h"
#include "platform/files/syscalls.h"
#include "platform/process/named_thread.h"
#include "tests/desktop/duplicates/duplicates_harness.h"
#include "tests/duplicates/duplicates_fixture.h"

namespace quorvanta::desktop::duplicates {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::make_photo;
using quorvanta::testing::PhotoDir;

TEST(DuplicatesScanThread, AWindowScansItsSelectionAndSelectsTheCopy) {
  PhotoDir dir;
  make_photo(dir / "Pictures" / "a.jpg", 64, 48, 21);
  make_photo(dir / "Pictures" / "b.jpg", 64, 48, 22);
  fs::create_directories(dir / "Downloads");
  fs::copy_file(dir / "Pictures" / "a.jpg", dir / "Downloads" / "a.jpg");

  // The window, the inbox and the recording set live on the test's thread. The worker reaches them
  // only through the post callback, so window state changes just where this test calls
  // duplicates_update.
  Windows windows;
  testing::Inbox inbox;
  // The set and its mutex are shared pointers because the closure below is copied into the
  // services, and each copy must keep them alive.
  auto threads = std::make_shared<std::set<std::string>>();
  auto threads_mutex = std::make_shared<std::mutex>();
  Services services = inbox.services();
  // The init capture copies the old post function before the assignment replaces it, so inner is
  // the inbox's own and the wrapper does not call itself.
  services.post = [inner = services.post, threads, threads_mutex](ui::WindowId id, Message m) {
    {
      std::lock_guard lock(*threads_mutex);
      threads->insert(platform::current_thread_name());
    }
    return inner(id, std::move(m));
  };
  auto opened = duplicates_open_window(
      windows, {dir / "Pictures" / "a.jpg", dir / "Pictures" / "b.jpg", dir / "Downloads" / "a.jpg"}, services);
  ASSERT_TRUE(opened.id);
  // The opening task answers only that the worker has started. The results come later through the
  // inbox.
  const auto started = testing::run_work(opened.task);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0], Message(msg::WorkerStarted{}));
  // Each message goes through duplicates_update, the finishing one included, before the predicate
  // ends the wait. The checks below rely on that last update.
  const bool finished = inbox.until([&](const Message& m) {
    const bool last = std::holds_alternative<msg::TaskEvent>(m) &&
                      std::holds_alternative<event::ScanFinished>(std::get<msg::TaskEvent>(m).event);
    duplicates_update(windows, *opened.id, m, services);
    return last;
  });
  ASSERT_TRUE(finished);
  const DuplicatesWindow& w = windows.at(*opened.id);
  EXPECT_FALSE(w.scanning);
  // The streamed *w.error is evaluated only when the expectation fails, and then error holds a
  // value.
  EXPECT_FALSE(w.error) << *w.error;
  EXPECT_EQ(duplicates_title(w), "Duplicates · 3 photos");
  ASSERT_EQ(w.scan.exact_groups.size(), 1U);
  // Both files have the same bytes, and the one in Pictures is kept over the one in Downloads.
  EXPECT_EQ(w.scan.exact_groups[0].keeper, dir / "Pictures" / "a.jpg");
  EXPECT_EQ(w.selected, (std::set<Path>{dir / "Downloads" / "a.jpg"}));
  // Equality with a one-element set also rules out posts from any other thread. The name is longer
  // than the 15 characters Linux keeps for a thread.
  EXPECT_EQ(*threads, (std::set<std::string>{"quorvanta-duplicates"}));
}

TEST(DuplicatesScanThread, AScanCanceledBeforeItStartsSendsNoResult) {
  testing::Inbox inbox;
  const core::CancelFlag cancel = core::new_cancel_flag();
  // The flag is raised before the task is even built, so the outcome does not depend on how fast
  // the thread starts.
  core::request_cancel(cancel);
  Task task = duplicates_scan_thread(inbox.services(), ui::WindowId{1}, {"/"}, cancel);
  testing::run_work(task);
  // The folder count still arrives; nothing after it.
  const auto first = inbox.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Message(msg::TaskEvent{event::ScanStarted{1}}));
}

jobs::ImageHandle blank(std::uint32_t w, std::uint32_t h) {
  // Four bytes per pixel. The cast comes first so that the whole product is computed as size_t.
  return *jobs::make_image_handle(std::vector<std::uint8_t>(std::size_t(w) * h * 4, 200), w, h);
}

TEST(DuplicateThumbnails, TheSmallThumbnailFitsTheBox) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // The longer side becomes 40 and the other follows: 4000x3000 shrinks by 100 to 40x30. 10x1000
  // would be 0.4 wide and is raised to 1. 20x10 is enlarged to 40x20.
  for (const Case c : {Case{4000, 3000, 40, 30}, Case{10, 1000, 1, 40}, Case{320, 320, 40, 40}, Case{20, 10, 40, 20}}) {
    const auto small = duplicates_small_thumbnail(blank(c.w, c.h));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(small->height, c.th) << c.w << "x" << c.h;
    EXPECT_EQ(small->rgba->size(), std::size_t(c.tw) * c.th * 4);
  }
  jobs::ImageHandle short_buffer = blank(10, 10);
  // The handle now claims 20 x 10 x 4 = 800 bytes while its buffer holds 400, and such a mismatch
  // must give no thumbnail.
  short_buffer.width = 20;
  EXPECT_FALSE(duplicates_small_thumbnail(short_buffer));
}

// Reports a modification time one nanosecond later for names of `target`.
class ShiftedTimes : public platform::Syscalls {
 public:
  std::string target;
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) override {
    const int r = Syscalls::statx(dirfd, path, flags, mask, out);
    // Only a successful call whose path is exactly the target is altered; a full path or an empty
    // one keeps the real time. The remainder keeps the field below one second: 999999999 becomes
    // 0.
    if (r == 0 && path != nullptr && target == path) out->stx_mtime.tv_nsec = (out->stx_mtime.tv_nsec + 1) % 1000000000;
    return r;
  }
};

TEST(DuplicateThumbnails, PhotosAreCheckedBeforeTheyAreDecoded) {
  PhotoDir dir;
  const fs::path photo = dir / "photo.jpg";
  make_photo(photo, 400, 300, 5);
  const auto loaded = duplicates_thumbnail_load(photo, core::new_cancel_flag());
  ASSERT_TRUE(loaded) << loaded.error();
  // The preview is scaled to a longer side of 320: 400x300 times 0.8 is 320x240.
  EXPECT_EQ(loaded->width, 320U);
  EXPECT_EQ(loaded->height, 240U);

  const fs::path fifo = dir / "pipe.jpg";
  // A plain blocking open of a pipe for reading waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(duplicates_thumbnail_load(fifo, core::new_cancel_flag()).error(),
            "Preview " + fifo.string() + ": not a regular file");

  // 40 MiB that are no picture at all: refused by their size alone.
  const fs::path large = dir / "large.jpg";
  dir.write("large.jpg", "");
  fs::resize_file(large, 40U << 20);
  EXPECT_EQ(duplicates_thumbnail_load(large, core::new_cancel_flag()).error(),
            "Preview " + large.string() + ": source exceeds the input limit");

  // rfind from position 0 that returns 0 is a prefix test, so the rest of the message is left
  // open.
  EXPECT_EQ(duplicates_thumbnail_load(dir / "none.jpg", core::new_cancel_flag()).error().rfind("Inspect thumbnail ", 0), 0U);

  ShiftedTimes table;
  table.target = "photo.jpg";
  // Installed last, so the loads above used the real calls, and declared after the table so that
  // it is destroyed first.
  platform::ScopedSyscalls installed(table);
  EXPECT_EQ(duplicates_thumbnail_load(photo, core::new_cancel_flag()).error(),
            "Preview " + photo.string() + ": source changed");
}

TEST(DuplicateThumbnails, ABatchStopsAtItsCancelFlagOnItsOwnThread) {
  PhotoDir dir;
  std::vector<Path> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
    make_photo(paths.back(), 80, 60, 30 + i);
  }
  testing::Inbox inbox;
  const core::CancelFlag cancel = core::new_cancel_flag();
  auto thread_name = std::make_shared<std::string>();
  Services services = inbox.services();
  // Raising the flag inside post places the cancellation after the first photo and before the
  // second, without any timing.
  services.post = [inner = services.post, cancel, thread_name](ui::WindowId id, Message m) {
    *thread_name = platform::current_thread_name();
    core::request_cancel(cancel);  // while the first reply is handed over
    return inner(id, std::move(m));
  };
  Task task = duplicates_thumbnail_thread(services, ui::WindowId{3}, paths, 9, cancel);
  ASSERT_EQ(testing::run_work(task), (std::vector<Message>{msg::WorkerStarted{}}));
  const auto first = inbox.next();
  ASSERT_TRUE(first);
  const auto& reply = std::get<msg::ThumbnailLoaded>(*first).reply;
  // The generation passed in comes back in the reply unchanged.
  EXPECT_EQ(reply->generation, 9U);
  EXPECT_EQ(reply->path, paths[0]);
  ASSERT_TRUE(reply->preview);
  ASSERT_TRUE(reply->small);
  EXPECT_EQ(reply->small->width, 40U);
  EXPECT_EQ(reply->small->height, 30U);
  // The batch ends: nothing else is posted.
  std::vector<Message> rest;
  // The same batch runs again on this thread with the flag already raised, so not even the first
  // photo is posted.
  duplicates_thumbnail_batch(paths, 9, cancel, [&](Message m) {
    rest.push_back(std::move(m));
    return true;
  });
  EXPECT_TRUE(rest.empty());
  for (int i = 0; i < 100 && thread_name->empty(); ++i) ::usleep(10000);
  EXPECT_EQ(*thread_name, "quorvanta-duplicate-thumbnails");

  // A window that no longer accepts replies stops the batch too.
  int posted = 0;
  // The flag is new and stays down, so the false returned for the first of three photos is what
  // ends the batch.
  duplicates_thumbnail_batch(paths, 1, core::new_cancel_flag(), [&](Message) {
    ++posted;
    return false;
  });
  EXPECT_EQ(posted, 1);
}

}  // namespace
}  // namespace quorvanta::desktop::duplicates
