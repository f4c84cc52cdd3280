// Taking a Pages package in: both package forms, every limit at its edge,
// the refused markers and malformed object streams, and the package-on-disk
// operations the writer shares.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/assembly/new_document.h"

#include "engines/documents/pages/reader/pages_package_intake.h"
#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/iwa/iwa_chunks.h"
#include "pages-codec/package/package_zip.h"
#include "tests/engines/documents/pages/reader/pages_reader_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

using pages_test::new_package_entries;
using pages_test::pages_request;
using pages_test::private_copies;
using pages_test::write_folder;
using pages_test::zip_bytes;
using testing::TempDir;

// Builds Pages packages in a temporary folder, runs them through intake and compares the outcome
// with an exact failure or with the entry names read back. Tests typically start from
// new_package_entries, change one thing and write the result as a ZIP file, a folder or both.
// take_in runs the intake and checks for leftovers whenever it fails; expect_failure then compares
// the code and the whole message, which failure_text rebuilds from the input path. Byte limits
// reach the intake through take_in's input_bytes, so a test can set one budget at its edge. The
// later tests also call the save, read and open operations directly.
std::string failure_text(std::string_view input, std::string_view detail) {
  return "Convert document '" + std::string(input) + "': " + std::string(detail);
}

// Intake of `input` with the output beside it; checks that no private copy
// and no output remain after a failure.
std::expected<PagesIntake, Failure> take_in(const TempDir& dir, const std::filesystem::path& input,
                                            std::uint64_t input_bytes = 1 << 24) {
  // Tests that set no limit of their own run with 1 << 24, that is 16777216 bytes, so their small
  // packages stay clear of the byte budgets.
  auto taken = take_in_pages_package(pages_request(input, dir / "out.md", input_bytes));
  if (!taken) {
    // Non-fatal checks are needed here: a fatal gtest assertion returns without a value, which
    // compiles only in a function returning void. As they sit in the shared helper, each failing
    // intake made through it also tests the cleanup.
    EXPECT_TRUE(private_copies(dir.path()).empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.md"));
  }
  return taken;
}

void expect_failure(const std::expected<PagesIntake, Failure>& taken,
                    const std::filesystem::path& input, std::string_view code,
                    std::string_view detail) {
  // Calling error() on a result that holds a value is undefined, so this stops first. It leaves
  // only this helper; the calling test goes on with its next line.
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().code, code);
  EXPECT_EQ(taken.error().message, failure_text(input.string(), detail));
}

// Keeps the order of the package. Callers that compare with a list in another order sort both
// sides first.
std::vector<std::string> names_of(const pages_codec::IworkPackage& package) {
  std::vector<std::string> names;
  for (const auto& entry : package.entries) names.push_back(entry.path);
  return names;
}

