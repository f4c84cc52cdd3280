/*
 * Replaces font families that an Office package names but that neither the system nor the package
 * provides, and writes a new package when something changed. resolve_office_fonts adds the
 * embedded fonts to the available families, scans the chosen parts in two passes through
 * ReferenceScanner, and splices substitutes over the recorded attribute values. The default font
 * step then adds its own changes, and write_office_package copies untouched entries in their
 * packed form. One byte budget and one reference count run through the whole scan, so the order of
 * reading decides which parts still fit.
 */
#include "engines/documents/office_pdf/fonts/resolve/office_font_resolution.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "core/detect/zip_members.h"
#include "core/detect/office_main_part.h"
#include "core/detect/zip_writer.h"
#include "core/error/utf8.h"
#include "engines/documents/office_pdf/fonts/defaults/default_fonts.h"
#include "engines/documents/office_pdf/fonts/embedded/embedded_fonts.h"
#include "engines/documents/office_pdf/fonts/resolve/office_font_use.h"

namespace quorvanta::documents::office_fonts {

namespace {

using core::dochelper::doc_helper_failure;

constexpr std::string_view kEntryLimitText = "Office font scan entry limit exceeded";
constexpr std::string_view kReferenceLimitText = "Office font reference limit exceeded";
constexpr std::string_view kRangeText = "Invalid Office font attribute range";
constexpr std::string_view kSubstitutedEntriesText = "Substituted Office entry limit exceeded";
constexpr std::string_view kSubstitutedBytesText = "Substituted Office package byte limit exceeded";
// Counted in UTF-8 bytes, not characters, so a family in a non-Latin script shows fewer letters
// before it is cut.
constexpr std::size_t kWarningFamilyBytes = 24;

// Compared with the start of a family key, so entries must be lower-case: "noto sans sc" also
// keeps "noto sans sc medium". The array size has to match the list, since a spare slot would be
// an empty prefix, which matches any key.
constexpr std::array<std::string_view, 24> kKeptPrefixes = {
    "symbol",         "wingdings",      "webdings",     "dingbat",           "zapf",           "mt extra",
    "cambria math",   "noto sans sc",   "noto sans tc", "noto sans jp",      "noto sans kr",   "source han",
    "nanum",          "hiragino",       "pingfang",     "apple symbols",     "noto sans symbols", "noto sans math",
    "noto sans cjk",  "noto serif cjk", "noto serif sc", "noto serif tc",    "noto serif jp",  "noto serif kr"};

// These match whole keys only: "simsun" is kept, while a longer name that starts with it is not
// kept by this table.
constexpr std::array<std::string_view, 43> kKeptNames = {
    "kaiti",        "gulim",         "dotum",         "simsun",          "simhei",           "simkai",
    "meiryo",       "batang",        "stsong",        "nsimsun",         "mingliu",          "gungsuh",
    "stheiti",      "stkaiti",       "fangsong",      "dengxian",        "pmingliu",         "gulimche",
    "dotumche",     "heiti sc",      "heiti tc",      "meiryo ui",       "ms gothic",        "ms mincho",
    "yu gothic",    "yu mincho",     "batangche",     "songti sc",       "songti tc",        "ms pgothic",
    "ms pmincho",   "gungsuhche",    "stfangsong",    "ms ui gothic",    "yu gothic ui",     "mingliu_hkscs",
    "malgun gothic", "microsoft yahei", "arial unicode ms", "apple sd gothic neo", "microsoft yahei ui",
    "microsoft jhenghei", "microsoft jhenghei ui"};

constexpr std::array<std::string_view, 6> kMonospacedNames = {"menlo",    "monaco",      "courier",
                                                              "consolas", "courier new", "lucida console"};
// "cambria" is replaced from the serif candidates, but "cambria math" is held back earlier by
// kKeptPrefixes.
constexpr std::array<std::string_view, 7> kSerifNames = {"cambria",    "georgia",      "garamond",       "palatino",
                                                         "constantia", "book antiqua", "times new roman"};

// The ranges take in kana and halfwidth katakana besides ideographs and Hangul. Fullwidth Latin
// letters, from U+FF21, lie outside them.
bool cjk_or_hangul(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x20000 && c <= 0x323AF);
}

// The key has to equal a listed name. "courier new" gets the monospaced candidates, while a
// variant such as "courier new bold" falls through to the sans-serif ones.
std::span<const std::string_view> candidates_for(std::string_view key) {
  if (std::find(kMonospacedNames.begin(), kMonospacedNames.end(), key) != kMonospacedNames.end()) {
    return kMonospacedCandidates;
  }
  if (std::find(kSerifNames.begin(), kSerifNames.end(), key) != kSerifNames.end()) return kSerifCandidates;
  return kSansSerifCandidates;
}

// Which entries each pass scans.
struct Selection {
  std::vector<std::string_view> exact;
  std::vector<std::string_view> folders;
  // Exact names may have any extension, which the .rels entries need. Folder entries are plain
  // prefixes, so "word/header" matches "word/header1.xml", and the .xml test leaves out
  // relationship files below those folders. Case counts in both.
  bool selects(std::string_view name) const {
    if (std::find(exact.begin(), exact.end(), name) != exact.end()) return true;
    return name.ends_with(".xml") &&
           std::any_of(folders.begin(), folders.end(), [&](std::string_view f) { return name.starts_with(f); });
  }
};

// The first selection holds the parts whose failure ends the resolution; the second holds those
// that may be skipped when a limit is hit. Any format other than docx and xlsx gets the
// presentation parts.
std::array<Selection, 2> entry_selection(std::string_view format, bool styles_missing) {
  if (format == "docx") {
    Selection first{{"word/document.xml", "word/styles.xml", "word/fontTable.xml", "word/numbering.xml",
                     "word/footnotes.xml", "word/endnotes.xml"},
                    {"word/header", "word/footer", "word/theme/"}};
    // Without a styles part, the content types and the relationships are scanned too, so that
    // their text is among the entries given to apply_office_default_font.
    if (styles_missing) {
      first.exact.push_back("[Content_Types].xml");
      first.exact.push_back("word/_rels/document.xml.rels");
    }
    return {first, Selection{{}, {"word/charts/", "word/diagrams/"}}};
  }
  if (format == "xlsx") {
    Selection first{{"xl/styles.xml"}, {"xl/theme/"}};
    if (styles_missing) {
      first.exact.push_back("[Content_Types].xml");
      first.exact.push_back("xl/_rels/workbook.xml.rels");
    }
    return {first, Selection{{"xl/sharedStrings.xml"}, {"xl/charts/", "xl/drawings/"}}};
  }
  return {Selection{{"ppt/presentation.xml"}, {"ppt/slides/", "ppt/slideLayouts/", "ppt/slideMasters/", "ppt/theme/"}},
          Selection{{}, {"ppt/charts/", "ppt/diagrams/"}}};
}

enum class ThemeFont { None, Major, Minor };

// Collects the font references of one entry.
class ReferenceScanner final : public OfficeXmlVisitor {
 public:
  ReferenceScanner(const OfficeEntry& entry, std::size_t& count, const DocHelperRequest& request)
      : entry_(entry), count_(count), request_(request), docx_(request.input_format == "docx"),
        shared_strings_(entry.name == "xl/sharedStrings.xml"), font_table_(entry.name == "word/fontTable.xml"),
        sheet_styles_(entry.name == "xl/styles.xml"),
        theme_part_(entry.name.find("/theme/") != std::string::npos) {}

