/*
 * Feeds made-up file contents and names to sniff_container and checks either the format,
 * confidence and extension mismatch it reports or the error it gives. One parameterised test body
 * serves several case tables: ZIP packages, compound files, other contents, single-byte texts and
 * archives without a leading magic. Helpers build a valid archive and then change chosen bytes, so
 * that a case differs from a good file in one respect. Two DetectionFile fakes at the end cover
 * what plain bytes cannot: a read that fails at a given step, and a file of many megabytes that is
 * mostly zeros.
 */
#include "core/detect/container_sniffer.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/detect/zip_directory.h"
#include "tests/core/detect/fixture_builders.h"

namespace quorvanta::core {
namespace {

using namespace std::string_literals;
using testing::build_compound_file;
using testing::build_zip;
using testing::CompoundOptions;
using testing::ZipMember;

Result<FormatDetection> sniff(const std::string& bytes, const std::string& name) {
  MemoryDetectionFile file(bytes);
  return sniff_container(file, "/in/" + name);
}

// The bytes of a case, made only when the case runs: some are large.
struct Lazy {
  // This form holds bytes that already exist; only the function pointer form below puts off the
  // work until make is called.
  Lazy(std::string bytes) : make([bytes = std::move(bytes)] { return bytes; }) {}
  // Lets a case be written with a plain literal, which would otherwise need two user-defined
  // conversions. The literal is read up to its first zero byte, so contents with zeros in them
  // need the s suffix.
  Lazy(const char* bytes) : Lazy(std::string(bytes)) {}
  // A lambda in a table is written with a leading + to become a function pointer, since it does
  // not convert to Lazy by itself.
  Lazy(std::string (*builder)()) : make(builder) {}
  std::function<std::string()> make;
};

// The defaults describe a container match whose name fits. An empty format marks a case that must
// fail.
struct ContainerCase {
  std::string label;
  Lazy bytes;
  std::string name;
  std::optional<std::string_view> format;  // none: the error below
  // For a failing case this field and the mismatch flag are not checked; tables still write them
  // out to reach error_detail behind them.
  SniffClass confidence = SniffClass::Container;
  bool mismatch = false;
  std::string_view error_detail = "unknown or ambiguous format";
};

class SniffContainer : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(SniffContainer, Decides) {
  const auto& c = GetParam();
  const auto found = sniff(c.bytes.make(), c.name);
  // The failure branch returns early, because found holds no value to look at there. The error
  // must carry the full path, not just the name.
  if (!c.format) {
    ASSERT_FALSE(found) << found->format.as_str();
    EXPECT_EQ(found.error().detail, c.error_detail);
    EXPECT_EQ(found.error().path, "/in/" + c.name);
    return;
  }
  ASSERT_TRUE(found) << error_text(found.error());
  EXPECT_EQ(found->format.as_str(), *c.format);
  EXPECT_EQ(found->confidence, c.confidence);
  EXPECT_EQ(found->extension_mismatch, c.mismatch);
}

// The cases keep string_views into these two texts, so both must live as long as the tables. They
// separate a refused size or layout from a damaged file, which gets the default detail.
const std::string kBounds = "ZIP directory/part exceeds detection bounds or uses ZIP64/multiple disks";
const std::string kCompoundLimit = "compound file exceeds the 64 MiB size or 4 MiB inspection read limit";

// Takes the list by value, so the caller's members stay as they were; the extra one goes last.
std::vector<ZipMember> with(std::vector<ZipMember> members, ZipMember extra) {
  members.push_back(std::move(extra));
  return members;
}

// Drops every member of that name. A name that matches nothing leaves the list whole without any
// sign of it.
std::vector<ZipMember> without(std::vector<ZipMember> members, const std::string& name) {
  std::erase_if(members, [&](const ZipMember& m) { return m.name == name; });
  return members;
}

// Offsets count back from the end of the file and fit an archive without a comment, whose end
// record is its last 22 bytes. There the directory offset starts 6 bytes from the end and the
// directory size 10.
std::string zip_patched32(std::string zip, std::size_t from_end, std::uint32_t value) {
  testing::patch32(zip, zip.size() - from_end, value);
  return zip;
}

// In the same 22-byte record the comment length starts 2 bytes from the end, the entry count of
// this disk 14 and the disk number 18. Raising only the count at 14 makes it differ from the total
// beside it.
std::string zip_patched16(std::string zip, std::size_t from_end, std::uint32_t value) {
  testing::patch16(zip, zip.size() - from_end, value);
  return zip;
}

// A ZIP cut off where its central directory starts, as a stopped download
// leaves it: `members` whole, no directory, no end record.
std::string zip_without_directory(const std::vector<ZipMember>& members) {
  std::string zip = build_zip(members);
  // Cuts at the first central directory signature, so member names and data must not contain those
  // four bytes.
  return zip.substr(0, zip.find("PK\x01\x02"));
}

std::string many_entries(std::size_t count) {
  std::vector<ZipMember> members;
  // The numbers serve as distinct names, and the members are empty, so that the count alone is
  // under test.
  for (std::size_t i = 0; i < count; ++i) members.push_back({std::to_string(i), "", false, ""});
  return build_zip(members);
}

std::string big_directory() {
  std::vector<ZipMember> members;
  // 75 names of 60000 bytes make 4500000 bytes, over the 4 MiB of 4194304, while 75 entries stay
  // far below the entry bound. Each name still fits the 16-bit length field of a ZIP header.
  for (int i = 0; i < 75; ++i) members.push_back({std::string(60000, static_cast<char>('A' + i)), "", false, ""});
  return build_zip(members);
}

std::string with_zip64_locator(std::string zip) {
  // The locator is 20 bytes, a signature and 16 zeros, and has to stand directly before the end
  // record.
  zip.insert(testing::zip_end_record(zip), "PK\x06\x07"s + std::string(16, '\0'));
  return zip;
}

std::string pages_archive() {
  // These parts alone do not settle the format: the same bytes are pages under Report.pages and
  // zip under Report.zip.
  return build_zip({{"Index/Metadata.iwa", "x", false, ""}, {"preview.jpg", "y", false, ""}});
}

const std::string kOdt = "application/vnd.oasis.opendocument.text";

// A package whose relationships name `main` as the office document, of the
// main content type `type`; `held` is the part actually in the archive.
std::string moved_main_part(std::string_view main, std::string_view type, std::string_view held) {
  // main comes without a leading slash. The part name here and the relationship target below add
  // one, while member names in the archive have none.
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override PartName=\"/" +
      std::string(main) + "\" ContentType=\"application/vnd.openxmlformats-officedocument." + std::string(type) +
      ".main+xml\"/></Types>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"/" +
      std::string(main) + "\"/></Relationships>";
  // held is separate from main so that a case can name word/main.xml but store word/other.xml;
  // that package counts only as a zip.
  return build_zip({{"[Content_Types].xml", types, true, ""}, {"_rels/.rels", rels, true, ""},
                    {std::string(held), "<x/>", true, ""}});
}

// A document format needs its required parts; without them the result falls back to zip, and a
// name such as a.docx then counts as a mismatch. Broken archives fail in two ways. A comment
// length of 9 with no comment behind it gives the default detail, while entry counts of 2 and 1
// give kBounds. The cases with 10000 and 10001 entries mark both sides of one bound. In the extra
// fields, 55 54 01 00 01 is a block of length 1 with its one byte, but with 09 as its length it
// runs past the end.
INSTANTIATE_TEST_SUITE_P(
    Zip, SniffContainer,
    ::testing::Values(
        ContainerCase{"docx", build_zip(testing::office_members("word/document.xml")), "a.docx", "docx"},
        ContainerCase{"pptx", build_zip(testing::office_members("ppt/presentation.xml")), "a.pptx", "pptx"},
        ContainerCase{"xlsx", build_zip(testing::office_members("xl/workbook.xml")), "a.xlsx", "xlsx"},
        ContainerCase{"docx_named_zip", build_zip(testing::office_members("word/document.xml")), "a.zip",
                      "docx", SniffClass::Container, true},
        ContainerCase{"docx_without_content_types",
                      build_zip(without(testing::office_members("word/document.xml"), "[Content_Types].xml")),
                      "a.docx", "zip", SniffClass::Container, true},
        ContainerCase{"word_and_powerpoint_parts",
                      build_zip(with(testing::office_members("ppt/presentation.xml"),
                                     {"word/document.xml", "<w/>", true, ""})),
                      "a.docx", "docx"},
        ContainerCase{"docx_main_part_elsewhere",
                      moved_main_part("word/main.xml", "wordprocessingml.document", "word/main.xml"), "a.docx", "docx"},
        ContainerCase{"pptx_main_part_elsewhere",
                      moved_main_part("deck/show.xml", "presentationml.presentation", "deck/show.xml"), "a.pptx",
                      "pptx"},
        ContainerCase{"xlsx_main_part_elsewhere",
                      moved_main_part("book.xml", "spreadsheetml.sheet", "book.xml"), "a.xlsx", "xlsx"},
        ContainerCase{"main_part_named_but_missing",
                      moved_main_part("word/main.xml", "wordprocessingml.document", "word/other.xml"), "a.docx", "zip",
                      SniffClass::Container, true},
        ContainerCase{"odt", build_zip(testing::open_document_members(kOdt)), "a.odt", "odt"},
        ContainerCase{"ods", build_zip(testing::open_document_members("application/vnd.oasis.opendocument.spreadsheet")),
                      "a.ods", "ods"},
        ContainerCase{"odp", build_zip(testing::open_document_members("application/vnd.oasis.opendocument.presentation")),
                      "a.odp", "odp"},
        ContainerCase{"odt_without_content", build_zip(without(testing::open_document_members(kOdt), "content.xml")),
                      "a.odt", "zip", SniffClass::Container, true},
        ContainerCase{"epub", build_zip(testing::epub_members()), "book.epub", "epub"},
        ContainerCase{"epub_deflated_mimetype",
                      build_zip({{"mimetype", "application/epub+zip", true, ""},
                                 {"META-INF/container.xml", "<c/>", true, ""}}),
                      "book.epub", "epub"},
        ContainerCase{"epub_without_container",
                      build_zip(without(testing::epub_members(), "META-INF/container.xml")), "book.epub", "zip",
                      SniffClass::Container, true},
        ContainerCase{"unknown_mimetype", build_zip({{"mimetype", "application/x-other", false, ""}}), "a.zip",
                      "zip"},
        ContainerCase{"pages_document_part", build_zip({{"Index/Document.iwa", "x", false, ""}}), "a.zip", "pages",
                      SniffClass::Container, true},
        ContainerCase{"pages_by_name", pages_archive(), "Report.pages", "pages"},
        ContainerCase{"pages_parts_other_name", pages_archive(), "Report.zip", "zip"},
        // A Pages 2013 to 2015 package folder in a ZIP, and a package folder
        // itself in one, whatever their names.
        ContainerCase{"pages_2013_package",
                      build_zip({{"Index.zip", "x", false, ""}, {"Metadata/Properties.plist", "p", false, ""}}),
                      "Report.zip", "pages", SniffClass::Container, true},
        ContainerCase{"pages_package_in_its_folder",
                      build_zip({{"Report.pages/", "", false, ""}, {"Report.pages/Index.zip", "x", false, ""},
                                 {"Report.pages/Metadata/Properties.plist", "p", false, ""}}),
                      "Shared.pages", "pages"},
        ContainerCase{"newer_package_in_its_folder",
                      build_zip({{"Report.pages/Index/Document.iwa", "x", false, ""}}), "Shared.zip", "pages",
                      SniffClass::Container, true},
        ContainerCase{"index_zip_without_metadata", build_zip({{"Index.zip", "x", false, ""}}), "a.zip", "zip"},
        // An archive named as a Pages document but cut short goes to the
        // Pages reader, which says what is wrong with it.
        ContainerCase{"pages_cut_short", build_zip({{"Index/Document.iwa", std::string(4096, 'x'), false, ""}}).substr(0, 2048),
                      "Report.pages", "pages"},
        ContainerCase{"empty_zip", build_zip({}), "empty.zip", "zip"},
        ContainerCase{"comment", build_zip({{"a.txt", "x", false, ""}}, "hello"), "a.zip", "zip"},
        // Padding after the end record, as bsdtar and unzip read it.
        ContainerCase{"trailing_byte", build_zip({{"a.txt", "x", false, ""}}, "hello") + "!", "a.zip", "zip"},
        ContainerCase{"trailing_padding", build_zip({{"a.txt", "x", false, ""}}) + std::string(512, '\0'),
                      "a.zip", "zip"},
        ContainerCase{"comment_runs_past_end", zip_patched16(build_zip({{"a.txt", "x", false, ""}}), 2, 9), "a.zip", {}},
        ContainerCase{"directory_points_outside",
                      zip_patched32(build_zip({{"a.txt", "x", false, ""}}), 6, 0x7FFFFFF0), "a.zip", {}},
        ContainerCase{"directory_size_lies", zip_patched32(build_zip({{"a.txt", "x", false, ""}}), 10, 10),
                      "a.zip", {}},
        ContainerCase{"no_end_record", "PK\x03\x04"s + std::string(100, 'x'), "a.zip", {}},
        // Read from the local headers, as bsdtar does; a document among them
        // still needs its directory, so it is a plain ZIP.
        ContainerCase{"members_without_directory",
                      zip_without_directory({{"a.txt", "x", false, ""}, {"b.txt", "yy", true, ""}}), "a.zip", "zip"},
        ContainerCase{"epub_members_without_directory",
                      zip_without_directory({{"mimetype", "application/epub+zip", false, ""},
                                             {"META-INF/container.xml", "<container/>", true, ""}}),
                      "a.epub", "zip", SniffClass::Container, true},
        ContainerCase{"member_cut_off_without_directory",
                      zip_without_directory({{"a.txt", std::string(100, 'x'), false, ""}}).substr(0, 60), "a.zip", {}},
        ContainerCase{"too_many_entries", +[] { return many_entries(10001); }, "a.zip", {}, SniffClass::Container, false, kBounds},
        ContainerCase{"entry_count_at_bound", +[] { return many_entries(10000); }, "a.zip", "zip"},
        ContainerCase{"directory_over_4_mib", big_directory, "a.zip", {}, SniffClass::Container, false, kBounds},
        ContainerCase{"zip64_locator", with_zip64_locator(build_zip({{"a", "x", false, ""}})), "a.zip", {},
                      SniffClass::Container, false, kBounds},
        ContainerCase{"entry_counts_differ", zip_patched16(build_zip({{"a", "x", false, ""}}), 14, 2), "a.zip", {},
                      SniffClass::Container, false, kBounds},
        ContainerCase{"other_disk", zip_patched16(build_zip({{"a", "x", false, ""}}), 18, 1), "a.zip", {},
                      SniffClass::Container, false, kBounds},
        ContainerCase{"directory_offset_zip64", zip_patched32(build_zip({{"a", "x", false, ""}}), 6, 0xFFFFFFFF),
                      "a.zip", {}, SniffClass::Container, false, kBounds},
        ContainerCase{"zip64_extra_field", build_zip({{"a", "x", false, "\x01\x00\x00\x00"s}}), "a.zip", {},
                      SniffClass::Container, false, kBounds},
        ContainerCase{"other_extra_field", build_zip({{"a", "x", false, "\x55\x54\x01\x00\x01"s}}), "a.zip", "zip"},
        ContainerCase{"extra_field_block_runs_past", build_zip({{"a", "x", false, "\x55\x54\x09\x00\x01"s}}), "a.zip",
                      {}},
        ContainerCase{"extra_field_short_block", build_zip({{"a", "x", false, "\x55\x54\x00"s}}), "a.zip", {}},
        ContainerCase{"two_mimetypes",
                      build_zip({{"mimetype", kOdt, false, ""}, {"mimetype", kOdt, false, ""}, {"content.xml", "", false, ""}}),
                      "a.odt", {}},
        ContainerCase{"mimetype_over_4096", build_zip({{"mimetype", std::string(5000, 'a'), false, ""}}), "a.zip", {},
                      SniffClass::Container, false, kBounds},
        ContainerCase{"mimetype_inflates_past_cap",
                      build_zip({{"mimetype", std::string(4097, 'a'), true, ""}}), "a.zip", {}, SniffClass::Container,
                      false, kBounds}),
    [](const auto& info) { return info.param.label; });

std::string compound(CompoundOptions options) { return build_compound_file(options); }

INSTANTIATE_TEST_SUITE_P(
    Compound, SniffContainer,
    ::testing::Values(
        ContainerCase{"word_document", compound({}), "letter.doc", "doc"},
        ContainerCase{"word_document_version4", compound({.version4 = true}), "letter.doc", "doc"},
        ContainerCase{"word_document_any_name", compound({}), "letter.xls", "doc", SniffClass::Container, true},
        ContainerCase{"word_among_other_streams", compound({.streams = {"\x05SummaryInformation", "1Table", "WordDocument"}}),
                      "letter.doc", "doc"},
        ContainerCase{"workbook_named_xls", compound({.streams = {"Workbook"}}), "sheet.xls", "xls",
                      SniffClass::ExtensionOnly},
        ContainerCase{"slides_named_ppt", compound({.streams = {"PowerPoint Document"}}), "deck.ppt", "ppt",
                      SniffClass::ExtensionOnly},
        ContainerCase{"workbook_named_doc", compound({.streams = {"Workbook"}}), "sheet.doc", {}},
        ContainerCase{"directory_chain_loops", compound({.directory_loops = true}), "loop.doc", {}},
        ContainerCase{"sibling_tree_loops", compound({.streams = {"A", "B"}, .tree_loops = true}), "loop.doc", {}},
        ContainerCase{"directory_loop_named_xls", compound({.directory_loops = true}), "loop.xls", "xls",
                      SniffClass::ExtensionOnly},
        ContainerCase{"truncated_after_signature", compound({}).substr(0, 300), "cut.doc", {}},
        ContainerCase{"read_budget", +[] { return compound({.extra_directory_sectors = 8300}); }, "big.doc", {},
                      SniffClass::Container, false, kCompoundLimit},
        ContainerCase{"read_budget_named_ppt", +[] { return compound({.extra_directory_sectors = 8300}); }, "big.ppt", "ppt",
                      SniffClass::ExtensionOnly},
        ContainerCase{"size_limit", +[] { return compound({.pad_to = 70u << 20}); }, "huge.doc", {}, SniffClass::Container, false,
                      kCompoundLimit},
        ContainerCase{"size_limit_named_ppt", +[] { return compound({.pad_to = 70u << 20}); }, "huge.ppt", "ppt",
                      SniffClass::ExtensionOnly}),
    [](const auto& info) { return info.param.label; });

// A clipping needs both its name, in any case of letters, and a property list inside; a byte order
// mark, blanks or a comment may come first. Compressed files show only their outer format, so the
// name decides between gz and tar.gz. The literal "\xFD" "7zXZ" is split because a hex escape
// takes in all hex digits that follow, and the 7 would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Other, SniffContainer,
    ::testing::Values(
        ContainerCase{"clipping_xml_plist",
                      "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\"><dict/></plist>",
                      "note.textClipping", "text_clipping", SniffClass::Heuristic},
        ContainerCase{"clipping_binary_plist", "bplist00\xD1\x01\x02"s, "note.TEXTCLIPPING", "text_clipping",
                      SniffClass::Heuristic},
        ContainerCase{"clipping_comment_then_plist", "<!-- c -->\n<plist/>", "note.textClipping", "text_clipping",
                      SniffClass::Heuristic},
        ContainerCase{"clipping_without_plist", "<?xml version=\"1.0\"?><root/>", "note.textClipping", {}},
        // The same property list under another name is looked at as text.
        ContainerCase{"plist_named_txt", "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"/>", "note.txt", "txt",
                      SniffClass::Heuristic},
        ContainerCase{"gzip_named_tgz", testing::gzip_bytes("x"), "backup.TGZ", "tar.gz", SniffClass::Signature},
        ContainerCase{"gzip_named_tar_gz", testing::gzip_bytes("x"), "backup.tar.gz", "tar.gz",
                      SniffClass::Signature},
        ContainerCase{"gzip_named_gz", testing::gzip_bytes("x"), "data.gz", "gz", SniffClass::Signature},
        ContainerCase{"zstd_named_tzst", "\x28\xB5\x2F\xFD\x04\x00\x01\x00\x00"s, "b.tzst", "tar.zst",
                      SniffClass::Signature},
        ContainerCase{"xz_named_tar_xz", "\xFD" "7zXZ\0\0\x04\xE6"s, "b.tar.xz", "tar.xz", SniffClass::Signature},
        ContainerCase{"xz_named_xz", "\xFD" "7zXZ\0\0\x04\xE6"s, "b.xz", "xz", SniffClass::Signature},
        ContainerCase{"short_text", "ab", "a.txt", "txt", SniffClass::Heuristic},
        ContainerCase{"empty_file", "", "a.bin", {}},
        ContainerCase{"png_named_jpg", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, "a.jpg", "png", SniffClass::Signature,
                      true}),
    [](const auto& info) { return info.param.label; });

// Texts in a single-byte encoding, named as texts, are told apart from
// files nothing recognises.
INSTANTIATE_TEST_SUITE_P(
    SingleByteText, SniffContainer,
    ::testing::Values(
        ContainerCase{"latin1_csv", "name,city\r\nJos\xE9,Z\xFCrich\r\n", "people.csv", {}, SniffClass::Container,
                      false, "people.csv is not UTF-8 or UTF-16 text"},
        ContainerCase{"windows1252_srt", "1\n00:00:01,000 --> 00:00:02,000\n\x93quoted\x94\n", "film.srt", {},
                      SniffClass::Container, false, "film.srt is not UTF-8 or UTF-16 text"},
        ContainerCase{"latin1_txt", "caf\xE9\n", "note.txt", {}, SniffClass::Container, false,
                      "note.txt is not UTF-8 or UTF-16 text"},
        // Not named as a text, or holding bytes no text has.
        ContainerCase{"latin1_named_bin", "caf\xE9\n", "note.bin", {}},
        ContainerCase{"binary_named_txt", "caf\xE9\x01\x02\n"s, "note.txt", {}}),
    [](const auto& info) { return info.param.label; });

// A TAR header without the ustar magic, as V7 tar wrote it.
std::string v7_tar(bool good_checksum) {
  // Starts from a valid archive and rewrites its first 512-byte header; the file data behind it
  // stays as it was.
  std::string tar = testing::tar_with_one_file("a.txt", "alpha");
  // Clears the six bytes of the magic and the two of the version. This must come before the sum,
  // which covers these bytes.
  tar.replace(257, 8, std::string(8, '\0'));
  // A TAR checksum is defined with its own eight-byte field read as spaces, so the field is filled
  // with them before adding up.
  tar.replace(148, 8, "        ");
  unsigned sum = 0;
  // The cast keeps bytes above 0x7F from being added as negative numbers where char is signed.
  for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[i]);
  char checksum[8];
  // Six octal digits are enough, as 512 bytes of 255 add up to 130560, octal 377000; with the
  // closing zero they need 7 of the 8 bytes. The bad variant is off by one, so nothing but the
  // checksum can cause its refusal.
  std::snprintf(checksum, sizeof checksum, "%06o", good_checksum ? sum : sum + 1);
  // Writes six digits and a zero byte; the eighth byte of the field keeps its space from above.
  tar.replace(148, 7, std::string(checksum, 6) + '\0');
  return tar;
}

