// What run formatting writes and what the style readers then report, as
// digests taken from the whole-table writer and readers that decode every
// entry on every call: every stream of a new Pages document after a fixed
// series of formatting calls (entry order, merges, reused variations,
// stylesheet and theme listings, reference lists) and the style in force at
// every position of its body.
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "core/hash/sha256.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"
#include "pages-codec/text/text_units.h"

namespace quorvanta::pages_codec {
namespace {

// Identifiers these objects have in a document from iwork_new_pages_document; the steps and the
// readers address the body by number.
constexpr std::uint64_t kBody = 1062;
constexpr std::uint64_t kNullStyle = 1061;

// A half-open range in UTF-16 units: the word that fills units 0 to 4 is written {0, 5}.
struct Format {
  std::uint64_t start;
  std::uint64_t end;
  IworkTextStyleSpec spec;
};
struct Replace {
  std::uint64_t start;
  std::uint64_t end;
  std::string text;
};
// Carries no style of its own: the loop below applies the "Emphasis" style it derived for the
// document at hand, whose identifier is not known when the steps are built.
struct ApplyNamed {
  std::uint64_t start;
  std::uint64_t end;
};
// Replaces the character table by entries out of position order with a
// field that is no entry between them: {1: 12, 2: named}, {1: 0, 2: null},
// {9: 7}, {1: 30}.
struct IrregularTable {};
using Step = std::variant<Format, Replace, ApplyNamed, IrregularTable>;

IworkTextStyleSpec bold() {
  IworkTextStyleSpec spec;
  spec.bold = 1;
  return spec;
}
IworkTextStyleSpec italic() {
  IworkTextStyleSpec spec;
  spec.italic = 1;
  return spec;
}
IworkTextStyleSpec plain() {
  IworkTextStyleSpec spec;
  spec.bold = 0;
  spec.italic = 0;
  return spec;
}
IworkTextStyleSpec coloured() {
  IworkTextStyleSpec spec;
  spec.colour = std::array{0.0F, 0.5F, 1.0F, 1.0F};
  spec.font_size = 13.0F;
  spec.underline = 1;
  return spec;
}

// Every stream, by name, as it would be written; the package metadata,
// whose new identities are drawn at random, is left out.
std::string digest_of(const IworkDocument& document) {
  std::string all;
  for (const auto& [name, archives] : document.streams) {
    std::vector<IwaArchive> kept;
    for (const IwaArchive& archive : archives) {
      // Only the first message's type decides, and the empty test must come first because front()
      // on an empty vector is undefined. An archive without messages is kept.
      if (archive.messages.empty() || archive.messages.front().type != kIworkPackageMetadataType) {
        kept.push_back(archive);
      }
    }
    all += name;
    // The zero byte marks where the name ends, so a byte moved from the end of a name to the start
    // of the data changes the digest.
    all += '\0';
    all += iwa_write_archives(kept);
  }
  return core::sha256_hex(core::sha256(all));
}

struct Case {
  const char* name;
  std::string text;
  std::vector<Step> steps;
  const char* digest;
  const char* styles_digest = "";  // of the style in force at every position
};

// What iwork_style_at reports at every position of the body for each table.
std::string styles_digest_of(IworkDocument& document) {
  const auto text = iwork_text_storage_text(document, kBody);
  EXPECT_TRUE(text.has_value());
  const std::uint64_t length = iwork_utf16_length(text.value_or(""));
  std::string all;
  for (std::uint8_t table = 0; table < 3; ++table) {
    // The bound is inclusive, so the position just past the last unit is read too, and an empty
    // body still gives one record per table.
    for (std::uint64_t position = 0; position <= length; ++position) {
      const auto at = iwork_style_at(document, kBody, position, table);
      // A refused position leaves its mark in the text, so a reader that starts or stops refusing
      // changes the digest.
      if (!at) {
        all += "error;";
        continue;
      }
      // A missing override count is written as 999 to keep it apart from a count of 0.
      all += fmt::format("{}:{}:{}:{}:{}:{}:{}:{};", static_cast<int>(at->status), at->named_style,
                         at->override_count.value_or(999), fmt::join(at->properties, ","),
                         at->name.value_or("-"), at->style, at->variation, position);
    }
  }
  return core::sha256_hex(core::sha256(all));
}

std::vector<Step> word_by_word(int words) {
  std::vector<Step> steps;
  for (int i = 0; i < words; ++i) {
    // words() makes five characters and a space, so word i covers units 6i to 6i + 5 without its
    // space: i = 2 gives 12 to 17 and the plain spec. Forty words end at 239, the length of
    // words(40).
    const auto at = static_cast<std::uint64_t>(i) * 6;
    steps.emplace_back(Format{at, at + 5, i % 3 == 0 ? bold() : i % 3 == 1 ? italic() : plain()});
  }
  return steps;
}

// Ranges and specs from a fixed linear congruential sequence.
std::vector<Step> scattered(int count, std::uint64_t length) {
  std::vector<Step> steps;
  std::uint64_t state = 12345;
  // The product wraps modulo 2^64, which is defined for unsigned values, and the upper 31 bits are
  // reduced to 0 up to bound - 1. The bound must not be 0.
  const auto next = [&](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  const IworkTextStyleSpec specs[] = {bold(), italic(), plain(), coloured()};
  for (int i = 0; i < count; ++i) {
    const std::uint64_t start = next(length);
    // A length of 1 to 12 units that stays within the text: with length 479 and start 478 the
    // bound is 1, next gives 0 and the end is 479. The draws run start, length, spec; another
    // order would give other steps and other digests.
    const std::uint64_t end = start + 1 + next(std::min<std::uint64_t>(12, length - start));
    steps.emplace_back(Format{start, end, specs[next(4)]});
  }
  return steps;
}

std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The digit starts over after ten words, which keeps each word at five characters, and the
    // last has no space after it: the text is 6 * count - 1 units long, 71 for twelve words.
    text += "word" + std::to_string(i % 10) + (i + 1 < count ? " " : "");
  }
  return text;
}

TEST(RunFormattingBytes, FormattingWritesAndReadsAsBefore) {
  // The ranges include the same call twice, single units and the whole text. In the astral text of
  // 14 units, 1 to 9 ends between the halves of a surrogate pair and 11 to 12 starts inside one.
  // The scattered length 479 is that of words(80) and must follow it.
  const std::vector<Case> cases = {
      {"word by word", words(40), word_by_word(40),
       "b6c12378465ef72751ffc8cf1b60a3bdce19896b9070e92ef828c1f4477d3b30",
       "6aaf124d244923a00a591fd7e8a16120744cfb2bc4fb8cac58555f1ed87ba2fd"},
      {"overlapping stretches",
       words(12),
       {Format{0, 20, bold()}, Format{10, 30, italic()}, Format{5, 25, bold()},
        Format{15, 40, coloured()}, Format{0, 71, plain()}, Format{70, 71, italic()},
        Format{0, 5, bold()}, Format{0, 5, bold()}, Format{3, 4, italic()}, Format{30, 50, bold()},
        Format{29, 51, bold()}},
       "b9d4efbd42172ce39f9fa4d901f583989cc8fa37ed2a93869c92a7f8f76cc6b5",
       "419644a1fa4ca69c9ed8bc9ab2b0455635a35f23f2a98d5ae5f36c9f23953066"},
      {"named styles and edits between",
       words(10),
       {Format{2, 8, bold()}, ApplyNamed{6, 20}, Format{10, 14, italic()},
        Replace{4, 4, "inserted "}, Format{0, 12, coloured()}, Replace{20, 30, ""},
        Format{1, 40, italic()}, ApplyNamed{0, 58}, Format{57, 58, bold()}},
       "d652200bf6640164604708d08f3a90f3ea82da7807ae2668c9230ab54f331427",
       "d9be6e5c6dd67715cdcb68818b03bf29b6527583788dd593c6f0f90c20645575"},
      {"astral characters",
       "a\xF0\x9F\x98\x80 b\xC3\xA9 c\xF0\x9F\x98\x80\xF0\x9F\x98\x80 d",
       {Format{0, 3, bold()}, Format{3, 6, italic()}, Format{1, 9, coloured()},
        Format{11, 12, bold()}},
       "fc265a8fb0b9c4ab3b80164133e5cfcb17517c9cfb7e67846ee2ad5ee172c559",
       "87e423929285e62986f5e170e2d17fa074172f1eb6e66df5256fda934326e7ce"},
      {"irregular table",
       words(10),
       {IrregularTable{}, Format{5, 20, bold()}, Format{25, 40, italic()}, Format{0, 3, bold()},
        IrregularTable{}, Format{0, 59, plain()}, Format{10, 11, coloured()}},
       "bcfdfd2d08cdc46d112b912e5bb2031a70567233ba925161f1c02b7e7336ba0f",
       "d895743e382da6a8bf23262a81fcafdc2088ee0148d4d0830bb60b9798986d7c"},
      {"scattered", words(80), scattered(400, 479),
       "559a07aed29d11643d2a462bd821384d9ff9cd861e7e7fc9fe17f500c5a10f68",
       "32052a23894642aaf3b1c9eb208e37b46a2ac5057e14724135c11ee170a19537"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = iwork_new_pages_document(false);
    ASSERT_TRUE(document.has_value());
    ASSERT_TRUE(iwork_set_storage_text(*document, kBody, c.text).has_value());
    // Derived in every case, whether a step applies it or not, so the new style is part of each
    // stream digest.
    const auto named = iwork_derive_style(*document, kNullStyle, "Emphasis");
    ASSERT_TRUE(named.has_value());
    for (const Step& step : c.steps) {
      if (const auto* format = std::get_if<Format>(&step)) {
        ASSERT_TRUE(iwork_character_style_for_run(*document, kBody, format->start, format->end,
                                                  format->spec)
                        .has_value());
      } else if (const auto* replace = std::get_if<Replace>(&step)) {
        ASSERT_TRUE(
            iwork_replace_text_range(*document, kBody, replace->start, replace->end, replace->text)
                .has_value());
      } else if (std::holds_alternative<IrregularTable>(step)) {
        auto storage = iwork_object_fields(*document, kBody);
        ASSERT_TRUE(storage.has_value());
        // Without an object the entry has its position alone; field 2 is left out rather than
        // written with identifier 0.
        const auto entry = [](std::uint64_t position, std::optional<std::uint64_t> object) {
          PbFields fields{{1, PbVarint{position}}};
          if (object) fields.push_back({2, PbBytes{iwa_encode_fields({{1, PbVarint{*object}}})}});
          return PbField{1, PbBytes{iwa_encode_fields(fields)}};
        };
        const PbFields table{entry(12, named->identifier),
                             entry(0, kNullStyle),
                             {9, PbVarint{7}},
                             entry(30, std::nullopt)};
        // Field 8 is set as a whole, so the runs that earlier steps wrote are dropped from the
        // table; the second use in the irregular case does this after three formats.
        iwa_set_field(*storage, 8, PbBytes{iwa_encode_fields(table)});
        ASSERT_TRUE(iwork_update_object_message(*document, kBody, *storage).has_value());
      } else {
        const auto& apply = std::get<ApplyNamed>(step);
        ASSERT_TRUE(iwork_apply_style_to_range(*document, kBody, apply.start, apply.end,
                                               named->identifier));
      }
    }
    // The streams are digested before the style readers run, so nothing a reader does to the
    // document can enter this value.
    EXPECT_EQ(digest_of(*document), c.digest);
    EXPECT_EQ(styles_digest_of(*document), c.styles_digest);
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
