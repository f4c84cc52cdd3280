// Archives as GNU tar, bsdtar, 7-Zip, zip and zstd make them, extracted by
// the built quorvanta and compared with what the tools themselves extract:
// names, kinds, modes, times and bytes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engines/archive/tool_runner.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

// `sig PATH`: a folder's members with kind, mode, time, size and digest, or
// a file's digest.
constexpr std::string_view kSignature =
    "sig() { if [ -d \"$1\" ]; then (cd \"$1\" && "
    "find . -mindepth 1 -printf '%P %y %m %T@ %s\\n' | sort && "
    "find . -type f -exec md5sum {} + | sort -k2); else md5sum < \"$1\"; fi; }; ";

// `usig PATH`: the same without times, for archives whose times the tools
// read each their own way (far in the future or the past).
constexpr std::string_view kUntimedSignature =
    "usig() { if [ -d \"$1\" ]; then (cd \"$1\" && "
    "find . -mindepth 1 -printf '%P %y %m %s\\n' | sort && "
    "find . -type f -exec md5sum {} + | sort -k2); else md5sum < \"$1\"; fi; }; ";

// Writes a ZIP of two stored files to standard output, laid out as writers
// and media leave them: `extra` gives both headers libarchive's padded extra
// field (a type-zero block, a timestamp, a type-zero block of four bytes,
// three bytes of padding); `lead` puts 89 bytes before the ZIP without
// moving its offsets, `trail` padding after its end record, `both` the two;
// `gap` leaves bytes between one member's data and the next header.
constexpr std::string_view kZipLayouts =
    "python3 - \"$layout\" > a.zip <<'EOF'\n"
    "import struct, sys, zlib\n"
    "mode = sys.argv[1]\n"
    "ux = bytes.fromhex('55540900' '03d258155cdb58155c')\n"
    "extra = bytes(4) + ux + bytes.fromhex('0000040000000000') + bytes(3) if mode == 'extra' else b''\n"
    "lead = b'x' * 89 if mode in ('lead', 'both') else b''\n"
    "trail = b'padding ' * 40 if mode in ('trail', 'both') else b''\n"
    "gap = bytes(7) if mode == 'gap' else b''\n"
    "out, cd = bytearray(lead), bytearray()\n"
    "for name, data in (('a', b'b\\n'), ('c', b'dd\\n' * 50)):\n"
    "    n = name.encode(); crc = zlib.crc32(data); at = len(out) - len(lead)\n"
    "    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0x6000, 0x5721, crc, len(data),\n"
    "                       len(data), len(n), len(extra)) + n + extra + data + gap\n"
    "    cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x0314, 20, 0, 0, 0x6000, 0x5721, crc,\n"
    "                      len(data), len(data), len(n), len(extra), 0, 0, 0, 0o100644 << 16, at) + n + extra\n"
    "at = len(out) - len(lead)\n"
    "out += cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(cd), at, 0) + trail\n"
    "sys.stdout.buffer.write(out)\n"
    "EOF\n"
    "[ -s a.zip ]";

// `cut N` writes a.zip: z.zip up to N bytes after (or before) the start of
// its central directory.
constexpr std::string_view kCutZip =
    "cut() { python3 -c \"import sys; d = open('z.zip', 'rb').read(); "
    "at = int.from_bytes(d[-6:-2], 'little') + int(sys.argv[1]); "
    "open('a.zip', 'wb').write(d[:at])\" \"$1\"; }; cut";

// bsdtar's extraction with the modes a member without them gets here.
constexpr std::string_view kBsdtarModesAsDos =
    "mkdir o && { bsdtar -xf a.zip -C o 2>/dev/null; true; } && "
    "find o -mindepth 1 -type d -exec chmod 755 {} + && find o -type f -exec chmod 644 {} +";

// A small tree: a folder, a program, a binary file and fixed times.
constexpr std::string_view kTree =
    "mkdir -p t/sub && printf 'alpha\\n' > t/a.txt && printf '#!/bin/sh\\n' > t/run.sh && "
    "head -c 70000 /dev/urandom > t/sub/b.bin && chmod 644 t/a.txt t/sub/b.bin && "
    "chmod 755 t/run.sh t t/sub && find t -exec touch -h -d @1700000000 {} + && ";

