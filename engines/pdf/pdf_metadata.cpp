/*
 * Reads and edits the descriptive fields of a PDF's Info dictionary and checks an edited file by
 * loading it again. A read opens the source, resolves Info and fills a summary in which dates
 * appear in ISO form and an unreadable date becomes a note. An edit opens the source the same way,
 * looks for further metadata copies, changes the document in memory, saves it to a staged file and
 * attaches a validator. The object ids removed by the edit and the references that were already
 * dangling are gathered during the rewrite and travel with the validator. The order matters: both
 * the page count and the search for copies must come before the rewrite changes the document.
 */
#include "engines/pdf/pdf_metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "core/params/metadata_fields.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_object_walkers.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_prune.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_save.h"
#include "core/pdf/pdf_text_string.h"
#include "engines/pdf/pdf_engine.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;
using core::PdfBudget;
using core::PdfDictionary;
using core::PdfDocument;
using core::PdfIdSet;
using core::PdfObject;
using core::PdfObjectId;

namespace {

// The operation id that both the reading and the editing entry point require before they touch the
// input.
constexpr std::string_view kEditOperation = "tool.pdf.edit_metadata";
// Index in kPdfMetadataFieldInfo from which the entries are treated as dates. Reordering or
// extending that table means checking this number too.
constexpr std::size_t kFirstDateField = 6;
// Equal to 2 + 4096 * 4: a byte order mark and 4096 characters of UTF-16 at four bytes each, so a
// UTF-16 string within the character limit is not refused for its byte length.
constexpr std::uint64_t kInfoValueByteLimit = 16386;
constexpr std::uint64_t kInfoValueCharLimit = 4096;

// The one failure of the date functions below. It is InvalidOptions even when the text came from a
// file, which is why the metadata reader turns it into a note instead of passing it on.
core::Error bad_date(const fs::path& path) {
  return core::pdf_error(ErrorKind::InvalidOptions, path, kInvalidMetadataDate);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gregorian rule: 2000 and 2024 are leap years, 1900 and 2023 are not.
bool leap_year(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month outside 1 to 12 falls into the default and gives 31, so the caller has to test the month
// first.
std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return leap_year(year) ? 29 : 28;
    default: return 31;
  }
}

bool is_date_field(std::size_t index) { return index >= kFirstDateField; }

// Null means the edit sets no value for the field. Otherwise the pointer leads into `edits` and
// lives as long as that map entry. The index is not checked and must lie inside the field table.
const std::string* set_value(const core::MetadataEdits& edits, std::size_t index) {
  const auto found = edits.set.find(std::string(kPdfMetadataFieldInfo[index].name));
  return found == edits.set.end() ? nullptr : &found->second;
}

// A field set to the empty string counts as removed. Callers ask this before set_value, so removal
// wins when a field is named both ways, and an empty string is not written to Info.
bool removes_field(const core::MetadataEdits& edits, std::size_t index) {
  const std::string* value = set_value(edits, index);
  return edits.remove.contains(std::string(kPdfMetadataFieldInfo[index].name)) ||
         (value != nullptr && value->empty());
}

// When this is false the metadata is left as it is, though the document still goes through pruning
// and saving.
bool edit_requested(const core::MetadataEdits& edits) {
  return edits.remove_all || !edits.set.empty() || !edits.remove.empty();
}

// The result points into `document`, so it holds until the document is changed in a way that moves
// or erases the catalog. A missing Root and a Root that is no dictionary are both decode failures.
core::Result<const PdfDictionary*> catalog_dictionary(const PdfDocument& document, const PdfBudget& budget,
                                                      const fs::path& path) {
  const PdfObject* root = document.trailer.find("Root");
  if (root == nullptr) return std::unexpected(pdf_metadata_library_error({{}, "PDF has no catalog"}, path));
  const PdfObject* resolved = QV_TRY(core::pdf_resolve_reference(document, *root, budget, path));
  auto dictionary = resolved->as_dictionary();
  if (!dictionary) return std::unexpected(pdf_metadata_library_error(dictionary.error(), path));
  return *dictionary;
}

// The catalog inside `document`, for a change: the resolved value points
// into the document the caller owns and may change.
core::Result<PdfDictionary*> catalog_for_change(PdfDocument& document, const PdfBudget& budget,
                                                const fs::path& path) {
  const PdfDictionary* catalog = QV_TRY(catalog_dictionary(document, budget, path));
  return const_cast<PdfDictionary*>(catalog);
}

// Wraps the library lookup so that a page object that is no dictionary is reported with the path
// of the input.
core::Result<const PdfDictionary*> page_dictionary(const PdfDocument& document, PdfObjectId page,
                                                   const fs::path& path) {
  auto dictionary = core::pdf_get_dictionary(document, page);
  if (!dictionary) return std::unexpected(pdf_metadata_library_error(dictionary.error(), path));
  return *dictionary;
}

// Used by the output check wherever the saved file differs from what the edit asked for, as
// opposed to a file that cannot be loaded.
core::Error mismatch(const fs::path& path) {
  return core::pdf_error(ErrorKind::ValidationFailed, path, kMetadataOutputMismatch);
}

// Accepts null, so the result of a dictionary lookup can be passed in directly; a missing entry
// and a value that is no name both give false.
bool name_is(const PdfObject* object, std::string_view name) {
  const auto* value = object != nullptr ? object->get_if<core::PdfName>() : nullptr;
  return value != nullptr && value->bytes == name;
}

// An XObject: a picture or a form, which may carry XMP of its own.
bool is_xobject(const PdfDictionary& dictionary) {
  return name_is(dictionary.find("Subtype"), "Image") || name_is(dictionary.find("Subtype"), "Form");
}

// A JPEG picture whose segments before its scan hold metadata: anything but
// JFIF, an ICC profile, Adobe's colour transform and the coding tables.
bool jpeg_carries_metadata(const core::PdfStream& stream) {
  // The stream is examined as stored, without decoding, so the test applies where DCTDecode is
  // named directly as the filter.
  if (!name_is(stream.dictionary.find("Filter"), "DCTDecode")) return false;
  const std::span<const std::uint8_t> b = stream.content.bytes();
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  std::size_t at = 2;
  // A segment is FF, the marker, then a two-byte big-endian length that counts itself. With FF E1
  // 00 10 at offset 2 the length is 16, the payload starts at 6 and the next marker is expected at
  // 2 + 2 + 16 = 20.
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xDA || marker == 0xD9) return false;
    const std::size_t length = (std::size_t{b[at + 2]} << 8) | b[at + 3];
    // Must be called after the length test below: with a length under 2, length - 2 would wrap to
    // a huge number. The second bound covers a segment cut short by the end of the data.
    const auto starts = [&](std::string_view prefix) {
      return length - 2 >= prefix.size() && at + 4 + prefix.size() <= b.size() &&
             std::equal(prefix.begin(), prefix.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
    };
    if (length < 2) return false;
    // The explicit sizes keep the closing NUL in the prefix; a string_view made from the bare
    // literal would stop before it.
    const bool kept = (marker == 0xE0 && starts(std::string_view("JFIF\0", 5))) ||
                      (marker == 0xE2 && starts(std::string_view("ICC_PROFILE\0", 12))) ||
                      (marker == 0xEE && starts("Adobe"));
    // An application segment that is not one of the kept three, such as EXIF in APP1 (E1), counts
    // as metadata, and so does a comment segment (FE).
    if ((marker >= 0xE0 && marker <= 0xEF && !kept) || marker == 0xFE) return true;
    // A length that reaches past the data moves `at` beyond the end, and the loop condition then
    // stops the walk.
    at += 2 + length;
  }
  return false;
}

