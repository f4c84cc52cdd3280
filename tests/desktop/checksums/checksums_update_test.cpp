// The checksums window's update without any window: opening, the base
// folder, which worker events apply, the copies, the save's guard and its
// answer, closing, and the copied mark's clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/checksums/checksums_channel.h"
#include "desktop/checksums/checksums_update.h"
#include "desktop/checksums/checksums_work.h"
#include "tests/support/temp_dir.h"

// GCC 12 reports a moved event's other alternatives as uninitialised when it
// inlines the sender's move into a test's worker (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quorvanta::desktop::checksums {
namespace {

using A = ui::Action<Message>;

// Repeating one byte makes digests that are equal exactly when their bytes are, so digest_of(1)
// and digest_of(2) always differ.
Digest digest_of(std::uint8_t byte) {
  Digest d{};
  d.fill(byte);
  return d;
}

ChecksumEntry entry(std::string name, EntryStatus status = EntryStatus::Pending, std::optional<Digest> digest = {}) {
  ChecksumEntry e;
  // The path has to be built before the next statement moves the name away.
  e.path = "/a/" + name;
  e.name = std::move(name);
  e.status = status;
  e.digest = digest;
  return e;
}

// A window whose worker is done and whose entries are all hashed.
ChecksumsWindow hashed_window() {
  // The selection spans two folders, so the base folder is /a and the entry names below are
  // relative to it, such as x/1.txt.
  ChecksumsWindow w = checksums_window_new({"/a/x/1.txt", "/a/y/2.txt"});
  w.entries = {entry("x/1.txt", EntryStatus::Hashed, digest_of(1)), entry("y/2.txt", EntryStatus::Hashed, digest_of(2))};
  // No worker runs in this window, so the flag that a Done event would clear is cleared by hand.
  w.reading = false;
  return w;
}

ChecksumsServices services_at(Instant now) {
  ChecksumsServices s;
  s.now = now;
  return s;
}

// Runs one message through the update as window 7, the id that the close tests look for. Without a
// time given, the clock stands at Instant{}.
ChecksumsOutcome send(ChecksumsWindow& w, Message m, Instant now = Instant{}) {
  return checksums_update(w, ui::WindowId{7}, std::move(m), services_at(now));
}

// Compares against Running, so any other state counts as a cancel.
bool cancel_raised(const core::CancelFlag& flag) { return flag->load() != core::CancelState::Running; }

// A selected path counts through its parent folder. That is why /a/x/1.txt together with the
// folder /a/x gives /a and not /a/x, and why bare file names give an empty path.
TEST(ChecksumsBaseFolder, IsTheDeepestFolderHoldingEverySelectedPath) {
  const struct {
    std::vector<Path> selection;
    Path base;
  } cases[] = {
      {{"/a/x/1.txt", "/a/y/2.txt"}, "/a"},
      {{"/a/x/1.txt"}, "/a/x"},
      {{"/a/x/1.txt", "/a/x/2.txt"}, "/a/x"},
      {{"/a/x/1.txt", "/a/x"}, "/a"},
      {{"/ab/1.txt", "/a/2.txt"}, "/"},  // by whole components, not by characters
      {{"/a/x/1.txt", "/b/2.txt"}, "/"},
      {{"1.txt", "2.txt"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checksums_base_folder(c.selection), c.base) << ::testing::PrintToString(c.selection);
  }
}

TEST(ChecksumsOpen, OpensA560By620WindowAndStartsTheWorker) {
  // An empty selection opens no window at all.
  EXPECT_FALSE(checksums_open_window(ui::WindowId{1}, {}));

  auto opened = checksums_open_window(ui::WindowId{1}, {"/a/SHA256SUMS", "/a/b.txt"});
  ASSERT_TRUE(opened);
  const auto* open = opened->task.find<A::OpenWindow>();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->settings.width, 560);
  EXPECT_EQ(open->settings.height, 620);
  EXPECT_EQ(open->settings.min_size, (std::pair{480, 520}));
  // The thread start and the first receive of its events.
  EXPECT_EQ(opened->task.count<A::Perform>(), 2u);
  EXPECT_TRUE(opened->state.reading);
  // Recognised by its name alone, as no such file exists for this test, and it is the only one of
  // the two selected paths named that way.
  EXPECT_EQ(opened->state.checksum_file, Path("/a/SHA256SUMS"));
  EXPECT_EQ(opened->state.base_folder, Path("/a"));
  ASSERT_TRUE(opened->state.worker.channel());

  // Two files named like checksum files: none is verified.
  EXPECT_FALSE(checksums_window_new({"/a/a.sha256", "/a/b.SHA256SUM"}).checksum_file);
}

TEST(ChecksumsEvents, ApplyOnlyWhileReadingAndNotCancelled) {
  ChecksumsWindow w = checksums_window_new({"/a/1.txt", "/a/2.txt"});
  checksums_apply_event(w, event::Mode{std::nullopt});
  // Listed brings the whole entry list and the number of skipped hidden items, and later events
  // refer to entries by their index in that list.
  checksums_apply_event(w, event::Listed{{entry("1.txt"), entry("2.txt")}, 3});
  ASSERT_EQ(w.entries.size(), 2u);
  EXPECT_EQ(w.skipped_hidden, 3u);
  checksums_apply_event(w, event::Progress{0, 40});
  checksums_apply_event(w, event::Progress{9, 40});  // no such entry
  EXPECT_EQ(w.entries[0].percent, 40);

  // A failure ends the reading too, so whatever the worker still had on its way no longer applies.
  checksums_apply_event(w, event::Failed{"stopped"});
  EXPECT_EQ(w.failure, "stopped");
  EXPECT_FALSE(w.reading);
  checksums_apply_event(w, event::Progress{0, 90});  // after Failed: dropped
  EXPECT_EQ(w.entries[0].percent, 40);

  ChecksumsWindow c = checksums_window_new({"/a/1.txt"});
  checksums_apply_event(c, event::Listed{{entry("1.txt")}, 0});
  // The flag is raised while the window still exists. Even Done is ignored after it, so reading
  // stays true below.
  core::request_cancel(c.worker.cancel());
  checksums_apply_event(c, event::Progress{0, 50});  // after the cancel flag: dropped
  checksums_apply_event(c, event::Done{});
  EXPECT_EQ(c.entries[0].percent, 0);
  EXPECT_TRUE(c.reading);
}

// Missing takes both conditions: the file was not found and the entry carries an expected digest.
// A file that was selected directly and has vanished is only unreadable.
TEST(ChecksumsEvents, HashFailuresMarkMissingOnlyForListedEntriesNotFound) {
  const struct {
    core::ErrorKind kind;
    bool listed;
    EntryStatus status;
  } cases[] = {
      {core::ErrorKind::NotFound, true, EntryStatus::Missing},
      {core::ErrorKind::NotFound, false, EntryStatus::Unreadable},
      {core::ErrorKind::Io, true, EntryStatus::Unreadable},
      {core::ErrorKind::NotRegularFile, true, EntryStatus::Unreadable},
  };
  for (const auto& c : cases) {
    ChecksumsWindow w = checksums_window_new({"/a/SHA256SUMS"});
    ChecksumEntry e = entry("1.txt");
    // An expected digest is what makes an entry a listed one.
    if (c.listed) e.expected = digest_of(9);
    checksums_apply_event(w, event::Listed{{e}, 0});
    checksums_apply_event(w, event::HashDone{0, std::unexpected(core::error_new(c.kind, "checksums", "/a/1.txt", "x"))});
    EXPECT_EQ(w.entries[0].status, c.status);
    // A failed file counts as fully read, so it cannot hold the overall progress below 100 %.
    EXPECT_EQ(w.entries[0].percent, 100);
    EXPECT_FALSE(w.entries[0].digest);
  }
  ChecksumsWindow w = checksums_window_new({"/a/1.txt"});
  checksums_apply_event(w, event::Listed{{entry("1.txt")}, 0});
  checksums_apply_event(w, event::HashDone{0, digest_of(4)});
  EXPECT_EQ(w.entries[0].status, EntryStatus::Hashed);
  EXPECT_EQ(w.entries[0].digest, digest_of(4));
}

TEST(ChecksumsEvents, EachEventAsksForTheNextUntilTheWorkEnds) {
  // None of the start's actions is performed in this test. The events are passed in by hand, and
  // only the returned tasks are counted.
  ChecksumsWindow w = checksums_window_new({"/a/1.txt"});
  (void)checksums_start_worker(w);
  // The one action is the next receive. If an event returned none while the work goes on, later
  // events would stay in the channel unread.
  EXPECT_EQ(send(w, message::Event{event::Mode{std::nullopt}}).task.count<A::Perform>(), 1u);
  EXPECT_EQ(send(w, message::Event{event::Progress{0, 1}}).task.count<A::Perform>(), 1u);
  EXPECT_TRUE(send(w, message::Event{event::Done{}}).task.empty());
  EXPECT_FALSE(w.reading);
}

// Threads of this process whose kernel name is `name`.
std::size_t threads_named(std::string_view name) {
  std::size_t n = 0;
  // Linux lists each thread of the process as a folder here, with its name in the file comm.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // A thread that ends between the listing and this read leaves the line empty, so it is not
    // counted.
    std::getline(comm, line);
    n += line == name ? 1 : 0;
  }
  return n;
}