class ArchiveCli : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/bsdtar", "/usr/bin/7zz", "/usr/bin/zstd", "/usr/bin/zip"}) {
      if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }

  std::string shell(const std::string& script) {
    return run_shell(dir_.path(), std::string(kSignature) + std::string(kUntimedSignature) + script)
        .value_or("<failed>");
  }

  // Extracts `archive` of folder `folder` with quorvanta and answers the
  // signature (`signature`: sig or usig) of what it made (the one new name
  // beside the archive).
  std::string extracted(const std::string& folder, const std::string& archive,
                        std::string_view signature = "sig") {
    return shell("cd " + folder + " && ls > ../before && " + std::string(QV_CLI_BINARY) +
                 " run tool.archive.extract " + archive + " >/dev/null && ls > ../after && "
                 "new=$(comm -13 ../before ../after) && [ $(echo \"$new\" | wc -l) = 1 ] && " +
                 std::string(signature) + " \"$new\"");
  }

  quorvanta::testing::TempDir dir_;
};

struct MadeArchive {
  const char* name;
  std::string make;    // run in its own folder; writes `archive`
  std::string archive;
  std::string oracle;  // run in the same folder; extracts into o
  std::string_view signature = "sig";  // usig: times left out
};

TEST_F(ArchiveCli, ArchivesAsTheToolsMakeThemExtractAsTheToolsDo) {
  // Files with holes: one at the start, in the middle and at the end, one
  // with more segments than an old GNU header holds, one with no data.
  const std::string kSparse =
      "mkdir s && truncate -s 3M s/holey && printf mid | dd of=s/holey bs=1 seek=1500000 "
      "conv=notrunc 2>/dev/null && for i in $(seq 1 30); do printf x$i | dd of=s/many bs=1 "
      "seek=$((i * 70000)) conv=notrunc 2>/dev/null; done && truncate -s 1M s/empty && "
      "chmod 755 s && chmod 644 s/* && touch -d @1700000000 s/* s && ";
  const std::string skippable = "printf 'P*M\\030\\004\\000\\000\\000skip' ";
  const std::vector<MadeArchive> cases = {
      {"members named ./", std::string(kTree) + "cd t && tar -cf ../a.tar . && cd ..", "a.tar",
       "mkdir o && bsdtar -xf a.tar -C o"},
      {"gzip members named ./", std::string(kTree) + "cd t && tar -czf ../a.tgz . && cd ..", "a.tgz",
       "mkdir o && bsdtar -xf a.tgz -C o"},
      {"V7 tar", std::string(kTree) + "tar --format=v7 -cf a.tar t", "a.tar",
       "mkdir o && bsdtar -xf a.tar -C o"},
      // bsdtar stops at the first end blocks; every member is kept, as tar -i reads it.
      {"concatenated tars",
       std::string(kTree) +
           "tar --no-recursion -cf 1.tar t t/a.txt && tar -cf 2.tar t/sub t/run.sh && cat 1.tar 2.tar > a.tar",
       "a.tar", "mkdir o && tar -xif a.tar -C o"},
      {"GNU sparse files", kSparse + "tar -S -cf a.tar s", "a.tar", "mkdir o && bsdtar -xf a.tar -C o"},
      {"PAX sparse files 1.0", kSparse + "tar --format=pax -S -cf a.tar s", "a.tar",
       "mkdir o && bsdtar -xf a.tar -C o"},
      {"PAX sparse files 0.0", kSparse + "tar --format=pax -S --sparse-version=0.0 -cf a.tar s",
       "a.tar", "mkdir o && bsdtar -xf a.tar -C o"},
      {"PAX sparse files 0.1", kSparse + "tar --format=pax -S --sparse-version=0.1 -cf a.tar s",
       "a.tar", "mkdir o && bsdtar -xf a.tar -C o"},
      {"zstd after a skippable frame",
       std::string(kTree) + "{ " + skippable + "; tar -cf - t | zstd -q; } > a.tar.zst", "a.tar.zst",
       "mkdir o && zstd -dcq a.tar.zst | bsdtar -xf - -C o"},
      {"one file in zstd after a skippable frame",
       "{ " + skippable + "; printf 'hello' | zstd -q; } > a.txt.zst", "a.txt.zst",
       "zstd -dcq a.txt.zst > o"},
      {"a gzip of zeros", "head -c 20000 /dev/zero | gzip > z.gz", "z.gz", "gzip -dc z.gz > o"},
      {"a ZIP after a program (self-extracting)",
       std::string(kTree) + "zip -qr z.zip t && cat /usr/bin/true z.zip > a.zip", "a.zip",
       "mkdir o && bsdtar -xf a.zip -C o"},
      {"a self-extracting ZIP with offsets from the program's start",
       std::string(kTree) + "zip -qr z.zip t && cat /usr/bin/true z.zip > a.zip && zip -qA a.zip", "a.zip",
       "mkdir o && bsdtar -xf a.zip -C o"},
      {"ZIP extra fields padded with zeros",
       "python3 -c \"import zipfile\nz = zipfile.ZipFile('a.zip', 'w')\n"
       "for name, pad in (('a', 3), ('b', 6)):\n"
       "  i = zipfile.ZipInfo(name, (2023, 11, 14, 22, 13, 20))\n"
       "  i.external_attr = 0o100644 << 16\n  i.extra = bytes(pad)\n  z.writestr(i, name)\n"
       "z.close()\"",
       "a.zip", "mkdir o && bsdtar -xf a.zip -C o"},
      {"names differing only in case",
       "mkdir c && printf 1 > c/README.txt && printf 2 > c/readme.TXT && cd c && "
       "zip -q ../a.zip README.txt readme.TXT && cd ..",
       "a.zip", "mkdir o && bsdtar -xf a.zip -C o"},
      {"names only Windows refuses",
       "mkdir w && for n in nul.txt Con 'q?*<>|' 'dot.' 'sp ' a:b.txt; do printf x > \"w/$n\"; done && "
       "chmod 644 w/* && tar -cf a.tar w",
       "a.tar", "mkdir o && bsdtar -xf a.tar -C o"},
      // Two blocks: the programs behind the BCJ filter, the other file without.
      {"7-Zip's filter for programs",
       "mkdir e && cp /usr/bin/ls /usr/bin/cp e/ && chmod 755 e/* && head -c 200000 /dev/urandom > e/data && "
       "chmod 644 e/data && 7zz a -bd a.7z e >/dev/null",
       "a.7z", "7zz x -bd -oo a.7z >/dev/null"},
      {"BCJ2", "mkdir e && cp /usr/bin/ls /usr/bin/cp e/ && 7zz a -bd -m0=BCJ2 -m1=LZMA a.7z e >/dev/null",
       "a.7z", "7zz x -bd -oo a.7z >/dev/null"},
      {"the filter for programs over stored data",
       "mkdir e && cp /usr/bin/ls e/ && head -c 5000 /dev/urandom > e/data && chmod 755 e/ls && "
       "chmod 644 e/data && 7zz a -bd -m0=BCJ -m1=Copy a.7z e >/dev/null",
       "a.7z", "7zz x -bd -oo a.7z >/dev/null"},
      {"ZIP extra fields with type-zero blocks and padding", "layout=extra && " + std::string(kZipLayouts),
       "a.zip", "mkdir o && bsdtar -xf a.zip -C o"},
      {"a ZIP with padding after its end record", "layout=trail && " + std::string(kZipLayouts), "a.zip",
       "mkdir o && bsdtar -xf a.zip -C o"},
      {"a ZIP with padding before it, offsets unmoved, and after it",
       "layout=both && " + std::string(kZipLayouts), "a.zip", "mkdir o && bsdtar -xf a.zip -C o"},
      {"a ZIP with padding after a member's data", "layout=gap && " + std::string(kZipLayouts), "a.zip",
       "mkdir o && bsdtar -xf a.zip -C o"},
      // Without an end record bsdtar reads the members from their own headers
      // (and fails the run after them); a local header carries no modes, which
      // bsdtar takes from the umask and the DOS default here gives.
      {"a ZIP cut off before its directory",
       std::string(kTree) + "zip -qr z.zip t && " + std::string(kCutZip) + " 0",
       "a.zip", std::string(kBsdtarModesAsDos)},
      {"a ZIP cut off inside its directory",
       std::string(kTree) + "zip -qr z.zip t && " + std::string(kCutZip) + " 30",
       "a.zip", std::string(kBsdtarModesAsDos)},
      // Written to a pipe: sizes after the DEFLATE data. bsdtar's streaming
      // read of the cut copy spoils its last member, so the oracle is the
      // whole archive.
      {"a ZIP written to a pipe, cut off before its directory",
       std::string(kTree) + "zip -qr - t | cat > z.zip && " + std::string(kCutZip) +
           " 0 && mkdir ../piped-whole && bsdtar -xf z.zip -C ../piped-whole",
       "a.zip",
       "cp -a ../piped-whole o && find o -mindepth 1 -type d -exec chmod 755 {} + && "
       "find o -type f -exec chmod 644 {} +"},
      // bsdtar leaves the cut member half written, stops there and leaves
      // its folders' times unset; the cut member is left out here.
      {"a ZIP cut off inside its last member",
       std::string(kTree) + "zip -qr z.zip t && " + std::string(kCutZip) + " -100",
       "a.zip", std::string(kBsdtarModesAsDos) + " && rm o/t/sub/b.bin", "usig"},
      // The second copy of a link is a hard link to the first, which is skipped.
      {"a link given twice", "printf x > f && chmod 644 f && touch -d @1700000000 f && ln -s f l && "
       "printf y > g && chmod 644 g && touch -d @1700000000 g && tar -cf a.tar f l l g",
       "a.tar", "mkdir o && { bsdtar -xf a.tar -C o 2>/dev/null; true; } && find o -type l -delete"},
      {"a tar with a writer's buffer after its end blocks",
       std::string(kTree) + "tar -cf a.tar t && head -c 3000 /dev/urandom >> a.tar", "a.tar",
       "mkdir o && bsdtar -xf a.tar -C o"},
      {"a gzip whose second member's header is damaged",
       "printf 'hello\\n' | gzip > a.gz && printf '\\037\\213\\010\\340garbage' >> a.gz", "a.gz",
       "{ gzip -dc a.gz > o 2>/dev/null; true; }"},
      {"a tar.gz whose second member's header is damaged",
       std::string(kTree) + "tar -czf a.tgz t && printf '\\037\\213\\010\\340garbage' >> a.tgz", "a.tgz",
       "mkdir o && { gzip -dc a.tgz 2>/dev/null | bsdtar -xf - -C o; }"},
      // Python writes times beyond the header's reach as floating-point text.
      {"PAX times far in the future and the past",
       "python3 -c \"import io, tarfile\n"
       "t = tarfile.open('a.tar', 'w', format=tarfile.PAX_FORMAT)\n"
       "for name, mtime in (('future', 1e20), ('later', 2 ** 70 + 0.5), ('huge', 10 ** 20),\n"
       "                    ('past', -1.5e15), ('before', -10 ** 12)):\n"
       "  i = tarfile.TarInfo(name); i.size = 1; i.mtime = mtime; i.mode = 0o644\n"
       "  t.addfile(i, io.BytesIO(b'x'))\n"
       "t.close()\"",
       "a.tar", "mkdir o && bsdtar -xf a.tar -C o", "usig"},
      {"times beyond the header's reach in base-256, as GNU tar writes them",
       "python3 -c \"import io, tarfile\n"
       "t = tarfile.open('a.tar', 'w', format=tarfile.GNU_FORMAT)\n"
       "for name, mtime in (('beyond', 2 ** 66), ('far', 99999999999), ('before', -2 ** 40)):\n"
       "  i = tarfile.TarInfo(name); i.size = 1; i.mtime = mtime; i.mode = 0o644\n"
       "  t.addfile(i, io.BytesIO(b'x'))\n"
       "t.close()\"",
       "a.tar", "mkdir o && bsdtar -xf a.tar -C o", "usig"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MadeArchive& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string folder = "case" + std::to_string(i);
    const std::string oracle =
        shell("mkdir " + folder + " && cd " + folder + " && " + c.make + " && mkdir ../oracle" +
              std::to_string(i) + " && cp " + c.archive + " ../oracle" + std::to_string(i) +
              "/ && cd ../oracle" + std::to_string(i) + " && " + c.oracle + " && " +
              std::string(c.signature) + " o");
    ASSERT_NE(oracle, "<failed>");
    const std::string ours = extracted(folder, c.archive, c.signature);
    EXPECT_EQ(ours, oracle);
  }
}

TEST_F(ArchiveCli, RefusalsSaySoInOneSentenceAndWriteNothing) {
  struct Refusal {
    const char* name;
    std::string make;
    std::string command;  // after the quorvanta binary
    std::string sentence;
    int exit_code;
  };
  const std::vector<Refusal> cases = {
      {"a member outside the folder",
       "printf x > ../x && tar -cPf a.tar ../x", "run tool.archive.extract a.tar",
       "This archive contains a path that points outside its folder, so nothing was extracted.", 1},
      {"a name too long for the folder",
       "python3 -c \"import io, tarfile; t = tarfile.open('a.tar', 'w', format=tarfile.PAX_FORMAT); "
       "i = tarfile.TarInfo('d/' + 'n' * 300); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\"",
       "run tool.archive.extract a.tar", "has a name longer than the 255 bytes this folder allows", 1},
      {"an encrypted 7z", "printf x > f && 7zz a -bd -psecret a.7z f >/dev/null && rm f",
       "run tool.archive.extract a.7z", "Encrypted 7Z archives aren't supported yet.", 1},
      {"an encrypted 7z index",
       "printf x > f && 7zz a -bd -psecret -mhe=on a.7z f >/dev/null && rm f",
       "run tool.archive.extract a.7z", "Encrypted 7Z archives aren't supported yet.", 1},
      {"a damaged 7z of two blocks, decoded side by side",
       "mkdir e && cp /usr/bin/ls e/ && head -c 200000 /dev/urandom > e/data && 7zz a -bd a.7z e >/dev/null && "
       "rm -r e && printf 'xxxxxxxxxxxxxxxx' | dd of=a.7z bs=1 seek=300 conv=notrunc 2>/dev/null",
       "run tool.archive.extract a.7z", "7Z CRC-32 mismatch", 1},
      {"RAR as a target", "printf x > f && zip -q a.zip f && rm f", "run convert.zip.rar a.zip",
       "Writing RAR archives isn't possible because no free RAR writer exists.", 3},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Refusal& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string folder = "refused" + std::to_string(i);
    const std::string said =
        shell("mkdir " + folder + " && cd " + folder + " && { " + c.make + "; } && ls -A > ../before && { " +
              std::string(QV_CLI_BINARY) + " " + c.command + " 2>&1; echo \"exit=$?\"; } && "
              "ls -A > ../after && cmp -s ../before ../after && echo unchanged");
    EXPECT_NE(said.find(c.sentence), std::string::npos) << said;
    EXPECT_NE(said.find("exit=" + std::to_string(c.exit_code)), std::string::npos) << said;
    EXPECT_NE(said.find("unchanged"), std::string::npos) << said;
    EXPECT_EQ(said.find(".quorvanta"), std::string::npos) << said;
  }
}

// What comes after an archive's readable end is left out, and the job says
// so; an archive that simply ends says nothing.
TEST_F(ArchiveCli, DataAfterTheEndIsLeftOutWithANote) {
  const std::string note =
      "note: The end of this archive is damaged or holds data that is not part of it; everything "
      "before it was extracted.";
  struct Case {
    const char* name;
    std::string make;
    std::string archive;
    bool noted;
  };
  const std::vector<Case> cases = {
      {"a tar and a writer's buffer", "tar -cf a.tar t && head -c 3000 /dev/urandom >> a.tar", "a.tar", true},
      {"a gzip and a damaged member", "tar -czf a.tgz t && printf '\\037\\213\\010\\340xx' >> a.tgz",
       "a.tgz", true},
      {"two gzip members", "tar -czf a.tgz t && printf '' | gzip >> a.tgz", "a.tgz", false},
      {"a plain tar", "tar -cf a.tar t", "a.tar", false},
      {"a ZIP without its directory", "zip -qr z.zip t && " + std::string(kCutZip) + " 0", "a.zip", true},
      {"a whole ZIP", "zip -qr a.zip t", "a.zip", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string folder = "tail" + std::to_string(i);
    const std::string said =
        shell("mkdir " + folder + " && cd " + folder + " && " + std::string(kTree) + c.make + " && { " +
              std::string(QV_CLI_BINARY) + " run tool.archive.extract " + c.archive +
              " 2>&1; echo \"exit=$?\"; }");
    EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
    EXPECT_EQ(said.find(note) != std::string::npos, c.noted) << said;
  }
}

// Writes `kind`'s archive, named $archive, as some writers leave them: a
// PAX time with a letter after its fraction, an empty one, a PAX size with a
// letter after its number, a size field of seven NULs and "0016", hard links
// whose size field gives their target's 321 bytes without a body (ustar
// without end blocks, V7 and GNU with them), and a TAR.GZ whose gzip member
// is followed by 51 bytes of text; and damaged ones no reader can unpack: a
// header whose checksum does not match, data cut short, a negative PAX size.
constexpr std::string_view kOddArchives =
    "python3 - \"$kind\" \"$archive\" <<'EOF'\n"
    "import gzip, io, sys, tarfile\n"
    "kind = sys.argv[1]\n"
    "def patched(block, offset, value):\n"
    "    b = bytearray(block); b[offset:offset + len(value)] = value\n"
    "    b[148:156] = b' ' * 8; b[148:156] = b'%06o\\0 ' % sum(b)\n"
    "    return bytes(b)\n"
    "def entry(name, data=b'', **fields):\n"
    "    i = tarfile.TarInfo(name); i.size = len(data); i.mode = 0o644; i.mtime = 1700000000\n"
    "    for key, value in fields.items(): setattr(i, key, value)\n"
    "    return i, data\n"
    "def archive(form, *members):\n"
    "    out = io.BytesIO()\n"
    "    with tarfile.open(fileobj=out, mode='w', format=form) as t:\n"
    "        for info, data in members: t.addfile(info, io.BytesIO(data))\n"
    "    return out.getvalue()\n"
    "if kind == 'pax time':\n"
    "    stray = {'mtime': '1748089464.951928467a'}\n"
    "    data = archive(tarfile.PAX_FORMAT, entry('f', b'hi', pax_headers=stray))\n"
    "elif kind == 'pax empty time':\n"
    "    data = archive(tarfile.PAX_FORMAT, entry('f', b'hi', pax_headers={'mtime': ''}))\n"
    "elif kind == 'pax size 3x':\n"
    "    data = archive(tarfile.PAX_FORMAT, entry('f', b'abc', pax_headers={'size': '3x'}))\n"
    "elif kind == 'negative size':\n"
    "    data = archive(tarfile.PAX_FORMAT, entry('f', b'abc', pax_headers={'size': '-3'}))\n"
    "elif kind in ('V7 hard link', 'GNU hard link', 'damaged checksum', 'cut data'):\n"
    "    data = archive(tarfile.GNU_FORMAT, entry('READMf', b'r' * 321),\n"
    "                   entry('README', type=tarfile.LNKTYPE, linkname='READMf'), entry('next', b'ok'))\n"
    "    blocks = [data[i:i + 512] for i in range(0, len(data), 512)]\n"
    "    blocks[2] = patched(blocks[2], 124, b'%011o' % 321)\n"
    "    if kind == 'V7 hard link':\n"
    "        for i in (0, 2, 3): blocks[i] = patched(blocks[i], 257, bytes(8))\n"
    "    if kind == 'damaged checksum':\n"
    "        blocks[3] = blocks[3][:1] + b'X' + blocks[3][2:]\n"
    "    data = b''.join(blocks)\n"
    "    if kind == 'cut data':\n"
    "        data = data[:512 + 200]\n"
    "elif kind == 'nul size':\n"
    "    data = archive(tarfile.USTAR_FORMAT, entry('empty'), entry('next', b'hello'))\n"
    "    data = patched(data[:512], 124, bytes(7) + b'0016') + data[512:]\n"
    "elif kind == 'hard link':\n"
    "    data = archive(tarfile.USTAR_FORMAT, entry('READMf', b'r' * 321),\n"
    "                   entry('README', type=tarfile.LNKTYPE, linkname='READMf'))\n"
    "    data = data[:1024] + patched(data[1024:1536], 124, b'%011o' % 321)\n"
    "else:\n"
    "    text = b'Not part of the archive: a line its writer added.'.ljust(50) + b'\\n'\n"
    "    tar = archive(tarfile.USTAR_FORMAT, entry('a.txt', b'alpha\\n'))\n"
    "    data = gzip.compress(tar, mtime=0) + text\n"
    "open(sys.argv[2], 'wb').write(data)\n"
    "EOF\n"
    "[ -s \"$archive\" ]";

// Archives bsdtar lists and extracts although their writers left a fault in
// them: bsdtar's listing (sizes and names) and extraction beside ours, and
// our note on what was left out.
TEST_F(ArchiveCli, ArchivesWithTheirWritersFaultsExtractAsBsdtarReadsThem) {
  const std::string tail_note =
      "note: The end of this archive is damaged or holds data that is not part of it; everything "
      "before it was extracted.";
  struct Case {
    const char* kind;
    std::string archive;
    std::string listing;            // bsdtar -tv: size and name of each member
    std::string oracle;             // after bsdtar extracted into o
    std::vector<std::string> said;  // in our output
  };
  const std::string time_note =
      "note: The modification time of \"f\" ends in \"a\", which is not part of a time and was "
      "left out.";
  const std::vector<Case> cases = {
      {"pax time", "a.tar", "2 f\n", "true", {time_note}},
      {"nul size", "a.tar", "0 empty\n5 next\n", "true", {}},
      // bsdtar makes the link; links are skipped here.
      {"hard link",
       "a.tar",
       "321 READMf\n0 README\n",
       "rm o/README",
       {tail_note, "hard link: 1 (\"README\")"}},
      {"gzip and text", "a.tgz", "6 a.txt\n", "true", {tail_note}},
      // A hard link has no body in V7 and GNU headers as in ustar ones.
      {"V7 hard link", "a.tar", "321 READMf\n0 README\n2 next\n", "rm o/README", {"hard link: 1 (\"README\")"}},
      {"GNU hard link", "a.tar", "321 READMf\n0 README\n2 next\n", "rm o/README", {"hard link: 1 (\"README\")"}},
      {"pax empty time",
       "a.tar",
       "2 f\n",
       "true",
       {"note: The modification time of \"f\" holds no number (\"\"), so it was read as 1 January 1970."}},
      {"pax size 3x",
       "a.tar",
       "3 f\n",
       "true",
       {"note: The size of \"f\" ends in \"x\", which is not part of a number and was left out."}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.kind);
    const std::string folder = "odd" + std::to_string(i);
    const std::string peer = "peer" + std::to_string(i);
    ASSERT_NE(shell("mkdir " + folder + " " + peer + " && cd " + folder + " && kind='" + c.kind +
                    "' archive=" + c.archive + " && " + std::string(kOddArchives) + " && cp " +
                    c.archive + " ../" + peer),
              "<failed>");
    EXPECT_EQ(shell("cd " + peer + " && bsdtar -tvf " + c.archive + " | awk '{print $5, $9}'"),
              c.listing);
    const std::string by_bsdtar = shell("cd " + peer + " && mkdir o && bsdtar -xf " + c.archive +
                                        " -C o && " + c.oracle + " && sig o");
    ASSERT_NE(by_bsdtar, "<failed>");
    const std::string said =
        shell("cd " + folder + " && { " + std::string(QV_CLI_BINARY) +
              " run tool.archive.extract " + c.archive + " 2>&1; echo \"exit=$?\"; }");
    EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
    for (const std::string& words : c.said) EXPECT_NE(said.find(words), std::string::npos) << said;
    if (c.said.empty()) {
      EXPECT_EQ(said.find("note:"), std::string::npos) << said;
    }
    EXPECT_EQ(shell("cd " + folder + " && sig \"$(ls -d */)\""), by_bsdtar);
  }
}

// Damaged archives, which bsdtar says are damaged too: each refusal names the
// member and says in a sentence what is wrong with it, and nothing is left.
TEST_F(ArchiveCli, DamagedArchivesAreRefusedByTheirMember) {
  const struct {
    const char* kind;
    const char* bsdtar;  // on bsdtar's error output
    const char* said;
  } cases[] = {
      {"damaged checksum", "Damaged tar archive",
       "The header of the archive member after \"README\" is damaged: its checksum does not match."},
      {"cut data", "Truncated tar archive",
       "The archive member \"READMf\" is cut short: its data ends before the size its header gives."},
      {"negative size", "Tar size attribute is negative",
       "The extended header of the first archive member gives a negative size."},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].kind);
    const std::string folder = "bad" + std::to_string(i);
    ASSERT_NE(shell("mkdir " + folder + " && cd " + folder + " && kind='" + cases[i].kind + "' archive=a.tar && " +
                    std::string(kOddArchives)),
              "<failed>");
    const std::string bsdtar = shell("cd " + folder + " && mkdir o && { bsdtar -xf a.tar -C o 2>&1; true; }");
    EXPECT_NE(bsdtar.find(cases[i].bsdtar), std::string::npos) << bsdtar;
    const std::string said = shell("cd " + folder + " && rm -r o && { " + std::string(QV_CLI_BINARY) +
                                   " run tool.archive.extract a.tar 2>&1; echo \"exit=$?\"; } && ls");
    EXPECT_NE(said.find(std::string(cases[i].said) + "\nexit=1\na.tar\n"), std::string::npos) << said;
  }
}

