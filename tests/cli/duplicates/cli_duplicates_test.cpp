/*
 * Runs the duplicates command on trees of generated photos and checks its text, JSON and CSV
 * output, its exit codes and what it leaves on disk. Three tests build the same tree, whose
 * copies, links and skipped entries give the counts they expect, so a file added there changes
 * numbers in more than one test. The exact groups are also compared with those jdupes finds. The
 * copy fallback and the CSV reader are called directly in the test process.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <signal.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <thread>

#include "cli/command/duplicates_command.h"
#include "duplicates/report_csv.h"
#include "platform/files/syscalls.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/duplicates/duplicates_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::cli {
namespace {

using testing::make_photo;
using testing::PhotoDir;
using testing::quoted;

// A tree of photos with copies in Downloads and Pictures, a look-alike, a
// hidden file, a link, a package folder and a second hard link.
void make_tree(const PhotoDir& dir) {
  // Two exact pairs come from this tree: a.jpg and b.jpg, each with a byte-for-byte copy in
  // Downloads. The folder names matter, since the tests expect the copy outside Downloads to be
  // kept.
  make_photo(dir / "Pictures" / "a.jpg", 800, 600, 41);
  std::filesystem::create_directories(dir / "Downloads");
  std::filesystem::copy_file(dir / "Pictures" / "a.jpg", dir / "Downloads" / "a.jpg");
  make_photo(dir / "Pictures" / "b.jpg", 640, 480, 42);
  std::filesystem::copy_file(dir / "Pictures" / "b.jpg", dir / "Downloads" / "b copy.jpg");
  // Half the width and height at a lower quality gives different bytes but the same picture, so
  // this file can join b.jpg only as a look-alike.
  ASSERT_TRUE(testing::run_ok("convert " + quoted(dir / "Pictures" / "b.jpg") + " -resize 50% -quality 70 " +
                              quoted(dir / "Pictures" / "b small.jpg")));
  // If hidden files were read, this copy would become a third member of the a.jpg group.
  std::filesystem::copy_file(dir / "Pictures" / "a.jpg", dir / "Pictures" / ".hidden.jpg");
  std::filesystem::create_symlink(dir / "Pictures" / "a.jpg", dir / "link.jpg");
  make_photo(dir / "Old.photoslibrary" / "x.jpg", 64, 64, 43);
  // Both names lead to one file, so b2.jpg is expected as another path of b.jpg, not as a copy.
  std::filesystem::create_hard_link(dir / "Pictures" / "b.jpg", dir / "Pictures" / "b2.jpg");
}

// Reads the jdupes listing, one path per line with a blank line between groups, into sets so that
// order does not matter. A failed run gives an empty set, which cannot match the two groups the
// caller expects.
std::set<std::set<std::string>> jdupes_groups(const std::filesystem::path& root) {
  const auto listed = testing::run_output("jdupes -r -A -q " + quoted(root));
  std::set<std::set<std::string>> out;
  if (!listed) return out;
  std::set<std::string> current;
  std::istringstream lines(*listed);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      if (!current.empty()) out.insert(current);
      current.clear();
    } else {
      current.insert(line);
    }
  }
  // Catches a last group that no blank line follows.
  if (!current.empty()) out.insert(current);
  return out;
}

// Downloads sorts before Pictures, so keeping the first path by name would give the wrong answer
// here; the lines must name the Pictures copy.
TEST(DuplicatesCommand, HumanLinesKeepTheCopyOutsideDownloads) {
  PhotoDir dir;
  make_tree(dir);
  const auto run = testing::run_cli({"duplicates", dir.path().string()}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string root = dir.path().string();
  // Six counts names: two a.jpg, b.jpg, b copy.jpg, b small.jpg and b2.jpg. Only the start is
  // compared, because the byte total that follows depends on the JPEG encoder.
  EXPECT_TRUE(run.out.starts_with("Duplicates \u00b7 6 photos \u00b7 2 exact groups \u00b7 1 look-alike groups \u00b7 "))
      << run.out;
  EXPECT_NE(run.out.find("Group 1: Exact copies \u00b7 2 photos \u00b7 distance 0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  Keep " + root + "/Pictures/a.jpg ("), std::string::npos);
  EXPECT_NE(run.out.find("  Copy " + root + "/Downloads/a.jpg ("), std::string::npos);
  EXPECT_NE(run.out.find("  Keep " + root + "/Pictures/b.jpg ("), std::string::npos);
  EXPECT_NE(run.out.find("    same file: " + root + "/Pictures/b2.jpg\n"), std::string::npos);
  EXPECT_NE(run.out.find("Group 3: "), std::string::npos);
  EXPECT_NE(run.out.find("  These files are identical. We suggest keeping the one not in Downloads.\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Same file: " + root + "/Pictures/b.jpg\n  same file: " + root + "/Pictures/b2.jpg\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Skipped " + root + "/link.jpg: "), std::string::npos);
  // The three are the hidden file, the link and the package folder, which counts once; the link is
  // counted again under links.
  EXPECT_TRUE(run.out.ends_with("3 skipped \u00b7 1 links \u00b7 1 same file paths\n")) << run.out;
}

TEST(DuplicatesCommand, JsonCarriesEveryKeyAndExactOnlyKeepsTheExactGroups) {
  PhotoDir dir;
  make_tree(dir);
  // A photo last changed before 1970, and one whose name is not UTF-8.
  make_photo(dir / "old.jpg", 120, 90, 44);
  // UTIME_OMIT leaves the access time alone. The new modification time is -86400 s plus 5 ns,
  // which lies 86399 s and 999999995 ns before the epoch, the distance the JSON must give with
  // before_epoch set.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {-86400, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "old.jpg").c_str(), times, 0), 0);
  // E9 followed by a dot is not valid UTF-8; the dot also ends the hex escape.
  make_photo(dir / std::string("caf\xE9.jpg"), 90, 90, 45);

  const auto full = testing::run_cli({"duplicates", "--json", dir.path().string()}, dir.path());
  ASSERT_EQ(full.exit_code, 0) << full.err;
  // parse throws on bytes that are not UTF-8 and on stray text after the document, so it also
  // proves that the odd name was replaced on output.
  const auto doc = nlohmann::json::parse(full.out);
  EXPECT_EQ(doc.size(), 5U);
  const std::set<std::string> photo_keys = {"bit_depth", "date_taken", "dimensions", "format", "identity",
                                            "low_information", "modified", "path", "path_lossy", "perceptual_hash",
                                            "same_file_paths", "sha256", "size"};
  for (const auto& photo : doc["photos"]) {
    std::set<std::string> keys;
    for (const auto& [k, v] : photo.items()) keys.insert(k);
    EXPECT_EQ(keys, photo_keys);
    const std::string path = photo["path"];
    if (path.ends_with("old.jpg")) {
      EXPECT_TRUE(photo["modified"]["before_epoch"].get<bool>());
      EXPECT_EQ(photo["modified"]["secs_since_epoch"], 86399);
      EXPECT_EQ(photo["modified"]["nanos_since_epoch"], 999999995);
    }
    if (path.find("caf") != std::string::npos) {
      EXPECT_TRUE(path.ends_with("caf\uFFFD.jpg"));
      EXPECT_TRUE(photo["path_lossy"].get<bool>());
    }
  }
  for (const auto& group : doc["exact_groups"]) {
    std::set<std::string> keys;
    for (const auto& [k, v] : group.items()) keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"class", "distance", "keep", "members", "reason"}));
    EXPECT_EQ(group["class"], "exact");
  }
  ASSERT_EQ(doc["look_alike_groups"].size(), 1U);
  EXPECT_EQ(doc["look_alike_groups"][0]["keep"], (dir / "Pictures" / "b.jpg").string());
  std::set<std::string> total_keys;
  for (const auto& [k, v] : doc["totals"].items()) total_keys.insert(k);
  EXPECT_EQ(total_keys, (std::set<std::string>{"compared", "files", "found", "hashed", "links", "non_keeper_bytes",
                                               "same_file_paths", "skipped"}));
  for (const auto& s : doc["skipped"]) EXPECT_TRUE(s["reason"].contains("kind"));

  const auto exact = testing::run_cli({"duplicates", "--json", "--exact-only", dir.path().string()}, dir.path());
  ASSERT_EQ(exact.exit_code, 0) << exact.err;
  const auto exact_doc = nlohmann::json::parse(exact.out);
  EXPECT_TRUE(exact_doc["look_alike_groups"].is_array());
  EXPECT_TRUE(exact_doc["look_alike_groups"].empty());
  // Cuts each group down to its keeper and member paths. Vectors keep the order, so both runs must
  // agree on the order of groups and members too.
  auto shape = [](const nlohmann::json& groups) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& g : groups) {
      std::vector<std::string> members;
      for (const auto& m : g["members"]) members.push_back(m["path"]);
      out.emplace_back(g["keep"], members);
    }
    return out;
  };
  EXPECT_EQ(shape(exact_doc["exact_groups"]), shape(doc["exact_groups"]));
  EXPECT_EQ(exact_doc["exact_groups"].size(), 2U);
  // The exact groups are those jdupes finds among the photos; jdupes names a
  // hard-linked file under either of its names, the scan under the smaller.
  std::set<std::set<std::string>> groups;
  for (const auto& group : exact_doc["exact_groups"]) {
    std::set<std::string> paths;
    for (const auto& m : group["members"]) paths.insert(m["path"].get<std::string>());
    groups.insert(paths);
  }
  std::set<std::set<std::string>> expected;
  // Taken by value, since g is edited. For example {b2.jpg, b copy.jpg} becomes {b.jpg, b
  // copy.jpg}, while {b.jpg, b2.jpg} shrinks to b.jpg alone and is dropped by the size check.
  for (auto g : jdupes_groups(dir.path())) {
    if (g.erase((dir / "Pictures" / "b2.jpg").string()) > 0) g.insert((dir / "Pictures" / "b.jpg").string());
    if (g.size() > 1) expected.insert(g);
  }
  EXPECT_EQ(groups, expected) << testing::run_output("jdupes -r -A -q " + quoted(dir.path())).value_or("failed");
}

TEST(DuplicatesCommand, RootsAndEmptySelections) {
  PhotoDir dir;
  dir.write("notes/readme.txt", "no photos here");
  // One missing root fails the whole command: the good notes folder beside it yields no partial
  // report.
  const auto missing = testing::run_cli({"duplicates", (dir / "notes").string(), (dir / "gone").string()}, dir.path());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_NE(missing.err.find("inspect scan root " + (dir / "gone").string() + ": "), std::string::npos) << missing.err;

  const auto empty = testing::run_cli({"duplicates", (dir / "notes").string()}, dir.path());
  ASSERT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(empty.out,
            "Duplicates \u00b7 0 photos \u00b7 0 exact groups \u00b7 0 look-alike groups \u00b7 0 bytes in exact copies\n"
            "No duplicates found in 0 photos.\n"
            "Skipped " + (dir / "notes" / "readme.txt").string() + ": is not a supported photo\n"
            "1 skipped \u00b7 0 links \u00b7 0 same file paths\n");
}

// Looks for leftover temporary names directly in folder, not in subfolders; the tests expect none
// after a refusal or a cancel.
std::vector<std::string> hidden_names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename();
    if (name.starts_with(".tmp")) out.push_back(name);
  }
  return out;
}

TEST(DuplicatesCommand, CsvListIsCheckedAndNeverReplacesAFile) {
  PhotoDir dir;
  make_tree(dir);
  const auto existing = dir.write("out/list.csv", "keep me");
  std::filesystem::create_directories(dir / "out" / "folder.csv");
  // A folder of that name blocks the save just as a file does. Standard output must stay empty, so
  // the refusal has to come before any of the report is printed.
  for (const auto& target : {existing, dir / "out" / "folder.csv"}) {
    const auto run = testing::run_cli({"duplicates", "--csv", target.string(), (dir / "Pictures").string()}, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("save duplicate report " + target.string() + ": File exists"), std::string::npos) << run.err;
  }
  EXPECT_EQ(testing::read_file(existing), "keep me");
  EXPECT_TRUE(hidden_names(dir / "out").empty());

  const auto nowhere = testing::run_cli({"duplicates", "--csv", (dir / "none" / "l.csv").string(), dir.path().string()},
                                        dir.path());
  EXPECT_EQ(nowhere.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));

  // A bare name lands in the current folder.
  const auto saved = testing::run_cli({"duplicates", "--json", "--csv", "new.csv", dir.path().string()}, dir / "out");
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  // accept fails on extra text, so standard output must hold the JSON alone even when a CSV is
  // saved in the same run.
  EXPECT_TRUE(nlohmann::json::accept(saved.out));
  const auto csv_path = dir / "out" / "new.csv";
  ASSERT_TRUE(std::filesystem::exists(csv_path));
  // The mask keeps the nine rwx bits, which must come to 0600.
  EXPECT_EQ(std::filesystem::status(csv_path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string text = testing::read_file(csv_path);
  EXPECT_TRUE(text.ends_with("\r\n"));
  // Python's csv module reads it back: 12 columns on every row.
  const auto widths = testing::run_output(
      "python3 -c 'import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=\"\"))); "
      "print(len(rows), sorted(set(len(r) for r in rows)), rows[0][0], rows[1][1])' " +
      quoted(csv_path));
  ASSERT_TRUE(widths.has_value());
  // Nine rows are the header and eight records; [12] as the only width means no row is ragged, and
  // the first record belongs to an exact group.
  EXPECT_EQ(*widths, "9 [12] group exact\n");
}

// Refuses the no-replace rename flag, as some file systems do.
class NoRenameFlag : public platform::Syscalls {
 public:
  // Fails whatever the flags, so a save that succeeds with this table installed was not published
  // by renameat2.
  int renameat2(int, const char*, int, const char*, unsigned) override {
    errno = EINVAL;
    return -1;
  }
};

TEST(DuplicatesCommand, CopyFallbackPublishesWithoutReplacing) {
  testing::TempDir dir;
  duplicates::DuplicateScanResult report;
  // table is declared first so that it outlives installed, which is destroyed before it. The save
  // is called in this process because a child program would not see the replaced calls.
  NoRenameFlag table;
  platform::ScopedSyscalls installed(table);
  const auto target = dir / "list.csv";
  ASSERT_TRUE(save_duplicate_report(report, target).has_value());
  EXPECT_EQ(testing::read_file(target), duplicates::duplicates_report_csv({}, {}, {}));
  const auto again = save_duplicate_report(report, target);
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().find("File exists"), std::string::npos);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"list.csv"}));
}

TEST(DuplicatesCommand, InterruptCancelsTheScanAndSavesNothing) {
  PhotoDir dir;
  make_photo(dir / "photos" / "base.jpg", 1600, 1200, 46);
  const std::string base = testing::read_file(dir / "photos" / "base.jpg");
  // Distinct files that all need decoding: bytes after the end of the JPEG.
  for (int i = 0; i < 400; ++i) dir.write("photos/p" + std::to_string(i) + ".jpg", base + std::to_string(i));
  testing::CliProcess process({"duplicates", "--csv", "list.csv", (dir / "photos").string()}, dir.path());
  // Interrupted once it listens for the interrupt, well before 400 decodes end.
  ASSERT_TRUE(process.wait_until_catching(SIGINT));
  // Before a handler is in place, SIGINT would end the process by its default action, with no
  // message and no exit code of its own; hence the wait above.
  ASSERT_EQ(::kill(process.pid(), SIGINT), 0);
  const auto run = process.wait();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("Duplicate scan canceled"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "list.csv"));
  EXPECT_TRUE(hidden_names(dir.path()).empty());
}

TEST(DuplicatesCommand, CsvReaderRefusesRaggedRecords) {
  EXPECT_TRUE(read_csv_records("\"a\",\"b\"\r\n\"1\",\"2\"\r\n").has_value());
  EXPECT_FALSE(read_csv_records("\"a\",\"b\"\r\n\"1\"\r\n").has_value());
  EXPECT_FALSE(read_csv_records("\"a\",\"b\r\n").has_value());
  EXPECT_FALSE(read_csv_records("\"a\xff\",\"b\"\r\n").has_value());
  // A doubled quote inside a quoted field stands for one quote, and a pair of quotes on its own is
  // an empty field that still counts.
  const auto quoted_field = read_csv_records("\"x\"\"y\",\"\"\r\n");
  ASSERT_TRUE(quoted_field.has_value());
  EXPECT_EQ((*quoted_field)[0], (std::vector<std::string>{"x\"y", ""}));
}

}  // namespace
}  // namespace quorvanta::cli
