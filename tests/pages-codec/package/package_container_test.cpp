// Packages as folders and ZIP files: reading, path checks, writing in place
// with stale files cleared, and links that must never lead a write outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/detect/zip_records.h"
#include "core/detect/zip_writer.h"
#include "pages-codec/package/package_io.h"
#include "pages-codec/package/package_zip.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pages_codec {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::read_file;
using quorvanta::testing::TempDir;

// Exercises package reading and writing on real folders and on ZIP archives held in files or in
// memory. Helpers lay out files in temporary folders, and the tests then open or write a package
// there and look at the entries, the disk or the error. The folder tests cover what is read, which
// paths are refused and what a rewrite removes or keeps. The ZIP tests then cover order, header
// fields and damaged members, and the last ones cover the entry list and path rules used in
// between.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps the order of the entries, so comparing the result also tests sorting.
std::vector<std::string> paths_of(const std::vector<IworkPackageEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.path);
  return paths;
}

std::vector<IworkPackageEntry> two_entries() {
  return {{"Index/Document.iwa", "new document"}, {"Metadata/Properties.plist", "new plist"}};
}

// Turns success into "ok", so a failed comparison prints the codec's own message rather than a
// bare false.
std::string error_text(const IworkResult<void>& result) {
  return result ? "ok" : iwork_error_message(result.error());
}

TEST(PackageContainer, ReadsFolderSortedWithoutLinksOrDsStore) {
  TempDir dir;
  const fs::path root = dir / "doc.pages";
  TempDir outside;
  put(outside / "secret", "outside");
  put(root / "Metadata/Properties.plist", "plist");
  put(root / "Index/Document.iwa", "doc");
  put(root / "Index/a.iwa", "lower");
  // Names differing only in case show that sorting goes by byte value: "A.iwa", then
  // "Document.iwa", then "a.iwa". A file system that ignores case would merge the two.
  put(root / "Index/A.iwa", "upper");
  put(root / "Data/x.png", "png");
  put(root / ".DS_Store", "finder");
  put(root / "Index/.DS_Store", "finder");
  put(root / "Data/.DS_Store/inside", "skipped with its folder");
  // One link leads to a file and the next to a folder, both outside the package. Following either
  // would bring "outside" into the entries.
  fs::create_symlink(outside / "secret", root / "Data/link.png");
  fs::create_directory_symlink(outside.path(), root / "Linked");
  // Opening a pipe that has no writer blocks, so the reader has to judge an entry by its type
  // before opening it.
  ASSERT_EQ(::mkfifo((root / "Data/pipe").c_str(), 0600), 0);

  const auto package = iwork_open_package(root);
  ASSERT_TRUE(package) << iwork_error_message(package.error());
  EXPECT_TRUE(package->from_directory);
  EXPECT_EQ(paths_of(package->entries),
            (std::vector<std::string>{"Data/x.png", "Index/A.iwa", "Index/Document.iwa",
                                      "Index/a.iwa", "Metadata/Properties.plist"}));
  EXPECT_EQ(package->entries[2].bytes, "doc");
}

TEST(PackageContainer, EntersEightLevelsAndRefusesTheNinth) {
  TempDir dir;
  // The folders a to h are eight levels below the root, and a file in the eighth is still read.
  put(dir / "doc/a/b/c/d/e/f/g/h/deep.iwa", "deep");
  const auto package = iwork_open_package(dir / "doc");
  ASSERT_TRUE(package) << iwork_error_message(package.error());
  EXPECT_EQ(paths_of(package->entries), std::vector<std::string>{"a/b/c/d/e/f/g/h/deep.iwa"});

  // The ninth folder is empty, so it is the folder itself that causes the refusal, not a file
  // within it.
  fs::create_directories(dir / "doc/a/b/c/d/e/f/g/h/i");
  const auto refused = iwork_open_package(dir / "doc");
  ASSERT_FALSE(refused);
  EXPECT_EQ(iwork_error_message(refused.error()),
            "package directory nests more than 8 levels deep at \"a/b/c/d/e/f/g/h/i/\"");
}

