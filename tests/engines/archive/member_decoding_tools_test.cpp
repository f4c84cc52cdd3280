// Member decoding and compressed streams over archives written by Info-ZIP
// zip, 7-Zip (7zz), GNU tar, gzip, pigz, xz and zstd, with bsdtar's listing
// as the oracle and byte patches for what the tools do not write.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/zip_members.h"
#include "core/output/staged_output.h"
#include "engines/archive/archive_writers.h"
#include "engines/archive/bounded_output.h"
#include "engines/archive/compressed_stream.h"
#include "engines/archive/member_decoding.h"
#include "engines/archive/tar_stream.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/index_fixture.h"
#include "tests/engines/archive/tool_runner.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

// SetUp stamps the tree with this same value, written out in its touch command; change both
// together.
constexpr std::int64_t kTreeTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// Tests call this again with the same size instead of keeping the bytes, so equal sizes have to
// give equal data.
std::string noise(std::size_t size) { return noise_bytes(size, 99); }

// What bsdtar -tvf lists: name (without a trailing slash), size and the
// type letter of the mode column.
std::map<std::string, std::pair<std::uint64_t, char>> bsdtar_listing(const std::string& text) {
  // A line such as "-rw-r--r-- 0 user group 6 Nov 14 2023 src/a.txt" becomes out["src/a.txt"] =
  // {6, '-'}. Eight fields are split at blanks and the rest of the line is the name, so blanks
  // inside it survive. A name listed twice keeps its last entry.
  std::map<std::string, std::pair<std::uint64_t, char>> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string mode, links, user, group, size, month, day, clock, name;
    fields >> mode >> links >> user >> group >> size >> month >> day >> clock;
    std::getline(fields, name);
    name.erase(0, name.find_first_not_of(' '));
    if (const auto arrow = name.find(" -> "); arrow != std::string::npos) name.resize(arrow);
    while (!name.empty() && name.back() == '/') name.pop_back();
    out[name] = {std::stoull(size), mode[0]};
  }
  return out;
}

