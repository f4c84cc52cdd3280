/*
 * Checks how PNG text chunks are split into keyword, prefix and text, mapped to metadata fields,
 * and rebuilt after an edit. The prefix holds all bytes before the text, so a rebuilt chunk can
 * reuse it and append text in the matching encoding and compression. Small zlib helpers create and
 * open compressed bodies, and a fixed noise generator gives the size-limit cases predictable
 * input. Many literals carry the s suffix because their embedded zero bytes would otherwise end
 * the string.
 */
#include "engines/image_metadata/stores/png_text.h"

#include <zlib.h>

#include <gtest/gtest.h>

namespace quorvanta::engines::image_metadata {
namespace {

using namespace std::string_literals;

// compressBound gives the worst-case size for the buffer; compress2 then overwrites size with the
// real length, and the resize cuts off the unused tail.
std::string zlib(std::string_view text, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                      level),
            Z_OK);
  out.resize(size);
  return out;
}

// Output is capped at 1 MiB; anything longer makes uncompress return an error and fails the check.
std::string unzlib(std::string_view data) {
  std::string out(1 << 20, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
            Z_OK);
  out.resize(size);
  return out;
}

// Random-looking bytes that barely compress: 900 compressed bytes need about
// as many plain ones.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  // A fixed seed yields the same bytes on every run, which keeps the compressed sizes in
  // InflateLimit stable.
  std::uint32_t state = 12345;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after short periods and
    // would compress well.
    c = static_cast<char>(state >> 24);
  }
  return out;
}

TEST(PngTextParse, ChunkKinds) {
  const auto text = parse_png_text("tEXt", "Title\0Sunset"s, kPngTextLimit, "p");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, (PngTextChunk{"tEXt", "Title", "Title\0"s, "Sunset"}));

  const auto ztxt = parse_png_text("zTXt", "Copyright\0\0"s + zlib("(c) me"), kPngTextLimit, "p");
  ASSERT_TRUE(ztxt);
  EXPECT_EQ(ztxt->prefix, "Copyright\0\0"s);
  EXPECT_EQ(ztxt->text, "(c) me");

  // After the keyword come flag 1 for compressed, method 0, the language "en" and the translated
  // keyword, the last two each closed by a zero byte. All of it belongs to the prefix.
  const std::string itxt_prefix = "Description\0\1\0en\0Beschreibung\0"s;
  const auto itxt = parse_png_text("iTXt", itxt_prefix + zlib("caf\xC3\xA9"), kPngTextLimit, "p");
  ASSERT_TRUE(itxt);
  EXPECT_EQ(itxt->prefix, itxt_prefix);
  EXPECT_EQ(itxt->text, "caf\xC3\xA9");

  const auto xmp = parse_png_text("tEXt", "XML:com.adobe.xmp\0<x/>"s, kPngTextLimit, "p");
  ASSERT_TRUE(xmp);
  EXPECT_EQ(xmp->keyword, kPngXmpKeyword);

  // Keywords are stored as Latin-1, so the single byte E9 is handed out as the UTF-8 pair C3 A9.
  const auto latin = parse_png_text("tEXt", "Caf\xE9\0x"s, kPngTextLimit, "p");
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->keyword, "Caf\xC3\xA9");
  // 79 bytes is the longest keyword accepted; the first case of FaultsAreRefused uses 80.
  EXPECT_TRUE(parse_png_text("tEXt", std::string(79, 'k') + "\0x"s, kPngTextLimit, "p"));
}

TEST(PngTextParse, FaultsAreRefused) {
  // Method 8 in an iTXt chunk is refused even though its flag says the text is uncompressed.
  // "incorrect header check" is zlib's own message, passed on as the detail.
  const struct {
    std::string_view kind;
    std::string body;
    std::string_view detail;
  } cases[] = {
      {"tEXt", std::string(80, 'k') + "\0x"s, "Invalid PNG text keyword"},
      {"tEXt", "\0x"s, "Invalid PNG text keyword"},
      {"tEXt", "Title", "Invalid PNG text keyword"},
      {"zTXt", "Title\0"s, "Invalid PNG compression method"},
      {"zTXt", "Title\0\1"s, "Invalid PNG compression method"},
      {"iTXt", "Title\0"s, "Truncated PNG text flag"},
      {"iTXt", "Title\0\2\0\0\0"s, "Invalid PNG text compression"},
      {"iTXt", "Title\0\0\x08\0\0"s, "Invalid PNG text compression"},
      {"iTXt", "Title\0\0"s, "Invalid PNG text compression"},
      {"iTXt", "Title\0\0\0en"s, "Truncated PNG text header"},
      {"iTXt", "Title\0\0\0en\0Titel"s, "Truncated PNG text header"},
      {"zTXt", "Title\0\0not zlib"s, "incorrect header check"},
      {"zTXt", "Title\0\0"s + zlib("abc").substr(0, 4), "incomplete zlib stream"},
      {"eXIf", "Title\0x"s, "Unknown PNG text chunk"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_png_text(c.kind, c.body, kPngTextLimit, "bad.png");
    ASSERT_FALSE(parsed) << c.detail;
    EXPECT_EQ(parsed.error().detail, c.detail);
    EXPECT_EQ(parsed.error().kind, ErrorKind::EncodeFailed);
    EXPECT_EQ(parsed.error().operation, "process image tool");
    EXPECT_EQ(parsed.error().path, "bad.png");
  }
}

TEST(PngTextParse, InflateLimit) {
  // 900 bytes of body: about 830 incompressible bytes and a run that
  // inflates to the rest.
  const std::string over = "Title\0\0"s + zlib(noise(834) + std::string(167, 'a'));
  EXPECT_NEAR(static_cast<double>(over.size()), 900.0, 20.0);
  const auto refused = parse_png_text("zTXt", over, 1000, "p");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Inflated PNG text exceeds metadata allocation limit");
  const auto exact =
      parse_png_text("zTXt", "Title\0\0"s + zlib(noise(834) + std::string(166, 'a')), 1000, "p");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->text.size(), 1000u);
  // For plain text the whole body counts, keyword included: 6 + 995 = 1001 bytes.
  const auto body_over = parse_png_text("tEXt", "Title\0"s + std::string(995, 'a'), 1000, "p");
  ASSERT_FALSE(body_over);
  EXPECT_EQ(body_over.error().detail, "PNG text block exceeds metadata allocation limit");
}