  std::vector<OfficeFontReference> references;

  // Attributes are judged before the state below changes, so depth_ is the number of open
  // ancestors and theme_ or in_font_ describes what encloses this element.
  OfficeResult<void> start(std::string_view qualified, std::span<const OfficeXmlAttribute> attributes,
                           bool self_closing) override {
    const std::string_view element = xml_local_name(qualified);
    for (const OfficeXmlAttribute& a : attributes) {
      const std::string_view attribute = xml_local_name(a.name);
      if (!is_reference(element, attribute)) continue;
      // The count is shared by the entries of the package, so the limit applies to their sum and
      // not to one part.
      if (++count_ > kMaxFontReferences) {
        return std::unexpected(doc_helper_failure(request_, "resourceLimit", kReferenceLimitText));
      }
      // The offsets are later used to cut entry.content, so a range that is reversed or runs past
      // its end must not get through.
      if (a.value_start > a.value_end || a.value_end > entry_.content.size()) {
        return std::unexpected(doc_helper_failure(request_, "decode", kRangeText));
      }
      OfficeFontReference ref;
      ref.family = a.value;
      ref.value_start = a.value_start;
      ref.value_end = a.value_end;
      // East Asian and symbol references are recorded but not replaced. They still matter, because
      // an ea element in a theme can define its slot.
      ref.keep_as_is = element == "ea" || element == "sym" || attribute == "eastAsia";
      if (theme_ != ThemeFont::None) ref.theme_slot = slot_token(element);
      references.push_back(std::move(ref));
    }
    // No end() follows a self-closing tag, so raising depth_ or opening a theme or font block here
    // would put later elements at the wrong level.
    if (self_closing) return {};
    if (theme_part_ && theme_ == ThemeFont::None && (element == "majorFont" || element == "minorFont")) {
      theme_ = element == "majorFont" ? ThemeFont::Major : ThemeFont::Minor;
      // Stores the depth outside the block. If majorFont starts at depth_ 2, its children see 3,
      // and its end() lowers depth_ to 2 again, which closes the block.
      theme_depth_ = depth_;
    }
    if (sheet_styles_ && element == "font") {
      in_font_ = true;
      font_depth_ = depth_;
    }
    ++depth_;
    return {};
  }

