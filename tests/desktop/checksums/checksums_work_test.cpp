// The checksums worker on real files: digests as sha256sum gives them,
// verification of checksum files sha256sum wrote (both forms), the texts of
// files it cannot read, the file limit, progress, and stopping on close.
// Also the pasted comparison and the checksum file text sha256sum accepts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/checksums/checksums_channel.h"
#include "desktop/checksums/checksums_update.h"
#include "desktop/checksums/checksums_view.h"
#include "desktop/checksums/checksums_work.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::checksums {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::shell;
using testing::TempDir;

// The first 64 characters are the digest only while sha256sum prints the name unescaped. For a
// name with a backslash or line feed it starts the line with a backslash, which would shift the
// cut by one, so call this for plain names. A command that fails gives an empty string.
std::string sha256sum_of(const Path& path) {
  const auto out = shell("sha256sum " + quoted(path));
  return out ? out->substr(0, 64) : std::string();
}

// Creates the folders above the path as needed and replaces any earlier contents. The stream is a
// temporary, closed at the end of its statement, so the bytes are in the file before the path is
// returned and can be hashed at once.
Path write(const Path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

// Runs the worker to its end and gives every event it sent.
std::vector<ChecksumsEvent> run_worker(const std::vector<Path>& selection,
                                       core::CancelFlag cancel = core::new_cancel_flag()) {
  auto channel = std::make_shared<EventChannel>();
  const Path base = checksums_base_folder(selection);
  // The sender belongs to the thread's function and goes away when the task returns. The channel
  // is captured by value, so the thread holds its own share of it.
  std::thread worker([&, channel] {
    EventSender sender(channel);
    checksums_read_file_task(selection, base, cancel, sender);
  });
  // Receive until the channel gives nothing more, and join only then. The channel is bounded:
  // joined first, a worker with more events than fit would wait for room that nobody makes, and
  // the join would not return.
  std::vector<ChecksumsEvent> events;
  while (auto e = channel->receive()) events.push_back(std::move(*e));
  worker.join();
  return events;
}

// The window after the worker ran for this selection.
ChecksumsWindow window_after(const std::vector<Path>& selection) {
  // The window sees the events only after the worker has ended, in the order they were sent, so
  // tests built on this check the final state and not the steps between.
  ChecksumsWindow w = checksums_window_new(selection);
  for (ChecksumsEvent& e : run_worker(selection)) checksums_apply_event(w, std::move(e));
  return w;
}

// A missing digest becomes "-" and not an empty string, because sha256sum_of gives an empty string
// when its command fails: two failures must not compare as equal.
std::string hex_of(const ChecksumEntry& e) { return e.digest ? checksum_hex_text(*e.digest) : std::string("-"); }

// No label and an empty label both come out as an empty string, which the tables of expected rows
// rely on.
std::string label_of(const ChecksumsWindow& w, const ChecksumEntry& e) {
  return std::string(checksums_entry_label(w, e).value_or(""));
}

TEST(ChecksumsWorker, HashesEveryFileBelowTheSelectionAsSha256sumDoes) {
  TempDir dir;
  // Three whole MiB and five bytes more: the size makes the last read a short one, which the
  // progress check below depends on.
  const Path one = write(dir / "one.bin", std::string(3 * 1024 * 1024 + 5, 'q'));
  write(dir / "folder/b.txt", "bravo\n");
  write(dir / "folder/sub/c.txt", "charlie\n");
  write(dir / "folder/.hidden", "h");
  const Path empty = write(dir / "folder/empty", "");
  fs::create_symlink(one, dir / "folder/link");

  const std::vector<ChecksumsEvent> events = run_worker({one, dir / "folder"});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), ChecksumsEvent(event::Mode{std::nullopt}));
  EXPECT_EQ(events.back(), ChecksumsEvent(event::Done{}));

  // The same events are applied to a fresh window by copy, since the progress check further down
  // reads them again.
  ChecksumsWindow w = checksums_window_new({one, dir / "folder"});
  for (const ChecksumsEvent& e : events) checksums_apply_event(w, e);
  EXPECT_FALSE(w.reading);
  EXPECT_EQ(w.skipped_hidden, 2u);  // the hidden file and the link
  std::vector<std::string> names;
  for (const ChecksumEntry& e : w.entries) {
    names.push_back(e.name);
    EXPECT_EQ(hex_of(e), sha256sum_of(e.path)) << e.name;
    EXPECT_EQ(e.status, EntryStatus::Hashed);
  }
  // The order is that of the selection first, sorted only within a folder: one.bin stays ahead of
  // folder/b.txt because it was selected first.
  EXPECT_EQ(names, (std::vector<std::string>{"one.bin", "folder/b.txt", "folder/empty", "folder/sub/c.txt"}));

  // Progress: 0% first, then each changed whole percent once, at most 101.
  std::map<std::size_t, std::vector<int>> percents;
  for (const ChecksumsEvent& e : events) {
    if (const auto* p = std::get_if<event::Progress>(&e)) percents[p->index].push_back(p->percent);
  }
  // Read 1 MiB at a time, 3,145,733 bytes pass 33.3, 66.6 and 99.9 percent, each cut to a whole
  // number. Only the last five bytes bring 100.
  EXPECT_EQ(percents[0], (std::vector<int>{0, 33, 66, 99, 100}));
  EXPECT_EQ(percents[2], (std::vector<int>{0}));  // the empty file: 0%, then its digest
  for (const auto& [index, list] : percents) {
    EXPECT_LE(list.size(), 101u);
    // Sorted with no equal neighbours means strictly rising, so a percent sent twice fails here as
    // well as one that goes back.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()) &&
                std::adjacent_find(list.begin(), list.end()) == list.end());
  }
  EXPECT_EQ(w.entries[2].path, empty);
}