// Fixture that builds one small source tree and offers helpers to archive it with real tools,
// decode it into a staging folder and compare. The usual path is shell, then decode or
// decode_compressed_tar with fresh_stage(), then expect_tree, which also checks and clears the
// skipped members gathered by reporter().
class MemberDecodingTools : public ::testing::Test {
 protected:
  // The skip returns from here and keeps the test body from running, as does a failed ASSERT
  // below, so tests may count on the whole tree.
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
    std::filesystem::create_directories(dir_ / "src/sub");
    dir_.write("src/a.txt", "alpha\n");
    dir_.write("src/run.sh", "#!/bin/sh\necho hi\n");
    dir_.write("src/sub/b.bin", noise(70000));
    dir_.write("src/empty", "");
    // Modes are set outright so that the machine's umask has no say. The times come last, because
    // creating the link would renew the time of src, and -h stamps the link itself instead of
    // a.txt behind it.
    ASSERT_TRUE(shell("chmod 0644 src/a.txt src/sub/b.bin src/empty && chmod 0755 src/run.sh "
                      "src src/sub && ln -s a.txt src/link && "
                      "find src -exec touch -h -d @1700000000 {} +"));
  }

  bool shell(const std::string& script) { return run_shell(dir_.path(), script).has_value(); }
  // A failed command gives an empty string, which expect_tree catches as an empty listing.
  std::string out(const std::string& script) { return run_shell(dir_.path(), script).value_or(""); }

  bool have(const char* tool) { return std::filesystem::exists(std::string("/usr/bin/") + tool); }

  // Makes a new numbered staging folder and returns a pointer that stays owned by outputs_. It
  // remains valid while later calls grow the vector, since only the unique_ptrs move. The newest
  // stage is also reached through outputs_.back().
  core::StagedOutputs* fresh_stage() {
    const auto root = dir_ / (".quorvanta-stage" + std::to_string(++stages_));
    EXPECT_EQ(::mkdir(root.c_str(), 0700), 0);
    core::OutputLimits limits;
    limits.engine = core::default_engine_limits(core::EngineDomain::Archive);
    outputs_.emplace_back(std::make_unique<core::StagedOutputs>(root, limits));
    return outputs_.back().get();
  }

  SkippedMemberReporter reporter() {
    return [this](const std::filesystem::path&, const SkippedMember& m) {
      skipped_.push_back(m.kind + ":" + m.name);
    };
  }

  // Opens the archive in the temporary folder and decodes it under the given kind. The descriptor
  // closes on return, so the members handed back must not need it. A null stage asks for a listing
  // without output.
  core::Result<std::vector<StagedMember>> decode(const std::string& name, std::string_view kind,
                                                 core::StagedOutputs* stage,
                                                 const ArchiveBudget& budget = test_budget(),
                                                 std::int64_t single_time = 0) {
    const platform::UniqueFd fd(::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    return decode_archive_members(fd.get(), kind, dir_ / name, single_time, budget, stage,
                                  reporter());
  }

  // Works in two steps on one stream: opening it, then reading TAR members from its reader. The
  // TAR guess is only handed out through looked_like_tar and does not steer the call. fd is
  // declared before stream, so the descriptor is closed after the stream is gone.
  core::Result<std::vector<StagedMember>> decode_compressed_tar(
      const std::string& name, std::string_view format, core::StagedOutputs* stage,
      bool* looked_like_tar = nullptr) {
    const platform::UniqueFd fd(::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    auto stream = open_compressed_stream(fd.get(), format, dir_ / name, test_budget());
    if (!stream) return std::unexpected(stream.error());
    if (looked_like_tar != nullptr) *looked_like_tar = stream->looks_like_tar;
    return archive_consume_tar_stream(*stream->reader, stream->encoded_counter, dir_ / name,
                                      test_budget(), stage, reporter());
  }

  // The members against the source tree and bsdtar's listing of `archive`.
  void expect_tree(const std::vector<StagedMember>& members, const std::string& archive,
                   bool staged_root) {
    std::map<std::string, StagedMember> by_name;
    for (const StagedMember& m : members) by_name[m.name] = m;
    const auto listing = bsdtar_listing(out("bsdtar -tvf " + archive));
    // An ASSERT in this helper ends only the helper, so a caller's loop goes on with the next
    // archive, and skipped_ is then left uncleared for it.
    ASSERT_FALSE(listing.empty()) << archive;
    for (const auto& [name, entry] : listing) {
      if (entry.second == 'l') {
        EXPECT_FALSE(by_name.contains(name)) << archive << ": link " << name << " extracted";
        continue;
      }
      // This check has to come before the lookups with [], which would insert an empty member for
      // a missing name and spoil the count below.
      ASSERT_TRUE(by_name.contains(name)) << archive << ": " << name << " missing";
      EXPECT_EQ(by_name[name].size, entry.first) << archive << ": " << name;
      EXPECT_EQ(by_name[name].is_directory, entry.second == 'd') << archive << ": " << name;
    }
    // The tree lists seven names (src, a.txt, run.sh, empty, link, sub and b.bin), of which six
    // are decoded.
    EXPECT_EQ(by_name.size() + 1, listing.size()) << archive;  // all but the link
    EXPECT_EQ(by_name["src/run.sh"].mode, 0755u) << archive;
    EXPECT_EQ(by_name["src/a.txt"].mode, 0644u) << archive;
    EXPECT_EQ(by_name["src/sub"].mode, 0755u) << archive;
    EXPECT_EQ(by_name["src/a.txt"].mtime_seconds, kTreeTime) << archive;
    EXPECT_EQ(by_name["src/sub/b.bin"].crc32, core::zip_crc32(noise(70000))) << archive;
    EXPECT_EQ(skipped_, std::vector<std::string>{"symlink:src/link"}) << archive;
    skipped_.clear();
    if (staged_root) {
      // The newest stage has to be the one these members went into, so callers create no other
      // stage between decoding and this check.
      const auto root = outputs_.back()->root();
      EXPECT_EQ(testing::read_file(root / "src/sub/b.bin"), noise(70000)) << archive;
      struct stat status {};
      ASSERT_EQ(::stat((root / "src/run.sh").c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0755u) << archive;
      EXPECT_EQ(status.st_mtim.tv_sec, kTreeTime) << archive;
    }
  }

  // Declared first and so destroyed last: the staging objects in outputs_ go before the folder
  // that holds their roots.
  testing::TempDir dir_;
  std::vector<std::unique_ptr<core::StagedOutputs>> outputs_;
  std::vector<std::string> skipped_;
  int stages_ = 0;
};

TEST_F(MemberDecodingTools, ArchivesDecodeToWhatBsdtarLists) {
  // -y for zip, and -snl for 7zz below, store the link as a link. Without them it would be
  // followed and archived as a file, and the expected "symlink:src/link" report would not come.
  ASSERT_TRUE(shell("zip -qry unix.zip src && tar -cf plain.tar src"));
  struct Case {
    std::string archive;
    std::string kind;
  };
  std::vector<Case> cases = {{"unix.zip", "zip"}, {"plain.tar", "tar"}};
  if (have("7zz")) {
    ASSERT_TRUE(shell("7zz a -bd -snl -m0=lzma2 lzma2.7z src >/dev/null && "
                      "7zz a -bd -snl -m0=lzma lzma.7z src >/dev/null && "
                      "7zz a -bd -snl -m0=copy copy.7z src >/dev/null"));
    for (const char* name : {"lzma2.7z", "lzma.7z", "copy.7z"}) cases.push_back({name, "7z"});
  }
  for (const Case& c : cases) {
    auto members = decode(c.archive, c.kind, fresh_stage());
    ASSERT_TRUE(members.has_value()) << c.archive << ": " << core::error_text(members.error());
    expect_tree(*members, c.archive, true);
  }
}

TEST_F(MemberDecodingTools, CompressedTarStreamsDecodeToWhatBsdtarLists) {
  ASSERT_TRUE(shell("tar -czf t.tar.gz src && tar -cJf t.tar.xz src && tar -I zstd -cf t.tar.zst src"));
  for (const auto& [name, format] : std::vector<std::pair<std::string, std::string>>{
           {"t.tar.gz", "tar.gz"}, {"t.tar.xz", "tar.xz"}, {"t.tar.zst", "tar.zst"}}) {
    bool looked = false;
    // The TAR check and the member pass share one stream, so whatever the check looked at has to
    // reach the TAR reader again; a lost block would show up as missing members.
    auto members = decode_compressed_tar(name, format, fresh_stage(), &looked);
    ASSERT_TRUE(members.has_value()) << name << ": " << core::error_text(members.error());
    EXPECT_TRUE(looked) << name;
    expect_tree(*members, name, true);
  }
}

TEST_F(MemberDecodingTools, SmallAndEmptyStreamsAreNotTar) {
  // Three ways to have no TAR header: 5 bytes, less than one 512-byte block; 1024 zero bytes; and
  // a TAR of no files, which is zero blocks alone. Each still opens without an error, and a format
  // name such as tar.xz does not force the flag.
  ASSERT_TRUE(shell("printf 'short' | gzip > short.gz && head -c 1024 /dev/zero | xz > empty.tar.xz && "
                    "tar -cf - -T /dev/null | zstd -q > none.tar.zst"));
  for (const auto& [name, format] : std::vector<std::pair<std::string, std::string>>{
           {"short.gz", "gz"}, {"empty.tar.xz", "tar.xz"}, {"none.tar.zst", "tar.zst"}}) {
    const platform::UniqueFd fd(::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    auto stream = open_compressed_stream(fd.get(), format, name, test_budget());
    ASSERT_TRUE(stream.has_value()) << name << ": " << core::error_text(stream.error());
    EXPECT_FALSE(stream->looks_like_tar) << name;
  }
}

// Members of 1 MiB and more are decoded ahead on a helper thread when the
// budget reads the steady clock: they stage exactly as on the job's thread,
// and damage in the middle of one fails with the same error.
TEST_F(MemberDecodingTools, LargeMembersDecodedAheadStageAsOnTheJobsThread) {
  // 300000 bytes and 12 rounds of 105000 make 1560000, above the 1 MiB (1048576) from which
  // members are decoded ahead. The long runs between the noise give the compressors something to
  // shrink.
  std::string big = noise(300000);
  for (int i = 0; i < 12; ++i) big += std::string(100000, static_cast<char>('a' + i)) + noise(5000);
  std::filesystem::create_directories(dir_ / "large");
  dir_.write("large/big.bin", big);
  dir_.write("large/small.txt", "small\n");
  std::string archives = "zip -qr large.zip large";
  if (have("7zz")) archives += " && 7zz a -bd -m0=lzma2 large.7z large >/dev/null";
  ASSERT_TRUE(shell(archives));
  for (const std::string& name : {std::string("large.zip"), std::string("large.7z")}) {
    if (!std::filesystem::exists(dir_ / name)) continue;
    std::string damaged = testing::read_file(dir_ / name);
    // XOR with a non-zero value changes every byte it touches. A third of the way in lies inside
    // the data of big.bin, since the rest of the archive is tiny.
    for (std::size_t i = 0; i < 64; ++i) damaged[damaged.size() / 3 + i] ^= 0x5A;
    dir_.write("damaged-" + name, damaged);
    const std::string format = name.substr(name.find('.') + 1);
    for (const std::string& file : {name, "damaged-" + name}) {
      SCOPED_TRACE(file);
      ArchiveBudget steady = test_budget();
      // An empty clock makes the budget read the steady clock, which turns on decoding ahead. The
      // deadline goes with it, so that no time from the test clock is compared with the real one.
      steady.clock = {};
      steady.deadline.reset();
      auto direct = decode(file, format, fresh_stage());
      auto ahead = decode(file, format, fresh_stage(), steady);
      ASSERT_EQ(direct.has_value(), ahead.has_value());
      if (direct) {
        EXPECT_EQ(*direct, *ahead);
        EXPECT_EQ(testing::read_file(outputs_.back()->root() / "large/big.bin"), big);
      } else {
        EXPECT_EQ(core::error_text(direct.error()), core::error_text(ahead.error()));
      }
      if (file == name) EXPECT_TRUE(direct.has_value()) << core::error_text(direct.error());
      else EXPECT_FALSE(direct.has_value());
    }
  }
}

// A conversion stages its ZIP members on several workers when the budget
// reads the steady clock (and on the job's thread with a test clock): the
// members, the staged files and the TAR written from them are the same, and
// an archive failing late (a CRC-32 in its last member, a name differing only
// in case, damage in a large member) fails with the same error.
TEST_F(MemberDecodingTools, ConversionMembersStagedOnWorkersAsOnTheJobsThread) {
  std::string big = noise(200000);
  for (int i = 0; i < 10; ++i) big += std::string(100000, static_cast<char>('a' + i)) + noise(3000);
  std::filesystem::create_directories(dir_ / "tree/d1/d2");
  std::filesystem::create_directories(dir_ / "tree/hollow");
  std::filesystem::create_directories(dir_ / "late");
  dir_.write("tree/big.bin", big);
  dir_.write("tree/empty", "");
  for (int i = 0; i < 90; ++i) {
    const std::string folder = i % 3 == 0 ? "tree/" : i % 3 == 1 ? "tree/d1/" : "tree/d1/d2/";
    dir_.write(folder + "f" + std::to_string(i) + ".txt", noise(static_cast<std::size_t>(i) * 97));
  }
  dir_.write("late/last.txt", "the last member, stored: MARK-LAST-MEMBER");
  dir_.write("late/Name.txt", "upper");
  dir_.write("late/name.txt", "lower");
  // last.txt is added by a second zip run, which puts it after the tree, and with -0, which stores
  // it uncompressed so that its text can be found in the archive bytes.
  ASSERT_TRUE(shell("zip -qr good.zip tree && zip -q0 good.zip late/last.txt && "
                    "zip -qr case.zip tree && zip -q case.zip late/Name.txt late/name.txt"));
  std::string crc = testing::read_file(dir_ / "good.zip");
  // Flipping this bit turns M into m in the stored data: the sizes still agree, and only the
  // CRC-32 of the last member tells the difference.
  crc[crc.find("MARK-LAST")] ^= 0x20;
  dir_.write("crc.zip", crc);
  std::string damaged = testing::read_file(dir_ / "good.zip");
  for (std::size_t i = 0; i < 64; ++i) damaged[damaged.size() / 3 + i] ^= 0x5A;
  dir_.write("damaged.zip", damaged);

  // The TAR a conversion writes from a staging folder.
  const auto tar_of = [&](const std::vector<StagedMember>& members, core::StagedOutputs* stage) {
    // Both calls in a round get the same path, because stages_ has not changed between them. That
    // works since O_TRUNC empties the file and the first TAR has already been returned as a
    // string.
    const auto path = dir_ / ("out" + std::to_string(stages_) + ".tar");
    const platform::UniqueFd out(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    BoundedOutputWriter writer(out.get(), test_budget(), path);
    EXPECT_TRUE(repack_staged_members(writer, "tar", stage->root(), members, path, test_budget()));
    return testing::read_file(path);
  };
  for (const std::string name : {"good.zip", "crc.zip", "case.zip", "damaged.zip"}) {
    SCOPED_TRACE(name);
    ArchiveBudget steady = test_budget();
    steady.clock = {};
    steady.deadline.reset();
    auto* one_stage = fresh_stage();
    auto one = decode(name, "zip", one_stage);
    auto* workers_stage = fresh_stage();
    auto workers = decode(name, "zip", workers_stage, steady);
    // The message is built only when the two outcomes differ, and then exactly one side holds an
    // error, which the conditional picks.
    ASSERT_EQ(one.has_value(), workers.has_value())
        << core::error_text(one ? workers.error() : one.error());
    if (name == "case.zip") {
      // Names that differ only in case are two files where the folder
      // tells them apart.
      ASSERT_TRUE(one.has_value()) << core::error_text(one.error());
      EXPECT_EQ(*one, *workers);
      EXPECT_TRUE(std::filesystem::exists(workers_stage->root() / "late/Name.txt"));
      EXPECT_TRUE(std::filesystem::exists(workers_stage->root() / "late/name.txt"));
      continue;
    }
    if (name != "good.zip") {
      ASSERT_FALSE(one.has_value());
      // The error has to be that of the run on the job's thread, whichever worker meets a fault
      // first.
      EXPECT_EQ(core::error_text(one.error()), core::error_text(workers.error()));
      continue;
    }
    ASSERT_TRUE(one.has_value()) << core::error_text(one.error());
    EXPECT_EQ(*one, *workers);
    // The folders are tree, d1, d2 and hollow; the files are the 90 small ones, big.bin, empty and
    // late/last.txt. late itself has no entry, since zip was given only the file in it.
    EXPECT_EQ(one->size(), 97u);  // 4 folders, 93 files
    EXPECT_EQ(testing::read_file(workers_stage->root() / "tree/big.bin"), big);
    const std::string tar = tar_of(*one, one_stage);
    // Guards the comparison that follows, because two empty outputs would also be equal.
    EXPECT_GT(tar.size(), big.size());
    EXPECT_EQ(tar, tar_of(*workers, workers_stage));
  }
}

// A gzip stream decoded into one file, as an extraction stages it.
class SingleStreamTools : public MemberDecodingTools {
 protected:
  // Decodes into one file named decoded, which each call that gets past opening truncates, so a
  // test reads it before the next call. header_time is filled before decoding and is therefore set
  // even when the data turns out bad.
  core::Result<SingleStreamResult> decode_single(const std::string& name, std::string_view format,
                                                 const ArchiveBudget& budget = test_budget(),
                                                 std::uint32_t* header_time = nullptr) {
    const platform::UniqueFd fd(::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    auto stream = open_compressed_stream(fd.get(), format, name, budget);
    if (!stream) return std::unexpected(stream.error());
    if (header_time != nullptr) *header_time = stream->header_time;
    const platform::UniqueFd target(
        ::open((dir_ / "decoded").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    StagedFileWriter writer(target.get(), budget, name);
    return decode_single_stream(*stream, writer, name, budget);
  }
};

using CompressedStreamTools = SingleStreamTools;

TEST_F(CompressedStreamTools, GzipMembersFollowOneAnother) {
  // touch runs before gzip, which copies the file's time into the header; the 1600000000 expected
  // below is thus the time of the first member.
  ASSERT_TRUE(shell("printf 'first part\\n' > one && printf 'second part\\n' > two && "
                    "touch -d @1600000000 one && gzip -k one"));
  std::string second_member = "gzip -c two";
  if (have("pigz")) second_member = "pigz -c two";
  ASSERT_TRUE(shell("cat one.gz > both.gz && " + second_member + " >> both.gz"));
  std::uint32_t header_time = 0;
  auto decoded = decode_single("both.gz", "gz", test_budget(), &header_time);
  ASSERT_TRUE(decoded.has_value()) << core::error_text(decoded.error());
  EXPECT_EQ(testing::read_file(dir_ / "decoded"), "first part\nsecond part\n");
  EXPECT_EQ(decoded->crc32, core::zip_crc32("first part\nsecond part\n"));
  EXPECT_EQ(header_time, 1600000000u);
  EXPECT_FALSE(decoded->empty_tar);

  // Text after the last member is no member: what gzip -d makes of the
  // members before it is the file, and the rest is noted.
  ASSERT_TRUE(
      shell("cat one.gz > trailing.gz && printf 'not a gzip member' >> trailing.gz && "
            "{ gzip -dc trailing.gz > by_gzip 2>/dev/null; [ $? = 2 ]; }"));
  // A named budget, since the decoder reports the leftover bytes through its unread_tail flag; the
  // default argument would be gone before the flag could be read.
  const ArchiveBudget budget = test_budget();
  auto trailing = decode_single("trailing.gz", "gz", budget);
  ASSERT_TRUE(trailing.has_value()) << core::error_text(trailing.error());
  EXPECT_EQ(testing::read_file(dir_ / "decoded"), testing::read_file(dir_ / "by_gzip"));
  EXPECT_EQ(testing::read_file(dir_ / "decoded"), "first part\n");
  EXPECT_TRUE(budget.unread_tail->load());

  // A second member cut short after its header is a truncation still.
  ASSERT_TRUE(shell("head -c -6 both.gz > cut.gz"));
  // A gzip member ends in an 8-byte trailer, so cutting 6 bytes leaves the compressed data whole
  // and the trailer short. Since this member has begun, its bytes count as damage and not as a
  // tail to be noted and passed over.
  auto cut = decode_single("cut.gz", "gz");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind, ErrorKind::DecodeFailed) << core::error_text(cut.error());
  EXPECT_EQ(cut.error().detail, "truncated gzip stream");
}

TEST_F(CompressedStreamTools, EmptyTarFlagNeedsWholeZeroBlocks) {
  struct Case {
    std::string make;
    bool empty_tar;
  };
  // 512 is the TAR block size: 1024 bytes are two blocks and 10240 a full record of 20, while
  // 10752 is one block more. 1023 and 1030 are no multiples of it. The last case is 700 + 1 + 835
  // = 1536 bytes, three whole blocks with a single non-zero byte.
  const std::vector<Case> cases = {
      {"head -c 1024 /dev/zero", true},
      {"head -c 2048 /dev/zero", true},
      {"head -c 10240 /dev/zero", true},
      {"head -c 10752 /dev/zero", false},  // a file of zeros, not an empty TAR
      {"head -c 1023 /dev/zero", false},
      {"head -c 1030 /dev/zero", false},
      {"{ head -c 700 /dev/zero; printf x; head -c 835 /dev/zero; }", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(shell(c.make + " | gzip > z.gz"));
    auto decoded = decode_single("z.gz", "gz");
    ASSERT_TRUE(decoded.has_value()) << c.make << ": " << core::error_text(decoded.error());
    EXPECT_EQ(decoded->empty_tar, c.empty_tar) << c.make;
  }
}

TEST_F(CompressedStreamTools, DecoderMemoryLimitsRefuseLargeWindows) {
  // The limits look at the dictionary or window named in the stream, not at the 4096 bytes of
  // data. cat feeds zstd through a pipe so that the input size is unknown and the window is not
  // cut down to fit it.
  ASSERT_TRUE(shell("head -c 4096 /dev/urandom > data && "
                    "xz -c --lzma2=dict=16MiB,mf=hc3 data > big.xz && "
                    "cat data | zstd -q --long=28 -c > big.zst"));
  ArchiveBudget small = test_budget();
  small.memory_budget_bytes = 8ull << 20;
  auto xz = decode_single("big.xz", "xz", small);
  ASSERT_FALSE(xz.has_value());
  EXPECT_EQ(xz.error().kind, ErrorKind::DecodeFailed) << core::error_text(xz.error());
  EXPECT_TRUE(decode_single("big.xz", "xz").has_value()) << "the default budget allows 16 MiB";

  // A window log of 28 means 256 MiB, over the 27 that the test budget allows, so this fails even
  // without the small budget.
  auto zst = decode_single("big.zst", "zst");
  ASSERT_FALSE(zst.has_value());
  EXPECT_EQ(zst.error().kind, ErrorKind::LimitsExceeded) << core::error_text(zst.error());
  EXPECT_EQ(zst.error().detail, "This archive needs more memory to unpack than Quorvanta allows.");
}

TEST_F(CompressedStreamTools, SingleKindStagesTheStemWithTheHeaderTime) {
  ASSERT_TRUE(shell("printf 'report body' > report.txt"));
  auto* stage = fresh_stage();
  // The bytes are staged as they are, and the time passed in becomes the member's time. The name
  // loses .txt because the last extension is dropped whatever it is.
  auto members = decode("report.txt", "single", stage, test_budget(), 1600000000);
  ASSERT_TRUE(members.has_value()) << core::error_text(members.error());
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0].name, "report");
  EXPECT_EQ((*members)[0].mtime_seconds, 1600000000);
  EXPECT_EQ((*members)[0].crc32, core::zip_crc32("report body"));
  EXPECT_EQ(testing::read_file(stage->root() / "report"), "report body");
}

using SevenZipReaderTools = MemberDecodingTools;

TEST_F(SevenZipReaderTools, StructureListingReadsNoData) {
  if (!have("7zz")) GTEST_SKIP() << "7zz is not installed";
  ASSERT_TRUE(shell("7zz a -bd -snl -m0=lzma2 t.7z src >/dev/null"));
  // Damage the packed data right after the signature header: the full pass
  // has to notice, the structure listing never reads it.
  std::string bytes = testing::read_file(dir_ / "t.7z");
  // The signature header takes 32 bytes, so bytes 40 to 199 fall in the packed data, which 70000
  // bytes of noise make far longer than that. The header database at the end stays intact.
  for (std::size_t i = 40; i < 200; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  dir_.write("damaged.7z", bytes);
  auto listed = decode("damaged.7z", "7z_structure", nullptr);
  ASSERT_TRUE(listed.has_value()) << core::error_text(listed.error());
  std::map<std::string, StagedMember> by_name;
  for (const StagedMember& m : *listed) by_name[m.name] = m;
  // This CRC is the one recorded in the header database, so it matches the original bytes although
  // the packed ones are damaged.
  EXPECT_EQ(by_name["src/sub/b.bin"].crc32, core::zip_crc32(noise(70000)));
  EXPECT_EQ(by_name["src/run.sh"].mode, 0755u);
  EXPECT_EQ(by_name["src/a.txt"].mode, 0644u);
  EXPECT_EQ(by_name["src/sub"].mode, 0755u);
  EXPECT_EQ(by_name["src/a.txt"].mtime_seconds, kTreeTime);
  EXPECT_FALSE(decode("damaged.7z", "7z", fresh_stage()).has_value());
}

// 7-Zip's filters for executables and BCJ2's four streams, each in front
// of LZMA and LZMA2, give back what 7zz x gives, byte for byte.
TEST_F(SevenZipReaderTools, FilteredBlocksMatchSevenZip) {
  if (!have("7zz")) GTEST_SKIP() << "7zz is not installed";
  ASSERT_TRUE(shell("mkdir exe && cp /usr/bin/ls /usr/bin/cp exe/ && head -c 300000 /dev/urandom > exe/noise"));
  // -m0, -m1 and so on number the coders, and -mb0s1:2 connects stream 1 of coder 0 to coder 2,
  // which is how the streams of BCJ2 get coders of their own. A filter for another processor still
  // applies here, since it is a reversible change to any bytes.
  const std::vector<std::string> methods = {
      "",  // 7-Zip's choice for executables: BCJ with LZMA2
      "-m0=BCJ2 -m1=LZMA",
      "-m0=BCJ2 -m1=LZMA2:d=1m -m2=LZMA:d=64k -m3=LZMA:d=64k -mb0s0:1 -mb0s1:2 -mb0s2:3",
      "-m0=BCJ -m1=LZMA",
      "-m0=ARM64 -m1=LZMA2",
      "-m0=ARM -m1=LZMA",
      "-m0=ARMT -m1=LZMA2",
      "-m0=PPC -m1=LZMA2",
      "-m0=SPARC -m1=LZMA",
      "-m0=IA64 -m1=LZMA2",
      "-m0=Delta:4 -m1=LZMA2",
      "-m0=Delta:2 -m1=BCJ -m2=LZMA -mb0s0:1 -mb1s0:2",
  };
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const std::string archive = "f" + std::to_string(i) + ".7z";
    const std::string oracle = "x" + std::to_string(i);
    // Packing from inside exe gives members without a folder prefix, so one name finds both the
    // staged file and the one 7zz unpacked.
    ASSERT_TRUE(shell("cd exe && 7zz a -bd " + methods[i] + " ../" + archive + " ls cp noise >/dev/null && "
                      "cd .. && 7zz x -bd -o" + oracle + " " + archive + " >/dev/null"))
        << methods[i];
    auto* stage = fresh_stage();
    auto members = decode(archive, "7z", stage);
    ASSERT_TRUE(members.has_value()) << methods[i] << ": " << core::error_text(members.error());
    EXPECT_EQ(members->size(), 3u) << methods[i];
    for (const char* name : {"ls", "cp", "noise"}) {
      EXPECT_EQ(testing::read_file(stage->root() / name), testing::read_file(dir_ / oracle / name))
          << methods[i] << ": " << name;
    }
  }
}

// A block whose LZMA2 stream 7-Zip split into segments (each a new
// dictionary) decodes them side by side when the budget reads the steady
// clock: the members are 7zz x's, byte for byte, and damage in a later
// segment fails with the same error as on the job's thread.
TEST_F(SevenZipReaderTools, SegmentedLzma2DecodesSideBySideAsOnTheJobsThread) {
  if (!have("7zz")) GTEST_SKIP() << "7zz is not installed";
  // c=128k cuts the input into segments. -mhc=off leaves the header database uncompressed right
  // behind the packed data, which the offset arithmetic below needs. Only bcj.7z is unpacked as
  // the oracle, because plain.7z holds the same three files.
  ASSERT_TRUE(shell("mkdir seg && cp /usr/bin/ls /usr/bin/cp seg/ && head -c 300000 /dev/urandom > seg/noise && "
                    "cd seg && 7zz a -bd -mmt4 -mhc=off -m0=BCJ -m1=LZMA2:d=64k:c=128k ../bcj.7z ls cp noise >/dev/null && "
                    "7zz a -bd -mmt4 -mf=off -m0=LZMA2:d=64k:c=128k ../plain.7z ls cp noise >/dev/null && cd .. && "
                    "7zz x -bd -ooracle bcj.7z >/dev/null"));
  // Damage inside the last segment's data, short of the end mark that ends
  // the packed stream where the (uncompressed) header database begins.
  std::string damaged = testing::read_file(dir_ / "bcj.7z");
  std::uint64_t header_offset = 0;
  // Byte 12 of the signature header holds the offset of the header database as a 64-bit number,
  // counted from the end of those 32 bytes. memcpy takes it in the machine's byte order, so this
  // expects a little-endian one.
  std::memcpy(&header_offset, damaged.data() + 12, sizeof header_offset);
  const std::size_t packed_end = 32 + static_cast<std::size_t>(header_offset);
  for (std::size_t i = 0; i < 16; ++i) damaged[packed_end - 400 + i] ^= 0x5A;
  dir_.write("damaged.7z", damaged);
  for (const std::string name : {"bcj.7z", "plain.7z", "damaged.7z"}) {
    SCOPED_TRACE(name);
    ArchiveBudget steady = test_budget();
    steady.clock = {};
    steady.deadline.reset();
    auto direct = decode(name, "7z", fresh_stage());
    auto* side_stage = fresh_stage();
    auto side = decode(name, "7z", side_stage, steady);
    ASSERT_EQ(direct.has_value(), side.has_value());
    if (name == "damaged.7z") {
      ASSERT_FALSE(direct.has_value());
      EXPECT_EQ(core::error_text(direct.error()), core::error_text(side.error()));
      continue;
    }
    ASSERT_TRUE(side.has_value()) << core::error_text(side.error());
    EXPECT_EQ(*direct, *side);
    for (const char* member : {"ls", "cp", "noise"}) {
      EXPECT_EQ(testing::read_file(side_stage->root() / member), testing::read_file(dir_ / "oracle" / member))
          << member;
    }
  }
}

TEST_F(SevenZipReaderTools, LimitsAndEncryptionAreRefusedBeforeData) {
  if (!have("7zz")) GTEST_SKIP() << "7zz is not installed";
  ASSERT_TRUE(shell("cd src && 7zz a -bd -m0=lzma2 ../t.7z a.txt run.sh sub >/dev/null && cd .. && "
                    "7zz a -bd -psecret enc.7z src/run.sh >/dev/null && "
                    "7zz a -bd -psecret -mhe=on hidden.7z src/run.sh >/dev/null"));
  auto listed = decode("t.7z", "7z_structure", nullptr);
  ASSERT_TRUE(listed.has_value()) << core::error_text(listed.error());
  std::uint64_t total = 0;
  for (const StagedMember& m : *listed) total += m.size;

  ArchiveBudget entries = test_budget();
  // Both limits sit one below what the archive needs. The end of the test sets them to exactly
  // that need and expects success, so a limit may be reached but not passed.
  entries.max_output_entries = listed->size() - 1;
  ArchiveBudget bytes = test_budget();
  bytes.max_output_bytes = total - 1;
  struct Case {
    std::string archive;
    ArchiveBudget budget;
    ErrorKind kind;
    std::string detail;
  };
  // enc.7z encrypts the data and leaves its names readable, while hidden.7z encrypts the header
  // too through -mhe=on. Both have to end in the same message.
  const std::vector<Case> cases = {
      {"t.7z", entries, ErrorKind::LimitsExceeded, "7Z entry count limit exceeded"},
      {"t.7z", bytes, ErrorKind::LimitsExceeded, "This archive expands too much to unpack safely."},
      {"enc.7z", test_budget(), ErrorKind::UnsupportedInput,
       "Encrypted 7Z archives aren't supported yet."},
      {"hidden.7z", test_budget(), ErrorKind::UnsupportedInput,
       "Encrypted 7Z archives aren't supported yet."},
  };
  for (const Case& c : cases) {
    auto* stage = fresh_stage();
    auto result = decode(c.archive, "7z", stage, c.budget);
    ASSERT_FALSE(result.has_value()) << c.detail;
    EXPECT_EQ(result.error().kind, c.kind) << core::error_text(result.error());
    EXPECT_EQ(result.error().detail, c.detail);
    EXPECT_TRUE(std::filesystem::is_empty(stage->root())) << c.detail;
  }
  ArchiveBudget exact = test_budget();
  exact.max_output_bytes = total;
  exact.max_output_entries = listed->size();
  auto fits = decode("t.7z", "7z", fresh_stage(), exact);
  EXPECT_TRUE(fits.has_value()) << core::error_text(fits.error());
}

using ZipMemberDecodingTools = MemberDecodingTools;

TEST_F(ZipMemberDecodingTools, MsDosHostsAndDuplicateNames) {
  // zip writes the entries in argument order, with a folder's content right after it: a.txt is 0,
  // sub/ is 1, b.bin is 2 and run.sh is 3.
  ASSERT_TRUE(shell("zip -qr dos.zip src/a.txt src/sub/ src/run.sh"));
  std::string zip = testing::read_file(dir_ / "dos.zip");
  // Entry 1 (src/sub/): made on MS-DOS, attributes directory + read-only.
  const std::size_t sub = central_header_at(zip, 1);
  // In a central header byte 5 is the host that made the entry, 0 for MS-DOS, and bytes 38 to 41
  // are the external attributes, lowest byte first. The upper half is cleared so that no Unix mode
  // remains.
  zip[sub + 5] = 0;
  zip[sub + 38] = 0x11;
  zip[sub + 39] = 0;
  zip[sub + 40] = 0;
  zip[sub + 41] = 0;
  // Entry 3 (src/run.sh, after src/sub/b.bin): MS-DOS, a plain file.
  const std::size_t run = central_header_at(zip, 3);
  zip[run + 5] = 0;
  for (int i = 38; i < 42; ++i) zip[run + i] = 0;
  dir_.write("patched.zip", zip);
  auto* stage = fresh_stage();
  auto members = decode("patched.zip", "zip", stage);
  ASSERT_TRUE(members.has_value()) << core::error_text(members.error());
  std::map<std::string, StagedMember> by_name;
  for (const StagedMember& m : *members) by_name[m.name] = m;
  EXPECT_TRUE(by_name["src/sub"].is_directory);
  EXPECT_EQ(by_name["src/sub"].mode, 0755u);  // staged folders are always 0755
  EXPECT_EQ(by_name["src/run.sh"].mode, 0644u);  // 0o100664 has no execute bit

  // Two entries that decode to one name.
  ASSERT_TRUE(shell("mkdir -p d && printf one > d/aa && printf two > d/ab && zip -q dup.zip d/aa d/ab"));
  std::string dup = testing::read_file(dir_ / "dup.zip");
  // Each name stands in a local header and again in the central directory, and the loop changes
  // both so that they agree. The new name has the same length, so no offset moves, and a changed
  // spot no longer matches, so the search ends.
  std::size_t at = 0;
  while ((at = dup.find("d/ab", at)) != std::string::npos) dup[at + 3] = 'a';
  dir_.write("dup-patched.zip", dup);
  auto* dup_stage = fresh_stage();
  auto refused = decode("dup-patched.zip", "zip", dup_stage);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::ValidationFailed) << core::error_text(refused.error());
  EXPECT_TRUE(std::filesystem::is_empty(dup_stage->root()));
}

TEST_F(ZipMemberDecodingTools, DamagedDataFailsItsCrcCheck) {
  ASSERT_TRUE(shell("zip -q0 stored.zip src/sub/b.bin"));
  std::string zip = testing::read_file(dir_ / "stored.zip");
  // A local header takes 30 bytes and this name 13, so byte 100 is file data as long as the extra
  // fields stay within 57 bytes. With -0 there is no decompressor to stumble over the flipped bit;
  // only the CRC-32 can notice it.
  zip[100] = static_cast<char>(zip[100] ^ 1);
  dir_.write("flipped.zip", zip);
  auto result = decode("flipped.zip", "zip", fresh_stage());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailed) << core::error_text(result.error());
}

}  // namespace
}  // namespace quorvanta::engines::archive