  OfficeResult<void> end() override {
    if (depth_ > 0) --depth_;
    if (in_font_ && font_depth_ == depth_) in_font_ = false;
    if (theme_ != ThemeFont::None && theme_depth_ == depth_) theme_ = ThemeFont::None;
    return {};
  }

 private:
  // A typeface attribute counts on any element in any format; the other rules depend on the part
  // being read.
  bool is_reference(std::string_view element, std::string_view attribute) const {
    if (shared_strings_ && element == "rFont" && (attribute == "typeface" || attribute == "val")) return true;
    if (attribute == "typeface") return true;
    if (docx_ && element == "rFonts" &&
        (attribute == "ascii" || attribute == "hAnsi" || attribute == "eastAsia" || attribute == "cs")) {
      return true;
    }
    if (font_table_ && element == "font" && attribute == "name") return true;
    // Only a direct child of font counts. With styleSheet and fonts open, font starts at depth 2,
    // so its name element is judged at depth 3.
    return sheet_styles_ && in_font_ && depth_ == font_depth_ + 1 && element == "name" && attribute == "val";
  }

  // Gives the token by which other parts can refer to this theme font, such as "+mj-lt" for latin
  // under majorFont. Elements besides latin, ea and cs have no token.
  std::optional<std::string> slot_token(std::string_view element) const {
    const bool major = theme_ == ThemeFont::Major;
    if (element == "latin") return std::string(major ? "+mj-lt" : "+mn-lt");
    if (element == "ea") return std::string(major ? "+mj-ea" : "+mn-ea");
    if (element == "cs") return std::string(major ? "+mj-cs" : "+mn-cs");
    return std::nullopt;
  }