TEST(ChecksumsWorker, NamesSortAsPeopleCount) {
  struct Case {
    std::string_view a, b;
    bool less;
  };
  // Runs of digits compare by value, so f2 comes before f10. Equal values fall back to the
  // spelling, the shorter first: f7 before f07. Pairs given in both directions, and "a" with
  // itself, check that the order is strict, as sorting requires. The last row has numbers too
  // large for 64 bits, so a comparison that converts them to an integer would fail it.
  const Case cases[] = {
      {"f2", "f10", true},   {"f10", "f2", false},  {"f10", "f100", true}, {"f9.png", "f10.png", true},
      {"a", "b", true},      {"b", "a", false},     {"a", "a", false},     {"f07", "f7", false},
      {"f7", "f07", true},   {"f1b", "f1a", false}, {"x", "x1", true},     {"img 2", "img 10", true},
      {"99999999999999999999a", "100000000000000000000", true},
  };
  for (const Case& c : cases) EXPECT_EQ(checksums_natural_less(c.a, c.b), c.less) << c.a << " < " << c.b;

  TempDir dir;
  // Byte order would give f1, f10, f100, f2, f20, g, so the expected list below can only come from
  // comparing by number.
  for (const char* name : {"f1", "f10", "f100", "f2", "g", "f20"}) write(dir / "photos" / name, name);
  const ChecksumsWindow w = window_after({dir / "photos"});
  std::vector<std::string> names;
  for (const ChecksumEntry& e : w.entries) names.push_back(e.path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"f1", "f2", "f10", "f20", "f100", "g"}));
}

// A checksum file as sha256sum writes it (plain or --tag), named in capitals.
class ChecksumsVerify : public ::testing::TestWithParam<std::string> {};

// Each listed file is brought into a different state between writing the list and running the
// worker, so one run covers every label. Rows follow the order of the list, and selected files it
// does not name come last.
TEST_P(ChecksumsVerify, LabelsEveryListedFileAndTheSelectedOnesItDoesNotName) {
  TempDir dir;
  write(dir / "a.txt", "alpha\n");
  write(dir / "sub/b.txt", "bravo\n");
  write(dir / "c.txt", "charlie\n");
  write(dir / "gone.txt", "gone\n");
  write(dir / "extra.txt", "extra\n");
  fs::create_directory(dir / "folder");
  // Run from inside the folder so that the list holds relative names, which the worker has to
  // resolve. With --tag these four lines have the tagged form while the folder line added below
  // stays plain, so that run also reads both forms in one file.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && sha256sum " + GetParam() +
                    " a.txt sub/b.txt c.txt gone.txt > SHA256SUMS"));
  // A listed name that is a folder cannot be read as a file.
  std::ofstream(dir / "SHA256SUMS", std::ios::app) << std::string(64, '0') << "  folder\n";
  // These two changes must come after sha256sum has run: c.txt then no longer has its recorded
  // digest, and gone.txt is listed but absent. Done earlier, c.txt would match and sha256sum would
  // fail on gone.txt.
  write(dir / "c.txt", "changed\n");
  fs::remove(dir / "gone.txt");

  // The listed a.txt selected as well appears once; extra.txt is not listed.
  const std::vector<Path> selection = {dir / "SHA256SUMS", dir / "a.txt", dir / "extra.txt"};
  const ChecksumsWindow w = window_after(selection);
  ASSERT_FALSE(w.failure) << *w.failure;
  EXPECT_EQ(w.checksum_file, dir / "SHA256SUMS");
  std::vector<std::pair<std::string, std::string>> rows;
  for (const ChecksumEntry& e : w.entries) rows.emplace_back(e.name, label_of(w, e));
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"a.txt", "Matches"},
                                                                     {"sub/b.txt", "Matches"},
                                                                     {"c.txt", "Different"},
                                                                     {"gone.txt", "Missing"},
                                                                     {"folder", ""},
                                                                     {"extra.txt", "Not in the list"}}));
  EXPECT_EQ(w.entries[4].status, EntryStatus::Unreadable);
  EXPECT_EQ(hex_of(w.entries[5]), sha256sum_of(dir / "extra.txt"));  // still hashed
  // Of the six rows only four are counted: the unreadable folder and the unlisted extra.txt have
  // no part in the summary.
  EXPECT_EQ(checksums_summary_text(w), "2 match · 1 different · 1 missing");
}