TEST(PagesIntake, ZipFileAndPackageFolderOpenTheSameDocument) {
  TempDir dir;
  const auto entries = new_package_entries();
  // The second argument asks for deflated entries; without it they are stored, which the limit
  // tests below depend on.
  const std::string zip = zip_bytes(entries, true);
  const auto file = dir.write("report.pages", zip);
  write_folder(entries, dir / "folder.pages");

  for (const auto& input : {file, dir / "folder.pages"}) {
    // Declared outside the inner block so that the path outlives `taken`. The private folder must
    // exist while the intake result lives and be gone once it is destroyed, which the check after
    // the block tests.
    std::filesystem::path copy;
    {
      auto taken = take_in(dir, input);
      ASSERT_TRUE(taken.has_value()) << taken.error().message;
      EXPECT_EQ(taken->document.kind, pages_codec::DocumentKind::Pages);
      EXPECT_TRUE(taken->body_storage.has_value());
      copy = taken->copy_folder.path();
      EXPECT_TRUE(copy.filename().string().starts_with(".pages-read-"));
      EXPECT_EQ(copy.parent_path(), dir.path());
      // The mask leaves only the nine read, write and execute bits, so a set-group-ID bit
      // inherited from the parent folder can't fail the check. The rest must be 0700: nobody but
      // the owner may enter the copy.
      EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_all);
      // Holds for the folder input too: whichever form came in, the private copy contains one
      // regular file of this name.
      EXPECT_TRUE(std::filesystem::is_regular_file(copy / "document.pages"));
      auto names = names_of(taken->document.package);
      std::vector<std::string> expected;
      for (const auto& entry : entries) expected.push_back(entry.path);
      // Reading a folder need not give the entries in the order they were listed, so both lists
      // are sorted and only the set of names counts.
      std::sort(names.begin(), names.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names, expected);
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
  // The intake must leave the user's file byte for byte as it was, and it doesn't create the
  // output itself.
  EXPECT_EQ(testing::read_file(file), zip);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.md"));
}

// The forms of a package that Pages 2013 to 2015 and the sharing of
// packages make: a folder holding Index.zip beside Metadata/, a ZIP of that
// folder, and a ZIP holding the package folder itself; each opens the
// document its object streams hold.
TEST(PagesIntake, OlderAndWrappedPackageFormsOpenTheDocument) {
  TempDir dir;
  const auto entries = new_package_entries();
  std::vector<pages_codec::IworkPackageEntry> streams;
  std::vector<pages_codec::IworkPackageEntry> rest;
  // The conditional yields a reference to one of the two vectors, so push_back changes the chosen
  // one and not a copy.
  for (const auto& entry : entries) (entry.path.starts_with("Index/") ? streams : rest).push_back(entry);
  ASSERT_FALSE(streams.empty());
  std::vector<pages_codec::IworkPackageEntry> older = rest;
  // The inner archive keeps the full paths, such as Index/Document.iwa, so its members need no new
  // prefix when they take the place of Index.zip.
  older.push_back({"Index.zip", zip_bytes(streams, true)});
  // Takes its list by value: the prefix goes on a copy, and `older` and `entries` stay usable for
  // the other inputs and for the expected names.
  const auto wrapped = [](std::vector<pages_codec::IworkPackageEntry> parts) {
    for (auto& part : parts) part.path = "Report.pages/" + part.path;
    return parts;
  };
  write_folder(older, dir / "older.pages");
  const std::filesystem::path inputs[] = {
      dir / "older.pages",
      dir.write("zipped.pages", zip_bytes(older, true)),
      dir.write("wrapped.pages", zip_bytes(wrapped(older), true)),
      dir.write("wrapped-newer.pages", zip_bytes(wrapped(entries), true)),
  };
  std::vector<std::string> expected;
  for (const auto& entry : entries) expected.push_back(entry.path);
  std::sort(expected.begin(), expected.end());
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    auto taken = take_in(dir, input);
    ASSERT_TRUE(taken.has_value()) << taken.error().message;
    EXPECT_TRUE(taken->body_storage.has_value());
    auto names = names_of(taken->document.package);
    std::sort(names.begin(), names.end());
    // The names must equal those of the plain newer form. An Index.zip left in the list, or a
    // Report.pages/ prefix not taken off, would fail here.
    EXPECT_EQ(names, expected);
  }
}

