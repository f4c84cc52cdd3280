/*
 * Feeds hand-written FFmpeg listings to the parsers and checks the names, descriptions and errors
 * that come out. One group goes through parse_ffmpeg_probe with a full set of listings, starting
 * from valid_listings and changing one text at a time. The others call the codec, format and
 * filter parsers directly with awkward lines: legends, separators, odd flags, comma lists and
 * repeated names.
 */
#include "core/ffmpeg/capabilities.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

using Names = std::set<std::string>;

// Drops the values, so that a test can compare which names were accepted without spelling out the
// descriptions.
template <class Map>
Names keys(const Map& map) {
  Names names;
  for (const auto& [name, value] : map) names.insert(name);
  return names;
}

// The path must be empty here because the parser sees only text. The probe adds the program path
// later, which ParseErrorCarriesTheProgramPath in the probe tests checks.
void expect_parse_error(const Error& error, const std::string& detail) {
  EXPECT_EQ(error.kind, ErrorKind::ValidationFailed);
  EXPECT_EQ(error.operation, "parse FFmpeg probe");
  EXPECT_TRUE(error.path.empty());
  EXPECT_FALSE(error.io_kind.has_value());
  EXPECT_EQ(error.detail, detail);
}

// A minimal set that parses, used as the base for the broken cases. The untidy spacing is
// deliberate input: the version line ends in two spaces and CR LF, and the encoder description
// holds a double space, both of which the parser has to clean up.
FfmpegListings valid_listings() {
  return FfmpegListings{
      .version = "ffmpeg version 5.1.9 Copyright (c) 2000-2026  \r\nbuilt with gcc 12\n",
      .encoders = "Encoders:\n V..... = Video\n ------\n V....D libx264   H.264  encoder\n",
      .decoders = "Decoders:\n ------\n A....D mp3   MP3 (MPEG audio layer 3)\n",
      .muxers =
          "File formats:\n D. = Demuxing supported\n .E = Muxing supported\n --\n  E mp4  MP4\n",
      .demuxers =
          "File formats:\n D. = Demuxing\n .E = Muxing\n --\n D  mov,mp4  QuickTime / MOV\n",
      .protocols = "Supported file protocols:\nInput:\n  file\nOutput:\n  pipe\n",
      .filters = "Filters:\n  T.. = Timeline support\n ... scale  V->V  Scale the input.\n",
  };
}

TEST(ParseFfmpegProbe, BuildsTheCapabilities) {
  auto caps = parse_ffmpeg_probe(valid_listings());
  ASSERT_TRUE(caps.has_value()) << caps.error().detail;
  EXPECT_EQ(caps->version, "ffmpeg version 5.1.9 Copyright (c) 2000-2026");
  EXPECT_EQ(caps->encoders.at("libx264"),
            (CodecEntry{"V....D", "H.264 encoder", CodecKind::Video}));
  EXPECT_EQ(caps->decoders.at("mp3").kind, CodecKind::Audio);
  EXPECT_EQ(caps->muxers, (std::map<std::string, std::string>{{"mp4", "MP4"}}));
  // One demuxer line, "mov,mp4", becomes two entries.
  EXPECT_EQ(keys(caps->demuxers), (Names{"mov", "mp4"}));
  EXPECT_EQ(caps->demuxers.at("mp4"), "QuickTime / MOV");
  EXPECT_EQ(caps->filters, (Names{"scale"}));
  EXPECT_EQ(caps->input_protocols, (Names{"file"}));
  EXPECT_EQ(caps->output_protocols, (Names{"pipe"}));
}