// Adapts check_metadata_output to the staged file's validator interface. It owns its state, and it
// ignores the intake limits passed in because the check runs under the budget kept in that state.
class MetadataOutputValidator final : public core::FileValidator {
 public:
  explicit MetadataOutputValidator(MetadataOutputCheck state) : state_(std::move(state)) {}
  core::Result<void> validate(int fd, const fs::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return check_metadata_output(state_, fd, path);
  }

 private:
  MetadataOutputCheck state_;
};

}  // namespace

// --- Dates and values -------------------------------------------------------

core::Result<std::uint32_t> parse_date_digits(std::string_view text, std::size_t start, std::size_t end,
                                              const fs::path& path) {
  // Reads the half-open range from start to end, so an empty range gives 0. Nothing guards against
  // overflow; the callers pass two or four digits.
  if (start > end || end > text.size()) return std::unexpected(bad_date(path));
  std::uint32_t value = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (!is_digit(text[i])) return std::unexpected(bad_date(path));
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return value;
}

// Accepts a bare date, a time ending in Z or a full 25-character form, and returns the full form:
// "2024-02-29" becomes "2024-02-29T00:00:00+00:00". An offset is kept as written and not converted
// to UTC, so "+01:00" stays in the result.
core::Result<std::string> normalize_metadata_date(std::string_view text, const fs::path& path) {
  std::string t(text);
  if (t.size() == 10) t += "T00:00:00+00:00";
  if (!t.empty() && t.back() == 'Z') {
    t.pop_back();
    t += "+00:00";
  }
  if (t.size() != 25) return std::unexpected(bad_date(path));
  // Checks the shape position by position before any number is read, so the fixed offsets used
  // below are known to hold digits.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    bool ok = false;
    switch (i) {
      case 4: case 7: ok = c == '-'; break;
      case 10: ok = c == 'T'; break;
      case 13: case 16: case 22: ok = c == ':'; break;
      case 19: ok = c == '+' || c == '-'; break;
      default: ok = is_digit(c);
    }
    if (!ok) return std::unexpected(bad_date(path));
  }
  const std::uint32_t year = QV_TRY(parse_date_digits(t, 0, 4, path));
  const std::uint32_t month = QV_TRY(parse_date_digits(t, 5, 7, path));
  const std::uint32_t day = QV_TRY(parse_date_digits(t, 8, 10, path));
  // The month range is tested before days_in_month is called. 2023-02-29 fails here because that
  // February has 28 days.
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::unexpected(bad_date(path));
  }
  // Hour 24 and second 60 are refused, so midnight has one spelling and leap seconds are not
  // accepted.
  if (QV_TRY(parse_date_digits(t, 11, 13, path)) >= 24) return std::unexpected(bad_date(path));
  if (QV_TRY(parse_date_digits(t, 14, 16, path)) > 59) return std::unexpected(bad_date(path));
  if (QV_TRY(parse_date_digits(t, 17, 19, path)) > 59) return std::unexpected(bad_date(path));
  if (QV_TRY(parse_date_digits(t, 20, 22, path)) > 23) return std::unexpected(bad_date(path));
  if (QV_TRY(parse_date_digits(t, 23, 25, path)) > 59) return std::unexpected(bad_date(path));
  return t;
}