  const OfficeEntry& entry_;
  // Refers to the caller's running total, which goes on from one entry to the next.
  std::size_t& count_;
  const DocHelperRequest& request_;
  bool docx_, shared_strings_, font_table_, sheet_styles_, theme_part_;
  std::size_t depth_ = 0;
  ThemeFont theme_ = ThemeFont::None;
  std::size_t theme_depth_ = 0;
  bool in_font_ = false;
  std::size_t font_depth_ = 0;
};

// The content must be in place before the scanner runs, because the scanner checks value ranges
// against it. References hold offsets and not pointers, so they stay valid when the entry is
// moved.
OfficeResult<OfficeEntry> scan_entry(const OfficePackage& package, std::size_t index, std::uint64_t& budget,
                                     std::size_t& count, const DocHelperRequest& request) {
  OfficeEntry entry;
  entry.name = package.entry(index).raw_name;
  entry.index = index;
  entry.content = QV_TRY(read_office_font_part(package, index, budget, request));
  ReferenceScanner scanner(entry, count, request);
  QV_TRY(visit_office_xml(entry.content, scanner, request));
  entry.references = std::move(scanner.references);
  return entry;
}

}  // namespace

// Entries keep their order and new parts follow in name order. A rewritten entry stays stored if
// it was stored and is deflated otherwise. The entry limit is tested on the sum of old and new
// parts before anything is written.
OfficeResult<std::string> write_office_package(const OfficePackage& package, const RewrittenEntries& rewritten,
                                        const NewParts& new_parts, const DocHelperRequest& request) {
  if (package.entry_count() + new_parts.size() > kMaxOfficeEntries) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", kSubstitutedEntriesText));
  }
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, request.input_path, "write Office package");
  const auto too_big = [&] { return sink.bytes().size() > kMaxSubstitutedPackageBytes; };
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    const core::ZipEntryInfo& entry = package.entry(i);
    const auto changed = rewritten.find(i);
    core::Result<void> added;
    if (changed != rewritten.end()) {
      added = entry.method == core::kZipStored ? writer.add_stored(entry.raw_name, changed->second)
                                               : writer.add_deflated(entry.raw_name, changed->second);
      if (!added) return std::unexpected(doc_helper_failure(request, "io", added.error()));
    } else {
      // An untouched entry is copied without inflating it, so its checksum, sizes, flags and DOS
      // time come from the original directory record.
      const auto offset = package.reader().data_offset(i);
      if (!offset) return std::unexpected(doc_helper_failure(request, "decode", offset.error()));
      const std::string_view packed = package.bytes().substr(*offset, entry.packed_size);
      added = writer.add_raw(entry.raw_name,
                             core::ZipRawMember{entry.method, entry.crc32, entry.unpacked_size, packed,
                                                core::ZipKeptFields{entry.flags, entry.dos_time, entry.dos_date}});
      if (!added) return std::unexpected(doc_helper_failure(request, "decode", added.error()));
    }
    if (too_big()) return std::unexpected(doc_helper_failure(request, "resourceLimit", kSubstitutedBytesText));
  }
  for (const auto& [name, content] : new_parts) {
    if (auto added = writer.add_deflated(name, content); !added) {
      return std::unexpected(doc_helper_failure(request, "io", added.error()));
    }
  }
  if (auto finished = writer.finish(); !finished) {
    return std::unexpected(doc_helper_failure(request, "decode", finished.error()));
  }
  // Tested again because the new parts and what finish() writes have been added since the last
  // check.
  if (too_big()) return std::unexpected(doc_helper_failure(request, "resourceLimit", kSubstitutedBytesText));
  return sink.take();
}


// The package is either an owned string or a view of the caller's input. In the second case the
// input buffer must outlive the resolution.
std::string_view OfficeFontResolution::bytes() const {
  if (const auto* owned = std::get_if<std::string>(&package)) return *owned;
  return std::get<std::string_view>(package);
}

// The order of the candidates is the order of preference. The result is the candidate as spelled
// in the list, not its key, so it can be written into a document.
std::optional<std::string_view> find_available_family(std::span<const std::string_view> candidates,
                                                      const FontFamilySet& available) {
  for (std::string_view candidate : candidates) {
    if (available.contains(office_family_key(candidate))) return candidate;
  }
  return std::nullopt;
}

