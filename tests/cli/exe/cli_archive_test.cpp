// quorvanta end to end on archives: extraction of every supported format,
// conversion between archive formats, creation in every output format, and
// hostile archives that leave the folder as it was. The peer tools (zip,
// 7zz, GNU tar, bsdtar, gzip, xz, zstd, unzip, zipinfo) make the inputs and
// check the outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/subprocess/capture_runner.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/archive/rar_fixture.h"
#include "tests/support/free_space.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

namespace fs = std::filesystem;

// Archive jobs leave a gigabyte free after their output; these outputs are small.
constexpr std::uint64_t kArchiveJobSpace = (1ull << 30) + (64ull << 20);

// Gives every test its own folder with a small src tree: a.txt of 6 bytes, run.sh of 10 bytes with
// mode 755, and sub/b.bin of 70000 random bytes. The tests build archives there with the peer
// tools, run the program in the same folder and compare results through folder() and tree().
class CliArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/bsdtar", "/usr/bin/7zz", "/usr/bin/zip", "/usr/bin/zstd"}) {
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // chmod makes the modes independent of the umask. The touch has to come last, because creating
    // entries changes a folder's own time; it sets 1700000000, which is 2023-11-14 22:13:20 UTC,
    // on files and folders alike.
    ASSERT_TRUE(sh("mkdir -p src/sub && printf 'alpha\\n' > src/a.txt && "
                   "head -c 70000 /dev/urandom > src/sub/b.bin && printf '#!/bin/sh\\n' > src/run.sh && "
                   "chmod 644 src/a.txt src/sub/b.bin && chmod 755 src/run.sh src src/sub && "
                   "find src -exec touch -d @1700000000 {} +"));
  }

  // Runs a shell script in the folder; its standard output, or nothing.
  std::optional<std::string> shell(const std::string& script) {
    core::CommandLimits limits;
    limits.capture_limit = 8 << 20;
    limits.line_limit = 64 << 10;
    // The C locale makes sort order by bytes, and UTC fixes the times that tar prints, so expected
    // text does not depend on the machine's settings.
    limits.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}, {"TZ", "UTC"}};
    limits.timeout = std::chrono::seconds(120);
    auto spec = core::validate_command("/bin/sh", std::move(limits));
    if (!spec) return std::nullopt;
    const core::CommandArg args[] = {core::text_arg("-c"), core::text_arg(script)};
    auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), dir_.path(), core::ignore_lines);
    if (!ran) {
      ADD_FAILURE() << script << ": " << core::process_failure_text(ran.error());
      return std::nullopt;
    }
    return std::move(ran->stdout);
  }
  // True also for a script that prints nothing, since an empty string is still a value.
  bool sh(const std::string& script) { return shell(script).has_value(); }

  // Covers the top level only, hidden names included, so comparing the sets from before and after
  // a run shows new entries and leftovers.
  std::set<std::string> folder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The extracted tree as "mode size mtime name" lines, sorted.
  std::string tree(const std::string& root) {
    // mindepth 1 leaves out the root itself. %T@ prints a ten-digit fraction, which sed drops when
    // it is zero, giving for example 644 6 1700000000 a.txt. A time that is off by part of a
    // second keeps its fraction and shows up as a difference.
    return shell("cd '" + root + "' && find . -mindepth 1 -printf '%m %s %T@ %P\\n' | "
                 "sed 's/\\.0000000000 / /' | sort").value_or("");
  }

  TempDir dir_;
};

TEST_F(CliArchive, ExtractsEveryFormatToTheSameTree) {
  QV_SKIP_UNLESS_FREE_SPACE(dir_.path(), kArchiveJobSpace);
  // Each archive is made from inside src, so its members carry no src/ prefix and the extracted
  // folder can be compared directly with src.
  ASSERT_TRUE(sh("cd src && zip -qry ../photos.zip . && 7zz a -bd ../photos.7z . >/dev/null && "
                 "tar -cf ../photos.tar * && tar -czf ../photos.tar.gz * && tar -cJf ../photos.tar.xz * && "
                 "tar -I zstd -cf ../photos.tar.zst *"));
  const std::string expected = tree("src");
  // tree() gives an empty string on failure, and two failures would otherwise compare equal.
  ASSERT_FALSE(expected.empty());
  for (const char* name : {"photos.zip", "photos.7z", "photos.tar", "photos.tar.gz", "photos.tar.xz",
                           "photos.tar.zst"}) {
    const auto before = folder();
    const CliRun run = run_cli({"run", "tool.archive.extract", name}, dir_.path());
    ASSERT_EQ(run.exit_code, 0) << name << ": " << run.err;
    std::vector<std::string> added;
    for (const std::string& entry : folder()) {
      if (!before.contains(entry)) added.push_back(entry);
    }
    ASSERT_EQ(added.size(), 1u) << name;
    EXPECT_EQ(tree(added[0]), expected) << name;
    // All six archives share the stem photos, so the folder is removed to let the next one start
    // from the same state.
    fs::remove_all(dir_ / added[0]);
  }
}