TEST(PngTextFields, KeywordsAndReading) {
  EXPECT_EQ(png_keyword_field("Creation Time"), "date_taken");
  EXPECT_EQ(png_keyword_field("Author"), "artist");
  // Keywords are matched case-sensitively.
  EXPECT_EQ(png_keyword_field("creation time"), std::nullopt);
  // A chunk holds its text undecoded, and the kind decides the decoding: E9 in tEXt is Latin-1 for
  // é, while a stray FF in iTXt is broken UTF-8 and becomes U+FFFD.
  const auto latin = read_png_text_field({"tEXt", "Title", "Title\0"s, "Caf\xE9"});
  EXPECT_EQ(latin.values.at("title"), "Caf\xC3\xA9");
  const auto utf8 = read_png_text_field({"iTXt", "Author", "Author\0\0\0\0\0"s, "A\xFF"});
  EXPECT_EQ(utf8.values.at("artist"), "A\xEF\xBF\xBD");
  const auto empty = read_png_text_field({"tEXt", "Title", "Title\0"s, ""});
  EXPECT_TRUE(empty.values.empty());
  const auto other = read_png_text_field({"tEXt", "Software", "Software\0"s, "x"});
  EXPECT_TRUE(other.values.empty());
  EXPECT_EQ(other.other_entries, 1u);
}

core::MetadataEdits set_edit(std::string key, std::string value) {
  core::MetadataEdits edits;
  edits.set[std::move(key)] = std::move(value);
  return edits;
}

// The result has three outcomes: an error, a replacement chunk, or an empty optional meaning that
// the chunk is dropped.
TEST(PngTextFields, Replacements) {
  const PngTextChunk title{"tEXt", "Title", "Title\0"s, "Old"};
  // é exists in Latin-1, so the chunk stays tEXt and the two UTF-8 bytes shrink to one.
  EXPECT_EQ(png_text_field_value(title, set_edit("title", "Caf\xC3\xA9"), "p")->value(),
            (PngTextReplacement{"tEXt", "Title\0Caf\xE9"s}));

  // This character has no Latin-1 form, so the chunk turns into iTXt. The five zero bytes are the
  // keyword's end, flag, method, empty language and empty translated keyword.
  const PngTextChunk author{"tEXt", "Author", "Author\0"s, "Old"};
  EXPECT_EQ(png_text_field_value(author, set_edit("artist", "\xE6\x9D\x8E"), "p")->value(),
            (PngTextReplacement{"iTXt", "Author\0\0\0\0\0\xE6\x9D\x8E"s}));
  core::MetadataEdits remove;
  remove.remove.insert("artist");
  EXPECT_EQ(png_text_field_value(author, remove, "p").value(), std::nullopt);
  EXPECT_EQ(png_text_field_value(author, set_edit("artist", ""), "p").value(), std::nullopt);
  EXPECT_FALSE(png_text_touched(author, set_edit("title", "x")));
  EXPECT_TRUE(png_text_touched(author, remove));

  const PngTextChunk described{"iTXt", "Description", "Description\0\1\0\0\0"s, "Old"};
  const auto compressed = png_text_field_value(described, set_edit("description", "New text"), "p");
  ASSERT_TRUE(compressed && *compressed);
  EXPECT_EQ((*compressed)->kind, "iTXt");
  EXPECT_EQ(unzlib(std::string_view((*compressed)->body).substr(described.prefix.size())), "New text");

  const PngTextChunk rights{"zTXt", "Copyright", "Copyright\0\0"s, "Old"};
  const auto ztxt = png_text_field_value(rights, set_edit("copyright", "(c) 2024"), "p");
  ASSERT_TRUE(ztxt && *ztxt);
  // Compared byte for byte, so the level matters: zlib records a level class in its header, and
  // the helper's default of 9 would give different bytes from 6.
  EXPECT_EQ((*ztxt)->body, "Copyright\0\0"s + zlib("(c) 2024", 6));

  const PngTextChunk created{"tEXt", "Creation Time", "Creation Time\0"s, "old"};
  // The literal is split because "\0" followed directly by "2024" would be read as the octal
  // escape \020.
  EXPECT_EQ(png_text_field_value(created, set_edit("date_taken", "2024-05-01 12:30"), "p")->value(),
            (PngTextReplacement{"tEXt", "Creation Time\0" "2024-05-01T12:30:00"s}));
  // A bad date is an error, not a dropped chunk, so the old value isn't lost silently.
  EXPECT_FALSE(png_text_field_value(created, set_edit("date_taken", "never"), "p"));

  const PngTextChunk software{"tEXt", "Software", "Software\0"s, "Tool"};
  // A keyword without a field is rebuilt from prefix and text unchanged, whatever the edits
  // contain.
  EXPECT_EQ(png_text_field_value(software, set_edit("title", "x"), "p")->value(),
            (PngTextReplacement{"tEXt", "Software\0Tool"s}));
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