// Expects a key from office_family_key, as the tables are lower-case. An empty key counts as kept,
// and one CJK or Hangul character anywhere in the name is enough.
bool is_kept_office_family(std::string_view key) {
  if (key.empty()) return true;
  for (std::size_t i = 0; i < key.size();) {
    const std::size_t length = core::utf8_sequence_length(key, i);
    // A length of 0 means no valid sequence starts here; stepping one byte ahead keeps the loop
    // moving.
    if (length == 0) {
      ++i;
      continue;
    }
    if (cjk_or_hangul(core::utf8_decode(key, i, length))) return true;
    i += length;
  }
  for (std::string_view prefix : kKeptPrefixes) {
    if (key.starts_with(prefix)) return true;
  }
  return std::find(kKeptNames.begin(), kKeptNames.end(), key) != kKeptNames.end();
}

// Names at most three pairs. Five substitutions give three pairs and then ", and 2 more"; none
// give no warning.
std::optional<std::string> office_font_warning(const FontSubstitutions& substitutions) {
  if (substitutions.empty()) return std::nullopt;
  std::string items;
  std::size_t shown = 0;
  for (const auto& [key, pair] : substitutions) {
    if (shown == 3) break;
    if (shown > 0) items += ", ";
    items.append(core::utf8_prefix_at_boundary(pair.first, kWarningFamilyBytes)).append(" \u2192 ").append(pair.second);
    ++shown;
  }
  if (substitutions.size() > 3) items += ", and " + std::to_string(substitutions.size() - 3) + " more";
  return "Some fonts weren't installed, so similar fonts were used (" + items + ")";
}

OfficeResult<OfficeFontResolution> resolve_office_fonts(std::string_view bytes, const DocHelperRequest& request) {
  return resolve_office_fonts(bytes, request, installed_font_families());
}