// Normalizing first guarantees 25 characters, which the fixed offsets rely on; position 19 is the
// sign of the zone. "2024-05-06T07:08:09+01:00" becomes "D:20240506070809+01'00'".
core::Result<std::string> iso_to_pdf_date(std::string_view text, const fs::path& path) {
  const std::string n = QV_TRY(normalize_metadata_date(text, path));
  return "D:" + n.substr(0, 4) + n.substr(5, 2) + n.substr(8, 2) + n.substr(11, 2) + n.substr(14, 2) +
         n.substr(17, 2) + n[19] + n.substr(20, 2) + "'" + n.substr(23, 2) + "'";
}

namespace {

// The zone after the digits of a PDF date, as "+HH:MM": nothing or Z (with
// or without the offset digits some writers add after it, "Z00'00'") is UTC;
// a sign takes its hours and, when written, its minutes, with or without the
// apostrophes around them ("+01'00'", "+01'00", "+01'", "+01", "+0100",
// "+01:00").
std::optional<std::string> pdf_date_zone(std::string_view rest) {
  if (rest.empty()) return "+00:00";
  const char lead = rest.front();
  if (lead != 'Z' && lead != 'z' && lead != '+' && lead != '-') return std::nullopt;
  rest.remove_prefix(1);
  std::string hours = "00";
  std::string minutes = "00";
  if (!rest.empty()) {
    if (rest.size() < 2 || !is_digit(rest[0]) || !is_digit(rest[1])) return std::nullopt;
    hours = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
    // The separator may be missing, so "+0100" and "+01'00" end up with the same hours and
    // minutes.
    if (!rest.empty() && (rest.front() == '\'' || rest.front() == ':')) rest.remove_prefix(1);
    if (rest.size() >= 2 && is_digit(rest[0]) && is_digit(rest[1])) {
      minutes = std::string(rest.substr(0, 2));
      rest.remove_prefix(2);
      if (!rest.empty() && rest.front() == '\'') rest.remove_prefix(1);
    }
    // Leftover text makes the zone invalid. "+010" takes 01 as hours, finds no pair of digits for
    // the minutes and fails on the remaining 0.
    if (!rest.empty()) return std::nullopt;
  } else if (lead == '+' || lead == '-') {
    // A sign without digits gives no offset, whereas a Z alone is complete.
    return std::nullopt;
  }
  // Digits after Z were checked for shape above, but their value does not count.
  if (lead == 'Z' || lead == 'z') return "+00:00";
  return std::string(1, lead) + hours + ":" + minutes;
}

// NUL is included, so a padded or zero-terminated date string still reads.
bool date_padding(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

// Turns a PDF date into the full ISO form, filling in the parts it leaves out. "D:202405" has six
// digits and becomes "2024-05-01T00:00:00+00:00".
core::Result<std::string> pdf_date_to_iso(std::string_view text, const fs::path& path) {
  std::string_view s = text;
  while (!s.empty() && date_padding(s.front())) s.remove_prefix(1);
  while (!s.empty() && date_padding(s.back())) s.remove_suffix(1);
  if (s.starts_with("D:")) s.remove_prefix(2);
  if (s.empty()) return std::unexpected(bad_date(path));
  std::size_t k = 0;
  while (k < s.size() && is_digit(s[k])) ++k;
  // The year needs four digits and each later part adds two, so the run must be 4, 6, 8, 10, 12 or
  // 14 digits long. Any other length would split a part.
  if (k < 4 || k > 14 || k % 2 != 0) return std::unexpected(bad_date(path));
  // Returns the two digits at `at` when the run of digits covers them, otherwise the fallback.
  auto part = [&](std::size_t at, std::string_view fallback) {
    return at + 2 <= k ? std::string(s.substr(at, 2)) : std::string(fallback);
  };
  // A zone follows a time: after a date alone, "-05" would be a month.
  if (k < 10 && k < s.size() && s[k] != 'Z' && s[k] != 'z') return std::unexpected(bad_date(path));
  const std::optional<std::string> zone = pdf_date_zone(s.substr(k));
  if (!zone) return std::unexpected(bad_date(path));
  const std::string iso = std::string(s.substr(0, 4)) + "-" + part(4, "01") + "-" + part(6, "01") + "T" +
                          part(8, "00") + ":" + part(10, "00") + ":" + part(12, "00") + *zone;
  // So far the digits have been checked for number and position, not for value; this call refuses
  // a month 13 or an hour 25.
  return normalize_metadata_date(iso, path);
}

// Builds the Info value for a field. Dates go through the PDF date form, other text is encoded as
// given. An empty value must be handled as a removal before this, since an empty date fails here.
core::Result<PdfObject> pdf_metadata_string(std::size_t index, std::string_view value, const fs::path& path) {
  std::string text(value);
  if (is_date_field(index)) text = QV_TRY(iso_to_pdf_date(value, path));
  auto encoded = core::pdf_encode_text_string(text);
  if (!encoded) return std::unexpected(pdf_metadata_library_error(encoded.error(), path));
  return PdfObject(std::in_place_type<core::PdfString>, std::move(*encoded));
}

// Returns the decoded text with dates still as written in the file. An absent field gives no value
// and no error, while an entry that is not a string is a failure.
core::Result<std::optional<std::string>> read_info_text(const PdfDocument& document, const PdfDictionary& info,
                                                        std::size_t index, const PdfBudget& budget,
                                                        const fs::path& path) {
  const PdfObject* entry = info.find(kPdfMetadataFieldInfo[index].key);
  if (entry == nullptr) return std::nullopt;
  const PdfObject* value = QV_TRY(core::pdf_resolve_reference(document, *entry, budget, path));
  const auto* string = value->get_if<core::PdfString>();
  if (string == nullptr) {
    return std::unexpected(pdf_metadata_library_error(core::pdf_type_mismatch("String", value->type()), path));
  }
  const std::string& bytes = string->bytes;
  // Tested on the raw bytes, so an oversized string is refused before it is decoded.
  if (bytes.size() > kInfoValueByteLimit) {
    return std::unexpected(
        core::pdf_error(ErrorKind::LimitsExceeded, path, "PDF metadata string exceeds bounded read limit"));
  }
  // After the two-byte mark FE FF the text comes in two-byte units, so the total must be even; FE
  // FF 00 41 00 has five bytes and is refused.
  if (bytes.size() >= 2 && bytes.starts_with("\xFE\xFF") && bytes.size() % 2 != 0) {
    return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "Invalid UTF-16BE metadata string"));
  }
  auto decoded = core::pdf_decode_text_string(bytes);
  if (!decoded) return std::unexpected(pdf_metadata_library_error(decoded.error(), path));
  // Counts Unicode characters, not bytes, so text outside ASCII gets the same allowance.
  if (core::utf8_scalar_count(*decoded) > kInfoValueCharLimit) {
    return std::unexpected(
        core::pdf_error(ErrorKind::LimitsExceeded, path, "PDF metadata value exceeds 4096 characters"));
  }
  return std::move(*decoded);
}