// A Zstandard skippable frame: a 4-byte magic, the length 4 in little-endian order, and the four
// bytes "skip". It holds no compressed data itself.
const std::string kSkippable = "\x50\x2A\x4D\x18\x04\x00\x00\x00skip"s;
const std::string kZstdFrame = "\x28\xB5\x2F\xFD\x04\x00\x01\x00\x00"s;
// 17 bytes of shell script and 200 filler bytes, so whatever is appended starts at offset 217.
const std::string kStub = "#!/bin/sh\nexit 0\n"s + std::string(200, '\x90');

// The ZIP is built before the stub goes in front, so its recorded offsets count from its own start
// and are 217 too small when counted from the start of the file.
std::string zip_after_stub() { return kStub + build_zip({{"a.txt", "alpha", false, ""}}); }

// The end record's directory offset one byte off: no ZIP begins there.
std::string zip_after_stub_misplaced() { return zip_patched32(zip_after_stub(), 6, 1); }

// Zeros behind the last block count as padding. Three bytes are too short for the 4-byte block
// header; of six, the first four read as a block of id 0 and length 0, and two are left over.
std::string zip_with_padded_extra() {
  return build_zip({{"a.txt", "alpha", false, std::string(3, '\0')},
                    {"b.txt", "beta", false, std::string(6, '\0')}});
}