TEST_F(CliArchive, ExtractsStoredRarAsBsdtarDoes) {
  // No RAR writer ships with Debian: the test writes stored RAR 4 and RAR 5
  // archives itself and lets bsdtar say what they hold.
  using namespace engines::archive::rar_fixture;
  const std::string alpha = "alpha\n";
  const std::string bravo(70000, 'b');
  dir_.write("four.rar", std::string(kRar4Signature) + rar4_main() + rar4_file({.name = "docs", .directory = true}) +
                             rar4_file({.name = "docs/a.txt", .data = alpha}) +
                             rar4_file({.name = "run.sh", .data = "#!/bin/sh\n", .attributes = 0100755}) +
                             rar4_file({.name = "b.bin", .data = bravo}) + rar4_end());
  dir_.write("five.rar", std::string(kRar5Signature) + rar5_main() + rar5_file({.name = "docs", .directory = true}) +
                             rar5_file({.name = "docs/a.txt", .data = alpha}) +
                             rar5_file({.name = "run.sh", .data = "#!/bin/sh\n", .attributes = 0100755}) +
                             rar5_file({.name = "b.bin", .data = bravo}) + rar5_end());
  for (const char* name : {"four", "five"}) {
    const std::string archive = std::string(name) + ".rar";
    ASSERT_TRUE(sh("mkdir peer-" + std::string(name) + " && bsdtar -xpf " + archive + " -C peer-" + name));
    const CliRun run = run_cli({"run", "tool.archive.extract", archive}, dir_.path());
    ASSERT_EQ(run.exit_code, 0) << archive << ": " << run.err;
    ASSERT_TRUE(fs::is_directory(dir_ / name)) << archive;
    // Modes, sizes and names come first, then the SHA-256 sums, so contents are compared as well;
    // times are left out.
    const std::string ours = shell(std::string("cd ") + name + " && find . -mindepth 1 -printf '%m %s %P\\n' | sort && "
                                   "find . -type f -exec sha256sum {} + | sort").value_or("");
    // The fallback differs from the one above, so two failed listings cannot pass as equal.
    const std::string peer = shell(std::string("cd peer-") + name + " && find . -mindepth 1 -printf '%m %s %P\\n' | sort && "
                                   "find . -type f -exec sha256sum {} + | sort").value_or("x");
    EXPECT_EQ(ours, peer) << archive;
    // Fixed values guard against both sides agreeing on a wrong result: 10 is the length of the
    // run.sh text and 70000 that of bravo.
    EXPECT_NE(ours.find("755 10 run.sh"), std::string::npos) << ours;
    EXPECT_NE(ours.find("644 70000 b.bin"), std::string::npos) << ours;
  }
}