// The strict reading, used by the output check: a date that cannot be parsed is an error here,
// while read_pdf_metadata makes a note of it. An empty date passes through as empty text.
core::Result<std::optional<std::string>> read_info_value(const PdfDocument& document, const PdfDictionary& info,
                                                         std::size_t index, const PdfBudget& budget,
                                                         const fs::path& path) {
  std::optional<std::string> text = QV_TRY(read_info_text(document, info, index, budget, path));
  if (text && is_date_field(index) && !text->empty()) return QV_TRY(pdf_date_to_iso(*text, path));
  return text;
}

// Quotes the start of the text. The cut at 40 bytes can fall inside a UTF-8 character, so trailing
// continuation bytes are dropped and then their lead byte. With 39 ASCII letters before a two-byte
// character the cut leaves its first byte, which is removed, and an ellipsis follows the 39
// letters.
std::string unreadable_date_note(std::string_view label, std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
  if (shown.size() < text.size()) shown += "\u2026";
  return std::string(label) + " \u201C" + shown + "\u201D could not be read as a date and is shown empty.";
}

// --- Reading and editing ----------------------------------------------------

core::Error pdf_metadata_library_error(const core::PdfLibraryError& error, const fs::path& path) {
  return core::pdf_error(ErrorKind::DecodeFailed, path, error.description);
}