// Also too short for a block header, but not zero, so it is not taken as padding and the archive
// is refused.
std::string zip_with_nonzero_extra_tail() { return build_zip({{"a", "x", false, "\x01\x02"s}}); }

// Nothing at the usual place names these formats. The old TAR is known by its checksum, a ZIP
// behind a stub by its end record, and Zstandard by the real frame that follows the skippable one;
// a skippable frame followed by other bytes is refused.
INSTANTIATE_TEST_SUITE_P(
    ArchivesWithoutMagic, SniffContainer,
    ::testing::Values(
        ContainerCase{"v7_tar", v7_tar(true), "a.tar", "tar"},
        ContainerCase{"v7_tar_with_a_wrong_checksum", v7_tar(false), "a.tar", {}},
        ContainerCase{"zstd_after_a_skippable_frame", kSkippable + kZstdFrame, "a.zst", "zst",
                      SniffClass::Signature},
        ContainerCase{"zstd_tar_after_a_skippable_frame", kSkippable + kZstdFrame, "a.tar.zst", "tar.zst",
                      SniffClass::Signature},
        ContainerCase{"skippable_frame_alone", kSkippable + "more", "a.zst", {}},
        ContainerCase{"zip_after_a_stub", zip_after_stub, "a.zip", "zip"},
        ContainerCase{"zip_after_a_stub_misplaced", zip_after_stub_misplaced, "a.zip", {}},
        ContainerCase{"zip_with_padded_extra_fields", zip_with_padded_extra, "a.zip", "zip"},
        ContainerCase{"zip_with_a_nonzero_extra_tail", zip_with_nonzero_extra_tail,
                      "a.zip", {}}),
    [](const auto& info) { return info.param.label; });