// A spreadsheet or presentation of the same family says what it is, in the
// older form (its index's root element) and the newer (its document
// archive); an older Pages document keeps its own sentence.
TEST(PagesIntake, SpreadsheetsAndPresentationsSayWhatTheyAre) {
  TempDir dir;
  const std::string numbers =
      "This is a Numbers spreadsheet, not a Pages document; export it from Numbers as an Excel workbook to convert it";
  const std::string keynote =
      "This is a Keynote presentation, not a Pages document; export it from Keynote as a PowerPoint file to convert "
      "it";
  // Makes a package of one index.xml whose root element is the only thing that differs between
  // cases: ls:document gives the Numbers sentence, sl:document the one for older Pages files.
  const auto index = [](std::string_view root) {
    return std::vector<pages_codec::IworkPackageEntry>{
        {"index.xml", "<?xml version=\"1.0\"?>\n<" + std::string(root) + " xmlns:x=\"urn:x\"/>"}};
  };
  // A lambda that returns a value can't use a fatal assertion, so a document that could not be
  // made becomes an empty entry list and the case fails later on its message.
  const auto newer = [](pages_codec::DocumentKind kind) {
    auto document = pages_codec::iwork_document_new(kind, 0, pages_codec::iwork_system_random);
    EXPECT_TRUE(document.has_value());
    return document ? pages_test::package_entries(*document) : std::vector<pages_codec::IworkPackageEntry>{};
  };
  // The input names all end in .pages, so the answer has to come from the content and not from the
  // extension.
  const struct {
    const char* name;
    std::vector<pages_codec::IworkPackageEntry> entries;
    std::string detail;
  } cases[] = {
      {"numbers-09.pages", index("ls:document"), numbers},
      {"pages-09.pages", index("sl:document"), "This older Pages format isn't supported"},
      {"numbers.pages", newer(pages_codec::DocumentKind::Numbers), numbers},
      {"keynote.pages", newer(pages_codec::DocumentKind::Keynote), keynote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.write(c.name, zip_bytes(c.entries, true));
    expect_failure(take_in(dir, file), file, "decode", c.detail);
    // The same entries as a folder must give the same sentence. The prefix keeps the folder from
    // colliding with the ZIP file of that name in the same directory.
    write_folder(c.entries, dir / (std::string("folder-") + c.name));
    expect_failure(take_in(dir, dir / (std::string("folder-") + c.name)), dir / (std::string("folder-") + c.name),
                   "decode", c.detail);
  }
}

TEST(PagesIntake, ZipByteLimitIsExactAndTheUnpackedEntriesGetAFreshBudget) {
  TempDir dir;
  auto entries = new_package_entries();
  // A run of one letter deflates to very little, which makes the ZIP smaller than its contents.
  // The test needs that gap: a limit between the two sizes lets the file in but not its entries.
  entries.push_back({"Data/padding.bin", std::string(300000, 'a')});
  const std::string zip = zip_bytes(entries, true);
  std::uint64_t unpacked = 0;
  for (const auto& entry : entries) unpacked += entry.bytes.size();
  ASSERT_LT(zip.size(), unpacked);
  const auto file = dir.write("report.pages", zip);

  EXPECT_TRUE(take_in(dir, file, zip.size()).has_value() == false);  // unpacked is more than that
  expect_failure(take_in(dir, file, zip.size() - 1), file, "resourceLimit",
                 "Pages package byte limit exceeded");
  // With a limit of `unpacked`, one budget shared by the file and its entries would be overdrawn
  // by zip.size(). Success shows that the two are counted apart.
  EXPECT_TRUE(take_in(dir, file, unpacked).has_value());
  // The ZIP is smaller than `unpacked`, so it still fits under this limit by itself, and the
  // refusal comes from the expanded entries.
  expect_failure(take_in(dir, file, unpacked - 1), file, "resourceLimit",
                 "Pages expanded package byte limit exceeded");

  // Stored entries: the file of exactly the limit is read (the padding keeps
  // the object streams' budget, which is also input_bytes, out of the way).
  auto padded = new_package_entries();
  padded.push_back({"Data/padding.bin", std::string(100000, 'b')});
  // A stored archive holds its entries plus headers, so it is larger than their sum. At one byte
  // below its size the entries would still fit, and the raw file is what breaks the limit.
  const std::string stored = zip_bytes(padded);
  const auto plain = dir.write("plain.pages", stored);
  EXPECT_TRUE(take_in(dir, plain, stored.size()).has_value());
  expect_failure(take_in(dir, plain, stored.size() - 1), plain, "resourceLimit",
                 "Pages package byte limit exceeded");
}

// The data of the first member of a one-member archive made by ZipWriter.
std::string first_member_data(std::string_view zip) {
  // ZIP numbers are little-endian. The casts matter where char is signed: a byte such as 0x90
  // would otherwise widen to a negative value and spoil the upper bits.
  const auto le16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                    static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  // The packed size sits at offset 18 of the local header as a low and a high half. This works
  // only if the writer puts the size there and not in a descriptor after the data.
  const std::size_t packed = le16(18) | le16(20) << 16;
  // The data follows the 30 fixed bytes, the name and the extra field. For Data/big.bin, a name of
  // 12 bytes, it begins at 42 plus the length of the extra field.
  return std::string(zip.substr(30 + le16(26) + le16(28), packed));
}

TEST(PagesIntake, EntryInflatingPastItsDeclaredSizeIsStoppedAtTheBudget) {
  TempDir dir;
  core::MemoryZipSink deflated;
  {
    core::ZipWriter writer(deflated, "x.zip", "write test package");
    ASSERT_TRUE(writer.add_deflated("Data/big.bin", std::string(400000, '\0')).has_value());
    ASSERT_TRUE(writer.finish().has_value());
  }
  const std::string packed = first_member_data(deflated.bytes());
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "x.zip", "write test package");
  for (const auto& entry : new_package_entries())
    ASSERT_TRUE(writer.add_stored(entry.path, entry.bytes).has_value());
  // Method 8 is deflate. The member claims 10 bytes unpacked, but its data inflates to 400000.
  ASSERT_TRUE(writer.add_raw("Data/big.bin", core::ZipRawMember{8, 0, 10, packed}).has_value());
  ASSERT_TRUE(writer.finish().has_value());
  const auto file = dir.write("report.pages", sink.bytes());
  // Going by declared sizes, everything fits into 300000 bytes, so a check of the headers alone
  // would let this through. The budget has to be charged with the bytes that really come out.
  expect_failure(take_in(dir, file, 300000), file, "resourceLimit",
                 "Pages expanded package byte limit exceeded");
}