// Opens the input recorded at intake and loads it under the budget, refusing a file that no longer
// matches its intake record. Reading and editing share this path.
core::Result<PdfDocument> open_metadata_source(const core::IntakeRecord& source, const PdfBudget& budget) {
  const fs::path& path = source.path;
  QV_TRY(core::pdf_check_deadline(budget, path));
  if (!source.format || *source.format != *core::canonical_format_id("pdf")) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, path, "Metadata input must be a PDF"));
  }
  const platform::EntryRoute route = QV_TRY(core::open_pinned_input(source));
  auto fd = platform::route_open_file(route, false);
  if (!fd) return std::unexpected(core::error_from_io("open metadata source", path, std::move(fd).error(), false));
  const core::PdfSource bytes =
      QV_TRY(core::map_pdf_bounded(budget, fd->get(), core::pdf_source_read_limit(budget), path));
  PdfDocument document = QV_TRY(core::load_pdf_document(bytes, budget, path));
  // The size and time are taken from the same descriptor after loading, so a change made while the
  // bytes were being read shows as well, not just one made before the file was opened.
  struct stat status {};
  if (platform::syscalls().fstat(fd->get(), &status) != 0) {
    return std::unexpected(
        core::error_from_io("inspect metadata source", path, core::IoError::from_errno(errno), false));
  }
  if (static_cast<std::uint64_t>(status.st_size) != source.size || status.st_mtim.tv_sec != source.modified.seconds ||
      status.st_mtim.tv_nsec != static_cast<long>(source.modified.nanoseconds)) {
    return std::unexpected(core::pdf_error(ErrorKind::SourceChanged, path, "PDF source changed since intake"));
  }
  QV_TRY(core::pdf_check_deadline(budget, path));
  return document;
}

// A null pointer in a successful result means the file has no Info, so callers must test for it.
// An Info that resolves to something other than a dictionary is an error.
core::Result<const PdfDictionary*> info_dictionary(const PdfDocument& document, const PdfBudget& budget,
                                                   const fs::path& path) {
  const PdfObject* info = document.trailer.find("Info");
  if (info == nullptr) return nullptr;
  const PdfObject* resolved = QV_TRY(core::pdf_resolve_reference(document, *info, budget, path));
  auto dictionary = resolved->as_dictionary();
  if (!dictionary) return std::unexpected(pdf_metadata_library_error(dictionary.error(), path));
  return *dictionary;
}

// An index outside the table gives false instead of reading past it.
bool pdf_info_dict_has_key(std::size_t index, const PdfDictionary& info) {
  return index < kPdfMetadataFieldInfo.size() && info.contains(kPdfMetadataFieldInfo[index].key);
}

// Looks for metadata kept outside the catalog and Info: on pages by way of the page tree, on
// XObjects by way of the object table, whichever page uses them. The findings feed the job's
// notes; nothing is changed here.
core::Result<PageMetadataCopies> find_page_metadata_copies(const PdfDocument& document, const PdfBudget& budget,
                                                           const fs::path& path) {
  PageMetadataCopies copies;
  for (const PdfObjectId& page : QV_TRY(core::pdf_page_tree(document, budget, path))) {
    const PdfDictionary* dictionary = QV_TRY(page_dictionary(document, page, path));
    copies.piece_info = copies.piece_info || dictionary->contains("PieceInfo");
    copies.xmp = copies.xmp || dictionary->contains("Metadata");
  }
  for (const auto& [id, object] : document.objects) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    const auto* stream = object.get_if<core::PdfStream>();
    if (stream == nullptr || !is_xobject(stream->dictionary)) continue;
    copies.piece_info = copies.piece_info || stream->dictionary.contains("PieceInfo");
    copies.xmp = copies.xmp || stream->dictionary.contains("Metadata");
    copies.pictures = copies.pictures || jpeg_carries_metadata(*stream);
  }
  return copies;
}

