/*
 * Turns document blocks into the entries of an EPUB package, and writes such entries into a staged
 * ZIP archive. The package step cuts the blocks into chapters, collects the headings of all
 * chapters to fix anchors and link targets, and only then writes the bodies, since a link may
 * point to a later chapter. The same heading list feeds both tables of contents. Sizes are added
 * up on the way and once more at the end against one byte limit. The archive step shares nothing
 * with the package step but the finished entries.
 */
#include "engines/documents/epub_writer.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <array>
#include <limits>

#include "core/detect/zip_writer.h"
#include "core/error/utf8.h"
#include "core/document/package_output.h"
#include "core/document/xml_text.h"
#include "core/format/format_table.h"
#include "core/output/staging.h"
#include "engines/documents/deadline_sink.h"
#include "engines/documents/epub_body.h"
#include "engines/documents/epub_validator.h"

namespace quorvanta::engines::documents {
namespace {

namespace block = core::document_block;
namespace inl = core::document_inline;

constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
    "version=\"1.0\"><rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
constexpr std::string_view kStyle =
    "body { font-family: serif; line-height: 1.5; margin: 5%; } h1,h2,h3 { line-height: 1.2; } pre { white-space: "
    "pre-wrap; } code { font-family: monospace; } table { border-collapse: collapse; width: 100%; } th,td { border: "
    "1px solid #888; padding: .3em; } blockquote { margin-left: 1.5em; }";
constexpr std::string_view kMimetype = "application/epub+zip";

// Stops at the largest value instead of wrapping round, so a huge sum still compares as over the
// limit: the maximum plus 1 stays the maximum and does not become 0.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string chapter_name(std::uint64_t number) { return fmt::format("chapter-{:04}.xhtml", number); }

const block::Heading* heading_of(const core::DocumentBlock& item) { return std::get_if<block::Heading>(&item.value); }

int level_of(const block::Heading& heading) { return heading.level < 1 ? 1 : heading.level > 6 ? 6 : heading.level; }

// Filled by collect_headings for one chapter after another. One instance serves the whole book, so
// anchors are unique across chapters and not just inside one.
struct Anchors {
  std::map<std::string, std::uint64_t> next_suffix;
  std::map<std::string, bool> used;
  // From a link as it stands in the blocks, such as "#intro", to its place in the book, such as
  // "chapter-0002.xhtml#intro".
  std::map<std::string, std::string> links;
  std::vector<NavEntry> nav;
};

// Goes down into quotes and list items, so nested headings get anchors too, although they never
// start a chapter.
core::Result<void> collect_headings(const core::DocumentBlocks& blocks, std::uint64_t chapter, Anchors& anchors,
                                    const core::JobContext& context) {
  for (const core::DocumentBlock& item : blocks) {
    QV_TRY(core::check_job_deadline(context));
    if (const auto* heading = heading_of(item)) {
      NavEntry entry;
      entry.text = heading_plain_text(heading->inlines);
      const std::string stem = heading_anchor_slug(entry.text);
      // The reference stays valid while the map grows, and try_emplace leaves an existing count
      // alone, so a slug repeated many times goes on from its last number and does not start again
      // at 1.
      std::uint64_t& suffix = anchors.next_suffix.try_emplace(stem, 1).first->second;
      std::string candidate = stem;
      // Three headings "Intro" get intro, intro-1 and intro-2. If an earlier heading "Intro 1" has
      // taken intro-1, the second "Intro" tries that, finds it used and gets intro-2.
      while (anchors.used.contains(candidate)) {
        QV_TRY(core::check_job_deadline(context));
        candidate = stem + "-" + std::to_string(suffix++);
      }
      anchors.used.emplace(candidate, true);
      anchors.links.emplace("#" + candidate, chapter_name(chapter + 1) + "#" + candidate);
      entry.anchor = std::move(candidate);
      entry.chapter = chapter;
      entry.level = static_cast<std::uint8_t>(level_of(*heading));
      anchors.nav.push_back(std::move(entry));
    } else if (const auto* quote = std::get_if<block::Quote>(&item.value)) {
      QV_TRY(collect_headings(quote->blocks, chapter, anchors, context));
    } else if (const auto* list = std::get_if<block::List>(&item.value)) {
      for (const core::DocumentBlocks& entry : list->items) QV_TRY(collect_headings(entry, chapter, anchors, context));
    }
  }
  return {};
}

core::Error limit_error(const std::filesystem::path& path, std::string_view detail) {
  return core::document_error(core::ErrorKind::LimitsExceeded, path, std::string(detail));
}

// A civil date from days since 1970-01-01 (proleptic Gregorian).
std::array<std::int64_t, 3> civil_from_days(std::int64_t days) {
  // Counts from 0000-03-01 instead. With years that begin in March the leap day comes last, so one
  // formula fits the month lengths. For input 0 this gives 719468, era 4, day_of_era 135080,
  // year_of_era 369, day_of_year 306 and mp 10, which is 1970-01-01.
  days += 719468;
  // An era is 400 years, or 146097 days. The correction makes the division round down for negative
  // days, so day_of_era stays within 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0. January and February are 10 and 11 and belong to the next
  // civil year, hence the 1 added below.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string derive_book_identifier(std::string_view seed) {
  constexpr std::uint64_t kPrime = 0x100000001B3ULL;
  // Both hashes run over the same bytes with the same prime and differ only in their start value.
  // Nothing but the seed goes in, so an equal seed gives an equal identifier on every run.
  std::uint64_t first = 0xCBF29CE484222325ULL;
  std::uint64_t second = 0x84222325CBF29CE4ULL;
  for (const char c : seed) {
    first = (first ^ static_cast<unsigned char>(c)) * kPrime;
    second = (second ^ static_cast<unsigned char>(c)) * kPrime;
  }
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(first >> (56 - 8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(second >> (56 - 8 * i));
  }
  // Six bits of the hashes give way here to the fixed UUID marks: version 8 in the upper half of
  // byte 6, and the variant, binary 10, at the top of byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string hex;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", bytes[i]);
  }
  return "urn:uuid:" + hex;
}

std::string heading_plain_text(const core::DocumentInlines& inlines) {
  std::string text;
  core::append_inline_text(inlines, text, ' ');
  return text;
}

// "What's New?" becomes whats-new. Runs of white space are not merged, so two spaces give two
// hyphens. The result need not be unique; collect_headings adds the numbers.
std::string heading_anchor_slug(std::string_view text) {
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  lower.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    i = lower.moveIndex32(i, 1);
    const std::int8_t category = u_charType(c);
    const bool numeric = category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || numeric || c == '-' || c == '_') {
      kept.append(c);
    } else if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      kept.append(static_cast<UChar32>('-'));
    }
  }
  std::string slug;
  kept.toUTF8String(slug);
  return slug.empty() ? std::string("section") : slug;
}