TEST(PagesIntake, EncryptedZipMemberIsPasswordProtected) {
  TempDir dir;
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "x.zip", "write test package");
  for (const auto& entry : new_package_entries())
    ASSERT_TRUE(writer.add_stored(entry.path, entry.bytes).has_value());
  // The data is plain text and the name is none of the marker names, so only the kept fields can
  // tell the intake that this member is encrypted.
  core::ZipRawMember member{0, 0, 3, "abc", core::ZipKeptFields{1, 0, (1 << 5) | 1}};
  ASSERT_TRUE(writer.add_raw("Data/secret.bin", member).has_value());
  ASSERT_TRUE(writer.finish().has_value());
  const auto file = dir.write("report.pages", sink.bytes());
  expect_failure(take_in(dir, file), file, "decode", "This Pages document is password-protected");
}

TEST(PagesIntake, MarkersOlderFormatAndMissingDocumentStream) {
  struct Case {
    std::vector<std::string> added;
    bool drop_document;
    std::string_view detail;
  };
  // The cases also fix which answer wins: a password marker comes before the older format, and the
  // older format before a missing document stream. An empty detail means the package opens, as in
  // the last case, where the marker names lie under Data/ and don't count.
  const std::vector<Case> cases = {
      {{".iwpv2"}, false, "This Pages document is password-protected"},
      {{".iwph"}, false, "This Pages document is password-protected"},
      {{"encryptedIndex"}, false, "This Pages document is password-protected"},
      {{"index.xml"}, false, "This older Pages format isn't supported"},
      {{"index.xml.gz"}, true, "This older Pages format isn't supported"},
      {{"index.xml", ".iwpv2"}, false, "This Pages document is password-protected"},
      {{}, true, "Missing Index/Document.iwa"},
      {{"Data/.iwpv2", "Data/index.xml"}, false, ""},
  };
  for (const Case& c : cases) {
    for (const bool as_folder : {false, true}) {
      TempDir dir;
      auto entries = new_package_entries();
      // Every added file gets the same eight digits, so the name decides the answer. An index.xml
      // without a root element still gets the general older-format sentence.
      for (const auto& name : c.added) entries.push_back({name, "12345678"});
      if (c.drop_document) {
        std::erase_if(entries,
                      [](const auto& entry) { return entry.path == "Index/Document.iwa"; });
      }
      const auto input = dir / "report.pages";
      if (as_folder) {
        write_folder(entries, input);
      } else {
        dir.write("report.pages", zip_bytes(entries));
      }
      const auto taken = take_in(dir, input);
      SCOPED_TRACE(c.added.empty() ? "none" : c.added.front());
      if (c.detail.empty()) {
        EXPECT_TRUE(taken.has_value());
      } else {
        expect_failure(taken, input, "decode", c.detail);
      }
    }
  }
}

TEST(PagesIntake, ZipFolderEntriesAreSkipped) {
  TempDir dir;
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "x.zip", "write test package");
  ASSERT_TRUE(writer.add_stored("Data/", "").has_value());
  for (const auto& entry : new_package_entries())
    ASSERT_TRUE(writer.add_stored(entry.path, entry.bytes).has_value());
  ASSERT_TRUE(writer.finish().has_value());
  const auto file = dir.write("report.pages", sink.bytes());
  auto taken = take_in(dir, file);
  ASSERT_TRUE(taken.has_value()) << taken.error().message;
  const auto names = names_of(taken->document.package);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Data/"), 0);
  // With the folder entry absent, an equal count also shows that no file entry was dropped along
  // with it.
  EXPECT_EQ(names.size(), new_package_entries().size());
}