// Applies the edit in memory and returns the ids of the catalog's XMP objects, which the output
// check later expects to be gone. A failure can leave the document half changed, so the caller
// must not go on to save it.
core::Result<PdfIdSet> apply_metadata_edits(PdfDocument& document, const core::MetadataEdits& edits,
                                            const PdfBudget& budget, const fs::path& path) {
  PdfIdSet removed;
  const bool requested = edit_requested(edits);
  if (requested) {
    const PdfDictionary* catalog = QV_TRY(catalog_dictionary(document, budget, path));
    const PdfObject* metadata = catalog->find("Metadata");
    if (metadata != nullptr) {
      if (const auto* id = metadata->get_if<PdfObjectId>()) {
        PdfObjectId current = *id;
        // Metadata may lead through a chain of references: if object 5 just refers to object 6,
        // which holds the stream, both ids are recorded. The insert fails on an id already seen,
        // which ends a circular chain.
        while (removed.insert(current).second) {
          const auto found = document.objects.find(current);
          if (found == document.objects.end()) break;
          const auto* next = found->second.get_if<PdfObjectId>();
          if (next == nullptr) break;
          current = *next;
        }
      }
    }
  }
  // Takes precedence over single fields. Dropping the trailer entry leaves the Info object in the
  // table; pruning in rewrite_pdf_metadata removes it once nothing else refers to it.
  if (edits.remove_all) {
    document.trailer.remove("Info");
    document.trailer.remove("ID");
  } else if (!edits.set.empty() || !edits.remove.empty()) {
    const PdfDictionary* current = QV_TRY(info_dictionary(document, budget, path));
    // Works on a copy, so keys outside the field table survive and adding an object below cannot
    // disturb the dictionary being edited. Without an Info the edit starts from an empty one.
    PdfDictionary info = current != nullptr ? *current : PdfDictionary();
    for (std::size_t i = 0; i < kPdfMetadataFieldInfo.size(); ++i) {
      QV_TRY(core::pdf_check_deadline(budget, path));
      const std::string_view key = kPdfMetadataFieldInfo[i].key;
      if (removes_field(edits, i)) {
        info.remove(key);
      } else if (const std::string* value = set_value(edits, i)) {
        info.set(key, QV_TRY(pdf_metadata_string(i, *value, path)));
      }
    }
    // The edited copy becomes a new object and the trailer is pointed at it. The former Info
    // object is left for pruning.
    auto added = core::pdf_add_object(document, PdfObject(std::in_place_type<PdfDictionary>, std::move(info)));
    if (!added) return std::unexpected(core::pdf_library_error(added.error(), path));
    document.trailer.set("Info", core::pdf_reference(added->number, added->generation));
  }
  if (requested) {
    // Looked up again because an object may have been added since the first lookup, and a pointer
    // held across that change might not be valid.
    PdfDictionary* catalog = QV_TRY(catalog_for_change(document, budget, path));
    catalog->remove("Metadata");
    // Pages and XObjects carry copies of the fields too, in their XMP and in
    // the private data of the application that made them: every edit strips
    // those keys from every dictionary, as removing everything does.
    for (auto& [id, object] : document.objects) {
      QV_TRY(core::pdf_drop_removed_references(object, 0, budget, path, removed, true));
    }
    // The walker takes an object, so the trailer is moved into one and back again. If the walk
    // fails in between, the document is left with a moved-from trailer and must be discarded.
    PdfObject trailer(std::in_place_type<PdfDictionary>, std::move(document.trailer));
    QV_TRY(core::pdf_drop_removed_references(trailer, 0, budget, path, removed, true));
    document.trailer = std::move(*trailer.get_if<PdfDictionary>());
    // Erased last, after the references to these ids have been dropped, so that the edit does not
    // create dangling references of its own.
    for (const PdfObjectId& id : removed) document.objects.erase(id);
  }
  return removed;
}

// Runs the whole change in memory and returns the two id sets the output check needs.
core::Result<RewrittenMetadata> rewrite_pdf_metadata(PdfDocument& document, const core::MetadataEdits& edits,
                                                     const PdfBudget& budget, const fs::path& path) {
  RewrittenMetadata out;
  // Taken before the edit, so references already broken in the source can be told apart from any
  // the edit might cause.
  out.dangling = QV_TRY(core::pdf_walk_catalog(document, core::PdfCatalogWalk::AllEntries, budget, path));
  QV_TRY(core::pdf_next_object_id(document, out.dangling, path));
  out.removed = QV_TRY(apply_metadata_edits(document, edits, budget, path));
  QV_TRY(core::pdf_prune_unreachable(document, budget, path));
  // Prev and XRefStm give byte offsets of cross-reference data in the source file, which mean
  // nothing in a newly written one.
  document.trailer.remove("Prev");
  document.trailer.remove("XRefStm");
  // Runs after pruning, so it would also catch an object that pruning took away while something
  // still refers to it.
  QV_TRY(core::pdf_check_dangling_references(document, out.dangling, budget, path));
  return out;
}

// Loads the written file from its descriptor and compares it with the requested edit,
// independently of the document that was saved.
core::Result<void> check_metadata_output(const MetadataOutputCheck& state, int fd, const fs::path& path) {
  const PdfBudget& budget = state.budget;
  QV_TRY(core::pdf_check_deadline(budget, path));
  // The descriptor may still stand where writing ended, so it is set back to the start before the
  // file is read.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return std::unexpected(
        core::error_from_io("rewind PDF metadata output", path, core::IoError::from_errno(errno), true));
  }
  const core::PdfSource bytes = QV_TRY(core::map_pdf_bounded(budget, fd, budget.output_byte_limit, path));
  const PdfDocument document = QV_TRY(core::load_pdf_document(bytes, budget, path));
  QV_TRY(core::pdf_check_dangling_references(document, state.expected_dangling, budget, path));
  const auto pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  if (pages.size() != state.pages) return std::unexpected(mismatch(path));

  const PdfDictionary* info = QV_TRY(info_dictionary(document, budget, path));
  const core::MetadataEdits& edits = state.edits;
  if (edits.remove_all && (document.trailer.contains("Info") || document.trailer.contains("ID"))) {
    return std::unexpected(mismatch(path));
  }
  for (std::size_t i = 0; i < kPdfMetadataFieldInfo.size(); ++i) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    // Asks in the same order as apply_metadata_edits, so a field set to the empty string is
    // expected to be absent and not to be present with an empty value.
    if (removes_field(edits, i)) {
      if (info != nullptr && pdf_info_dict_has_key(i, *info)) return std::unexpected(mismatch(path));
    } else if (const std::string* value = set_value(edits, i)) {
      if (info == nullptr) return std::unexpected(mismatch(path));
      // Both sides are compared in the full ISO form. A requested "2024-05-06" is stored as
      // "D:20240506000000+00'00'" and reads back as "2024-05-06T00:00:00+00:00", which matches the
      // normalized request but not the text as typed.
      const std::string expected = is_date_field(i) ? QV_TRY(normalize_metadata_date(*value, path)) : *value;
      const std::optional<std::string> found = QV_TRY(read_info_value(document, *info, i, budget, path));
      // A field missing from the file reads as no value, which differs from any expected string
      // and so is a mismatch too.
      if (found != expected) return std::unexpected(mismatch(path));
    }
  }
  const PdfDictionary* catalog = QV_TRY(catalog_dictionary(document, budget, path));
  if (edit_requested(edits) && catalog->contains("Metadata")) return std::unexpected(mismatch(path));
  // Comparing by id relies on the save keeping the object numbers the document had in memory.
  for (const PdfObjectId& id : state.removed) {
    if (document.objects.contains(id)) return std::unexpected(mismatch(path));
  }
  bool found = false;
  const bool requested = edit_requested(edits);
  // The walks share one flag, so a hit in any object or in the trailer below is reported once,
  // after the scan.
  for (const auto& [id, object] : document.objects) {
    QV_TRY(core::pdf_find_marked_reference(object, 0, budget, path, state.removed, found, requested));
  }
  const PdfObject trailer(std::in_place_type<PdfDictionary>, document.trailer);
  QV_TRY(core::pdf_find_marked_reference(trailer, 0, budget, path, state.removed, found, requested));
  if (found) return std::unexpected(mismatch(path));
  return core::pdf_check_deadline(budget, path);
}