// Many small members, as a package cache or a mail folder holds them: all of
// them come out as bsdtar extracts them (the time each member costs stays
// the same however many came before: bench/archive/compare_extract_peers.sh
// with QV_CASES=many times 300,000 of them).
TEST_F(ArchiveCli, ManyMembersExtractWhole) {
  const std::string made = shell(
      "mkdir -p n && cd n && python3 -c \"import io, tarfile\n"
      "t = tarfile.open('a.tgz', 'w:gz', compresslevel=1)\n"
      "for i in range(60000):\n"
      "  m = tarfile.TarInfo('d%02d/f%05d.txt' % (i % 60, i)); m.mtime = 1700000000; m.mode = 0o644\n"
      "  data = str(i).encode(); m.size = len(data); t.addfile(m, io.BytesIO(data))\n"
      "t.close()\" && mkdir o && bsdtar -xf a.tgz -C o && usig o | md5sum");
  ASSERT_NE(made, "<failed>");
  EXPECT_EQ(shell("cd n && rm -r o && " + std::string(QV_CLI_BINARY) +
                  " run tool.archive.extract a.tgz >/dev/null && usig a | md5sum"),
            made);
}

// A 7Z of 12,000 files whose names take 2.4 MB of UTF-16: 7-Zip's archive
// extracts as 7-Zip extracts it, and the one quorvanta packs comes back
// whole from 7-Zip.
TEST_F(ArchiveCli, SevenZipOfManyFilesBothWays) {
  const std::string made = shell(
      "mkdir -p m/big && python3 -c \"import os\n"
      "for i in range(12000):\n"
      "  p = 'm/big/%05d-%s.txt' % (i, 'n' * 90)\n"
      "  open(p, 'w').write(str(i) if i % 7 else '')\n"
      "  os.chmod(p, 0o644); os.utime(p, (1700000000, 1700000000))\" && "
      "chmod 755 m/big && touch -d @1700000000 m/big && cd m && 7zz a -bd a.7z big >/dev/null && "
      "7zz x -bd -oo a.7z >/dev/null && sig o");
  ASSERT_NE(made, "<failed>");
  EXPECT_EQ(extracted("m", "a.7z"), made);

  const std::string tree = shell("cd m && sig big");
  ASSERT_NE(shell("cd m && " + std::string(QV_CLI_BINARY) + " run convert.folder.7z big >/dev/null"),
            "<failed>");
  EXPECT_EQ(shell("cd m && rm -rf back && 7zz x -bd -oback big.7z >/dev/null && sig back/big"), tree);
}