TEST(PagesIntake, MalformedObjectStreams) {
  // Called on the spot to fetch the valid stream. An empty string means the entry wasn't found,
  // which the assertion below turns into a failure.
  const auto document = [] {
    for (const auto& entry : new_package_entries()) {
      if (entry.path == "Index/Document.iwa") return entry.bytes;
    }
    return std::string();
  }();
  ASSERT_FALSE(document.empty());
  struct Case {
    std::string bytes;
    std::string_view detail;
  };
  // The lengths are given because the bytes contain zeros, at which a plain literal would end. A
  // chunk header is a zero marker and a three-byte little-endian length: the first case announces
  // 16 bytes and supplies 3, and the next three stop after 1, 2 or 3 header bytes. These four
  // follow a valid stream, so the reader must check the tail too.
  const std::vector<Case> cases = {
      {document + std::string("\0\x10\0\0abc", 7), "truncated IWA chunk body"},
      {document + std::string("\0", 1), "truncated IWA chunk header"},
      {document + std::string("\0\0", 2), "truncated IWA chunk header"},
      {document + std::string("\0\0\0", 3), "truncated IWA chunk header"},
      {std::string("\x01\x01\0\0\0", 5), "unexpected chunk marker 0x01"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto entries = new_package_entries();
    for (auto& entry : entries) {
      if (entry.path == "Index/Document.iwa") entry.bytes = c.bytes;
    }
    const auto file = dir.write("report.pages", zip_bytes(entries));
    expect_failure(take_in(dir, file), file, "decode", c.detail);
  }
}

TEST(PagesIntake, ObjectArchiveAndObjectStreamBudgets) {
  // One archive more than the 65536 that are accepted. Each gets its own identifier, so duplicates
  // can't be the cause of the refusal.
  std::vector<pages_codec::IwaArchive> archives(65537);
  for (std::size_t i = 0; i < archives.size(); ++i) {
    archives[i].identifier = 900000 + i;
    archives[i].messages.push_back(pages_codec::IwaMessage{{1}, {}, "", 1});
  }
  {
    TempDir dir;
    auto entries = new_package_entries();
    entries.push_back({"Index/Many.iwa", pages_codec::iwa_compress_stream(
                                             pages_codec::iwa_write_archives(archives))});
    const auto file = dir.write("report.pages", zip_bytes(entries));
    expect_failure(take_in(dir, file), file, "resourceLimit", "Pages object limit exceeded");
    archives.pop_back();
    // The stream under test was added last, so back() is its entry. It must be built again, since
    // pop_back changed only the list of archives.
    entries.back().bytes =
        pages_codec::iwa_compress_stream(pages_codec::iwa_write_archives(archives));
    const auto fits = dir.write("fits.pages", zip_bytes(entries));
    // The document's own archives come on top of these 65536 and the package still opens, so the
    // limit isn't a total over the package.
    EXPECT_TRUE(take_in(dir, fits).has_value());
  }
  {
    // Streams that inflate far beyond their size: the total is held to input_bytes.
    TempDir dir;
    auto entries = new_package_entries();
    entries.push_back(
        {"Index/Zeros.iwa", pages_codec::iwa_compress_stream(std::string(600000, '\0'))});
    const std::string zip = zip_bytes(entries);
    // The entries are stored, so a ZIP under 400000 bytes means that neither the file nor its
    // entries break their budgets. Only the stream of 600000 zeros, once decompressed, goes over.
    ASSERT_LT(zip.size(), 400000U);
    const auto file = dir.write("report.pages", zip);
    expect_failure(take_in(dir, file, 400000), file, "resourceLimit",
                   "Pages object stream limit exceeded");
  }
  {
    // The first message of every archive must parse.
    TempDir dir;
    auto entries = new_package_entries();
    std::vector<pages_codec::IwaArchive> bad(1);
    bad[0].identifier = 900000;
    // In protobuf's wire format these two bytes announce a field of 5 bytes, and nothing follows,
    // so the message can't be parsed.
    bad[0].messages.push_back(pages_codec::IwaMessage{{1}, {}, std::string("\x0a\x05", 2), 1});
    entries.push_back(
        {"Index/Bad.iwa", pages_codec::iwa_compress_stream(pages_codec::iwa_write_archives(bad))});
    const auto file = dir.write("report.pages", zip_bytes(entries));
    const auto taken = take_in(dir, file);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().code, "decode");
  }
}

