/*
 * Feeds small handmade byte strings to the format sniffers and checks which format they report and
 * how sure they are. The helpers at the top build just enough of a container or encoding for
 * sniff_signature, which the two large case tables run through with an optional hint. Later tests
 * cover sniff_bytes, which takes no hint and looks at a limited prefix, then the comparison of a
 * detected format with the file's extension. The last ones cover the image sniffers, which read
 * from a reader or a file descriptor and report failures as errors.
 */
#include "core/format/signature_sniffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/format/byte_reader.h"
#include "core/format/format_detection.h"
#include "core/format/image_sniffer.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

using namespace std::string_literals;

// Builds one ISO media file type box: a four-byte size, "ftyp", the major brand, a four-byte minor
// version and the compatible brands. The first four parts take 16 bytes, so ftyp("mp42", "isomM4A
// ") has size 24. The major brand must be exactly four characters, or the size no longer fits the
// content.
std::string ftyp(std::string major, std::string compatible) {
  const std::size_t size = 16 + compatible.size();
  std::string box;
  // The size is written big-endian, highest byte first.
  box += static_cast<char>(size >> 24);
  box += static_cast<char>(size >> 16);
  box += static_cast<char>(size >> 8);
  box += static_cast<char>(size);
  // The s suffix keeps the four zero bytes; a plain literal would end at the first one.
  return box + "ftyp" + major + "\0\0\0\0"s + compatible;
}

// Builds an Ogg page with a single segment. The mark and 22 zero bytes put the segment count at
// offset 26 and its length at 27, so the packet starts at 28. The packet has to stay under 255
// bytes, because a length of 255 means that it continues in another segment.
std::string ogg_page(std::string packet) {
  std::string page = "OggS"s + std::string(22, '\0');
  page += '\x01';  // one segment
  page += static_cast<char>(packet.size());
  return page + packet;
}

// `ascii` as UTF-16 little-endian after its byte-order mark.
std::string utf16le(std::string_view ascii) {
  // Cases for text without a mark call this helper too and cut these two bytes off with substr(2).
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    // The low byte comes first and the high byte is zero, which is right only for ASCII input.
    out += c;
    out += '\0';
  }
  return out;
}

// Makes a 512-byte tar header block with the name at the start and the magic at offset 257. Each
// replace swaps in as many bytes as it takes out, so the block keeps its length and the magic its
// place. The other fields, checksum included, stay zero.
std::string with_ustar(std::string name) {
  std::string block(512, '\0');
  block.replace(0, name.size(), name);
  block.replace(257, 5, "ustar");
  return block;
}

// One input with its expected answer. The label becomes part of the test's name, so it may hold
// only letters, digits and underscores and must be unique within its table. An empty format means
// that nothing may be recognised, and the confidence is then not compared.
struct SniffCase {
  std::string label;
  std::string data;
  std::optional<std::string_view> hint;
  std::optional<std::string_view> format;
  SniffClass confidence = SniffClass::Signature;
};

class SniffSignature : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffSignature, Recognises) {
  const auto& c = GetParam();
  std::optional<FormatId> hint;
  // The hint is written as a format id and goes through the exact lookup. Text that is no id
  // leaves the hint empty, as if none had been given.
  if (c.hint) hint = canonical_format_id(*c.hint);
  const auto found = sniff_signature(c.data, hint);
  // A wrong presence stops the test here, so neither optional is read while empty. The message
  // names the format that was found by mistake.
  ASSERT_EQ(found.has_value(), c.format.has_value())
      << (found ? found->format.as_str() : "none");
  if (found) {
    EXPECT_EQ(found->format.as_str(), *c.format);
    EXPECT_EQ(found->confidence, c.confidence);
  }
}

using S = SniffClass;
// The s suffix matters because the sequence contains zero bytes; without it the string would end
// after ten bytes.
const std::string kAsf = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s;
// The zeros fill the eight-byte mark up to 512 bytes.
const std::string kCfb = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + std::string(504, '\0');