// Passes everything on to an in-memory file but fails one read, counted from zero. Seeks are
// neither counted nor failed.
class FailingFile final : public DetectionFile {
 public:
  explicit FailingFile(std::string data, int fail_on_read) : data_(std::move(data)), fail_on_read_(fail_on_read) {}
  IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override { return inner_.seek_to(offset); }
  IoExpected<std::uint64_t> seek_end() override { return inner_.seek_end(); }
  IoExpected<std::size_t> read(std::span<char> buffer) override {
    // The counter also moves on when a read fails, so just that one read fails and later ones
    // would succeed.
    if (reads_++ == fail_on_read_) return std::unexpected(IoError(IoErrorKind::InputOutputError, "bad sector"));
    return inner_.read(buffer);
  }

 private:
  std::string data_;
  int fail_on_read_;
  int reads_ = 0;
  // Must be declared after data_, because members are initialised in that order and this one is
  // built from data_.
  MemoryDetectionFile inner_{data_};
};

TEST(SniffContainerIo, ReadFailuresNameTheStep) {
  // An EPUB is used because its mimetype member has to be read, which brings in the reads of a
  // part's header, name and data.
  const std::string epub = build_zip(testing::epub_members());
  struct Case {
    int fail_on_read;
    std::string name;
    std::string_view operation;
  };
  // Reads: prefix, tail, directory, local header, name, data.
  for (const Case& c : {Case{0, "a.epub", "sniff input"}, Case{2, "a.epub", "read ZIP tail"},
                        Case{3, "a.epub", "read ZIP directory"}, Case{4, "a.epub", "read ZIP part header"},
                        Case{5, "a.epub", "read ZIP part name"}, Case{6, "a.epub", "read ZIP part data"},
                        Case{2, "a.pages", "inspect Pages ZIP"}}) {
    // Every case needs a new file, since the count of reads starts at zero only then. Read 2
    // appears twice: under a .pages name the same failure is reported by the Pages check instead
    // of the ZIP tail step.
    FailingFile file(epub, c.fail_on_read);
    const auto found = sniff_container(file, "/in/" + c.name);
    ASSERT_FALSE(found) << c.operation;
    EXPECT_EQ(found.error().operation, c.operation);
    EXPECT_EQ(found.error().io_kind, IoErrorKind::InputOutputError);
    EXPECT_EQ(found.error().kind, ErrorKind::Io);
  }
}