// The parameters cannot serve as test names themselves: GoogleTest accepts neither an empty name
// nor one with dashes.
INSTANTIATE_TEST_SUITE_P(Forms, ChecksumsVerify, ::testing::Values("", "--tag"),
                         [](const auto& info) { return info.param.empty() ? "plain" : "tag"; });

// Either file alone would be taken as a list to verify by its name. Selected together, neither is:
// b's text is no checksum line, yet there is no failure, and no entry is marked as missing from a
// list.
TEST(ChecksumsWorker, TwoChecksumFilesAreHashedLikeAnyFile) {
  TempDir dir;
  const Path a = write(dir / "a.sha256", std::string(64, '1') + "  x\n");
  const Path b = write(dir / "b.SHA256SUM", "not even a checksum line\n");
  const ChecksumsWindow w = window_after({a, b});
  EXPECT_FALSE(w.checksum_file);
  EXPECT_FALSE(w.failure);
  ASSERT_EQ(w.entries.size(), 2u);
  for (const ChecksumEntry& e : w.entries) {
    EXPECT_FALSE(e.not_in_list);
    EXPECT_EQ(hex_of(e), sha256sum_of(e.path));
  }
}

// Each case arranges its own folder and returns the one file to select. A failed list must leave
// the window finished, with no entries at all, and the folder untouched.
TEST(ChecksumsWorker, ChecksumFilesItCannotReadAreSaidSo) {
  const struct {
    const char* name;
    std::function<Path(const TempDir&)> arrange;
    std::string text;
  } cases[] = {
      {"garbage on line 7",
       [](const TempDir& dir) {
         write(dir / "a.txt", "a");
         std::string sums;
         for (int i = 0; i < 6; ++i) sums += std::string(64, 'a') + "  a.txt\n";
         return write(dir / "SHA256SUMS", sums + "this is not a checksum line\n");
       },
       "This isn't a checksum file Quorvanta can read (line 7)."},
      {"a link, which is not followed",
       [](const TempDir& dir) {
         // The target holds a well-formed list, so the link itself is the only reason to refuse
         // it. No line was read, hence the text without a line number.
         const Path real = write(dir / "real.txt", std::string(64, 'a') + "  a.txt\n");
         fs::create_symlink(real, dir / "sha256sums.txt");
         return dir / "sha256sums.txt";
       },
       "This isn't a checksum file Quorvanta can read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Path sums = c.arrange(dir);
    const std::vector<std::string> before = dir.listing();
    const ChecksumsWindow w = window_after({sums});
    EXPECT_EQ(w.failure, c.text);
    EXPECT_TRUE(w.entries.empty());
    EXPECT_FALSE(w.reading);
    EXPECT_EQ(dir.listing(), before);  // nothing written
  }
}

TEST(ChecksumsWorker, MoreThanTenThousandFilesListNothing) {
  TempDir dir;
  fs::create_directory(dir / "many");
  // The loop includes 10000 and so makes 10,001 files, one above the limit. They are empty because
  // the count alone decides.
  for (int i = 0; i <= 10000; ++i) std::ofstream(dir / "many" / std::to_string(i));
  const std::vector<ChecksumsEvent> events = run_worker({dir / "many"});
  // Just two events: the failure takes the place of the listing, and no Done follows it.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events.back(), ChecksumsEvent(event::Failed{"This selection has more than 10,000 files."}));
}

TEST(ChecksumsWorker, ARaisedCancelFlagStopsItAtItsNextRead) {
  TempDir dir;
  const Path big = dir / "big.bin";
  std::ofstream(big).close();
  // At this size the file passes through every percent from 0 to 100, far more events than the
  // channel holds. However fast the disk, the worker cannot have finished before the flag is
  // raised below.
  fs::resize_file(big, 256u << 20);  // sparse: 256 reads, each its own percent
  const Path small = write(dir / "small.txt", "s");
  const core::CancelFlag cancel = core::new_cancel_flag();
  auto channel = std::make_shared<EventChannel>();
  std::thread worker([&, channel] {
    EventSender sender(channel);
    checksums_read_file_task({big, small}, dir.path(), cancel, sender);
  });
  // Mode, Listed, then the first progress of the big file.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel->receive());
  core::request_cancel(cancel);
  std::vector<ChecksumsEvent> rest;
  while (auto e = channel->receive()) rest.push_back(std::move(*e));
  worker.join();
  // What was queued before the flag (at most the channel's 16) and nothing after.
  EXPECT_LE(rest.size(), kEventChannelCapacity + 1);
  for (const ChecksumsEvent& e : rest) EXPECT_TRUE(std::holds_alternative<event::Progress>(e));
}

// Reading a checksum file's list stops at a raised cancel flag with the
// desktop's one spelling of the word. A channel of one place, already full,
// holds the worker at its first event; the flag is raised while it waits
// there, past the worker's first look at it.
TEST(ChecksumsWorker, ACancelWhileTheListIsReadSaysCanceled) {
  TempDir dir;
  write(dir / "a.txt", "a");
  const Path sums = write(dir / "sums.sha256", std::string(64, '1') + "  a.txt\n");
  bool reached = false;
  for (int attempt = 1; attempt <= 5 && !reached; ++attempt) {
    auto channel = std::make_shared<EventChannel>(1);
    // This event takes the channel's only place before the worker starts, so the worker's own
    // first send has to wait.
    ASSERT_TRUE(channel->send(event::Failed{"held"}));
    const core::CancelFlag cancel = core::new_cancel_flag();
    std::thread worker([&, channel] {
      EventSender sender(channel);
      checksums_read_file_task({sums}, dir.path(), cancel, sender);
    });
    // The pause lets the worker pass its first look at the flag and reach the full channel.
    // Nothing reports that moment, so later attempts wait longer, from 100 ms up to 500 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    // The flag goes up before the first receive: taking the held event frees the worker, which
    // could then read the list without seeing a cancel.
    core::request_cancel(cancel);
    std::vector<ChecksumsEvent> events;
    while (auto e = channel->receive()) events.push_back(std::move(*e));
    worker.join();
    // A worker that had not started yet saw the flag first and sent nothing: try again.
    if (events.size() < 2) continue;
    reached = true;
    // events[0] is the held event, so the worker's own start at index 1. Unlike a cancel during
    // hashing, which ends without a closing event, this one reports a failure.
    EXPECT_TRUE(std::holds_alternative<event::Mode>(events[1]));
    EXPECT_EQ(events.back(), ChecksumsEvent(event::Failed{"Reading canceled."}));
  }
  EXPECT_TRUE(reached);
}

TEST(ChecksumsWorker, AFullChannelHoldsTheWorkerUntilTheWindowTakesEvents) {
  TempDir dir;
  const Path big = dir / "big.bin";
  std::ofstream(big).close();
  fs::resize_file(big, 64u << 20);
  auto channel = std::make_shared<EventChannel>();
  std::thread worker([&, channel] {
    EventSender sender(channel);
    checksums_read_file_task({big}, dir.path(), core::new_cancel_flag(), sender);
  });
  // Waits up to two seconds for the channel to fill. The 50 ms afterwards give a worker that does
  // not stop at the limit time to go past it.
  for (int round = 0; round < 200 && channel->queued() < kEventChannelCapacity; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(channel->queued(), kEventChannelCapacity);
  std::size_t received = 0;
  while (channel->receive()) ++received;
  worker.join();
  // 64 reads of 1 MiB move the percent by 1.5625 each, so every cut value differs from the one
  // before (0, 1, 3, 4 and so on) and all are sent: 64 and the opening 0 make 65.
  EXPECT_EQ(received, 2u + 65u + 1u + 1u);  // Mode, Listed, 0..100 by 64ths, HashDone, Done
}

TEST(ChecksumsPaste, ComparesAPastedChecksumWithTheEntries) {
  ChecksumsWindow w = checksums_window_new({"/a/report.pdf"});
  Digest d{};
  // Bytes A0 to BF each have a letter in their hex text, so the upper-case copy below really
  // differs from the window's lower-case digits.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(0xA0 + i);
  ChecksumEntry e;
  e.name = "report.pdf";
  e.digest = d;
  e.status = EntryStatus::Hashed;
  w.entries = {e};
  std::string upper = checksum_hex_text(d);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string grouped = "SHA256: ";
  // Eight groups of eight digits, followed in turn by a space and by a tab with a no-break space.
  // The latter is two bytes in UTF-8, so dropping only ASCII white space would not bring back the
  // 64 digits.
  for (std::size_t i = 0; i < upper.size(); i += 8) grouped += upper.substr(i, 8) + (i % 16 == 0 ? " " : "\t\u00a0");

  // A hex digit carries four bits, so length alone tells the other kinds apart: 32 digits are 128
  // bits (MD5), 40 are 160 (SHA-1) and 128 are 512 (SHA-512). Only white space counts as nothing
  // pasted and gives no line at all, not an error.
  const struct {
    std::string pasted;
    std::optional<std::pair<std::string, bool>> line;
  } cases[] = {
      {grouped, std::pair{std::string("Matches report.pdf."), true}},
      {std::string(64, 'f'), std::pair{std::string("No file here has this checksum."), false}},
      {std::string(40, 'b'), std::pair{std::string("This looks like a SHA-1 checksum. Quorvanta compares SHA-256."), false}},
      {std::string(32, 'c'), std::pair{std::string("This looks like an MD5 checksum. Quorvanta compares SHA-256."), false}},
      {std::string(128, 'd'), std::pair{std::string("This looks like a SHA-512 checksum. Quorvanta compares SHA-256."), false}},
      {std::string(63, 'a'), std::pair{std::string("A SHA-256 checksum has 64 characters, 0–9 and a–f."), false}},
      {"not a checksum", std::pair{std::string("A SHA-256 checksum has 64 characters, 0–9 and a–f."), false}},
      {" \t\n", std::nullopt},
  };
  for (const auto& c : cases) {
    w.pasted = c.pasted;
    // The line of text, the match for the entry and the entry's label are asked separately and
    // must agree for every input.
    EXPECT_EQ(checksums_compare_pasted(w), c.line) << c.pasted;
    EXPECT_EQ(checksums_pasted_matches(w, w.entries[0]), c.line && c.line->second) << c.pasted;
    EXPECT_EQ(label_of(w, w.entries[0]), c.line && c.line->second ? "Matches" : "") << c.pasted;
  }
}

TEST(ChecksumsFileText, IsAFileSha256sumAcceptsWithEscapedNames) {
  TempDir dir;
  write(dir / "a\\b", "backslash");
  write(dir / "plain.txt", "plain");
  ChecksumsWindow w = window_after({dir / "a\\b", dir / "plain.txt"});
  const auto text = checksums_file_text(w);
  ASSERT_TRUE(text);
  // sha256sum marks a line with an escaped name by a leading backslash and doubles the backslash
  // in the name. The file a\b is the first entry, so the mark is the first character of the whole
  // text.
  EXPECT_EQ(text->substr(0, 1), "\\");
  EXPECT_NE(text->find("  a\\\\b\n"), std::string::npos) << *text;
  // The line feed directly before the digest shows that the plain name's line has no such mark:
  // escaping is decided line by line.
  EXPECT_NE(text->find("\n" + sha256sum_of(dir / "plain.txt") + "  plain.txt\n"), std::string::npos) << *text;
  write(dir / "sums", *text);
  const testing::CommandRun check = testing::run_command("cd " + quoted(dir.path()) + " && sha256sum -c sums");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(checksums_default_name(w), "checksums.sha256");
  // One selected file lends its name, several get the general one. This window has had no worker
  // run, so the name comes from the selection alone.
  EXPECT_EQ(checksums_default_name(checksums_window_new({dir / "plain.txt"})), "plain.txt.sha256");

  w.reading = true;  // not while the worker runs
  EXPECT_FALSE(checksums_file_text(w));
}

}  // namespace
}  // namespace quorvanta::desktop::checksums