// Several cases sit right at a limit. The PDF header is found after 6 + 1018 = 1024 bytes but not
// after 2 + 1023 = 1025. A file type box of 20 bytes cut to 19 is refused, and so is one that
// claims 15, less than its fixed part. Specific brands win over general ones, so "mp42" with "M4A
// " among its compatible brands is m4a. The asf and cfb marks are shared by several formats, so
// the hint picks one, with the weak ExtensionOnly confidence.
INSTANTIATE_TEST_SUITE_P(
    Binary, SniffSignature,
    ::testing::Values(
        SniffCase{"empty", "", {}, {}},
        SniffCase{"bm_alone", "BM", {}, "bmp"},
        SniffCase{"jxl_codestream", "\xFF\x0A", {}, "jxl"},
        SniffCase{"gzip_three_bytes", "\x1F\x8B\x08", {}, "gz"},
        SniffCase{"png", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, {}, "png"},
        SniffCase{"png_cut", "\x89PNG\r\n\x1A", {}, {}},
        SniffCase{"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, {}, "jpg"},
        SniffCase{"pdf", "%PDF-1.7\n", {}, "pdf"},
        // Up to 1,024 bytes of a spooler's or gateway's header before it.
        SniffCase{"pdf_after_binary_header", "\x01\x02PJL\x1B"s + std::string(1018, '\x07') + "%PDF-1.4\n",
                  {}, "pdf"},
        SniffCase{"pdf_header_too_late", "\x01\x02"s + std::string(1023, '\x07') + "%PDF-1.4\n", {}, {}},
        SniffCase{"pdf_header_without_version", "\x01\x02\x03\x04%PDF-x"s, {}, {}},
        // A text that names the header stays a text.
        SniffCase{"text_quoting_a_header", "Files start with %PDF-1.7 and end with %%EOF.\n", "md", "md",
                  S::Heuristic},
        SniffCase{"jxl_container", "\0\0\0\x0CJXL \x0D\x0A\x87\x0A\0\0\0\x14"s, {}, "jxl"},
        SniffCase{"tiff_le", "II*\0\x08\0\0\0"s, {}, "tiff"},
        SniffCase{"bigtiff_be", "MM\0+\0\x08\0\0"s, {}, "tiff"},
        SniffCase{"gif", "GIF89a\x01\0\x01\0"s, {}, "gif"},
        SniffCase{"flac", "fLaC\0\0\0\x22"s, {}, "flac"},
        SniffCase{"seven_zip", "7z\xBC\xAF\x27\x1C\0\x04"s, {}, "7z"},
        SniffCase{"xz", "\xFD" "7zXZ\0\0\x04"s, {}, "xz"},
        SniffCase{"zstd", "\x28\xB5\x2F\xFD\x04\0"s, {}, "zst"},
        SniffCase{"rar4", "Rar!\x1A\x07\0\xCF"s, {}, "rar"},
        SniffCase{"rar5", "Rar!\x1A\x07\x01\0"s, {}, "rar"},
        SniffCase{"rtf", "{\\rtf1\\ansi", {}, "rtf"},
        SniffCase{"riff_avi", "RIFF\0\0\0\0AVI LIST"s, {}, "avi", S::Container},
        SniffCase{"riff_wave", "RIFF\0\0\0\0WAVEfmt "s, {}, "wav", S::Container},
        SniffCase{"riff_webp", "RIFF\0\0\0\0WEBPVP8 "s, {}, "webp", S::Container},
        // Any other RIFF form ends the search; it is not tried as text.
        SniffCase{"riff_other", "RIFF\0\0\0\0ACONtext"s, "txt", {}},
        SniffCase{"aiff", "FORM\0\0\0\0AIFFCOMM"s, {}, "aiff", S::Container},
        SniffCase{"aifc", "FORM\0\0\0\0AIFCFVER"s, {}, "aiff", S::Container},
        SniffCase{"tar", with_ustar("a.txt"), {}, "tar", S::Container},
        SniffCase{"asf_wmv", kAsf, "wmv", "wmv", S::ExtensionOnly},
        SniffCase{"asf_wma", kAsf, "wma", "wma", S::ExtensionOnly},
        SniffCase{"asf_mp4_hint", kAsf, "mp4", {}},
        SniffCase{"cfb_xls", kCfb, "xls", "xls", S::ExtensionOnly},
        SniffCase{"cfb_ppt", kCfb, "ppt", "ppt", S::ExtensionOnly},
        SniffCase{"cfb_no_hint", kCfb, {}, {}},
        SniffCase{"cfb_doc_hint", kCfb, "doc", {}},
        SniffCase{"ftyp_m4a_before_mp4", ftyp("mp42", "isomM4A "), {}, "m4a", S::Container},
        SniffCase{"ftyp_avif_before_heic", ftyp("mif1", "avif"), {}, "avif", S::Container},
        SniffCase{"ftyp_heic", ftyp("heic", "mif1heic"), {}, "heic", S::Container},
        SniffCase{"ftyp_mov", ftyp("qt  ", "isom"), {}, "mov", S::Container},
        SniffCase{"ftyp_mp4", ftyp("isom", "iso2avc1mp41"), {}, "mp4", S::Container},
        SniffCase{"ftyp_unknown_brand", ftyp("crx ", ""), {}, {}},
        SniffCase{"ftyp_size_past_slice", ftyp("isom", "mp41").substr(0, 19), {}, {}},
        SniffCase{"ftyp_size_15", "\0\0\0\x0F" "ftypisom\0\0\0\0isom"s, {}, {}},
        SniffCase{"ftyp_trailing_short_group", ftyp("xxxx", "isomM4") , {}, "mp4", S::Container},
        SniffCase{"matroska", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska"s, {}, "mkv",
                  S::Container},
        SniffCase{"webm", "\x1A\x45\xDF\xA3\x9F\x42\x82\x84webm\x42\x87"s, {}, "webm",
                  S::Container},
        SniffCase{"ebml_doc_type_cut", "\x1A\x45\xDF\xA3\x42\x82\x88matr"s, {}, {}},
        SniffCase{"ebml_other_doc_type", "\x1A\x45\xDF\xA3\x42\x82\x84" "abcd"s, {}, {}},
        SniffCase{"ogg_opus", ogg_page("OpusHead\x01\x02"), {}, "opus", S::Container},
        SniffCase{"ogg_vorbis", ogg_page("\x01vorbis\0\0"s), {}, "ogg", S::Container},
        SniffCase{"ogg_other", ogg_page("\x7F" "FLAC\x01\0"s), {}, {}},
        SniffCase{"ogg_short", "OggS\0\x02"s, {}, {}},
        SniffCase{"id3", "ID3\x04\0\0\0\0\x10\x7F"s, {}, "mp3"},
        // Major version 5 is refused by the tag step and is no frame either.
        SniffCase{"id3_v5", "ID3\x05\0\0\0\0\x10\x7F"s, {}, {}},
        SniffCase{"id3_size_high_bit", "ID3\x03\0\0\x80\0\0\0"s, {}, {}},
        SniffCase{"mpeg_frame", "\xFF\xFB\x90\x64"s, {}, "mp3"},
        SniffCase{"mpeg_reserved_layer", "\xFF\xF9\x90\x64"s, {}, {}},
        SniffCase{"mpeg_reserved_version", "\xFF\xEB\x90\x64"s, {}, {}},
        SniffCase{"mpeg_reserved_rate", "\xFF\xFB\x9C\x64"s, {}, {}},
        SniffCase{"mpeg_free_bitrate", "\xFF\xFB\x00\x64"s, {}, {}},
        SniffCase{"mpeg_bad_bitrate", "\xFF\xFB\xF0\x64"s, {}, {}}),
    [](const auto& info) { return info.param.label; });

// Plain text has no mark of its own, so it is reported only when the hint names a text format;
// white space alone lowers that to ExtensionOnly. Subtitles and markup are recognised by content
// and need no hint. A control character rules out plain text and SVG, but not subtitles. A
// character cut off at the very end is accepted, while a broken one in the middle is not. For
// UTF-16 without a mark the share of zero high bytes counts: one unit in four is too few.
INSTANTIATE_TEST_SUITE_P(
    Text, SniffSignature,
    ::testing::Values(
        SniffCase{"svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", {}, "svg", S::Heuristic},
        SniffCase{"svg_any_case", "<SVG></SVG>", {}, "svg", S::Heuristic},
        SniffCase{"svg_after_xml", "<?xml version='1.0'?>\n<svg/>", {}, "svg", S::Heuristic},
        SniffCase{"svg_two_marks_then_space", "\xEF\xBB\xBF\xEF\xBB\xBF \n<svg/>", {}, "svg",
                  S::Heuristic},
        // The byte-order mark is removed only before the white space.
        SniffCase{"svg_space_then_mark", " \xEF\xBB\xBF<svg/>", {}, {}},
        SniffCase{"svg_unicode_space", "\xE2\x80\x83<svg/>", {}, "svg", S::Heuristic},
        SniffCase{"xml_without_svg", "<?xml version='1.0'?><plist/>", {}, {}},
        // Whatever may stand before the root: comments, processing
        // instructions and a document type with an internal subset.
        SniffCase{"svg_after_comment", "<!-- drawn by hand -->\n<svg/>", {}, "svg", S::Heuristic},
        SniffCase{"svg_after_doctype",
                  "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">\n<svg width='1'/>", {}, "svg",
                  S::Heuristic},
        SniffCase{"svg_after_subset", "<?xml-stylesheet href='a.css'?><!DOCTYPE svg [<!ENTITY a \"<b>\"><!-- > -->]>"
                  "<!-- x --><svg:svg xmlns:svg='http://www.w3.org/2000/svg'/>", {}, "svg", S::Heuristic},
        SniffCase{"svg_longer_name", "<!-- c --><svgx/>", {}, {}},
        SniffCase{"comment_never_closed", "<!-- <svg/>", {}, {}},
        SniffCase{"html_doctype", "<!DOCTYPE html><p>", {}, "html", S::Heuristic},
        SniffCase{"html_root", "<html>", {}, "html", S::Heuristic},
        SniffCase{"vtt_alone", "WEBVTT", {}, "vtt", S::Heuristic},
        SniffCase{"vtt_title", "WEBVTT - title\n\n00:01.000 --> 00:02.000\nhi", {}, "vtt",
                  S::Heuristic},
        SniffCase{"vtt_glued_letter", "WEBVTTX\n", {}, {}},
        SniffCase{"srt", "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n", {}, "srt",
                  S::Heuristic},
        SniffCase{"srt_one_digit_hour", "1\n0:00:01,000 --> 0:00:02,000\nHi\n", {}, "srt",
                  S::Heuristic},
        SniffCase{"srt_with_position", "1\n00:00:01,000 --> 00:00:02,000 X1:10\nHi\n", {}, "srt",
                  S::Heuristic},
        SniffCase{"srt_dot_millis", "1\n00:00:01.000 --> 00:00:02.000\nHi\n", {}, {}},
        SniffCase{"srt_cue_on_line_50",
                  [] {
                    std::string s;
                    // Each round adds a line with text and a blank one. The cue is then the 50th
                    // line with text but the 99th overall, so this passes only if blank lines are
                    // not counted.
                    for (int i = 0; i < 49; ++i) s += "x\n\n";
                    return s + "00:00:01,000 --> 00:00:02,000\n";
                  }(),
                  {}, "srt", S::Heuristic},
        SniffCase{"srt_cue_on_line_51",
                  [] {
                    std::string s;
                    // One more round makes the cue the 51st line with text, which is past the
                    // limit.
                    for (int i = 0; i < 50; ++i) s += "x\n\n";
                    return s + "00:00:01,000 --> 00:00:02,000\n";
                  }(),
                  {}, {}},
        SniffCase{"plain_text_with_hint", "hello world\n", "txt", "txt", S::Heuristic},
        SniffCase{"plain_text_markdown_hint", "# Title\n", "md", "md", S::Heuristic},
        SniffCase{"white_space_with_hint", " \n\t ", "txt", "txt", S::ExtensionOnly},
        SniffCase{"plain_text_without_hint", "hello world\n", {}, {}},
        SniffCase{"plain_text_other_hint", "hello world\n", "png", {}},
        SniffCase{"nul_with_hint", "hello\0world"s, "txt", {}},
        SniffCase{"escape_with_hint", "hello\x1B[0m", "txt", {}},
        // A form feed breaks pages in plain text.
        SniffCase{"form_feed_with_hint", "Page one\fPage two\n", "txt", "txt", S::Heuristic},
        SniffCase{"c1_control_with_hint", "hello\xC2\x85", "txt", {}},
        // Subtitles are still subtitles with a control character in a cue.
        SniffCase{"vtt_with_control", "WEBVTT\n\n00:01.000 --> 00:02.000\nRing\x07\n", "vtt", "vtt", S::Heuristic},
        SniffCase{"srt_with_control", "1\n00:00:01,000 --> 00:00:02,000\n\x1B[0mHi\n", {}, "srt", S::Heuristic},
        SniffCase{"svg_with_control", "<svg>\x07</svg>", {}, {}},
        SniffCase{"invalid_utf8", "hello \xC3\x28 world", "txt", {}},
        // A prefix that cuts a character at its end is still text.
        SniffCase{"cut_character", "caf\xC3", "csv", "csv", S::Heuristic},
        SniffCase{"cut_three_byte_character", "a,b\n\xE2\x82", "csv", "csv", S::Heuristic},
        SniffCase{"single_byte_text", "a", "txt", "txt", S::Heuristic},
        // UTF-16 with a byte-order mark is sniffed on its UTF-8 form, before
        // FF FE can pass for an MPEG frame header.
        SniffCase{"utf16le_text", "\xFF\xFEh\0i\0"s, "txt", "txt", S::Heuristic},
        SniffCase{"utf16be_text", "\xFE\xFF\0h\0i"s, "md", "md", S::Heuristic},
        SniffCase{"utf16le_srt",
                  utf16le("1\n00:00:01,000 --> 00:00:02,000\nHi\n"), {}, "srt", S::Heuristic},
        SniffCase{"utf16le_cut_surrogate", "\xFF\xFEh\0\x3D\xD8"s, "txt", "txt", S::Heuristic},
        SniffCase{"utf16le_lone_surrogate", "\xFF\xFE\x3D\xD8h\0"s, "txt", {}},
        SniffCase{"utf16le_control", "\xFF\xFE\x07\0h\0"s, "txt", {}},
        // UTF-16LE without a mark, told by its NUL bytes.
        SniffCase{"unmarked_utf16le_text", utf16le("Hello, world.\n").substr(2), "txt", "txt", S::Heuristic},
        SniffCase{"unmarked_utf16le_latin1", utf16le("caf").substr(2) + "\xE9\0"s, "txt", "txt", S::Heuristic},
        SniffCase{"unmarked_utf16le_srt", utf16le("1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n").substr(2), {},
                  "srt", S::Heuristic},
        SniffCase{"unmarked_utf16le_vtt", utf16le("WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n").substr(2), "vtt", "vtt",
                  S::Heuristic},
        SniffCase{"unmarked_utf16le_without_hint", utf16le("plain words").substr(2), {}, {}},
        SniffCase{"nul_units_are_no_text", "h\0\0\0i\0\0\0"s, "txt", {}},
        SniffCase{"mostly_wide_units_are_no_text", "h\0\x01\x4E\x02\x4E\x03\x4E"s, "txt", {}},
        SniffCase{"unmarked_utf16le_with_a_control", utf16le("ab\x01").substr(2), "txt", {}}),
    [](const auto& info) { return info.param.label; });

TEST(SniffBytes, LooksAtTheFirst64KiBWithoutHint) {
  std::string text(70000, 'a');
  // Plain letters match no signature, and without a hint they are not reported as text.
  EXPECT_FALSE(sniff_bytes(text));
  EXPECT_EQ(sniff_bytes("\x89PNG\r\n\x1A\n....")->as_str(), "png");
  // A control character after the prefix is not looked at.
  std::string svg = "<svg>" + std::string(70000, ' ');
  // 64 KiB is 65,536 bytes, so position 66,000 lies beyond the prefix. Within it, a control
  // character would have ruled out SVG.
  svg[66000] = '\0';
  EXPECT_EQ(sniff_bytes(svg)->as_str(), "svg");
}

// A path, the format found in the content, and whether the two should be reported as disagreeing.
struct MismatchCase {
  std::string path;
  std::string_view detected;
  bool mismatch;
};

class ExtensionMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ExtensionMismatch, FollowsTheNameRule) {
  const auto& c = GetParam();
  // The detected id is dereferenced unchecked, so each case must name an id from the table.
  const auto d = detection_with_extension_check(*canonical_format_id(c.detected),
                                                SniffClass::Signature, c.path);
  EXPECT_EQ(d.extension_mismatch, c.mismatch) << c.path;
  // A disagreeing extension only sets the flag; the detected format stays as it was.
  EXPECT_EQ(d.format.as_str(), c.detected);
}