// Packs the expectations for the saved file into a validator that owns them.
std::shared_ptr<const core::FileValidator> make_metadata_output_check(core::MetadataEdits edits, std::uint64_t pages,
                                                                      PdfIdSet removed, PdfIdSet expected_dangling,
                                                                      const PdfBudget& budget) {
  // The check's members start with the dangling set, while the parameters name the removed set
  // first. Both have the same type, so swapping them would compile and make the check compare the
  // wrong ids.
  return std::make_shared<const MetadataOutputValidator>(
      MetadataOutputCheck{std::move(expected_dangling), std::move(removed), pages, std::move(edits), budget});
}

// Lists the fields for display without changing the file. Each entry of the field table gets a
// record, with no value when Info or the key is absent.
core::Result<core::MetadataValue> read_pdf_metadata(const core::OperationRecord& record,
                                                    const core::IntakeRecord& source,
                                                    const core::MetadataBudget& limits,
                                                    const core::CancelFlag& cancel) {
  const fs::path& path = source.path;
  if (record.id != kEditOperation) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedConversion, path,
                                           "Metadata reading is not supported for this operation"));
  }
  // There is no job context here, so the budget is filled from the caller's limits. The clock
  // starts just before the file is opened, so one wall-clock limit covers loading and reading
  // together.
  PdfBudget budget;
  budget.cancel = cancel;
  budget.input_byte_limit = limits.intake.max_input_bytes;
  budget.archive_input_byte_limit = limits.intake.max_archive_input_bytes;
  budget.stream_input_byte_limit = limits.intake.max_stream_input_bytes;
  budget.allocation_limit = limits.intake.max_decode_alloc_bytes;
  budget.max_image_side = limits.intake.max_image_side;
  budget.output_byte_limit = limits.engine.max_output_bytes;
  budget.entry_limit = limits.engine.max_output_entries;
  budget.depth_limit = limits.engine.max_output_depth;
  budget.timeout = limits.engine.wall_clock_limit;
  budget.time_left = limits.engine.wall_clock_limit;
  budget.started = std::chrono::steady_clock::now();

  const PdfDocument document = QV_TRY(open_metadata_source(source, budget));
  const PdfDictionary* info = QV_TRY(info_dictionary(document, budget, path));
  auto summary = std::make_shared<core::MetadataSummary>();
  for (std::size_t i = 0; i < kPdfMetadataFieldInfo.size(); ++i) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    core::MetadataField field;
    field.key = std::string(kPdfMetadataFieldInfo[i].name);
    field.label = std::string(kPdfMetadataFieldInfo[i].label);
    if (info != nullptr) {
      // Uses the plain text reading, so that the original wording is still at hand for the note
      // and one bad date does not fail the whole listing.
      std::optional<std::string> text = QV_TRY(read_info_text(document, *info, i, budget, path));
      if (text && is_date_field(i) && !text->empty()) {
        auto date = pdf_date_to_iso(*text, path);
        if (date) {
          text = std::move(*date);
        } else {
          // The note quotes the text, so it has to be made before the value is cleared.
          summary->notes.push_back(unreadable_date_note(kPdfMetadataFieldInfo[i].label, *text));
          text.reset();
        }
      }
      field.value = std::move(text);
    }
    summary->fields.push_back(std::move(field));
  }
  if (info != nullptr) {
    // Counts the Info keys that the field table does not know, so the summary can tell that more
    // is there than it lists.
    summary->other_count = static_cast<std::uint64_t>(std::ranges::count_if(info->entries(), [](const auto& entry) {
      return std::ranges::none_of(kPdfMetadataFieldInfo, [&](const auto& f) { return f.key == entry.key; });
    }));
  }
  const PdfDictionary* catalog = QV_TRY(catalog_dictionary(document, budget, path));
  if (catalog->contains("Metadata")) summary->notes.emplace_back("Catalog XMP metadata is present.");
  for (const PdfObjectId& page : QV_TRY(core::pdf_page_tree(document, budget, path))) {
    const PdfDictionary* dictionary = QV_TRY(page_dictionary(document, page, path));
    if (dictionary->contains("Metadata")) {
      summary->notes.emplace_back("Page metadata is present.");
      // One note stands for the whole document, so the search ends at the first page that has the
      // key.
      break;
    }
  }
  QV_TRY(core::pdf_check_deadline(budget, path));
  return summary;
}

