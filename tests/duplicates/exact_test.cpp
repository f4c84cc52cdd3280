/*
 * Runs the exact duplicate finder on real files and checks its groups, digests, progress and
 * skipped files. Tests write files, record them as candidates, often change a file afterwards, and
 * then scan; the recorded metadata is what reveals the change. Groups hold indexes into the
 * candidate vector, and the scan writes digests and eligibility back into that vector, so results
 * must be read against the same one. Many cases run with zero and with several read-ahead threads,
 * because the outcome must not depend on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <set>
#include <tuple>
#include <sstream>

#include "core/hash/sha256.h"
#include "duplicates/exact.h"
#include "platform/files/syscalls.h"
#include "tests/duplicates/duplicates_fixture.h"

namespace quorvanta::duplicates {
namespace {

using testing::candidate_for;
using testing::PhotoDir;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run. Two lengths with one seed share their beginning.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(generator() & 0xFF);
  return out;
}

// With `held_folder`, the files' folders are held open as the scan holds
// the first folders it lists; the checks then name the files below them.
std::vector<DuplicateCandidate> candidates_of(const std::vector<std::filesystem::path>& paths,
                                              bool held_folder = false) {
  std::vector<DuplicateCandidate> out;
  for (const auto& p : paths) out.push_back(candidate_for(p, "jpg", held_folder));
  return out;
}

// The reason a check failed with, or nothing when it passed.
template <class T>
std::optional<DuplicateSkipReason> failure_of(const CandidateResult<T>& result) {
  if (result) return std::nullopt;
  return result.error().reason;
}

// `count` copies a0.jpg, a1.jpg, ... of `bytes`.
std::vector<DuplicateCandidate> copies_of(const PhotoDir& dir, const std::string& bytes, int count,
                                          bool held_folder = false) {
  std::vector<DuplicateCandidate> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(candidate_for(dir.write("a" + std::to_string(i) + ".jpg", bytes), "jpg", held_folder));
  }
  return out;
}

using PathGroups = std::set<std::set<std::string>>;

// `candidates` must be the vector the scan was given, in the same order. Sets drop the order of
// groups and members, so the finder's result can be compared with output listed in another order.
PathGroups path_groups(const ExactGroups& groups, const std::vector<DuplicateCandidate>& candidates) {
  PathGroups out;
  for (const auto& g : groups) {
    std::set<std::string> paths;
    for (const std::size_t i : g) paths.insert(candidates[i].photo.path.string());
    out.insert(paths);
  }
  return out;
}

// The files of a tree in path order.
std::vector<std::filesystem::path> files_below(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(e.path());
  }
  // Directory iteration has no specified order; sorting makes the candidate indexes repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// The external tool jdupes serves as the reference. If it cannot be run, run_output returns
// nothing and the test fails at that assertion.
TEST(ExactFinder, GroupsEqualThoseOfJdupes) {
  PhotoDir dir;
  const std::string a = random_bytes(70000, 1);
  const std::string big = random_bytes(300000, 2);
  std::string c = random_bytes(204800, 3);
  std::string c_other = c;
  // The samples of a 204800-byte file cover bytes 0 to 65535 and 139264 to the end. Byte 100000
  // lies between them, so the two files share a sample digest but not a full digest.
  c_other[100000] = static_cast<char>(c_other[100000] ^ 0x5A);
  dir.write("one/a1.jpg", a);
  dir.write("two/a2.jpg", a);
  dir.write("two/deep/a3.jpg", a);
  std::string b = a;
  // Flipping one bit of the first byte gives a file of the same size as the three copies of `a`,
  // so size alone cannot separate it.
  b[0] = static_cast<char>(b[0] ^ 1);
  dir.write("one/b.jpg", b);
  dir.write("one/c1.jpg", c);
  dir.write("two/c2.jpg", c_other);
  dir.write("e1.jpg", "");
  dir.write("one/e2.jpg", "");
  dir.write("big1.jpg", big);
  dir.write("two/big2.jpg", big);
  dir.write("alone.jpg", random_bytes(1234, 4));
  std::vector<DuplicateCandidate> candidates = candidates_of(files_below(dir.path()));
  DuplicateScanResult report;
  DuplicatesProgress progress;
  const auto groups = duplicates_scan_exact(candidates, report, progress, {}, core::new_cancel_flag());
  ASSERT_TRUE(groups.has_value());
  EXPECT_TRUE(report.skipped.empty());

  // `-r` descends into folders, and `-z` includes empty files, which the finder groups as well.
  const auto listed = testing::run_output("jdupes -r -z -q " + testing::quoted(dir.path()));
  ASSERT_TRUE(listed.has_value());
  PathGroups expected;
  std::set<std::string> current;
  std::istringstream lines(*listed);
  for (std::string line; std::getline(lines, line);) {
    // A blank line ends a group. The insert after the loop takes a last group that has no blank
    // line behind it.
    if (line.empty()) {
      if (!current.empty()) expected.insert(current);
      current.clear();
    } else {
      current.insert(line);
    }
  }
  if (!current.empty()) expected.insert(current);
  EXPECT_EQ(path_groups(*groups, candidates), expected);
  // The three groups are the copies of `a`, the two empty files and the two big files.
  EXPECT_EQ(expected.size(), 3U);

  // The 200 KiB pair differs outside both samples: same sample digest, two
  // full digests, both written down.
  const auto find = [&](std::string_view name) -> DuplicateCandidate& {
    return *std::find_if(candidates.begin(), candidates.end(),
                         [&](const DuplicateCandidate& x) { return x.photo.path.filename() == name; });
  };
  const auto cancel = core::new_cancel_flag();
  EXPECT_EQ(sample_hash(find("c1.jpg"), HashMode::Sample, cancel), sample_hash(find("c2.jpg"), HashMode::Sample, cancel));
  ASSERT_TRUE(find("c1.jpg").photo.sha256 && find("c2.jpg").photo.sha256);
  EXPECT_NE(*find("c1.jpg").photo.sha256, *find("c2.jpg").photo.sha256);
  EXPECT_EQ(*find("big1.jpg").photo.sha256, core::sha256_hex(core::sha256(big)));
  // No other file has 1234 bytes, so the finder had no reason to take its full digest.
  EXPECT_FALSE(find("alone.jpg").photo.sha256.has_value());
}

TEST(ExactFinder, SampleHashInputLayout) {
  const std::string text = random_bytes(70000, 9);
  const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const std::vector<std::uint8_t> input = sample_hash_input(file);
  // The explicit length 29 takes the text without its terminator; the zero byte is then added as
  // part of the format.
  std::string expected("Quorvanta duplicate sample v1", 29);
  expected += '\0';
  auto le64 = [](std::uint64_t v) {
    std::string out;
    // The cast keeps the low byte of each shift, so the number is written lowest byte first:
    // 70000, or 0x11170, becomes 70 11 01 followed by five zero bytes.
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  expected += le64(70000);
  // Both labels fill six bytes, "first" with one zero and "last" with two. Without the explicit
  // length the string would stop at the first zero byte.
  expected += std::string("first\0", 6);
  expected += le64(65536);
  expected += text.substr(0, 65536);
  expected += std::string("last\0\0", 6);
  expected += le64(65536);
  // The last sample starts at 70000 - 65536 = 4464, so in this file it overlaps the first one.
  expected += text.substr(70000 - 65536);
  EXPECT_EQ(std::string(input.begin(), input.end()), expected);

  // The file's digest in sample mode is the SHA-256 of exactly those bytes;
  // a small file contributes itself twice, an empty file nothing.
  PhotoDir dir;
  const std::string longer = text + random_bytes(200000 - text.size(), 10);
  // The sizes surround the sample length of 65536. At 200000 the samples are apart, at 70000 and
  // 65537 they overlap, and from 65536 down both are the whole file.
  for (const std::size_t size : {std::size_t{200000}, std::size_t{70000}, std::size_t{65537}, std::size_t{65536},
                                 std::size_t{10}, std::size_t{0}}) {
    const std::string content = longer.substr(0, size);
    const auto path = dir.write("f" + std::to_string(size), content);
    // Even sizes go through a held folder and odd ones through a plain route; of these sizes,
    // 65537 is the odd one.
    const auto digest = sample_hash(candidate_for(path, "jpg", size % 2 == 0), HashMode::Sample,
                                    core::new_cancel_flag());
    ASSERT_TRUE(digest.has_value());
    const auto bytes = sample_hash_input(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    EXPECT_EQ(*digest, core::sha256(bytes)) << size;
  }
}

// Threads reading ahead of the finder, or none.
constexpr std::size_t kThreadCounts[] = {0, 4};

// A rewritten file is dropped from its group and reported, while the unchanged copies still form
// one.
TEST(ExactFinder, FileRewrittenAfterEnumerationIsSkippedAsChanged) {
  for (const auto& [held, threads] : {std::pair{false, std::size_t{0}}, std::pair{true, std::size_t{0}},
                                     std::pair{true, std::size_t{4}}}) {
    SCOPED_TRACE(held ? "folders held open" : "routes reopened");
    SCOPED_TRACE(threads);
    PhotoDir dir;
    const std::string a = random_bytes(5000, 5);
    const auto p1 = dir.write("a1.jpg", a);
    const auto p2 = dir.write("a2.jpg", a);
    const auto p3 = dir.write("a3.jpg", a);
    const auto p4 = dir.write("a4.jpg", a);
    std::vector<DuplicateCandidate> candidates = candidates_of({p1, p2, p3, p4}, held);
    // The new content has the same length, so the size gives no hint of the change.
    dir.write("a2.jpg", random_bytes(5000, 6));
    // Moving the time by five seconds makes the change visible even where file times are coarse.
    std::filesystem::last_write_time(p2, std::filesystem::last_write_time(p2) + std::chrono::seconds(5));
    DuplicateScanResult report;
    DuplicatesProgress progress;
    const auto groups = duplicates_scan_exact(candidates, report, progress, {}, core::new_cancel_flag(), threads);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1U);
    // Index 1 is missing from the group because it belongs to the rewritten file.
    EXPECT_EQ((*groups)[0], (std::vector<std::size_t>{0, 2, 3}));
    ASSERT_EQ(report.skipped.size(), 1U);
    EXPECT_EQ(report.skipped[0].reason, DuplicateSkipReason::Changed);
    EXPECT_EQ(report.skipped[0].path, p2.string());
    EXPECT_FALSE(candidates[1].eligible);

    // Deleted before it is opened, or replaced by another file of the same
    // bytes and time under its name: also "changed".
    std::filesystem::remove(p3);
    EXPECT_EQ(failure_of(sample_hash(candidates[2], HashMode::Full, core::new_cancel_flag())),
              DuplicateSkipReason::Changed);
    const auto time = std::filesystem::last_write_time(p4);
    const auto other = dir.write("other.jpg", a);
    // With bytes, size and modification time alike, the replacement still has an identity of its
    // own, unlike a file rewritten in place.
    std::filesystem::last_write_time(other, time);
    std::filesystem::rename(other, p4);
    EXPECT_EQ(failure_of(duplicates_inspect_candidate(candidates[3], core::new_cancel_flag())),
              DuplicateSkipReason::Changed);
    EXPECT_EQ(failure_of(duplicates_open_candidate(candidates[3], core::new_cancel_flag())),
              DuplicateSkipReason::Changed);

    // Rewritten in place with its modification time put back: only the
    // change time tells, and it does.
    const auto p5 = dir.write("a5.jpg", a);
    // Recorded before the rewrite, so the candidate holds the earlier change time.
    const DuplicateCandidate fifth = candidate_for(p5, "jpg", held);
    const auto written = std::filesystem::last_write_time(p5);
    // The pause lets the change time move on, since two writes close together can receive the same
    // timestamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dir.write("a5.jpg", random_bytes(5000, 11));
    // Setting the modification time is itself a change to the file's metadata, so the system
    // updates the change time and does not restore it.
    std::filesystem::last_write_time(p5, written);
    EXPECT_EQ(failure_of(duplicates_inspect_candidate(fifth, core::new_cancel_flag())),
              DuplicateSkipReason::Changed);
  }
}

TEST(ExactFinder, DigestsTakenAheadCountOnlyWhileTheFileIsUnchanged) {
  // Digests the enumeration took stand for the finder's reads; a file
  // rewritten since is skipped at its sample, before any full digest.
  for (const std::size_t threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    PhotoDir dir;
    const std::string a = random_bytes(5000, 8);
    std::vector<DuplicateCandidate> candidates = copies_of(dir, a, 3, true);
    for (DuplicateCandidate& c : candidates) {
      // The early digests are taken while the file still matches its candidate; value() throws if
      // a sample could not be read.
      c.early_sample = sample_hash(c, HashMode::Sample, core::new_cancel_flag()).value();
      c.early_full = core::sha256(a);
    }
    const auto& changed = candidates[1].photo.path;
    // This is the file of candidate 1, whose early digests now describe bytes that are gone.
    dir.write("a1.jpg", random_bytes(5000, 9));
    std::filesystem::last_write_time(changed, std::filesystem::last_write_time(changed) + std::chrono::seconds(5));
    DuplicateScanResult report;
    DuplicatesProgress progress;
    const auto groups = duplicates_scan_exact(candidates, report, progress, {}, core::new_cancel_flag(), threads);
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(*groups, (ExactGroups{{0, 2}}));
    // The changed file fails at its sample and is not counted, which leaves the full digests of
    // candidates 0 and 2.
    EXPECT_EQ(progress.hashed, 2U);
    EXPECT_FALSE(candidates[1].photo.sha256.has_value());
    EXPECT_EQ(candidates[0].photo.sha256, core::sha256_hex(core::sha256(a)));
    ASSERT_EQ(report.skipped.size(), 1U);
    EXPECT_EQ(report.skipped[0].path, changed.string());
    EXPECT_EQ(report.skipped[0].reason, DuplicateSkipReason::Changed);
  }
}

// Asks for cancellation during the first read.
class CancelOnRead : public platform::Syscalls {
 public:
  explicit CancelOnRead(core::CancelFlag flag) : flag_(std::move(flag)) {}
  // The flag is set before the real read, which still delivers its data, so the cancellation takes
  // effect while a file is being hashed. With read-ahead threads it can be requested several
  // times.
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    core::request_cancel(flag_);
    // The qualified call reaches the base version; an unqualified one would call this override
    // again without end.
    return platform::Syscalls::read(fd, buffer, size);
  }

 private:
  core::CancelFlag flag_;
};

TEST(ExactFinder, CancellationWhileHashingRecordsTheFileOnce) {
  for (const std::size_t threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    PhotoDir dir;
    const std::string a = random_bytes(5000, 7);
    std::vector<DuplicateCandidate> candidates = copies_of(dir, a, 6);
    const auto cancel = core::new_cancel_flag();
    CancelOnRead table(cancel);
    DuplicateScanResult report;
    DuplicatesProgress progress;
    // Declared outside the block so that the result survives it, while the replaced system calls
    // are removed before the checks run.
    DuplicatesResult<ExactGroups> groups;
    {
      platform::ScopedSyscalls installed(table);
      groups = duplicates_scan_exact(candidates, report, progress, {}, cancel, threads);
    }
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error().kind, DuplicatesErrorKind::Cancelled);
    // Six files were waiting, and threads may have been reading several of them, yet the report
    // names the first candidate alone.
    ASSERT_EQ(report.skipped.size(), 1U);
    EXPECT_EQ(report.skipped[0].reason, DuplicateSkipReason::Unreadable);
    EXPECT_EQ(report.skipped[0].detail, "canceled");
    EXPECT_EQ(report.skipped[0].path, candidates[0].photo.path.string());
  }
}

// The file that others are compared with changes during the comparison, so equality with it can no
// longer be vouched for.
TEST(ExactFinder, FirstClusterMemberRewrittenMidComparisonGivesNoGroup) {
  for (const auto& [held, threads] : {std::pair{false, std::size_t{0}}, std::pair{true, std::size_t{0}},
                                     std::pair{false, std::size_t{4}}, std::pair{true, std::size_t{4}}}) {
    SCOPED_TRACE(held ? "folders held open" : "routes reopened");
    SCOPED_TRACE(threads);
    PhotoDir dir;
    const std::string a = random_bytes(5000, 8);
    const auto pa = dir.write("A.jpg", a);
    std::vector<DuplicateCandidate> candidates =
        candidates_of({pa, dir.write("B.jpg", a), dir.write("C.jpg", a)}, held);
    DuplicateScanResult report;
    DuplicatesProgress progress;
    // A has started the first cluster; it changes before B is compared with it.
    const DuplicatesProgressCallback rewrite = [&](const DuplicatesProgress& now) {
      // The callback runs inside the scan, which lets the test change the file at an exact point.
      // Only the time is moved; the bytes stay equal.
      if (now.compared == 1) {
        std::filesystem::last_write_time(pa, std::filesystem::last_write_time(pa) + std::chrono::seconds(7));
      }
    };
    const auto groups =
        duplicates_scan_exact(candidates, report, progress, rewrite, core::new_cancel_flag(), threads);
    ASSERT_TRUE(groups.has_value());
    // B and C still have equal bytes, but they do not form a group without A.
    EXPECT_TRUE(groups->empty());
    std::vector<std::string> names;
    for (const SkippedFile& s : report.skipped) {
      names.push_back(std::filesystem::path(s.path).filename().string());
      EXPECT_EQ(s.reason, DuplicateSkipReason::Changed);
    }
    // A appears once before B and once before C, so the list of skipped files keeps repeats and
    // its order matters.
    EXPECT_EQ(names, (std::vector<std::string>{"A.jpg", "B.jpg", "A.jpg", "C.jpg"}));
  }
}

}  // namespace
}  // namespace quorvanta::duplicates

namespace quorvanta::duplicates {
namespace {

// What one run of the finder leaves behind, to compare runs.
struct ExactRun {
  ExactGroups groups;
  std::vector<std::optional<std::string>> digests;
  std::vector<bool> eligible;
  std::vector<std::tuple<std::string, DuplicateSkipReason, std::optional<std::string>>> skipped;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;  // hashed, compared at each callback
  // The defaulted comparison covers each field, so a field added here becomes part of what runs
  // must agree on.
  bool operator==(const ExactRun&) const = default;
};

// The run without threads is the reference, and runs with 1, 3 and 8 threads must match it in
// groups, digests, eligibility, skipped files and the sequence of progress reports.
TEST(ExactFinder, ThreadsReadingAheadChangeNothing) {
  PhotoDir dir;
  std::vector<std::filesystem::path> paths;
  const auto add = [&](const std::string& name, const std::string& bytes) { paths.push_back(dir.write(name, bytes)); };
  // Several sizes with copies, near-copies (same samples, other full
  // digest), lone files, empty files and a file that is gone.
  std::string wide = random_bytes(204800, 20);
  std::string wide_other = wide;
  wide_other[100000] = static_cast<char>(wide_other[100000] ^ 1);
  // Number 2 gets the altered content, leaving four equal files and one near-copy.
  for (int i = 0; i < 5; ++i) add("wide" + std::to_string(i) + ".jpg", i == 2 ? wide_other : wide);
  for (int k = 0; k < 12; ++k) {
    // Sizes repeat every four rounds while the seeds differ, so files of one size have different
    // contents and must be separated by digest.
    const std::string bytes = random_bytes(3000 + static_cast<std::size_t>(k % 4), 30 + static_cast<unsigned>(k));
    // Rounds write one, two or three copies in turn, so 8 of the 12 rounds produce a group.
    for (int i = 0; i <= k % 3; ++i) add("s" + std::to_string(k) + "_" + std::to_string(i) + ".jpg", bytes);
  }
  add("e1.jpg", "");
  add("e2.jpg", "");
  add("gone1.jpg", random_bytes(777, 50));
  add("gone2.jpg", random_bytes(777, 50));
  std::sort(paths.begin(), paths.end());
  const std::vector<DuplicateCandidate> enumerated = candidates_of(paths, true);
  // Removed after the candidates were recorded, so each run meets a listed file that no longer
  // exists. Its partner is then left without a copy.
  std::filesystem::remove(dir / "gone2.jpg");

  const auto run = [&](std::size_t threads, bool with_callback) {
    // The scan changes its candidates, so each run starts from its own copy of the recorded ones.
    std::vector<DuplicateCandidate> candidates = enumerated;
    ExactRun out;
    DuplicateScanResult report;
    DuplicatesProgress progress;
    DuplicatesProgressCallback callback;
    if (with_callback) {
      callback = [&](const DuplicatesProgress& now) { out.reports.emplace_back(now.hashed, now.compared); };
    }
    auto groups = duplicates_scan_exact(candidates, report, progress, callback, core::new_cancel_flag(), threads);
    EXPECT_TRUE(groups.has_value());
    if (groups) out.groups = *groups;
    for (const DuplicateCandidate& c : candidates) {
      out.digests.push_back(c.photo.sha256);
      out.eligible.push_back(c.eligible);
    }
    for (const SkippedFile& f : report.skipped) out.skipped.emplace_back(f.path, f.reason, f.detail);
    // The final counts are added even when there is no callback.
    out.reports.emplace_back(progress.hashed, progress.compared);
    return out;
  };
  const ExactRun alone = run(0, true);
  // One group comes from the wide files, eight from the rounds with copies and one from the empty
  // files: 1 + 8 + 1 = 10.
  EXPECT_EQ(alone.groups.size(), 10U);
  ASSERT_EQ(alone.skipped.size(), 1U);
  EXPECT_EQ(std::get<1>(alone.skipped[0]), DuplicateSkipReason::Changed);
  for (const std::size_t threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(run(threads, true), alone);
    // Without a callback the list of reports holds just the final counts, so the whole runs would
    // differ; the groups can still be compared.
    EXPECT_EQ(run(threads, false).groups, alone.groups);
  }
}

}  // namespace
}  // namespace quorvanta::duplicates

namespace quorvanta::duplicates {
namespace {

// A result read ahead has to be checked against the file again when the finder reaches it, or the
// old bytes would be reported as a duplicate.
TEST(ExactFinder, AFileChangedAfterLaterGroupsWereReadAheadIsSkipped) {
  // Forty pairs of their own sizes: with threads, the groups after the
  // finder's are hashed and compared ahead of it. A copy in the last group
  // is rewritten (same size, later time) while the finder is still at the
  // first: it must be skipped as changed, as when nothing read ahead.
  for (const std::size_t threads : {std::size_t{0}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    PhotoDir dir;
    std::vector<std::filesystem::path> paths;
    for (int k = 0; k < 40; ++k) {
      // Sizes run from 70000 to 70039, so no two pairs share a size and each forms a group of its
      // own.
      const std::string bytes = random_bytes(70000 + static_cast<std::size_t>(k), 100 + static_cast<unsigned>(k));
      for (int i = 0; i < 2; ++i) {
        paths.push_back(dir.write("p" + std::to_string(k) + "_" + std::to_string(i) + ".jpg", bytes));
      }
    }
    std::vector<DuplicateCandidate> candidates = candidates_of(paths, true);
    const std::filesystem::path last = paths.back();
    const DuplicatesProgressCallback rewrite = [&](const DuplicatesProgress& now) {
      // Acts at the first counted digest, when the finder is still near the start of its work.
      if (now.hashed != 1) return;
      // Give the threads time to read far ahead of the finder.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // The last pair was made with k = 39, so the size stays 70039 and only the content and times
      // change.
      dir.write(last.filename().string(), random_bytes(70000 + 39, 7));
      std::filesystem::last_write_time(last, std::filesystem::last_write_time(last) + std::chrono::seconds(9));
    };
    DuplicateScanResult report;
    DuplicatesProgress progress;
    const auto groups = duplicates_scan_exact(candidates, report, progress, rewrite, core::new_cancel_flag(), threads);
    ASSERT_TRUE(groups.has_value());
    // Of the 40 pairs, the last loses one file, and a single file makes no group.
    EXPECT_EQ(groups->size(), 39U);
    for (const auto& group : *groups) EXPECT_EQ(group.size(), 2U);
    ASSERT_EQ(report.skipped.size(), 1U);
    EXPECT_EQ(report.skipped[0].path, last.string());
    EXPECT_EQ(report.skipped[0].reason, DuplicateSkipReason::Changed);
    EXPECT_FALSE(candidates.back().eligible);
  }
}

}  // namespace
}  // namespace quorvanta::duplicates