// The outer compression's extension is enough for a packed tar, so b.xz agrees with tar.xz, while
// b.gz disagrees with tar.zst. A name without an extension cannot disagree: this covers .profile,
// a trailing dot, ".." and the root. An extension such as bin does count as a mismatch. Trailing
// "/" and "/./" are passed over, so "/a/b.png/./" is still judged by png. A docx name on content
// detected only as zip is flagged too.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionMismatch,
    ::testing::Values(MismatchCase{"/a/b.tar.gz", "tar.gz", false},
                      MismatchCase{"/a/b.TGZ", "tar.gz", false},
                      MismatchCase{"/a/b.xz", "tar.xz", false},
                      MismatchCase{"/a/b.zst", "tar.zst", false},
                      MismatchCase{"/a/photo.png", "jpg", true},
                      MismatchCase{"/a/photo.JPEG", "jpg", false},
                      MismatchCase{"/a/data.bin", "png", true},
                      MismatchCase{"/a/.profile", "txt", false},
                      MismatchCase{"/a/README", "txt", false},
                      MismatchCase{"/a/name.", "txt", false},
                      MismatchCase{"/a/..", "txt", false},
                      MismatchCase{"/", "txt", false},
                      MismatchCase{"/a/b.png/", "png", false},
                      MismatchCase{"/a/b.png/./", "jpg", true},
                      MismatchCase{"/a/b.gz", "tar.zst", true},
                      MismatchCase{"relative.docx", "zip", true}));