OfficeResult<OfficeFontResolution> resolve_office_fonts(std::string_view bytes, const DocHelperRequest& request,
                                                        const FontFamilySet& installed) {
  const OfficePackage package = QV_TRY(OfficePackage::open(bytes, request));
  const std::size_t count = package.entry_count();
  // A package without entries fails with the same text as one with too many.
  if (count < 1 || count > kMaxOfficeEntries) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", kEntryLimitText));
  }
  // A copy, because the installed set is shared by the whole process and must not take in families
  // embedded in one package.
  FontFamilySet available = installed;
  // Embedded fonts, the root relationships and the scanned parts all draw on this one allowance,
  // in that order.
  std::uint64_t budget = kOfficeFontScanBudget;
  QV_TRY(extract_embedded_fonts(package, available, budget, request));

  const std::string_view format = request.input_format;
  bool has_styles = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = package.entry(i).raw_name;
    has_styles = has_styles || (format == "docx" && name == "word/styles.xml") ||
                 (format == "xlsx" && name == "xl/styles.xml");
  }
  const bool styles_missing = (format == "docx" || format == "xlsx") && !has_styles;

  std::vector<OfficeEntry> entries;
  std::size_t references = 0;
  auto selection = entry_selection(format, styles_missing);
  // A Word document's main part may sit elsewhere; its relationships say where.
  std::string moved_main;
  if (format == "docx") {
    for (std::size_t i = 0; i < count; ++i) {
      if (package.entry(i).raw_name != "_rels/.rels") continue;
      const std::string rels = QV_TRY(read_office_font_part(package, i, budget, request));
      if (auto main = core::office_main_part_name(rels); main && *main != "word/document.xml") moved_main = *main;
      break;
    }
    // The selection holds a view of moved_main, so the string must not change or go away while the
    // passes run.
    if (!moved_main.empty()) selection[0].exact.push_back(moved_main);
  }
  for (std::size_t pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < count; ++i) {
      const core::ZipEntryInfo& info = package.entry(i);
      if (!selection[pass].selects(info.raw_name)) continue;
      // An optional part that declares more than what is left is skipped before any reading. With
      // 10 MiB left, a 12 MiB chart is passed over and a 3 MiB one after it is still read.
      if (pass == 1 && info.unpacked_size > budget) continue;
      const std::uint64_t budget_before = budget;
      const std::size_t references_before = references;
      auto scanned = scan_entry(package, i, budget, references, request);
      if (!scanned) {
        // Hitting a limit in an optional part undoes its use of the budget and the count, so later
        // parts are not charged for it. Other errors, such as malformed XML, end the resolution in
        // this pass too.
        if (pass == 1 && scanned.error().code == "resourceLimit") {
          budget = budget_before;
          references = references_before;
          continue;
        }
        return std::unexpected(std::move(scanned.error()));
      }
      entries.push_back(std::move(*scanned));
    }
  }

  // Holds the theme slots that name a real family. If the major latin font has one, "+mj-lt"
  // elsewhere is left alone; if that font is empty or itself starts with "+", the token is treated
  // below as a missing family. This needs a loop of its own, since a theme may be scanned after
  // the parts that refer to it.
  std::set<std::string, std::less<>> defined_slots;
  for (const OfficeEntry& entry : entries) {
    for (const OfficeFontReference& ref : entry.references) {
      const std::string_view trimmed = core::trim_unicode_white_space(ref.family);
      if (ref.theme_slot && !trimmed.empty() && !trimmed.starts_with('+')) defined_slots.insert(*ref.theme_slot);
    }
  }
  OfficeDefaultFont default_font;
  default_font.needs_latin_default = QV_TRY(presentation_needs_latin_default(entries, request));
  default_font.family = std::string(find_available_family(kSansSerifCandidates, available).value_or(kBuiltinFamily));

  // Every missing family is replaced; the warning names those some text uses.
  const std::set<std::string, std::less<>> in_use = QV_TRY(families_in_use(entries, request));
  RewrittenEntries rewritten;
  FontSubstitutions substitutions;
  for (const OfficeEntry& entry : entries) {
    std::string out;
    std::size_t cursor = 0;
    for (const OfficeFontReference& ref : entry.references) {
      // What is skipped here stays in the text, because cursor does not move and the next copy
      // includes it.
      if (ref.keep_as_is) continue;
      const std::string key = office_family_key(ref.family);
      if (key.empty() || defined_slots.contains(key) || available.contains(key) || is_kept_office_family(key)) {
        continue;
      }
      const std::span<const std::string_view> candidates = candidates_for(key);
      const std::string_view substitute = find_available_family(candidates, available).value_or(kBuiltinFamily);
      if (out.empty()) out.reserve(entry.content.size() + 64);
      // Copies the text between two values and then the substitute. With a value at 13 to 16,
      // bytes 0 to 12 are copied and cursor becomes 16. References must be in document order, or
      // the subtraction would wrap around. The name is written without escaping, so candidates
      // must not contain characters that need it in an attribute.
      out.append(entry.content, cursor, ref.value_start - cursor).append(substitute);
      cursor = ref.value_end;
      // The first spelling met is kept for the warning, since "Foo" and "FOO" share the key "foo".
      if (in_use.contains(key)) substitutions.try_emplace(key, ref.family, std::string(substitute));
    }
    // A replaced value ends after the start of its tag, so cursor is above 0 exactly when
    // something was replaced. Other entries stay out of the map and are copied as they are.
    if (cursor > 0) {
      out.append(entry.content, cursor);
      rewritten[entry.index] = std::move(out);
    }
  }

  NewParts new_parts;
  // This has to come before the test for changes, since a default font can be the only change. It
  // is given the texts already rewritten above.
  QV_TRY(apply_office_default_font(entries, rewritten, new_parts, default_font, request));
  // With nothing to change, the result views the input and no package is written.
  if (rewritten.empty() && new_parts.empty()) return OfficeFontResolution{bytes, std::nullopt};
  std::string written = QV_TRY(write_office_package(package, rewritten, new_parts, request));
  // The warning can be absent even though the package changed, for example when no replaced family
  // is in use.
  return OfficeFontResolution{std::move(written), office_font_warning(substitutions)};
}

}  // namespace quorvanta::documents::office_fonts