TEST_F(CliArchive, SingleCompressedFilesAndEmptyTars) {
  // gzip replaces notes.txt with notes.txt.gz, so the name is free for the extracted file.
  // zeros.gz holds 2048 zero bytes, four 512-byte blocks, and two such blocks already mark the end
  // of a tar.
  ASSERT_TRUE(sh("printf 'note\\n' > notes.txt && touch -d @1600000000 notes.txt && gzip notes.txt && "
                 "head -c 2048 /dev/zero | gzip > zeros.gz"));
  CliRun run = run_cli({"run", "tool.archive.extract", "notes.txt.gz"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(shell("stat -c '%Y %s' notes.txt").value_or(""), "1600000000 5\n");
  run = run_cli({"run", "tool.archive.extract", "zeros.gz"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The contents are taken as a tar without members, so the result is an empty folder, not a
  // 2048-byte file.
  EXPECT_TRUE(fs::is_directory(dir_ / "zeros"));
  EXPECT_TRUE(fs::is_empty(dir_ / "zeros"));
}

TEST_F(CliArchive, ConvertsKeepingMembersAndTimes) {
  QV_SKIP_UNLESS_FREE_SPACE(dir_.path(), kArchiveJobSpace);
  ASSERT_TRUE(sh("cd src && zip -qr ../photos.zip . && tar -czf ../backup.tar.gz *"));
  CliRun run = run_cli({"convert", "photos.zip", "--to", "tar"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  run = run_cli({"convert", "backup.tar.gz", "--to", "zip"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The expected line ties together the mode of run.sh, its 10 bytes and the time 1700000000 shown
  // in UTC; the run of spaces is tar's own padding and must match exactly.
  const std::string from_zip = shell("tar --full-time -tvf photos.tar").value_or("");
  EXPECT_NE(from_zip.find("-rwxr-xr-x 0/0              10 2023-11-14 22:13:20 run.sh"),
            std::string::npos) << from_zip;
  EXPECT_TRUE(sh("unzip -tq backup.zip"));
  EXPECT_NE(shell("bsdtar -tvf backup.zip").value_or("").find("sub/b.bin"), std::string::npos);
}

TEST_F(CliArchive, CreatesEveryFormat) {
  QV_SKIP_UNLESS_FREE_SPACE(dir_.path(), kArchiveJobSpace);
  ASSERT_TRUE(sh("printf pdf > report.pdf && ln -s a.txt src/link && mkfifo src/pipe && "
                 "touch src/.DS_Store && mkdir src/__MACOSX"));
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"zip", "unzip -tq"}, {"7z", "7zz t"}, {"tar.gz", "tar -tzf"}, {"tar.xz", "tar -tJf"},
      {"tar.zst", "tar -I zstd -tf"}};
  for (const auto& [format, check] : formats) {
    const CliRun run = run_cli({"run", "tool.archive.compress", "src", "report.pdf", "--param",
                                "format=" + format}, dir_.path());
    ASSERT_EQ(run.exit_code, 0) << format << ": " << run.err;
    EXPECT_NE(run.out.find("Links were skipped: 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Special files were skipped: 1"), std::string::npos) << run.out;
    // The peer's own check runs first and && stops at its failure, which leaves an empty listing
    // that the search for b.bin rejects. bsdtar then lists all five formats alike.
    const std::string listing = shell(check + " Archive." + format + " >/dev/null && bsdtar -tf Archive." + format).value_or("");
    EXPECT_NE(listing.find("src/sub/b.bin"), std::string::npos) << format << listing;
    EXPECT_EQ(listing.find(".DS_Store"), std::string::npos) << format;
    EXPECT_EQ(listing.find("__MACOSX"), std::string::npos) << format;
  }
  const CliRun run = run_cli({"run", "convert.folder.7z", "src"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // sed keeps the Path lines and strips their label. The archive's own line, src.7z, also begins
  // with src, so grep removes it. The whole listing is compared, so any extra entry fails.
  EXPECT_EQ(shell("7zz l -slt src.7z | sed -n 's/^Path = src/src/p' | grep -v '^src.7z$'").value_or(""),
            "src\nsrc/a.txt\nsrc/run.sh\nsrc/sub\nsrc/sub/b.bin\n");
  const std::string info = shell("zipinfo -v Archive.zip").value_or("");
  EXPECT_NE(info.find("Unix file attributes (100755 octal)"), std::string::npos);
}

TEST_F(CliArchive, HostileArchivesLeaveTheFolderAsItWas) {
  // The name ../o.t is six characters long, like ok.txt, so replacing it in place leaves the
  // lengths and offsets stored in the ZIP correct. zeros is deleted once bomb.zip holds its
  // 300000000 bytes.
  ASSERT_TRUE(sh("printf x > ok.txt && zip -q escape.zip ok.txt && "
                 "printf '../evil.txt' | head -c 6 > /dev/null && "
                 "sed 's|ok.txt|../o.t|g' escape.zip > slip.zip && rm escape.zip && "
                 "head -c 300000000 /dev/zero > zeros && zip -q bomb.zip zeros && rm zeros && "
                 "zip -q -P secret enc.zip ok.txt"));
  const auto before = folder();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"slip.zip", "This archive contains a path that points outside its folder, so nothing was extracted."},
      {"bomb.zip", "This archive expands too much to unpack safely."},
      {"enc.zip", "Encrypted ZIP archives aren't supported yet."},
  };
  for (const auto& [name, text] : cases) {
    const CliRun run = run_cli({"run", "tool.archive.extract", name}, dir_.path());
    EXPECT_NE(run.exit_code, 0) << name;
    EXPECT_NE(run.err.find(text), std::string::npos) << name << ": " << run.err;
    EXPECT_EQ(folder(), before) << name;
  }
  // A member written relative to the folder itself would land in its parent, which folder() does
  // not list.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "o.t"));
}

}  // namespace
}  // namespace quorvanta::testing
