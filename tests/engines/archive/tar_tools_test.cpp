// The TAR stream reader over archives written by GNU tar and bsdtar, checked
// against GNU tar's own listing of the same archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/output/staged_output.h"
#include "engines/archive/tar_stream.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/tool_runner.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

// Reads a file from its start in the pieces the caller asks for.
class FileReader final : public core::ByteReader {
 public:
  // O_CLOEXEC keeps this descriptor out of the child processes that run_shell starts.
  explicit FileReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  // Short reads are passed on as they are, and the 0 that read(2) gives at end of file reaches the
  // caller as an ordinary result of zero bytes.
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(core::IoError::from_errno(errno));
    return static_cast<std::size_t>(got);
  }

 private:
  platform::UniqueFd fd_;
};

// One line of `tar --full-time -tvf` for a file or folder, as the engine
// stages it: safe modes, pre-1970 times at the epoch.
struct Listed {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  std::uint32_t mode = 0;
  bool is_directory = false;
};

// Splits each line into permissions, owner, size, date, time and name, in the column order of GNU
// tar's verbose listing. Archive order is kept, because the checks pair entries with members by
// index.
std::vector<Listed> parse_listing(const std::string& text) {
  std::vector<Listed> listed;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string perms, owner, date, time, name;
    Listed entry;
    fields >> perms >> owner >> entry.size >> date >> time;
    // The name is the rest of the line and not one more field, so a name with spaces would stay
    // whole.
    std::getline(fields >> std::ws, name);
    if (perms[0] != '-' && perms[0] != 'd') continue;  // links and specials are skipped
    entry.is_directory = perms[0] == 'd';
    // The listing ends a folder's name with a slash, while the staged member names are compared
    // without one.
    if (entry.is_directory && name.ends_with('/')) name.pop_back();
    entry.name = name;
    // Folders and files with an execute bit count as 0755, other files as 0644. For example
    // src/sub, made with 750, is expected as 0755, and run.sh, made with 4755 and listed as
    // -rwsr-xr-x, loses its set-user-ID bit and is also 0755.
    entry.mode = entry.is_directory || perms.find_first_of("xsS") != std::string::npos ? 0755 : 0644;
    std::tm parts{};
    ::strptime((date + " " + time.substr(0, 8)).c_str(), "%Y-%m-%d %H:%M:%S", &parts);
    // timegm reads the fields as UTC, which matches the TZ=UTC that run_shell gives to tar; mktime
    // would apply the local zone of the machine.
    entry.seconds = ::timegm(&parts);
    // HH:MM:SS and the dot take 9 characters, so anything longer has a fraction. It is padded on
    // the right to nine digits before conversion: ".5" becomes 500000000 ns, not 5.
    if (time.size() > 9) {
      std::string fraction = time.substr(9);
      fraction.resize(9, '0');
      entry.nanos = static_cast<std::uint32_t>(std::stoul(fraction));
    }
    // A negative time loses its fraction along with its seconds. 1969-12-31 23:59:58 parses to -2
    // and is expected as 0 s and 0 ns.
    if (entry.seconds < 0) entry = Listed{entry.name, entry.size, 0, 0, entry.mode, entry.is_directory};
    listed.push_back(entry);
  }
  return listed;
}