TEST(ChecksumsStart, TheWorkerRunsOnItsOwnThreadUntilTheWindowIsGone) {
  testing::TempDir dir;
  const Path big = dir / "big.bin";
  // Creates the empty file, since resize_file needs an existing one.
  std::ofstream(big).close();
  std::filesystem::resize_file(big, 1u << 30);  // sparse; long enough to be seen running
  // Held by pointer so that the test can destroy the window while the worker is still reading.
  auto w = std::make_unique<ChecksumsWindow>(checksums_window_new({big}));
  Task start = checksums_start_worker(*w);
  ASSERT_EQ(start.actions().size(), 2u);
  // Both references point into start, which has to stay alive for as long as they are used. The
  // thread start comes first and the receive second.
  auto& thread_start = std::get<A::Perform>(start.actions()[0].value);
  auto& receive = std::get<A::Perform>(start.actions()[1].value);
  // A WorkerStarted without a text means that the thread was started.
  EXPECT_EQ(thread_start.work(), Message(message::WorkerStarted{}));
  // What waited in the channel comes at once, the mode first.
  const Message first = receive.work();
  const auto* batch = std::get_if<message::Events>(&first);
  ASSERT_NE(batch, nullptr);
  ASSERT_FALSE(batch->events.empty());
  // A Mode without a checksum file: the single selected file is to be hashed, not verified.
  EXPECT_EQ(batch->events.front(), ChecksumsEvent(event::Mode{std::nullopt}));
  EXPECT_EQ(threads_named("quorvanta-check"), 1u);  // the kernel keeps 15 bytes of "quorvanta-checksums"

  w.reset();  // the window closes
  // At the end of the stream the receive answers with an empty WorkerStarted. The update ignores
  // it and asks for nothing more, so the chain of receives stops.
  EXPECT_EQ(receive.work(), Message(message::WorkerStarted{}));  // the stream ends
  // The thread leaves some time after the window does, so its name is polled for up to 10 s (1000
  // rounds of 10 ms).
  for (int round = 0; round < 1000 && threads_named("quorvanta-check") != 0; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(threads_named("quorvanta-check"), 0u);
}

TEST(ChecksumsStart, AStartFailureIsShownAsTheFailure) {
  ChecksumsWindow w = checksums_window_new({"/a/1.txt"});
  // Without a text the message changes nothing. With one, the text becomes the failure and the
  // reading ends, as no worker will send a Done.
  EXPECT_TRUE(send(w, message::WorkerStarted{}).task.empty());
  EXPECT_TRUE(w.reading);
  send(w, message::WorkerStarted{"Start checksum reading: no threads"});
  EXPECT_EQ(w.failure, "Start checksum reading: no threads");
  EXPECT_FALSE(w.reading);
}

// Each row takes a window that may save and breaks one condition, so a refusal can only come from
// that condition.
TEST(ChecksumsSave, StartsOnlyWhenEveryEntryIsHashedAndNothingElseRuns) {
  const struct {
    const char* name;
    std::function<void(ChecksumsWindow&)> arrange;
  } refused[] = {
      {"reading", [](ChecksumsWindow& w) { w.reading = true; }},
      {"saving", [](ChecksumsWindow& w) { w.saving = true; }},
      {"failed", [](ChecksumsWindow& w) { w.failure = "x"; }},
      {"verifying", [](ChecksumsWindow& w) { w.checksum_file = Path("/a/SHA256SUMS"); }},
      {"pending entry", [](ChecksumsWindow& w) { w.entries[1].status = EntryStatus::Pending; w.entries[1].digest.reset(); }},
      {"unreadable entry", [](ChecksumsWindow& w) { w.entries[0].status = EntryStatus::Unreadable; w.entries[0].digest.reset(); }},
      {"no entries", [](ChecksumsWindow& w) { w.entries.clear(); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    ChecksumsWindow w = hashed_window();
    c.arrange(w);
    // The "saving" row starts out true, so the flag is compared with its earlier value and not
    // with false.
    const bool saving_before = w.saving;
    const ChecksumsOutcome out = send(w, message::SaveChecksumFile{});
    EXPECT_TRUE(out.task.empty());
    EXPECT_EQ(w.saving, saving_before);
    // The refusal is silent: no notice is shown.
    EXPECT_TRUE(w.notice.empty());
    EXPECT_TRUE(send(w, message::CopyAll{}).task.empty());  // "Copy all" follows the same rule
  }

  ChecksumsWindow w = hashed_window();
  const ChecksumsOutcome out = send(w, message::SaveChecksumFile{});
  EXPECT_TRUE(w.saving);
  EXPECT_EQ(w.notice, "Saving checksum file…");
  EXPECT_EQ(out.task.count<A::Perform>(), 1u);
  // The window stays open until the answer arrives as SaveSubmitted.
  EXPECT_FALSE(out.drop);
}

TEST(ChecksumsSave, SubmittedJobsGoToTrackingAndCloseTheWindowAFailureStays) {
  ChecksumsWindow failed = hashed_window();
  send(failed, message::SaveChecksumFile{});
  // The queue's error text becomes the notice as it stands, and saving is cleared, so the user can
  // try again from the same window.
  const ChecksumsOutcome kept = send(failed, message::SaveSubmitted{std::unexpected(std::string("pending batch queue is full"))});
  EXPECT_FALSE(failed.saving);
  EXPECT_EQ(failed.notice, "pending batch queue is full");
  EXPECT_FALSE(kept.drop);
  EXPECT_FALSE(kept.track);
  EXPECT_TRUE(kept.task.empty());

  ChecksumsWindow w = hashed_window();
  send(w, message::SaveChecksumFile{});
  const jobs::PlanSubmitted submitted{{5, {11}}, "Checksums", {{1, 2}}};
  const ChecksumsOutcome out = send(w, message::SaveSubmitted{submitted});
  // The submitted plan is passed on unchanged for the application to track. The window itself is
  // no longer needed.
  EXPECT_EQ(out.track, submitted);
  EXPECT_TRUE(out.drop);
  const auto* close = out.task.find<A::CloseWindow>();
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->id.value, 7u);
}

TEST(ChecksumsClose, DropsTheStateAndRaisesTheCancelFlag) {
  auto w = std::make_unique<ChecksumsWindow>(checksums_window_new({"/a/1.txt"}));
  (void)checksums_start_worker(*w);
  // The flag and the channel are shared, so these copies can still be examined after the window
  // has been destroyed.
  const core::CancelFlag cancel = w->worker.cancel();
  const std::shared_ptr<EventChannel> channel = w->worker.channel();
  const ChecksumsOutcome out = send(*w, message::Close{});
  EXPECT_TRUE(out.drop);
  EXPECT_NE(out.task.find<A::CloseWindow>(), nullptr);
  // Close only asks for the window to go. It is the destruction of the state that raises the flag,
  // so an application that ignored drop would leave the worker running.
  EXPECT_FALSE(cancel_raised(cancel));  // the state is still there
  w.reset();                            // what the application does with `drop`
  EXPECT_TRUE(cancel_raised(cancel));
  // A worker blocked on a full channel is let go.
  EXPECT_FALSE(channel->send(event::Done{}));
}

TEST(ChecksumsCopy, OneChecksumMarksTheEntryAndSetsTheStatusLineEachTime) {
  ChecksumsWindow w = hashed_window();
  // Ten seconds past the default Instant, so a real copy time cannot be mistaken for an unset one.
  const Instant t0 = Instant{} + std::chrono::seconds(10);
  EXPECT_EQ(send(w, message::CopyChecksum{0}, t0).task.count<A::Perform>(), 1u);
  EXPECT_EQ(w.entries[0].copied_at, t0);
  EXPECT_EQ(w.notice, "Copied the SHA-256 of x/1.txt");
  // Cleared so that the check below proves the second copy sets the notice again, although the
  // text is the same.
  w.notice.clear();
  send(w, message::CopyChecksum{0}, t0 + std::chrono::seconds(1));
  EXPECT_EQ(w.entries[0].copied_at, t0 + std::chrono::seconds(1));
  EXPECT_EQ(w.notice, "Copied the SHA-256 of x/1.txt");

  EXPECT_TRUE(send(w, message::CopyChecksum{5}, t0).task.empty());  // no such entry
  w.entries[1].digest.reset();
  EXPECT_TRUE(send(w, message::CopyChecksum{1}, t0).task.empty());  // no digest
  // A refused copy must not leave a mark, or the button would claim a copy that never happened.
  EXPECT_FALSE(w.entries[1].copied_at);

  // A text in Copied is the clipboard's error, and it replaces the notice that was set when the
  // copy began.
  send(w, message::Copied{"Clipboard unavailable"});
  EXPECT_EQ(w.notice, "Clipboard unavailable");
}

TEST(ChecksumsCopy, TheMarkFadesOneAndAHalfSecondsAfterTheCopy) {
  ChecksumsWindow w = hashed_window();
  const Instant t0 = Instant{} + std::chrono::seconds(10);
  EXPECT_FALSE(checksums_needs_clock(w));
  send(w, message::CopyChecksum{1}, t0);
  EXPECT_TRUE(checksums_needs_clock(w));
  // Both limits are inclusive: the mark survives 1499 ms and goes at 1500, the notice survives
  // 3999 ms and goes at 4000.
  checksums_clock_tick(w, t0 + std::chrono::milliseconds(1499));
  EXPECT_TRUE(w.entries[1].copied_at);
  checksums_clock_tick(w, t0 + std::chrono::milliseconds(1500));
  EXPECT_FALSE(w.entries[1].copied_at);
  // The notice goes a little later, as the other notices do.
  EXPECT_NE(w.notice, "");
  // The mark is gone but the notice is not, so the clock has to keep ticking. If it stopped here,
  // the notice would never be cleared.
  EXPECT_TRUE(checksums_needs_clock(w));
  checksums_clock_tick(w, t0 + std::chrono::milliseconds(3999));
  EXPECT_NE(w.notice, "");
  checksums_clock_tick(w, t0 + std::chrono::seconds(4));
  EXPECT_EQ(w.notice, "");
  EXPECT_FALSE(checksums_needs_clock(w));
}

// Every event that waited in the channel is taken in one message.
TEST(ChecksumsEvents, WaitingEventsArriveTogether) {
  // This channel has no worker, so exactly three events are waiting at the first receive.
  auto channel = std::make_shared<EventChannel>();
  ASSERT_TRUE(channel->send(event::Mode{std::nullopt}));
  ASSERT_TRUE(channel->send(event::Listed{{entry("1.txt"), entry("2.txt")}, 0}));
  ASSERT_TRUE(channel->send(event::HashDone{0, digest_of(1)}));
  EXPECT_EQ(channel->receive_waiting().size(), 3u);
  ASSERT_TRUE(channel->send(event::HashDone{1, digest_of(2)}));
  // Closing the sender keeps what is already queued: the last HashDone is still delivered, and
  // only then does an empty batch mark the end.
  channel->close_sender();
  EXPECT_EQ(channel->receive_waiting().size(), 1u);
  EXPECT_TRUE(channel->receive_waiting().empty());

  ChecksumsWindow w = checksums_window_new({"/a/1.txt"});
  (void)checksums_start_worker(w);
  // The events of a batch apply in order. HashDone names index 0, which exists only once Listed
  // has been applied.
  const auto out = send(w, message::Events{{event::Mode{std::nullopt}, event::Listed{{entry("1.txt")}, 0},
                                            event::HashDone{0, digest_of(1)}}});
  EXPECT_EQ(out.task.count<A::Perform>(), 1u) << "asks for the next batch";
  EXPECT_EQ(w.entries.at(0).status, EntryStatus::Hashed);
  // A batch that contains Done asks for no further batch.
  EXPECT_TRUE(send(w, message::Events{{event::Done{}}}).task.empty());
  EXPECT_FALSE(w.reading);
}

TEST(ChecksumsEvents, AWorkerFasterThanTheWindowGivesBatchesLargerThanTheChannel) {
  // A worker through many small files: its events reach the window in
  // batches of more than the channel's 16, whole and in order, so the window
  // draws once a batch and not once a file.
  constexpr std::size_t kEvents = 400;
  bool larger = false;
  // Whether a batch outgrows the channel depends on how the threads are scheduled, so up to 20
  // attempts are made and one large batch is enough.
  for (int attempt = 0; attempt < 20 && !larger; ++attempt) {
    auto channel = std::make_shared<EventChannel>();
    // The channel is captured by value, so the thread shares its ownership.
    std::thread worker([channel] {
      EventSender sender(channel);
      for (std::size_t i = 0; i < kEvents; ++i) {
        // send returns false once nobody receives any more, and then the worker has no reason to
        // go on.
        if (!sender.send(event::Progress{i, static_cast<std::uint8_t>(i % 100)})) return;
      }
      sender.send(event::Done{});
    });
    std::vector<std::size_t> order;
    bool done = false;
    while (!done) {
      const std::vector<ChecksumsEvent> batch = channel->receive_waiting();
      // Done has not been seen yet, so an empty batch would mean that the stream ended too early.
      ASSERT_FALSE(batch.empty());
      larger = larger || batch.size() > kEventChannelCapacity;
      for (const ChecksumsEvent& e : batch) {
        if (const auto* p = std::get_if<event::Progress>(&e)) order.push_back(p->index);
        done = done || std::holds_alternative<event::Done>(e);
      }
    }
    worker.join();
    ASSERT_EQ(order.size(), kEvents);
    // Checked in every attempt, whatever the batch sizes were: no event may be lost, doubled or
    // moved.
    for (std::size_t i = 0; i < kEvents; ++i) ASSERT_EQ(order[i], i);
  }
  EXPECT_TRUE(larger);
}

TEST(ChecksumsPaste, KeepsTheFieldsText) {
  ChecksumsWindow w = hashed_window();
  // Typing only stores the text and starts no work.
  EXPECT_TRUE(send(w, message::PasteChanged{"abc"}).task.empty());
  EXPECT_EQ(w.pasted, "abc");
}

}  // namespace
}  // namespace quorvanta::desktop::checksums