// Title and language are escaped here, but body goes in as it is, so callers must pass finished
// markup. The style sheet link is relative and relies on the document being stored beside
// style.css in OEBPS/.
std::string wrap_xhtml_document(std::string_view title, std::string_view language, std::string_view body) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"";
  core::append_xml_escaped(out, language);
  out += "\"><head><title>";
  core::append_xml_escaped(out, title);
  out += "</title><link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head><body>";
  out += body;
  out += "</body></html>";
  return out;
}

std::string format_opf_timestamp(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  seconds = std::min<std::int64_t>(seconds, 253402300799);
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  const auto [year, month, day] = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
}

core::Result<EpubEntries> write_epub_package(const core::DocumentBlocks& blocks, const EpubMetadata& metadata,
                                             std::uint64_t byte_limit, const std::filesystem::path& path,
                                             const core::JobContext& context,
                                             const std::vector<core::DocumentBlocks>& notes) {
  // 1. Chapters.
  bool any_h1 = false;
  // Only top-level blocks count. With no level 1 heading among them, chapters start at level 2
  // headings instead.
  for (const core::DocumentBlock& item : blocks) {
    if (const auto* heading = heading_of(item); heading && level_of(*heading) == 1) any_h1 = true;
  }
  const int split = any_h1 ? 1 : 2;
  std::vector<std::size_t> bounds = {0};
  QV_TRY(core::check_job_deadline(context));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    const auto* heading = heading_of(blocks[i]);
    // bounds already holds 0; a heading in the first block must not add a second 0, which would
    // make an empty chapter.
    if (i >= 1 && heading && level_of(*heading) == split) bounds.push_back(i);
  }
  const auto* first = blocks.empty() ? nullptr : heading_of(blocks.front());
  // Blocks ahead of the first splitting heading join its chapter instead of forming their own.
  // Paragraph, H1, paragraph, H1 gives bounds 0, 1, 3; dropping the 1 leaves chapters [0, 3) and
  // [3, 4).
  if (bounds.size() > 1 && !(first && level_of(*first) == split)) bounds.erase(bounds.begin() + 1);
  // Without any blocks bounds becomes {0, 0}, which is one empty chapter, so chapter 1 always
  // exists.
  bounds.push_back(blocks.size());

  // 2. Headings and anchors.
  Anchors anchors;
  const std::size_t chapters = bounds.size() - 1;
  for (std::size_t k = 0; k < chapters; ++k) {
    const core::DocumentBlocks range(blocks.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                                     blocks.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]));
    QV_TRY(collect_headings(range, k, anchors, context));
  }

  // 3. Identifier; 4. fixed entries.
  const std::string identifier = metadata.identifier ? *metadata.identifier : derive_book_identifier(metadata.identifier_seed);
  EpubEntries entries;
  entries.emplace("META-INF/container.xml", kContainer);
  entries.emplace("OEBPS/style.css", kStyle);

  // 6. Chapters.
  ChapterWriteContext chapter_context{&anchors.nav, 0, &anchors.links, path, &context, 0, notes.size(), {}, {}, {}};
  std::uint64_t total = kContainer.size() + kStyle.size();
  for (std::size_t k = 0; k < chapters; ++k) {
    // The body writer gets what is left of the limit, or 0, never a difference that wrapped round.
    // The context is kept from chapter to chapter; just budget and chapter are set anew here.
    chapter_context.budget = byte_limit > total ? byte_limit - total : 0;
    const core::DocumentBlocks range(blocks.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                                     blocks.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]));
    std::string body;
    chapter_context.chapter = chapter_name(k + 1);
    QV_TRY(write_ebook_blocks(chapter_context, range, body));
    QV_TRY(write_ebook_notes(chapter_context, notes, body));
    std::string document = wrap_xhtml_document(metadata.title, metadata.language, body);
    total = saturating_add(total, document.size());
    if (total > byte_limit) return std::unexpected(epub_limit_error(path));
    entries.emplace("OEBPS/" + chapter_name(k + 1), std::move(document));
  }

  // 7. Navigation.
  struct Item {
    std::string href;
    std::string label;
  };
  std::vector<Item> items;
  for (const NavEntry& entry : anchors.nav) {
    // A heading without text (a picture, a caption's field) has nothing to
    // show in the contents, and an empty entry there is invalid.
    if (entry.level <= 2 && !core::trim_unicode_white_space(entry.text).empty()) {
      items.push_back({chapter_name(entry.chapter + 1) + "#" + entry.anchor, entry.text});
    }
  }
  // The contents must not be empty, so the title then links to chapter 1, which exists even for a
  // document without blocks.
  if (items.empty()) items.push_back({chapter_name(1), metadata.title});
  std::string nav = "<nav epub:type=\"toc\" id=\"toc\"><h1>Contents</h1><ol>";
  std::string ncx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
      "version=\"2005-1\"><head><meta name=\"dtb:uid\" content=\"" +
      identifier +
      "\"/><meta name=\"dtb:depth\" content=\"1\"/><meta name=\"dtb:totalPageCount\" content=\"0\"/><meta "
      "name=\"dtb:maxPageNumber\" content=\"0\"/></head><docTitle><text>";
  core::append_xml_escaped(ncx, metadata.title);
  ncx += "</text></docTitle><navMap>";
  for (std::size_t i = 0; i < items.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    const std::string href = core::xml_escape_text(items[i].href);
    const std::string label = core::xml_escape_text(items[i].label);
    nav += "<li><a href=\"" + href + "\">" + label + "</a></li>";
    ncx += fmt::format("<navPoint id=\"nav-{0}\" playOrder=\"{0}\"><navLabel><text>{1}</text></navLabel><content "
                       "src=\"{2}\"/></navPoint>",
                       i + 1, label, href);
    // Both lists are measured together after each entry, so their growth ends soon after the limit
    // is passed and not at the final check.
    if (saturating_add(nav.size(), ncx.size()) > byte_limit) {
      return std::unexpected(limit_error(path, "EPUB navigation byte limit exceeded"));
    }
  }
  nav += "</ol></nav>";
  ncx += "</navMap></ncx>";
  entries.emplace("OEBPS/nav.xhtml", wrap_xhtml_document("Contents", metadata.language, nav));
  entries.emplace("OEBPS/toc.ncx", std::move(ncx));

  // 8. Package document.
  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"book-id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier "
      "id=\"book-id\">" +
      identifier + "</dc:identifier><dc:title>";
  core::append_xml_escaped(opf, metadata.title);
  opf += "</dc:title><dc:language>";
  core::append_xml_escaped(opf, metadata.language);
  opf += "</dc:language><meta property=\"dcterms:modified\">" + format_opf_timestamp(metadata.modified.seconds) +
         "</meta></metadata><manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
         "properties=\"nav\"/><item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/><item "
         "id=\"css\" href=\"style.css\" media-type=\"text/css\"/>";
  for (std::size_t j = 0; j < chapters; ++j) {
    opf += fmt::format("<item id=\"ch{}\" href=\"{}\" media-type=\"application/xhtml+xml\"/>", j, chapter_name(j + 1));
  }
  opf += "</manifest><spine toc=\"ncx\">";
  // The reading order comes from the spine, not from the map, where chapter-10000.xhtml would sort
  // ahead of chapter-9999.xhtml. The ids must match those of the manifest, which count from 0
  // while file names count from 1.
  for (std::size_t j = 0; j < chapters; ++j) opf += fmt::format("<itemref idref=\"ch{}\"/>", j);
  opf += "</spine></package>";
  entries.emplace("OEBPS/content.opf", std::move(opf));

  // 9. Final check.
  std::uint64_t sum = 0;
  for (const auto& [name, bytes] : entries) sum = saturating_add(sum, bytes.size());
  if (sum > byte_limit) return std::unexpected(epub_limit_error(path));
  return entries;
}