// A tree with names that differ only in case, packed in every format by
// quorvanta and extracted by bsdtar, 7zz and quorvanta, comes back whole.
TEST_F(ArchiveCli, PackedTreesComeBackExactFromEveryExtractor) {
  const std::string want = shell(
      std::string(kTree) + "printf A > t/sub/COPYRIGHT && printf b > t/sub/copyright && "
      "printf r > t/README && printf s > t/readme && chmod 644 t/sub/*right t/READ* t/read* && "
      "find t -exec touch -h -d @1700000000 {} + && sig t");
  for (const char* format : {"zip", "7z", "tar_gz", "tar_xz", "tar_zst"}) {
    SCOPED_TRACE(format);
    std::string archive = std::string("t.") + format;
    if (archive.find('_') != std::string::npos) archive.replace(archive.find('_'), 1, ".");
    ASSERT_NE(shell(std::string(QV_CLI_BINARY) + " run convert.folder." + format + " t >/dev/null"),
              "<failed>");
    const std::string f = std::string(format);
    const std::string by_bsdtar = shell("rm -rf x && mkdir x && bsdtar -xf " + archive + " -C x && sig x/t");
    const std::string sevenzip =
        f.starts_with("tar") ? "7zz x -bd -so " + archive + " 2>/dev/null | 7zz x -bd -si -ttar -ox >/dev/null"
                             : "7zz x -bd -ox " + archive + " >/dev/null";
    const std::string by_7zz = shell("rm -rf x && " + sevenzip + " && sig x/t");
    const std::string by_us =
        shell("rm -rf q && mkdir q && mv " + archive + " q/ && cd q && " + std::string(QV_CLI_BINARY) +
              " run tool.archive.extract " + archive + " >/dev/null && rm " + archive +
              " && cd .. && sig \"q/$(ls q)\"/t");
    EXPECT_EQ(by_bsdtar, want);
    EXPECT_EQ(by_7zz, want);
    EXPECT_EQ(by_us, want);
  }
}

}  // namespace
}  // namespace quorvanta::engines::archive