// SetUp builds one source tree, each test packs it in several formats, and expect_matches_listing
// then runs every archive through the reader.
class TarStreamTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/tar"));
    // Below src, this folder and the 100-character file name in it make a path of 4 + 120 + 1 +
    // 100 = 225 characters, more than the 100-byte name field of a tar header holds.
    const std::string long_dir(120, 'L');
    // "set -e" makes a failing step fail the whole script. The 70000 bytes of noise.bin are no
    // multiple of the 512-byte tar block, so the reader has to skip 144 bytes of padding after
    // them.
    ASSERT_TRUE(run_shell(dir_.path(),
                          "set -e; mkdir -p src/sub src/" + long_dir + "; printf hi > src/a.txt;"
                          "touch -d '2021-03-04 05:06:07.123456789' src/a.txt;"
                          "head -c 70000 /dev/urandom > src/sub/noise.bin; chmod 750 src/sub;"
                          "printf '#!/bin/sh\\n' > src/run.sh; chmod 4755 src/run.sh;"
                          "printf x > src/" + long_dir + "/" + std::string(100, 'f') + ";"
                          "ln -s a.txt src/link; touch -d '1960-01-01 00:00:01' src/sub/old;"
                          "touch -d '1969-12-31 23:59:58' src/neg.txt"));
  }

  // Unpacks the archive into a new folder "stage-<archive>". The mkdir check fails if one test
  // extracts the same archive twice.
  std::vector<StagedMember> extract(const std::string& archive, bool& clamped) {
    const auto root = dir_ / ("stage-" + archive);
    EXPECT_EQ(::mkdir(root.c_str(), 0700), 0);
    core::OutputLimits limits;
    limits.engine = core::default_engine_limits(core::EngineDomain::Archive);
    // The staged outputs live in the fixture and not in this method, because
    // expect_matches_listing looks at the files on disk after the return.
    staged_.emplace_back(root, limits);
    ArchiveBudget budget = test_budget();
    FileReader reader(dir_ / archive);
    auto members = archive_consume_tar_stream(reader, nullptr, archive, budget, &staged_.back(),
                                              [&](const std::filesystem::path&, const SkippedMember& m) {
                                                skipped_.push_back(m.kind + ":" + m.name);
                                              });
    // The flag is shared through the budget and is read only once the stream has been consumed.
    clamped = budget.clamped_time->load();
    // The streamed text is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(members.has_value()) << archive << ": " << core::error_text(members.error());
    return members.value_or(std::vector<StagedMember>{});
  }

  void expect_matches_listing(const std::string& archive, bool expect_clamped = true) {
    SCOPED_TRACE(archive);
    const auto listing = run_shell(dir_.path(), "tar --full-time -tvf " + archive);
    ASSERT_TRUE(listing.has_value());
    const std::vector<Listed> expected = parse_listing(*listing);
    bool clamped = false;
    // One test checks several archives with the same fixture, so the skipped names of the previous
    // archive must go first.
    skipped_.clear();
    const std::vector<StagedMember> members = extract(archive, clamped);
    // A fatal check, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(members.size(), expected.size()) << *listing;
    for (std::size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(members[i].name, expected[i].name);
      EXPECT_EQ(members[i].size, expected[i].size);
      EXPECT_EQ(members[i].mtime_seconds, expected[i].seconds);
      EXPECT_EQ(members[i].mtime_nanos, expected[i].nanos);
      EXPECT_EQ(members[i].mode, expected[i].mode);
      EXPECT_EQ(members[i].is_directory, expected[i].is_directory);
      struct stat staged {};
      ASSERT_EQ(::lstat((staged_.back().root() / members[i].name).c_str(), &staged), 0);
      // The mask 07777 includes the set-ID and sticky bits, so a set-user-ID bit left on run.sh
      // would fail here.
      EXPECT_EQ(staged.st_mode & 07777, members[i].mode);
      EXPECT_EQ(staged.st_mtim.tv_sec, members[i].mtime_seconds);
      EXPECT_EQ(staged.st_mtim.tv_nsec, members[i].mtime_nanos);
    }
    EXPECT_EQ(clamped, expect_clamped) << "pre-1970 times and the clamped flag disagree";
    EXPECT_EQ(skipped_, std::vector<std::string>{"symlink:src/link"});

    // Listing the same archive for verification gives the same records.
    FileReader again(dir_ / archive);
    // This pass uses a reader that starts at offset 0 and a fresh budget, so nothing used up by
    // the extraction carries over.
    auto listed = list_tar_stream(again, archive, test_budget(), true);
    ASSERT_TRUE(listed.has_value()) << core::error_text(listed.error());
    EXPECT_EQ(*listed, members);
  }

  // Declared before staged_, so it is destroyed after it and the folder still exists while the
  // staged outputs are torn down.
  testing::TempDir dir_;
  std::vector<core::StagedOutputs> staged_;
  std::vector<std::string> skipped_;
};

TEST_F(TarStreamTools, GnuTarArchivesMatchItsListing) {
  // The comment option makes tar write a pax global header, which must not turn up as a member.
  // The ustar archive leaves out the long folder and both files dated before 1970, hence its
  // separate check with no clamping expected.
  ASSERT_TRUE(run_shell(dir_.path(),
                        "set -e; tar --format=gnu -cf gnu.tar src; tar --format=pax -cf pax.tar src;"
                        "tar --format=pax --pax-option=comment=made-for-tests -cf global.tar src;"
                        "tar --format=ustar -cf ustar.tar --exclude=src/" + std::string(120, 'L') +
                        " --exclude=src/sub/old --exclude=src/neg.txt src;"
                        "tar --format=oldgnu -cf oldgnu.tar src"));
  for (const char* archive : {"gnu.tar", "pax.tar", "global.tar", "oldgnu.tar"}) expect_matches_listing(archive);
  // ustar's octal fields hold no time before 1970 and its names are short.
  expect_matches_listing("ustar.tar", false);
}

TEST_F(TarStreamTools, BsdtarArchivesMatchGnuTarsListing) {
  if (!std::filesystem::exists("/usr/bin/bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
  // The expected records still come from GNU tar's listing, so here the writer and the reference
  // are two different tools.
  ASSERT_TRUE(run_shell(dir_.path(),
                        "set -e; bsdtar --format pax -cf bsd-pax.tar src; bsdtar --format gnutar -cf bsd-gnu.tar src;"
                        "bsdtar --format pax --options pax:xattrheader=SCHILY -cf bsd-schily.tar src"));
  for (const char* archive : {"bsd-pax.tar", "bsd-schily.tar"}) expect_matches_listing(archive);
  // bsdtar writes pre-1970 times as the epoch in GNU headers.
  expect_matches_listing("bsd-gnu.tar", false);
}

}  // namespace
}  // namespace quorvanta::engines::archive