TEST(PagesIntake, FolderPackageLimits) {
  const auto entries = new_package_entries();
  {
    // 10000 files are read; one file more is refused.
    TempDir dir;
    const auto input = dir / "big.pages";
    write_folder(entries, input);
    std::filesystem::create_directories(input / "Data");
    // Counting starts at the number of files already there, so the total comes out at exactly the
    // limit: with 20 entries in the document, 9980 would be added. The files are empty and use
    // none of the byte budget.
    for (std::size_t i = entries.size(); i < kPagesPackageMaxEntries; ++i) {
      dir.write("big.pages/Data/f" + std::to_string(i), "");
    }
    EXPECT_TRUE(take_in(dir, input).has_value());
    dir.write("big.pages/Data/one-more", "");
    expect_failure(take_in(dir, input), input, "resourceLimit",
                   "Pages package entry limit exceeded");
  }
  {
    // After the 10000th file, any further item is refused, a folder too.
    TempDir dir;
    std::filesystem::create_directories(dir / "pkg/empty");
    // Starts with a list that is already full, so the first item found, an empty folder that holds
    // no file at all, must trigger the refusal.
    std::vector<PackageEntry> full(kPagesPackageMaxEntries);
    PackageByteBudget budget{100};
    const auto request = pages_request(dir / "pkg", dir / "out.md");
    const auto read = read_pages_package_dir(request, dir / "pkg", {}, 0, budget, full);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message,
              failure_text(request.input_path, "Pages package entry limit exceeded"));
    // With one place free the same folder is read without complaint, which shows that the full
    // list caused the refusal and not the folder.
    full.pop_back();
    EXPECT_TRUE(read_pages_package_dir(request, dir / "pkg", {}, 0, budget, full).has_value());
  }
  {
    // Folders down to depth 8 are read; an empty folder at depth 9 is refused.
    TempDir dir;
    const auto input = dir / "deep.pages";
    write_folder(entries, input);
    // Depth counts from the first folder inside the package: a is 1 and h is 8. Adding i makes 9,
    // and it is refused although there is no file in it.
    std::filesystem::create_directories(input / "a/b/c/d/e/f/g/h");
    EXPECT_TRUE(take_in(dir, input).has_value());
    std::filesystem::create_directories(input / "a/b/c/d/e/f/g/h/i");
    expect_failure(take_in(dir, input), input, "resourceLimit",
                   "Pages package nesting limit exceeded");
  }
  {
    // The raw byte limit covers all files of a folder package.
    TempDir dir;
    const auto input = dir / "bytes.pages";
    auto padded = entries;
    padded.push_back({"Data/padding.bin", std::string(100000, 'b')});
    write_folder(padded, input);
    std::uint64_t total = 0;
    // A folder has no container bytes, so the sum of the file sizes is exactly what the raw limit
    // sees. The padding leaves room for the decompressed object streams, which are held to the
    // same number.
    for (const auto& entry : padded) total += entry.bytes.size();
    EXPECT_TRUE(take_in(dir, input, total).has_value());
    expect_failure(take_in(dir, input, total - 1), input, "resourceLimit",
                   "Pages package byte limit exceeded");
  }
}

TEST(PagesIntake, LinksAndSpecialFilesInAFolderPackageAreRefused) {
  for (const std::string kind : {"link-inside", "link-outside", "fifo"}) {
    TempDir dir;
    const auto input = dir / "report.pages";
    write_folder(new_package_entries(), input);
    if (kind == "link-inside") {
      // The target is relative to Index/, so the link leads to a regular file of the same package.
      // It is refused all the same: being a link is enough.
      std::filesystem::create_symlink("Document.iwa", input / "Index/Alias.iwa");
    } else if (kind == "link-outside") {
      // The link leads to the folder that holds the package, so a reader that followed it would
      // come back to the package again and again.
      std::filesystem::create_directory_symlink(dir.path(), input / "Data");
    } else {
      // Opening a FIFO for reading normally waits for a writer. The intake has to recognise it
      // before such an open, or this test would hang instead of failing.
      ASSERT_EQ(::mkfifo((input / "Data.fifo").c_str(), 0600), 0);
    }
    SCOPED_TRACE(kind);
    expect_failure(take_in(dir, input), input, "decode",
                   "Pages package contains a link or special file");
  }
}