TEST(PackageContainer, ChecksEntryPathsBeforeWritingAnything) {
  // The rows cover an empty name, an absolute path, a leading "." and ".." in the middle or alone.
  const struct {
    std::string path;
    std::string reason;
  } refused[] = {
      {"", "has no name"},
      {"/etc/x", "is an absolute path"},
      {"./x", "is not a plain relative path"},
      {"x/../y", "is not a plain relative path"},
      {"..", "is not a plain relative path"},
  };
  TempDir dir;
  for (const auto& c : refused) {
    const auto checked = iwork_check_package_path(c.path);
    ASSERT_FALSE(checked) << c.path;
    EXPECT_EQ(iwork_error_message(checked.error()),
              "package entry \"" + c.path + "\" " + c.reason +
                  ", and this codec will not write it to disk");
    // The bad entry comes after two good ones. If paths were checked one by one while writing, the
    // good files would already be on disk, so the absence of out.pages proves that the whole list
    // is checked first.
    std::vector<IworkPackageEntry> entries = two_entries();
    entries.push_back({c.path, "x"});
    EXPECT_FALSE(iwork_write_package(entries, dir / "out.pages", true));
    EXPECT_FALSE(fs::exists(dir / "out.pages")) << c.path;
  }
  // Doubled slashes, an inner "." and a trailing slash are accepted and returned unchanged,
  // because none of them leads out of the package. Only a "." at the start is refused, as "./x"
  // shows above.
  for (const std::string path : {"a//b", "a/./b", "a/"}) {
    EXPECT_EQ(iwork_check_package_path(path), path);
  }
  // The path is escaped in the message: the quote, the backslash and the tab each appear as a
  // backslash sequence.
  EXPECT_EQ(iwork_error_message(iwork_check_package_path("q\"\\\t/../b").error()),
            R"(package entry "q\"\\\t/../b" is not a plain relative path, and this codec will )"
            "not write it to disk");
}

TEST(PackageContainer, FailsWithIoOnANulInAPathOrADestination) {
  TempDir dir;
  // The explicit length 9 keeps the NUL and the "b" after it; without it the string would end at
  // "Index/a". A system call would cut the name at the same place and write a different file, so
  // an error is required.
  const auto in_entry =
      iwork_write_package({{std::string("Index/a\0b", 9), "x"}}, dir / "doc", true);
  ASSERT_FALSE(in_entry);
  EXPECT_TRUE(in_entry.error().is<IworkError::Io>());
  // The same rule holds for the destination, here in the ZIP form.
  const auto in_destination =
      iwork_write_package(two_entries(), dir / std::string("z\0.pages", 8), false);
  ASSERT_FALSE(in_destination);
  EXPECT_TRUE(in_destination.error().is<IworkError::Io>());
}

TEST(PackageContainer, RewritesAFolderInPlaceKeepingForeignFiles) {
  TempDir dir;
  const fs::path root = dir / "doc.pages";
  put(root / "Index/Document.iwa", "old document");
  put(root / "Metadata/Properties.plist", "old plist");
  // This file, the old image and the preview lie at paths the codec owns but are not in the new
  // entries, so the rewrite must delete them. The notes and the Finder file are foreign and must
  // stay.
  put(root / "Index/Old.iwa", "stale");
  put(root / "Data/old.png", "stale");
  put(root / "preview.jpg", "stale");
  put(root / "notes.txt", "mine");
  put(root / ".DS_Store", "finder");

  ASSERT_EQ(error_text(iwork_write_package(two_entries(), root, true)), "ok");
  EXPECT_EQ(read_file(root / "Index/Document.iwa"), "new document");
  EXPECT_EQ(read_file(root / "Metadata/Properties.plist"), "new plist");
  EXPECT_FALSE(fs::exists(root / "Index/Old.iwa"));
  EXPECT_FALSE(fs::exists(root / "preview.jpg"));
  // The folder goes too, since removing its only file left it empty.
  EXPECT_FALSE(fs::exists(root / "Data"));
  EXPECT_EQ(read_file(root / "notes.txt"), "mine");
  EXPECT_EQ(read_file(root / ".DS_Store"), "finder");
}

TEST(PackageContainer, RemovesNothingWhereNoPackageWas) {
  // Each round takes away one of the two things that mark a folder as a package. With either one
  // gone, the old image must survive, although its path is one the codec owns.
  for (const std::string missing : {"Index", "Metadata/Properties.plist"}) {
    TempDir dir;
    const fs::path root = dir / "doc.pages";
    put(root / "Index/Old.iwa", "stale");
    put(root / "Metadata/Properties.plist", "plist");
    // Runs after both files are put in place, so each round differs from a complete package by
    // just the one missing path.
    fs::remove_all(root / missing);
    put(root / "Data/old.png", "kept");
    ASSERT_EQ(error_text(iwork_write_package(two_entries(), root, true)), "ok");
    EXPECT_EQ(read_file(root / "Data/old.png"), "kept") << missing;
  }
}