TEST(UnknownFormatError, IsTheSharedDetectionFailure) {
  const Error e = unknown_format_error("/x/y.bin");
  EXPECT_EQ(e.kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(e.operation, "sniff input");
  EXPECT_EQ(e.path, "/x/y.bin");
  EXPECT_EQ(e.detail, "unknown or ambiguous format");
  // No read failed, so the error carries no I/O kind; that tells it apart from a failing reader.
  EXPECT_FALSE(e.io_kind);
}

// Fails on the first read and leaves the buffer untouched, so the sniffer has no bytes to judge.
struct FailingReader final : ByteReader {
  std::expected<std::size_t, IoError> read(std::span<char>) override {
    return std::unexpected(IoError(IoErrorKind::InputOutputError, "disk gone"));
  }
};

TEST(SniffImageSignature, LooksIntoIsoBmffBrandsOnASecondLook) {
  // The box is 24 bytes long, so a first look at 12 bytes ends inside it and cannot see the
  // compatible brands. The answer has to come from the second look.
  const std::string heic = ftyp("mif1", "mif1heic") + "....";
  MemoryByteReader heic_reader(heic);
  EXPECT_EQ(sniff_image_signature(heic_reader, "a")->as_str(), "heic");
  // The first look at 12 bytes takes any answer, text included.
  MemoryByteReader svg("<svg></svg>\n");
  EXPECT_EQ(sniff_image_signature(svg, "a")->as_str(), "svg");
  // A second look accepts only HEIC and AVIF.
  const std::string mp4 = ftyp("isom", "mp41");
  // sniff_signature would call this box mp4, but it is no image, so the result must be an error
  // and not another format.
  MemoryByteReader mp4_reader(mp4);
  const auto refused = sniff_image_signature(mp4_reader, "/p/movie");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "unknown image signature");
  EXPECT_EQ(refused.error().operation, "sniff input");
  EXPECT_EQ(refused.error().kind, ErrorKind::UnsupportedInput);
  FailingReader failing;
  const auto failed = sniff_image_signature(failing, "/p/x");
  ASSERT_FALSE(failed);
  // A failed read keeps its own I/O kind and is not turned into an unknown signature. The
  // operation is the same for both failures.
  EXPECT_EQ(failed.error().io_kind, IoErrorKind::InputOutputError);
  EXPECT_EQ(failed.error().operation, "sniff input");
}

// The descriptor's position is part of the input: the caller decides where the image starts.
TEST(SniffImageFile, ReadsFromTheCurrentPositionAndLooksIntoBrands) {
  testing::TempDir dir;
  // Two stray bytes stand before the PNG mark, so a sniffer that went back to the start of the
  // file would not find it.
  const auto path = dir.write("mixed", "xx\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Moves past the stray bytes; the sniffer must go on from here.
  ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
  EXPECT_EQ(sniff_image_file(fd, path)->as_str(), "png");
  ::close(fd);

  // The same second look, now through a descriptor. The box fills the whole 24-byte file, so the
  // sniffer must also cope with the file ending right after it.
  const auto heic = dir.write("a.heic", ftyp("heic", "mif1heic"));
  const int heic_fd = ::open(heic.c_str(), O_RDONLY | O_CLOEXEC);
  const auto found = sniff_image_file(heic_fd, heic);
  ::close(heic_fd);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->as_str(), "heic");
}

}  // namespace
}  // namespace quorvanta::core