// Runs the edit job from checked parameters to a staged file with its validator attached. The
// source is read but not written to; the changes go into the staged output.
core::Result<core::EngineOutput> edit_pdf_metadata(const core::PlannedJob& job, core::JobContext& context) {
  if (job.operation == nullptr || job.operation->id != kEditOperation) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedConversion, job.destination,
                                           "PDF metadata operation is unavailable"));
  }
  if (job.inputs.empty()) {
    return std::unexpected(core::pdf_error(ErrorKind::InvalidOptions, job.destination, "Missing PDF input"));
  }
  const core::IntakeRecord& source = job.inputs.front();
  const fs::path& path = source.path;
  const core::MetadataEdits edits = QV_TRY(core::validate_metadata_edits(job.params, core::kPdfMetadataFields, path));
  // Checks the dates before the document is opened, so a mistyped one is refused without the cost
  // of loading. An empty date is a removal and has nothing to parse.
  for (const auto& [name, value] : edits.set) {
    if (name.ends_with("_date") && !value.empty()) QV_TRY(normalize_metadata_date(value, path));
  }
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  const PdfBudget budget = core::pdf_budget_from_job(context);
  PdfDocument document = QV_TRY(open_metadata_source(source, budget));
  note_repaired_source(context, document, path);
  // Counted on the source document; the output check requires the same number in the saved file.
  const std::uint64_t pages = QV_TRY(core::pdf_page_tree(document, budget, path)).size();
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  // Must come before the rewrite, which strips the keys this looks for; the notes below depend on
  // what was found here.
  const PageMetadataCopies copies = QV_TRY(find_page_metadata_copies(document, budget, path));
  // One flag covers XMP in the catalog and on pages or XObjects, so a single note is written
  // wherever it was found.
  const bool xmp = QV_TRY(catalog_dictionary(document, budget, path))->contains("Metadata") || copies.xmp;
  RewrittenMetadata rewritten = QV_TRY(rewrite_pdf_metadata(document, edits, budget, path));
  const auto note = [&](std::string_view text) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::MetadataDropped, std::string(text)});
  };
  if (xmp && edit_requested(edits)) note(kXmpDroppedNote);
  // This note is left out when everything is removed, although private application data is
  // stripped in that case as well.
  if (copies.piece_info && edit_requested(edits) && !edits.remove_all) note(kPieceInfoDroppedNote);
  if (copies.pictures && edit_requested(edits)) note(kPictureMetadataKeptNote);
  if (edits.remove_all) {
    context.job_notes.push_back(
        core::ReportNote{core::ReportNoteCode::MetadataDropped, std::string(kAttachmentsKeptNote)});
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  QV_TRY(pdf_lookup_output_format("pdf", path));
  // Staging reads the plan from the context, so this job is put in place for that call. The outer
  // plan is restored before the result is tested; otherwise a staging failure would return with
  // the wrong plan still set.
  const core::PlannedJob* outer = context.plan;
  context.plan = &job;
  auto staging = core::stage_output_file(context, "pdf");
  context.plan = outer;
  core::StagedFile staged = QV_TRY(std::move(staging));
  // Limits the staged file to its owner before any document bytes are written to it. A call
  // interrupted by a signal is repeated; any other failure ends the job.
  while (::fchmod(staged.file.fd(), 0600) != 0) {
    if (errno == EINTR) continue;
    return std::unexpected(
        core::error_from_io("make metadata staging private", path, core::IoError::from_errno(errno), true));
  }
  QV_TRY(core::pdf_save_document(document, staged.file.fd(), path, budget, false));
  // The id sets are moved out of `rewritten` here, so it must not be used afterwards. The edits
  // are copied into the validator, which therefore does not depend on this function's locals.
  staged.validator = core::CustomValidator{
      make_metadata_output_check(edits, pages, std::move(rewritten.removed), std::move(rewritten.dangling), budget)};
  return core::EngineOutput(core::StagedFileOutput{core::NoDetails{}, std::move(staged)});
}

}  // namespace quorvanta::engines::pdf