TEST(PackageContainer, ReplacesAFolderOrALinkAtATarget) {
  TempDir dir;
  TempDir outside;
  put(outside / "target", "untouched");
  const fs::path root = dir / "doc.pages";
  // The folder is not empty, so the writer has to remove it with its contents before a file can
  // take its name.
  put(root / "Index/Document.iwa/inside/deeper", "a folder where the file goes");
  fs::create_directories(root / "Metadata");
  // Writing through this link would overwrite the file outside. The link itself must be replaced.
  fs::create_symlink(outside / "target", root / "Metadata/Properties.plist");

  ASSERT_EQ(error_text(iwork_write_package(two_entries(), root, true)), "ok");
  // Uses symlink_status because plain status follows links and would also report a regular file
  // for a link that leads to one.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "Index/Document.iwa")));
  EXPECT_EQ(read_file(root / "Index/Document.iwa"), "new document");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "Metadata/Properties.plist")));
  EXPECT_EQ(read_file(outside / "target"), "untouched");
}

TEST(PackageContainer, FolderEntriesBecomeFoldersInTheFolderForm) {
  TempDir dir;
  const fs::path root = dir / "doc.pages";
  // The entry "Index/" comes after a file inside that folder, so creating a folder that already
  // exists must succeed and leave its contents alone.
  ASSERT_EQ(error_text(iwork_write_package(
                {{"Index/Document.iwa", "doc"}, {"Index/", ""}, {"Data/Empty/", ""}}, root, true)),
            "ok");
  EXPECT_EQ(read_file(root / "Index/Document.iwa"), "doc");
  EXPECT_TRUE(fs::is_directory(root / "Data/Empty"));

  // A trailing slash means a folder, which cannot hold bytes, so this entry is an error rather
  // than silently dropped data.
  const auto with_data = iwork_write_package({{"Index/", "data"}}, root, true);
  ASSERT_FALSE(with_data);
  EXPECT_TRUE(with_data.error().is<IworkError::Io>());
  EXPECT_EQ(read_file(root / "Index/Document.iwa"), "doc");
}

TEST(PackageContainer, NeverWritesThroughALinkedFolder) {
  TempDir dir;
  TempDir outside;
  const fs::path root = dir / "doc.pages";
  put(root / "Metadata/Properties.plist", "plist");
  // Here a parent folder is the link, not the target itself. It is not replaced as a linked target
  // would be: the write fails and nothing appears on the other side.
  fs::create_directory_symlink(outside.path(), root / "Index");

  const auto written = iwork_write_package(two_entries(), root, true);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is<IworkError::Io>());
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(PackageContainer, ZipPackagesReadBackInArchiveOrder) {
  TempDir dir;
  // The list covers folder entries, an unsorted order, a name beyond ASCII, a name of more than
  // 5000 bytes and 3 MiB of content. "../x" is allowed here because names in an archive are only
  // data; the path check belongs to the folder form.
  const std::vector<IworkPackageEntry> entries = {
      {"Index/", ""},
      {"Index/Document.iwa", std::string(100000, 'd')},
      {"../x", "kept as written"},
      {"Data/", ""},
      {"caf\xC3\xA9.txt", "name in UTF-8"},
      {"Data/" + std::string(5000, 'n'), std::string(3 << 20, 'b')}};
  ASSERT_EQ(error_text(iwork_write_package(entries, dir / "doc.pages", false)), "ok");
  const auto package = iwork_open_package(dir / "doc.pages");
  ASSERT_TRUE(package) << iwork_error_message(package.error());
  EXPECT_FALSE(package->from_directory);
  EXPECT_EQ(package->entries, entries);
  // Reading the archive must not unpack it: "../x" taken from doc.pages would land here.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(PackageContainer, WritesZip64SizesIntoEveryLocalHeader) {
  const auto archive = iwork_package_zip_bytes({{"a", "one"}, {"Index/b.iwa", "two"}});
  ASSERT_TRUE(archive);
  core::MemoryDetectionFile file(*archive);
  const auto list =
      core::read_zip_member_records(file, archive->size(), {}, core::zip_unbounded_limits("test"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->members.size(), 2u);
  for (const auto& member : list->members) {
    // The offsets are those of the ZIP local header: 30 fixed bytes, with the compressed size at
    // 18, the name length at 26 and the extra field length at 28. The name follows the fixed part
    // and the extra field follows the name.
    const std::string_view local = std::string_view(*archive).substr(member.local_header_offset);
    const std::size_t name_length = core::le16(local, 26);
    const std::string_view extra = local.substr(30 + name_length, core::le16(local, 28));
    std::uint64_t sizes[2] = {0, 0};
    bool found = false;
    core::walk_zip_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
      // Sixteen bytes hold both 64-bit sizes, the uncompressed one first and then the compressed
      // one.
      if (id == core::kZip64ExtraId && data.size() == 16) {
        found = true;
        sizes[0] = core::le64(data, 0);
        sizes[1] = core::le64(data, 8);
      }
      return true;
    });
    EXPECT_TRUE(found) << member.name;
    // Both sizes are 3 because "one" and "two" are stored without compression.
    EXPECT_EQ(sizes[0], 3u);
    EXPECT_EQ(sizes[1], 3u);
    // All ones in the 32-bit field tells a reader to take the size from the ZIP64 extra field,
    // even for a member this small.
    EXPECT_EQ(core::le32(local, 18), 0xFFFFFFFFu);
  }
}