// A file of `size` bytes whose bytes past `data` are zeros, without holding them.
class SparseFile final : public DetectionFile {
 public:
  SparseFile(std::string data, std::uint64_t size) : data_(std::move(data)), size_(size) {}
  // Returns the new position and takes offsets past the end too; a read from there gives 0 bytes.
  IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override { return position_ = offset; }
  IoExpected<std::uint64_t> seek_end() override { return position_ = size_; }
  IoExpected<std::size_t> read(std::span<char> buffer) override {
    std::size_t count = 0;
    // Stops at the end of the buffer or of the file, so a read near the end comes back short and
    // one at the end returns 0.
    for (; count < buffer.size() && position_ < size_; ++count, ++position_) {
      buffer[count] = position_ < data_.size() ? data_[position_] : '\0';
    }
    return count;
  }

 private:
  std::string data_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

TEST(SniffContainerCompound, AHeaderClaimingAHugeTableIsStoppedByTheReadBudget) {
  // 60 MiB, 100000 FAT sectors claimed, the rest through a DIFAT chain of zeros.
  std::string header = build_compound_file({}).substr(0, 512);
  // Offset 44 holds the number of FAT sectors, 68 the first DIFAT sector and 72 the number of
  // DIFAT sectors. A table of 100000 sectors of 512 bytes would take about 49 MiB, far more than
  // the 4 MiB that may be read.
  testing::patch32(header, 44, 100000);
  testing::patch32(header, 68, 5);
  testing::patch32(header, 72, 100000);
  // The header has room for 109 FAT sector numbers, from offset 76 to its end at 512. All of them
  // name sector 0 here, so the remaining numbers have to come from the chain.
  for (std::size_t i = 0; i < 109; ++i) testing::patch32(header, 76 + 4 * i, 0);
  // 60 MiB stays below the 64 MiB size limit, so the failure has to come from the read limit.
  SparseFile doc(header, 60u << 20);
  const auto found = sniff_container(doc, "/in/huge.doc");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().detail, kCompoundLimit);
  // The header was copied into the first file, not moved, so it can be used again. Under an .xls
  // name the same bytes are accepted by their extension.
  SparseFile xls(header, 60u << 20);
  const auto named_xls = sniff_container(xls, "/in/huge.xls");
  ASSERT_TRUE(named_xls);
  EXPECT_EQ(named_xls->format.as_str(), "xls");
}

// The case tables compare only the detail and path of an error; its kind and operation are pinned
// down here.
TEST(ZipBoundsError, IsTheSharedBoundsFailure) {
  const Error e = zip_bounds_error("/x.zip");
  EXPECT_EQ(e.kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(e.operation, "inspect ZIP directory");
  EXPECT_EQ(e.detail, kBounds);
  EXPECT_EQ(compound_file_limit_error("/x.doc").operation, "inspect DOC compound file");
}

}  // namespace
}  // namespace quorvanta::core