TEST(PagesIntake, ZipInputThatIsALinkOrMissingIsADecodeFailure) {
  TempDir dir;
  const auto target = dir.write("real.pages", zip_bytes(new_package_entries()));
  std::filesystem::create_symlink(target, dir / "link.pages");
  // The link's target is a valid package, so the link itself must be what causes the failure.
  const auto linked = take_in(dir, dir / "link.pages");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().code, "decode");
  const auto missing = take_in(dir, dir / "missing.pages");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, "decode");
  const auto garbage = take_in(dir, dir.write("garbage.pages", "not a zip"));
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().code, "decode");
}

TEST(PagesIntake, PackageThatIsNotAPagesDocument) {
  TempDir dir;
  // The stream is present but empty, so the answer is not the one for a missing
  // Index/Document.iwa; there is simply no document in it.
  std::vector<PackageEntry> entries{{"Index/Document.iwa", ""}};
  const auto file = dir.write("report.pages", zip_bytes(entries));
  expect_failure(take_in(dir, file), file, "decode", "Package is not a Pages document");
}

TEST(PagesIntake, SavedPackageFolderReplacesStaleStreamsAndKeepsOtherFiles) {
  TempDir dir;
  const auto destination = dir / "saved.pages";
  auto entries = new_package_entries();
  std::vector<PackageEntry> first = entries;
  first.push_back({"Index/Stale.iwa", "x"});
  first.push_back({"Data/Old/picture.iwa", "x"});
  ASSERT_TRUE(save_package_entries(first, destination, true).has_value());
  // Stands for a file the user put into the saved package; no entry list mentions it.
  dir.write("saved.pages/notes.txt", "mine");
  ASSERT_TRUE(save_package_entries(entries, destination, true).has_value());
  EXPECT_FALSE(std::filesystem::exists(destination / "Index/Stale.iwa"));
  // Neither the old picture.iwa nor notes.txt is in the second list, yet only the first goes,
  // together with the folder it leaves empty. Being unlisted is therefore not enough for a file to
  // be removed.
  EXPECT_FALSE(std::filesystem::exists(destination / "Data/Old"));
  EXPECT_EQ(testing::read_file(destination / "notes.txt"), "mine");

  auto read = read_package_dir_sorted(destination);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->from_directory);
  auto names = names_of(*read);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Reading the folder back reports what is on disk, including the user's file, and not just what
  // was last saved.
  EXPECT_EQ(std::count(names.begin(), names.end(), "notes.txt"), 1);

  auto opened = open_saved_package(destination);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->kind, pages_codec::DocumentKind::Pages);

  // A ZIP file is created exclusively, entries stored in list order.
  const auto zip = dir / "saved.zip.pages";
  ASSERT_TRUE(save_package_entries(entries, zip, false).has_value());
  // Comparing whole files works only while the ZIP bytes depend on nothing but the entries; a time
  // of writing in the headers would break it.
  EXPECT_EQ(testing::read_file(zip), *pages_codec::iwork_package_zip_bytes(entries));
  const std::string before = testing::read_file(zip);
  EXPECT_FALSE(save_package_entries(entries, zip, false).has_value());
  // The refused second save must not have emptied, shortened or extended the file that was already
  // there.
  EXPECT_EQ(testing::read_file(zip), before);
  auto from_zip = open_saved_package(zip);
  ASSERT_TRUE(from_zip.has_value());
  EXPECT_EQ(names_of(from_zip->package).size(), entries.size());

  // A bad name is refused before anything is written.
  EXPECT_FALSE(save_package_entries({{"../escape", "x"}}, dir / "bad.pages", true).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.pages"));
}

}  // namespace
}  // namespace quorvanta::engines::documents