std::string raw_deflate(std::string_view data) {
  z_stream stream{};
  // Negative window bits give a bare DEFLATE stream without the zlib header and checksum, which is
  // the form ZIP members use.
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer has the greatest size the output can reach, so a single call with Z_FINISH
  // completes the stream. It is cut to the real length afterwards.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(PackageContainer, ReadsDeflatedMembersAndRefusesDamagedOnes) {
  const std::string content(3 << 20, 'z');
  const std::string packed = raw_deflate(content);
  // Builds an archive with one member whose method, checksum and size are written as given, even
  // when they contradict the data. That is how the damaged archives below are made.
  const auto archive_with = [&](std::uint16_t method, std::uint32_t crc, std::uint64_t size,
                                std::string_view data) {
    core::MemoryZipSink sink;
    core::ZipWriter writer(sink, {}, "test");
    EXPECT_TRUE(writer.add_raw("Index/Document.iwa", {method, crc, size, data}));
    EXPECT_TRUE(writer.finish());
    return sink.take();
  };
  const std::uint32_t crc = core::zip_crc32(content);
  const auto package = iwork_read_package_zip(archive_with(8, crc, content.size(), packed));
  ASSERT_TRUE(package) << iwork_error_message(package.error());
  EXPECT_EQ(package->entries.at(0).bytes, content);

  // The rows change one thing at a time: one bit of the checksum, half of the stream cut off, a
  // size one too small or too large, stored data shorter than its size, and a method that is not
  // supported. The last input has the end record's signature but only 14 bytes, while such a
  // record needs 22.
  const struct {
    std::string archive;
    std::string text;
  } damaged[] = {
      {archive_with(8, crc ^ 1, content.size(), packed), "ZIP member CRC-32 mismatch"},
      {archive_with(8, crc, content.size(), packed.substr(0, packed.size() / 2)),
       "damaged DEFLATE data in ZIP member"},
      {archive_with(8, crc, content.size() - 1, packed), "ZIP member size differs from its record"},
      {archive_with(8, crc, content.size() + 1, packed), "ZIP member size differs from its record"},
      {archive_with(0, crc, content.size() + 1, packed), "ZIP member size differs from its record"},
      {archive_with(12, crc, content.size(), packed), "unsupported ZIP compression method 12"},
      {"PK\x05\x06 not a zip", "missing or truncated ZIP end record"},
  };
  for (const auto& c : damaged) {
    const auto read = iwork_read_package_zip(c.archive);
    ASSERT_FALSE(read) << c.text;
    // The kind of error is asserted before its text, so a failure of another kind is reported as
    // such.
    ASSERT_TRUE(read.error().is<IworkError::Zip>()) << c.text;
    EXPECT_EQ(iwork_error_message(read.error()), c.text);
  }
}

TEST(PackageContainer, PutsEntriesInPlaceOrAtTheEnd) {
  std::vector<IworkPackageEntry> entries = {{"a", "1"}, {"b", "2"}};
  iwork_put_package_entry(entries, "a", "3");
  // Paths are compared exactly: "a/" is not "a", so it is appended while the first entry keeps its
  // new bytes.
  iwork_put_package_entry(entries, "a/", "4");
  EXPECT_EQ(entries, (std::vector<IworkPackageEntry>{{"a", "3"}, {"b", "2"}, {"a/", "4"}}));
}

TEST(PackageContainer, KnowsTheCodecOwnedPaths) {
  for (const std::string owned :
       {"Index/x", "Data/y.png", "Metadata/z", "Other.iwa", "preview.jpg", "preview-web.jpg"}) {
    EXPECT_TRUE(iwork_is_content_path(owned)) << owned;
  }
  // Matching is case-sensitive and needs the slash: "index/x" and a plain "Data" are foreign, and
  // a preview counts only with the ending .jpg.
  for (const std::string foreign : {"notes.txt", "index/x", "Preview.jpg", "preview.png", "Data"}) {
    EXPECT_FALSE(iwork_is_content_path(foreign)) << foreign;
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