struct BrokenCase {
  const char* name;
  FfmpegListings listings;
  std::string detail;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// The member pointer picks the one listing to replace. The others stay valid, so the expected
// error can come only from the replaced text.
BrokenCase broken(const char* name, std::string FfmpegListings::*field, std::string text,
                  std::string detail) {
  BrokenCase c{name, valid_listings(), std::move(detail)};
  c.listings.*field = std::move(text);
  return c;
}

class ParseFailures : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(ParseFailures, NamesTheFirstProblem) {
  auto caps = parse_ffmpeg_probe(GetParam().listings);
  ASSERT_FALSE(caps.has_value());
  expect_parse_error(caps.error(), GetParam().detail);
}

// Errors about a line quote it unchanged, with its leading space, hence the two spaces after
// "legend:" and "filter:". In LegendWidthChanges the first legend sets a width of two flags, so
// the three-flag "D.." after it is refused. A filter listing without its final newline counts as
// cut off, even though its last line looks complete.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseFailures,
    ::testing::Values(
        broken("IndentedVersionLine", &FfmpegListings::version, " ffmpeg version 5.1\n",
               "missing FFmpeg version identity"),
        broken("EmptyProtocols", &FfmpegListings::protocols, "",
               "missing protocol input/output sections"),
        broken("ProtocolsWithoutOutput", &FfmpegListings::protocols, "Input:\n file\n",
               "missing protocol input/output sections"),
        broken("NoEncodersHeader", &FfmpegListings::encoders, " V..... x264 X\n",
               "missing Encoders: section"),
        broken("NoDecodersHeader", &FfmpegListings::decoders, "Encoders:\n",
               "missing Decoders: section"),
        broken("NoFormatHeader", &FfmpegListings::muxers, "Muxers\n  E mp4 MP4\n",
               "missing Formats: section"),
        broken("LegendWidthChanges", &FfmpegListings::demuxers,
               "File formats:\n D. = Demuxing\n D.. = Demuxing\n",
               "unrecognized container flag legend:  D.. = Demuxing"),
        broken("UnknownLegend", &FfmpegListings::muxers, "Muxers:\n X. = Something\n",
               "unrecognized container flag legend:  X. = Something"),
        broken("FiltersWithoutFinalNewline", &FfmpegListings::filters,
               "Filters:\n ... scale V->V Scale", "truncated Filters section"),
        broken("NoFiltersHeader", &FfmpegListings::filters, "Filter list\n",
               "missing Filters: section"),
        broken("FilterWithThreeTokens", &FfmpegListings::filters, "Filters:\n ... scale V->V\n",
               "unrecognized or truncated filter:  ... scale V->V"),
        broken("FilterWithBadFlags", &FfmpegListings::filters, "Filters:\n .X. scale V->V S\n",
               "unrecognized or truncated filter:  .X. scale V->V S"),
        [] {
          // Two listings are broken here, which broken() alone can't do, so a lambda called on the
          // spot empties the protocols as well. The version error must be the one reported.
          BrokenCase c = broken("VersionIsCheckedBeforeProtocols", &FfmpegListings::version, "",
                                "missing FFmpeg version identity");
          c.listings.protocols.clear();
          return c;
        }()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtocolListing, TakesWordNamesUnderEitherSectionInAnyOrder) {
  FfmpegListings l = valid_listings();
  // "early" stands before either section and is ignored. "rtmp-x" and "a.b" hold characters
  // outside a plain word and are skipped without an error, and the blank line does no harm.
  l.protocols = "Protocols:\nearly\nOutput:\n  file\n  rtmp-x\n  a.b\n\nInput:\n  http\n";
  auto caps = parse_ffmpeg_probe(l);
  ASSERT_TRUE(caps.has_value());
  EXPECT_EQ(caps->output_protocols, (Names{"file"}));
  EXPECT_EQ(caps->input_protocols, (Names{"http"}));
}

TEST(CodecListing, KeepsOnlyMediaCodecLines) {
  // Three names survive. The others fall to one rule each: text before the header, a legend, a
  // separator, a type letter that is not video, audio or subtitle (D, T or a dot), five flags
  // instead of six, or a lower-case type.
  const std::string listing =
      "junk V..... before\n"
      "Encoders:\n"
      " V..... = Video\n"
      " ------\n"
      " V..... bare\n"
      " A..... dup First  text\n"
      " A..... dup Second\ttext\r\n"
      " D..... data_codec Data\n"
      " T..... attach Attachment\n"
      " .F.... dotted Dotted\n"
      " S..... subrip SubRip subtitle\n"
      " V.... short Five flags\n"
      " v..... lower Lower case\n";
  auto codecs = parse_codec_listing(listing, "Encoders:");
  ASSERT_TRUE(codecs.has_value());
  EXPECT_EQ(keys(*codecs), (Names{"bare", "dup", "subrip"}));
  EXPECT_EQ(codecs->at("bare").description, "");
  // Of two lines with the same name the later one wins, and its tab and trailing CR are reduced to
  // normal spacing.
  EXPECT_EQ(codecs->at("dup").description, "Second text");
  EXPECT_EQ(codecs->at("subrip").kind, CodecKind::Subtitle);
}

// The flag is the letter an entry must carry to count: D for demuxers, E for muxers.
struct FormatCase {
  const char* name;
  std::string listing;
  std::string header;
  char flag;
  Names names;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatListing : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatListing, AcceptsFlagTokensOfTheLegendsWidth) {
  const auto& c = GetParam();
  auto formats = parse_format_listing(c.listing, c.header, c.flag);
  ASSERT_TRUE(formats.has_value()) << formats.error().detail;
  EXPECT_EQ(keys(*formats), c.names);
}

// The legends make the flags three wide. The rows cover shorter flag tokens such as "E" and "Ed",
// and "D d", where a blank splits the flags and the name comes after both parts. The last row has
// flags but no name and is passed over without failing the parse.
const std::string kThreeWide =
    "Formats:\n D.. = Demuxing supported\n .E. = Muxing supported\n ..d = Is a device\n ---\n"
    " D   dmx   A\n DE  both  B\n DEd dev1  C\n E   mux   D\n Ed  mdev  E\n D d sep  F\n D d\n";

// With a two-wide legend "DEd" is too long, so c is skipped, while the same token counts in the
// three-wide listing. Empty parts of a comma list vanish: "a,,b," gives a and b. A second heading
// does not end the section, so "second" is still found.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatListing,
    ::testing::Values(
        FormatCase{"TwoWideSkipsThreeCharFlags",
                   "File formats:\n D. = Demuxing\n .E = Muxing\n --\n D  a A\n DE b B\n DEd c C\n",
                   "Demuxers:", 'D', Names{"a", "b"}},
        FormatCase{"ThreeWideDemuxers", kThreeWide, "Demuxers:", 'D',
                   Names{"dmx", "both", "dev1", "sep"}},
        FormatCase{"ThreeWideMuxers", kThreeWide, "Muxers:", 'E',
                   Names{"both", "dev1", "mux", "mdev"}},
        FormatCase{"CommaListsShareTheDescription",
                   "Demuxers:\n D  mov,mp4,m4a,3gp,3g2,mj2 QuickTime / MOV\n D  a,,b,  Two\n",
                   "Demuxers:", 'D', Names{"mov", "mp4", "m4a", "3gp", "3g2", "mj2", "a", "b"}},
        FormatCase{"SectionRunsToTheEndOfTheListing",
                   "Muxers:\n  E first F\nFile formats:\n  E second S\n", "Muxers:", 'E',
                   Names{"first", "second"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatListing, CommaListEntriesShareOneDescription) {
  auto formats =
      parse_format_listing("Demuxers:\n D  mov,mp4  QuickTime /  MOV\n", "Demuxers:", 'D');
  ASSERT_TRUE(formats.has_value());
  EXPECT_EQ(formats->at("mov"), "QuickTime / MOV");
  EXPECT_EQ(formats->at("mp4"), "QuickTime / MOV");
}

TEST(FilterListing, SkipsLegendsAndSeparatorsAndAcceptsSources) {
  // Covers what must be passed over (legends, including those for "A" and "|", the dashes and the
  // empty line) and what must be accepted: a source written "|->A", a sink written "V->|", and
  // flags of two characters as well as three.
  auto filters = parse_filter_listing(
      "Filters:\n  T.. = Timeline support\n  A = Audio input/output\n  | = Source or sink filter\n"
      " ---\n\n ... aevalsrc  |->A  Generate audio.\n TSC volume  A->A  Change volume.\n"
      " .. nullsink V->| Do nothing.\n");
  ASSERT_TRUE(filters.has_value()) << filters.error().detail;
  EXPECT_EQ(*filters, (Names{"aevalsrc", "nullsink", "volume"}));
}

}  // namespace
}  // namespace quorvanta::core
