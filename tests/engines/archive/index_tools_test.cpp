// The index checks over archives written by Info-ZIP zip and 7-Zip (7zz),
// with byte patches for what the tools do not write.
#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/subprocess/capture_runner.h"
#include "engines/archive/archive_index.h"
#include "engines/archive/seven_zip_index.h"
#include "engines/archive/zip_directory_check.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/index_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

// Gives every test a fresh folder with the same small source tree. A test makes archives there
// with run or shell, may alter them through bytes and write, and passes them to check_zip or
// check_7z by their name in that folder.
class IndexTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "src/sub");
    dir_.write("src/a.txt", "alpha\n");
    dir_.write("src/sub/b.txt", std::string(5000, 'b'));
    std::string noise(20000, '\0');
    // The fixed seed gives the same noise on every run. The top byte of each state is taken
    // because the low bits of such a generator repeat quickly, and the result hardly compresses.
    std::uint32_t state = 12345;
    for (char& c : noise) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 24);
    }
    dir_.write("src/noise.bin", noise);
  }

  // Runs `program` with `args` in the test folder; skips when it is missing.
  void run(const std::string& program, const std::vector<std::string>& args) {
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not installed";
    core::CommandLimits limits;
    limits.capture_limit = 1 << 20;
    limits.line_limit = 4096;
    limits.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    limits.timeout = std::chrono::seconds(120);
    auto spec = core::validate_command(program, std::move(limits));
    ASSERT_TRUE(spec.has_value());
    std::vector<core::CommandArg> command;
    for (const std::string& arg : args) command.push_back(core::text_arg(arg));
    auto ran = core::run_captured(*spec, command, core::new_cancel_flag(), dir_.path(),
                                  core::ignore_lines);
    ASSERT_TRUE(ran.has_value()) << core::process_failure_text(ran.error());
  }

  void shell(const std::string& script) { run("/bin/sh", {"-c", script}); }

  std::string bytes(const std::string& name) const { return testing::read_file(dir_ / name); }
  void write(const std::string& name, const std::string& contents) const { dir_.write(name, contents); }

  core::Result<ZipDirectorySummary> check_zip(const std::string& name,
                                              const ArchiveBudget& budget = test_budget()) const {
    // The check gets only the descriptor's number, so its owner has to live until the result is
    // returned. Opening anew on each call means a file just rewritten is what gets checked.
    const platform::UniqueFd fd(::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    return read_zip_directory(fd.get(), name, budget);
  }

  core::Result<void> check_7z(const std::string& name,
                              const ArchiveBudget& budget = test_budget()) const {
    const platform::UniqueFd fd(::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    return check_7z_start_header(fd.get(), name, budget);
  }

  testing::TempDir dir_;
};

using ZipCentralDirectoryTools = IndexTools;
using SevenZipIndexTools = IndexTools;

// The sizes of a.txt, b.txt and noise.bin, 25006 in all; folders add nothing.
constexpr std::uint64_t kSourceBytes = 6 + 5000 + 20000;

void expect_refusal(const core::Result<ZipDirectorySummary>& result, ErrorKind kind,
                    std::string_view detail) {
  // A failed ASSERT returns from this helper only, before error() is read on a result that has
  // none; the calling test goes on to its next case.
  ASSERT_FALSE(result.has_value()) << "accepted";
  EXPECT_EQ(result.error().kind, kind) << core::error_text(result.error());
  EXPECT_EQ(result.error().detail, detail);
}

TEST_F(ZipCentralDirectoryTools, InfoZipArchivesPass) {
  run("/usr/bin/zip", {"-qr", "plain.zip", "src"});
  run("/usr/bin/zip", {"-qr", "-fz", "forced64.zip", "src"});
  shell("printf 'a note for the archive\\n' | zip -qr -z commented.zip src");
  for (const char* name : {"plain.zip", "forced64.zip", "commented.zip"}) {
    auto summary = check_zip(name);
    ASSERT_TRUE(summary.has_value()) << name << ": " << core::error_text(summary.error());
    EXPECT_EQ(summary->entry_count, 5u) << name;  // src/, src/sub/ and three files
    EXPECT_EQ(summary->declared_unpacked_total, kSourceBytes) << name;
    EXPECT_EQ(summary->archive_size, bytes(name).size()) << name;
  }
  const std::string forced = bytes("forced64.zip");
  // Guards the test itself: if zip ignored -fz, the loop above would have passed without meeting a
  // ZIP64 record.
  EXPECT_NE(forced.rfind("PK\x06\x06"), std::string::npos) << "zip -fz wrote no ZIP64 end record";
}

TEST_F(ZipCentralDirectoryTools, PatchedInfoZipArchivesAreRefused) {
  run("/usr/bin/zip", {"-qr", "plain.zip", "src"});
  run("/usr/bin/zip", {"-q", "-P", "secret", "encrypted.zip", "src/a.txt"});
  // The shell's printf turns the octal escapes into bytes 5 and 6, so the comment holds the end
  // record's signature and a backward search could take it for the record.
  shell("printf 'see PK\\005\\006 here\\n' | zip -qr -z footer.zip src");
  expect_refusal(check_zip("encrypted.zip"), ErrorKind::UnsupportedInput,
                 "Encrypted ZIP archives aren't supported yet.");
  expect_refusal(check_zip("footer.zip"), ErrorKind::UnsupportedInput,
                 "ambiguous embedded ZIP footer in comment");

  // The end record declares an empty comment, so the 8 added bytes belong to nothing and the
  // record no longer ends the file.
  write("appended.zip", bytes("plain.zip") + "appended");
  expect_refusal(check_zip("appended.zip"), ErrorKind::DecodeFailed,
                 "missing or truncated ZIP end record");

  // Bit 6 alone on the first entry.
  std::string strong = bytes("plain.zip");
  // The flags lie 8 bytes into a central header. Bit 0, the usual encryption mark, stays clear, so
  // the refusal must come from bit 6.
  const std::size_t first = central_header_at(strong, 0);
  patch16(strong, first + 8, core::le16(strong, first + 8) | 0x0040);
  write("strong.zip", strong);
  expect_refusal(check_zip("strong.zip"), ErrorKind::UnsupportedInput,
                 "Encrypted ZIP archives aren't supported yet.");

  // A self-extracting stub: refused until zip -A corrects the offsets.
  write("sfx.zip", std::string("#!/bin/sh\necho stub\nexit 0\n") + bytes("plain.zip"));
  // The 27 stub bytes move the directory, but the offset in the end record still counts from the
  // old start.
  expect_refusal(check_zip("sfx.zip"), ErrorKind::DecodeFailed,
                 "inconsistent ZIP central directory bounds");
  run("/usr/bin/zip", {"-qA", "sfx.zip"});
  auto adjusted = check_zip("sfx.zip");
  ASSERT_TRUE(adjusted.has_value()) << core::error_text(adjusted.error());
  EXPECT_EQ(adjusted->declared_unpacked_total, kSourceBytes);

  // The forced ZIP64 archive with its end record's entry count changed.
  run("/usr/bin/zip", {"-qr", "-fz", "forced64.zip", "src"});
  std::string inconsistent = bytes("forced64.zip");
  const std::size_t end = inconsistent.size() - 22;
  // The end record may hold real counts or the 0xFFFF markers. Real ones are changed from 5 to 4,
  // against 5 in the ZIP64 record; with markers, the ZIP64 counts become 4 and the end record gets
  // a real 5. Either way the counts within a record agree and only the two records differ.
  if (core::le16(inconsistent, end + 10) != 0xFFFF) {
    patch16(inconsistent, end + 8, 4);
    patch16(inconsistent, end + 10, 4);
  } else {
    patch64(inconsistent, inconsistent.rfind("PK\x06\x06") + 24, 4);
    patch64(inconsistent, inconsistent.rfind("PK\x06\x06") + 32, 4);
    patch16(inconsistent, end + 8, 5);
    patch16(inconsistent, end + 10, 5);
  }
  write("inconsistent.zip", inconsistent);
  expect_refusal(check_zip("inconsistent.zip"), ErrorKind::DecodeFailed,
                 "inconsistent ZIP64 end record");
}

TEST_F(SevenZipIndexTools, ArchivesFrom7zz) {
  struct Made {
    const char* name;
    std::vector<std::string> options;
  };
  // Most options vary how the file data is packed, while -mhc=off leaves the index itself
  // uncompressed. The 512 MiB dictionary is far more than 25006 source bytes need, and asking for
  // it must not cause a refusal here.
  const std::vector<Made> accepted = {
      {"lzma.7z", {"-m0=lzma"}},    {"lzma2.7z", {"-m0=lzma2"}}, {"copy.7z", {"-m0=copy"}},
      {"bcj.7z", {"-mf=BCJ"}},      {"ppmd.7z", {"-m0=PPMd"}},   {"plain-index.7z", {"-mhc=off"}},
      {"big-dictionary.7z", {"-md=512m"}},
  };
  for (const Made& made : accepted) {
    std::vector<std::string> args = {"a", "-bso0", "-bsp0", made.name, "src"};
    args.insert(args.end(), made.options.begin(), made.options.end());
    run("/usr/bin/7zz", args);
    // Skipping inside run returns only from run, so the test has to stop here itself or it would
    // check an archive that was never made.
    if (::testing::Test::IsSkipped()) return;
    auto checked = check_7z(made.name);
    EXPECT_TRUE(checked.has_value()) << made.name << ": " << core::error_text(checked.error());
  }

  run("/usr/bin/7zz", {"a", "-bso0", "-bsp0", "encrypted-index.7z", "src", "-mhe=on", "-psecret"});
  auto encrypted = check_7z("encrypted-index.7z");
  ASSERT_FALSE(encrypted.has_value());
  EXPECT_EQ(encrypted.error().detail, "Encrypted 7Z archives aren't supported yet.");
}

TEST_F(SevenZipIndexTools, ManyEntriesAgainstTheWorkingMemory) {
  std::filesystem::create_directories(dir_ / "many");
  // Names that differ only in their digits compress well, so the index is small as stored and much
  // larger once decoded; the last refusal below depends on that gap.
  for (int i = 0; i < 3000; ++i) dir_.write(fmt::format("many/entry-{:05}.txt", i), "x");
  run("/usr/bin/7zz", {"a", "-bso0", "-bsp0", "many.7z", "many"});
  if (::testing::Test::IsSkipped()) return;
  ASSERT_TRUE(check_7z("many.7z").has_value());

  // Read the index's declared sizes, then give the job too little memory for them.
  const std::string archive = bytes("many.7z");
  // The signature header keeps the index size at byte 20, after 6 signature, 2 version, 4 checksum
  // and 8 offset bytes.
  const std::uint64_t index_size = core::le64(archive, 20);
  ArchiveBudget budget = test_budget();
  // An eighth of this budget is one byte less than the stored index: an index of 1000 bytes would
  // get 7992.
  budget.memory_budget_bytes = (index_size - 1) * 8;  // the stored index itself is too large
  auto refused = check_7z("many.7z", budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "7Z index size or bounds limit exceeded");

  // A job that may extract ten entries: the stored index fits what ten
  // entries may take, the 3,000 decoded names do not.
  budget = test_budget();
  budget.max_output_entries = 10;
  // If the stored index were already over the bound, the refusal could come from its size and
  // prove nothing about the decoded names.
  ASSERT_LT(index_size, seven_zip_index_bound(budget));
  refused = check_7z("many.7z", budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "7Z decoded index memory limit exceeded");
}

}  // namespace
}  // namespace quorvanta::engines::archive