core::Result<core::EngineOutput> write_epub_archive(const EpubEntries& entries, const std::filesystem::path& path,
                                                    std::uint64_t byte_limit, const core::JobContext& context) {
  if (!core::canonical_format_id("epub")) {
    return std::unexpected(core::document_error(core::ErrorKind::EncodeFailed, path, "unknown EPUB format"));
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "epub"));
  // The time left is turned into a fixed instant, because the validator gets a deadline and not
  // the job context it could ask.
  const core::MonotonicInstant staged_at = context.clock ? context.clock() : std::chrono::steady_clock::now();
  const core::MonotonicInstant deadline = staged_at + core::job_time_remaining(context);
  core::PackageOutputFile file(staged.file.fd(), byte_limit);
  DeadlineSink sink(file, context);
  core::ZipWriter writer(sink, path, "write EPUB");
  // The order of the tests matters: a FileTooLarge error has an io_kind too, and would leave
  // unchanged if the second test came first. Other I/O errors, cancellation and a passed deadline
  // keep their kind; the rest becomes EncodeFailed with the same detail.
  const auto mapped = [&](core::Error error) {
    if (error.io_kind == core::IoErrorKind::FileTooLarge) return epub_limit_error(path);
    if (error.io_kind || error.kind == core::ErrorKind::Cancelled || error.operation == "check job deadline") return error;
    return core::document_error(core::ErrorKind::EncodeFailed, path, error.detail);
  };
  const auto add = [&](std::string_view name, std::string_view data) -> core::Result<void> {
    QV_TRY(core::check_job_deadline(context));
    if (auto added = writer.add_stored(name, data); !added) return std::unexpected(mapped(std::move(added).error()));
    return {};
  };
  // EPUB requires this entry to be first and uncompressed. It is added apart from the map, where
  // META-INF and OEBPS names would sort ahead of it.
  QV_TRY(add("mimetype", kMimetype));
  for (const auto& [name, bytes] : entries) QV_TRY(add(name, bytes));
  if (auto finished = writer.finish(); !finished) return std::unexpected(mapped(std::move(finished).error()));
  // finish still writes the end of the archive through the sink, so the flush has to come after
  // it.
  if (auto flushed = sink.flush(); !flushed) {
    return std::unexpected(core::error_from_io("write EPUB", path, std::move(flushed).error(), true));
  }
  QV_TRY(core::check_job_deadline(context));
  staged.validator = core::CustomValidator{std::make_shared<const EpubValidator>(
      EpubCheckContext{byte_limit, context.cancel, deadline})};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::documents
