// Machine-readable zones of passports, visas and ID cards (ICAO 9303): the
// zone parser with its check digits, and the pass that finds zones in the
// canonical text of a page.
#include <algorithm>
#include <array>
#include <compare>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error/utf8.h"
#include "pii/scan.h"

namespace quorvanta::pii {
namespace {

int mrz_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c == '<') return 0;
  return -1;
}

// The check digit of a field against the character that should hold it:
// none when both are blank filler (the zone leaves it out).
std::optional<bool> check_digit(std::string_view field, char digit) {
  bool blank = std::all_of(field.begin(), field.end(), [](char c) { return c == '<'; });
  if (digit == '<' && blank) return std::nullopt;
  if (digit < '0' || digit > '9') return false;
  static constexpr std::array<int, 3> kWeights{7, 3, 1};
  int sum = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    int v = mrz_value(field[i]);
    if (v < 0) return false;
    sum += v * kWeights[i % 3];
  }
  return sum % 10 == digit - '0';
}

std::string trim_filler(std::string_view s) {
  while (!s.empty() && s.back() == '<') s.remove_suffix(1);
  return std::string(s);
}

std::optional<CalendarDate> mrz_date(std::string_view yymmdd, unsigned two_digit_year, bool birth) {
  if (yymmdd.size() != 6 || yymmdd.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  unsigned yy = static_cast<unsigned>((yymmdd[0] - '0') * 10 + (yymmdd[1] - '0'));
  unsigned mm = static_cast<unsigned>((yymmdd[2] - '0') * 10 + (yymmdd[3] - '0'));
  unsigned dd = static_cast<unsigned>((yymmdd[4] - '0') * 10 + (yymmdd[5] - '0'));
  // A birth year after this year's two digits belongs to the last century;
  // expiry dates lie in this one.
  unsigned year = birth ? (yy > two_digit_year ? 1900 + yy : 2000 + yy) : 2000 + yy;
  CalendarDate date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(mm), static_cast<std::uint8_t>(dd)};
  if (!is_valid_calendar_date(date)) return std::nullopt;
  return date;
}

void read_names(MrzRecord& record, std::string_view field) {
  std::size_t split = field.find("<<");
  std::string_view primary = field.substr(0, split);
  std::string_view secondary = split == std::string_view::npos ? std::string_view{} : field.substr(split + 2);
  auto spaced = [](std::string_view s) {
    std::string out = trim_filler(s);
    std::replace(out.begin(), out.end(), '<', ' ');
    return out;
  };
  record.primary_identifier = spaced(primary);
  record.secondary_identifier = spaced(secondary);
}

// Document number, birth date, sex and expiry of the second line of the
// two-line formats (positions 0 to 27).
void read_two_line_core(MrzRecord& record, std::string_view l2, unsigned yy) {
  record.document_number = trim_filler(l2.substr(0, 9));
  record.document_number_check = check_digit(l2.substr(0, 9), l2[9]);
  record.nationality = trim_filler(l2.substr(10, 3));
  record.birth_date = std::string(l2.substr(13, 6));
  record.birth_date_check = check_digit(l2.substr(13, 6), l2[19]);
  record.sex = std::string(l2.substr(20, 1));
  record.expiry_date = std::string(l2.substr(21, 6));
  record.expiry_date_check = check_digit(l2.substr(21, 6), l2[27]);
  record.birth = mrz_date(record.birth_date, yy, true);
  record.expiry = mrz_date(record.expiry_date, yy, false);
}

// The document number of a TD1 card and the optional data after it. A
// number longer than nine characters leaves its check-digit place blank
// ('<') and runs on into the optional data: its remaining characters come
// first there, its check digit (over the whole number) right after them,
// then the optional data proper.
void read_td1_document_number(MrzRecord& record, std::string_view l1) {
  const std::string_view principal = l1.substr(5, 9);
  const std::string_view optional = l1.substr(15, 15);
  const std::size_t run = std::min(optional.find('<'), optional.size());
  if (l1[14] != '<' || run < 2) {
    record.document_number = trim_filler(principal);
    record.document_number_check = check_digit(principal, l1[14]);
    record.optional_data_1 = trim_filler(optional);
    return;
  }
  const std::string number = std::string(principal) + std::string(optional.substr(0, run - 1));
  record.document_number = number;
  record.document_number_check = check_digit(number, optional[run - 1]);
  std::string_view rest = optional.substr(run);
  while (!rest.empty() && rest.front() == '<') rest.remove_prefix(1);
  record.optional_data_1 = trim_filler(rest);
}

}  // namespace

std::optional<MrzRecord> parse_mrz_block(std::span<const std::string> lines, unsigned two_digit_year) {
  MrzRecord record;
  if (lines.size() == 2 && lines[0].size() == lines[1].size() && (lines[0].size() == 44 || lines[0].size() == 36)) {
    std::string_view l1 = lines[0];
    std::string_view l2 = lines[1];
    const bool visa = l1.front() == 'V';
    const bool long_lines = l1.size() == 44;
    record.format = long_lines ? (visa ? MrzFormat::mrv_a : MrzFormat::td3) : (visa ? MrzFormat::mrv_b : MrzFormat::td2);
    record.document_code = trim_filler(l1.substr(0, 2));
    record.issuing_state = trim_filler(l1.substr(2, 3));
    read_names(record, l1.substr(5));
    read_two_line_core(record, l2, two_digit_year);
    if (record.format == MrzFormat::td3) {
      record.optional_data_1 = trim_filler(l2.substr(28, 14));
      record.optional_data_check = check_digit(l2.substr(28, 14), l2[42]);
      std::string composite = std::string(l2.substr(0, 10)) + std::string(l2.substr(13, 7)) + std::string(l2.substr(21, 22));
      record.composite_check = check_digit(composite, l2[43]);
    } else if (record.format == MrzFormat::td2) {
      record.optional_data_1 = trim_filler(l2.substr(28, 7));
      std::string composite = std::string(l2.substr(0, 10)) + std::string(l2.substr(13, 7)) + std::string(l2.substr(21, 14));
      record.composite_check = check_digit(composite, l2[35]);
    } else {
      record.optional_data_1 = trim_filler(l2.substr(28));
    }
  } else if (lines.size() == 3 && lines[0].size() == 30 && lines[1].size() == 30 && lines[2].size() == 30) {
    std::string_view l1 = lines[0];
    std::string_view l2 = lines[1];
    record.format = MrzFormat::td1;
    record.document_code = trim_filler(l1.substr(0, 2));
    record.issuing_state = trim_filler(l1.substr(2, 3));
    read_td1_document_number(record, l1);
    record.birth_date = std::string(l2.substr(0, 6));
    record.birth_date_check = check_digit(l2.substr(0, 6), l2[6]);
    record.sex = std::string(l2.substr(7, 1));
    record.expiry_date = std::string(l2.substr(8, 6));
    record.expiry_date_check = check_digit(l2.substr(8, 6), l2[14]);
    record.nationality = trim_filler(l2.substr(15, 3));
    record.optional_data_2 = trim_filler(l2.substr(18, 11));
    std::string composite = std::string(l1.substr(5, 25)) + std::string(l2.substr(0, 7)) +
                            std::string(l2.substr(8, 7)) + std::string(l2.substr(18, 11));
    record.composite_check = check_digit(composite, l2[29]);
    record.birth = mrz_date(record.birth_date, two_digit_year, true);
    record.expiry = mrz_date(record.expiry_date, two_digit_year, false);
    read_names(record, lines[2]);
  } else {
    return std::nullopt;
  }
  const std::array<std::optional<bool>, 5> checks{record.document_number_check, record.birth_date_check,
                                                  record.expiry_date_check, record.optional_data_check,
                                                  record.composite_check};
  bool any = false;
  for (const auto& check : checks) {
    if (!check) continue;
    if (!*check) return std::nullopt;
    any = true;
  }
  if (!any) return std::nullopt;
  return record;
}

namespace {

struct VisualLine {
  std::uint64_t start;
  std::uint64_t end;
};

bool is_zone_character(char32_t c) {
  return (c >= '0' && c <= '9') || c == '<' || (c >= 'A' && c <= 'Z') || c == 'l';
}

// What tesseract gives for the '<' filler when it misreads it, as found by
// reading zones drawn in monospace faces at 7 to 12 pt: runs of fillers come
// back as "ccc" or "cccecc", often in another count than printed, and single
// ones as '«', '§' or '#'. None of these is a zone character, so inside a
// line that otherwise reads as a zone each stands for a filler.
bool is_filler_reading(char32_t c) {
  return c == 'c' || c == 'e' || c == U'\u00AB' || c == U'\u00A7' || c == '#';
}

// C and K are zone letters themselves: tesseract gives them for a filler
// too, but they are taken as fillers only between fillers.
bool is_filler_letter(char32_t c) { return c == 'C' || c == 'K'; }

// How a visual line is read as a zone line: as it stands, with the filler
// readings taken as fillers, or with C and K between fillers taken too.
enum class ZoneReading : std::uint8_t { exact, fillers, filler_letters };

// One character of a zone line as read: the zone character it stands for,
// and where the block's text holds what tesseract gave.
struct ZoneCharacter {
  char c = 0;
  std::uint64_t position = 0;
  char32_t read = 0;
};

// The characters a visual line reads as, spaces left out, or none when it
// does not read as a zone line. An exact reading takes the line as it
// stands. Otherwise the filler readings become fillers, in a line that
// holds at least one '<' as it is and nothing but zone characters and
// filler readings.
std::optional<std::vector<ZoneCharacter>> zone_characters(std::string_view text, VisualLine line, ZoneReading reading) {
  std::vector<ZoneCharacter> read;
  for (std::uint64_t i = line.start; i < line.end;) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    if (length == 0) return std::nullopt;
    const char32_t c = core::utf8_decode(text, i, length);
    if (c != ' ') {
      if (!is_zone_character(c) && (reading == ZoneReading::exact || !is_filler_reading(c))) return std::nullopt;
      read.push_back({is_zone_character(c) ? static_cast<char>(c) : '<', i, c});
    }
    i += length;
    // Longer than any zone line can be read.
    if (read.size() > 88) return std::nullopt;
  }
  if (reading == ZoneReading::exact) return read;
  if (std::ranges::none_of(read, [](const ZoneCharacter& z) { return z.read == '<'; })) return std::nullopt;
  if (reading == ZoneReading::filler_letters) {
    // A run of C and K with fillers on both sides, or a filler before it
    // and the line's end after it.
    for (std::size_t k = 0; k < read.size();) {
      if (!is_filler_letter(read[k].read)) {
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end < read.size() && is_filler_letter(read[end].read)) ++end;
      if (k > 0 && read[k - 1].c == '<' && (end == read.size() || read[end].c == '<')) {
        for (std::size_t j = k; j < end; ++j) read[j].c = '<';
      }
      k = end;
    }
  }
  return read;
}

// The filler readings of `read` taken as '<', as repairs at their text
// positions.
std::vector<RepairCandidate> filler_repairs(const std::vector<ZoneCharacter>& read) {
  std::vector<RepairCandidate> repairs;
  for (const ZoneCharacter& z : read) {
    if (z.c == '<' && z.read != '<') repairs.push_back({z.position, z.read, U'<'});
  }
  return repairs;
}

// The zone line of `width` characters that `read` gives. An exact reading
// must have the width. Otherwise a line whose filler run at its end came
// back longer or shorter is fitted to the width by that run: trailing
// fillers carry nothing but their count, and no check digit covers it. The
// run is shortened while one filler stays, and lengthened by at most as
// many fillers as were read.
std::optional<std::string> fitted_zone_line(const std::vector<ZoneCharacter>& read, std::size_t width, ZoneReading reading) {
  std::string line;
  for (const ZoneCharacter& z : read) line.push_back(z.c);
  if (line.size() == width) return line;
  if (reading == ZoneReading::exact) return std::nullopt;
  std::size_t run = 0;
  while (run < line.size() && line[line.size() - 1 - run] == '<') ++run;
  if (line.size() > width) {
    if (run <= line.size() - width) return std::nullopt;
    line.resize(width);
  } else {
    if (run == 0 || width - line.size() > run) return std::nullopt;
    line.resize(width, '<');
  }
  return line;
}

// Whether a visual line can be the first line of a zone of `width`: read
// at the width, or, as the first line of a card under its check digits, one
// character too long.
bool can_open_zone(std::string_view text, VisualLine line, std::size_t width, ZoneReading reading) {
  const auto read = zone_characters(text, line, reading);
  if (!read) return false;
  return fitted_zone_line(*read, width, reading) || (width == 30 && read->size() == width + 1);
}

// The byte position of zone character `index` on a visual line (spaces
// skipped), or none.
std::optional<std::uint64_t> zone_position(std::string_view text, VisualLine line, std::size_t index) {
  std::size_t seen = 0;
  for (std::uint64_t i = line.start; i < line.end; ++i) {
    if (text[i] == ' ') continue;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == index) return i;
  }
  return std::nullopt;
}

bool take(DetectorState& state) {
  const PersonalDataScanRequest& request = *state.request;
  if (request.cancelled && request.cancelled()) {
    state.result.completion = ScanCompletion::cancelled;
    return false;
  }
  if (state.page_candidates >= std::min(request.candidate_budget, kMaxCandidateBudget)) {
    add_warning(state.result.scan_warnings, {ScanWarningTag::candidate_limit, state.page_index});
    if (state.result.completion != ScanCompletion::cancelled) state.result.completion = ScanCompletion::partial;
    return false;
  }
  ++state.page_candidates;
  ++state.result.candidates_examined;
  return true;
}

// Reads the zone of `lines` at `width`, each line read as `reading`: as it
// stands, then with the look-alike letters of its numeric places taken as
// digits. A zone found is a finding (or a record for `collector`) with every
// character read as another one among its repairs; whether one was found.
bool read_zone(DetectorState& state, const CanonicalBlock& block, std::string_view text, std::span<const VisualLine> lines,
               std::size_t width, ZoneReading reading, unsigned yy, std::vector<MrzRecord>* collector) {
  const std::uint64_t zone_start = lines.front().start;
  const std::uint64_t zone_end = lines.back().end;
  // The zone's lines as read from `source` (the block's text, or a copy of
  // it with repairs), and the zone's lines at the width.
  const auto read_of = [&](std::string_view source) -> std::optional<std::vector<std::vector<ZoneCharacter>>> {
    std::vector<std::vector<ZoneCharacter>> read;
    for (const VisualLine& line : lines) {
      auto characters = zone_characters(source, line, reading);
      if (!characters) return std::nullopt;
      read.push_back(std::move(*characters));
    }
    return read;
  };
  const auto zone_of = [&](const std::vector<std::vector<ZoneCharacter>>& read) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> zone;
    for (const std::vector<ZoneCharacter>& line : read) {
      auto fitted = fitted_zone_line(line, width, reading);
      if (!fitted) return std::nullopt;
      zone.push_back(std::move(*fitted));
    }
    return zone;
  };
  const auto fillers_of = [](const std::vector<std::vector<ZoneCharacter>>& read) {
    std::vector<RepairCandidate> repairs;
    for (const std::vector<ZoneCharacter>& line : read) {
      const std::vector<RepairCandidate> more = filler_repairs(line);
      repairs.insert(repairs.end(), more.begin(), more.end());
    }
    return repairs;
  };
  auto accept = [&](const MrzRecord& record, std::span<const RepairCandidate> repairs) {
    if (collector != nullptr) {
      collector->push_back(record);
    } else {
      add_finding(state, block, zone_start, zone_end, PersonalDataCategory::id_number,
                  {FindingExplanation::format_match(labels::kMachineReadableZone), FindingExplanation::checksum()},
                  repairs);
    }
    return true;
  };
  // Tesseract now and then gives one character more than a line holds (a
  // "2" before a "Z"). A line under the zone's check digits read one
  // character too long is tried with each of its characters left out in
  // turn, the other lines as they read; the zone is found when all its
  // check digits hold, the character left out among its repairs.
  const auto one_left_out = [&](const std::vector<std::vector<ZoneCharacter>>& read) {
    const std::size_t checked_lines = width == 30 ? 2 : lines.size();
    for (std::size_t l = width == 30 ? 0 : 1; l < checked_lines; ++l) {
      if (read[l].size() != width + 1) continue;
      for (std::size_t p = 0; p < read[l].size(); ++p) {
        std::vector<std::vector<ZoneCharacter>> shorter = read;
        shorter[l].erase(shorter[l].begin() + static_cast<std::ptrdiff_t>(p));
        const auto zone = zone_of(shorter);
        if (!zone) break;
        if (auto record = parse_mrz_block(*zone, yy)) {
          std::vector<RepairCandidate> repairs = fillers_of(shorter);
          repairs.push_back({read[l][p].position, read[l][p].read, 0});
          return accept(*record, repairs);
        }
      }
    }
    return false;
  };
  // The zone with the look-alike letters of its numeric places taken as
  // digits.
  const auto with_digits = [&](const std::vector<std::string>& zone) {
    std::vector<std::pair<std::size_t, std::size_t>> numeric;  // (zone line, index)
    if (width == 30) {
      numeric.emplace_back(0, 14);
      for (std::size_t p = 0; p <= 14; ++p) {
        if (p != 7) numeric.emplace_back(1, p);
      }
      numeric.emplace_back(1, 29);
    } else {
      numeric.emplace_back(1, 9);
      for (std::size_t p = 13; p <= 19; ++p) numeric.emplace_back(1, p);
      for (std::size_t p = 21; p <= 27; ++p) numeric.emplace_back(1, p);
      if (zone.front().front() != 'V') {
        if (width == 44) numeric.emplace_back(1, 42);
        numeric.emplace_back(1, width - 1);
      }
    }
    std::vector<LookalikeCandidate> candidates;
    for (auto [line, index] : numeric) {
      auto pos = zone_position(text, lines[line], index);
      if (!pos) continue;
      char c = text[*pos];
      if ((c >= '0' && c <= '9') || c == 'B' || c == 'I' || c == 'O' || c == 'S' || c == 'l') {
        candidates.push_back({*pos, static_cast<char32_t>(c)});
      }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const LookalikeCandidate& a, const LookalikeCandidate& b) { return a.position < b.position; });
    auto repaired = repair_look_alikes(*state.request, text, zone_start, zone_end, candidates);
    if (!repaired) return false;
    // The block's text with the repairs, so that each line is read again in
    // its own place.
    std::string source(text);
    source.replace(zone_start, zone_end - zone_start, repaired->first);
    const auto again = read_of(source);
    if (!again) return false;
    const auto repaired_zone = zone_of(*again);
    if (!repaired_zone) return false;
    auto record = parse_mrz_block(*repaired_zone, yy);
    if (!record) return false;
    std::vector<RepairCandidate> repairs = fillers_of(*again);
    repairs.insert(repairs.end(), repaired->second.begin(), repaired->second.end());
    return accept(*record, repairs);
  };
  const auto read = read_of(text);
  if (!read) return false;
  const auto zone = zone_of(*read);
  if (!zone) return one_left_out(*read);
  if (auto record = parse_mrz_block(*zone, yy)) return accept(*record, fillers_of(*read));
  return with_digits(*zone) || one_left_out(*read);
}

// The zones of one block. `seen`, when given, answers whether the zone of
// `count` lines from visual line `first` is one the page's own blocks already
// gave; such a zone, and one that would run past the block, is passed over
// uncounted.
PassControl find_zones(DetectorState& state, const CanonicalBlock& block, std::vector<MrzRecord>* collector,
                       const std::function<bool(std::size_t first, std::size_t count)>& seen = {}) {
  const std::string_view text = block.text;
  std::vector<VisualLine> lines;
  std::uint64_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::uint64_t end = nl == std::string_view::npos ? text.size() : nl;
    lines.push_back({start, end});
    if (nl == std::string_view::npos) break;
    start = end + 1;
  }
  const unsigned yy = state.request->reference_date.year % 100;
  constexpr std::array<ZoneReading, 3> kReadings{ZoneReading::exact, ZoneReading::fillers,
                                                 ZoneReading::filler_letters};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The widths this line can open a zone of, the one it has as it stands
    // first; the readings tried at each.
    std::vector<std::pair<std::size_t, ZoneReading>> starts;
    for (const ZoneReading reading : kReadings) {
      for (const std::size_t width : {std::size_t{44}, std::size_t{36}, std::size_t{30}}) {
        const std::size_t count = width == 30 ? 3 : 2;
        if (seen && (i + count > lines.size() || seen(i, count))) continue;
        if (can_open_zone(text, lines[i], width, reading)) starts.emplace_back(width, reading);
      }
    }
    if (starts.empty()) continue;
    if (!take(state)) return PassControl::stop;
    for (const auto& [width, reading] : starts) {
      const std::size_t count = width == 30 ? 3 : 2;
      if (i + count > lines.size()) continue;
      if (read_zone(state, block, text, std::span(lines).subspan(i, count), width, reading, yy, collector)) break;
    }
  }
  return PassControl::proceed;
}

// ---------------------------------------------------------------------------
// Zone lines by their geometry
//
// Recognition in sparse layout may give each zone line a block of its own,
// or break a line into words apart (in blocks apart), so the lines of one
// zone never stand together in a block. The page's zone-like words are laid
// out again here: words that share a row, left to right, make a line; rows
// that stack as a zone's lines do make a block.

struct WordBox {
  const PersonalDataToken* token = nullptr;
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct ZoneRow {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::vector<WordBox> words;
};

// How many of the newest rows a word may still join; words come in the
// order of their middles, so older rows lie above.
constexpr std::size_t kRowWindow = 64;

// A word of zone characters, or of zone characters and filler readings
// with at least one '<' read as such.
bool is_zone_word(std::string_view text) {
  bool filler = false, reading = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    if (length == 0) return false;
    const char32_t c = core::utf8_decode(text, i, length);
    if (!is_zone_character(c) && !is_filler_reading(c)) return false;
    filler = filler || c == '<';
    reading = reading || !is_zone_character(c);
    i += length;
  }
  return !text.empty() && (filler || !reading);
}

WordBox word_box(const PersonalDataToken& token) {
  WordBox box{&token, token.quad[0].x, token.quad[0].y, token.quad[0].x, token.quad[0].y};
  for (const ocr::Point& p : token.quad) {
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

// A word joins the row it shares the most height with, at least half of the
// lower of the two.
std::vector<ZoneRow> zone_rows(std::span<const CanonicalBlock> blocks) {
  std::vector<WordBox> words;
  for (const CanonicalBlock& block : blocks) {
    for (const PersonalDataToken* token : block.tokens) {
      if (is_zone_word(token->text)) words.push_back(word_box(*token));
    }
  }
  std::ranges::stable_sort(words, [](const WordBox& a, const WordBox& b) {
    if (auto c = std::strong_order(a.top + a.bottom, b.top + b.bottom); c != 0) return c < 0;
    return std::strong_order(a.left, b.left) < 0;
  });
  std::vector<ZoneRow> rows;
  for (const WordBox& word : words) {
    ZoneRow* best = nullptr;
    double best_shared = 0;
    for (std::size_t r = rows.size() > kRowWindow ? rows.size() - kRowWindow : 0; r < rows.size(); ++r) {
      ZoneRow& row = rows[r];
      const double shared = std::min(row.bottom, word.bottom) - std::max(row.top, word.top);
      const double lower = std::min(row.bottom - row.top, word.bottom - word.top);
      if (shared > 0 && shared >= 0.5 * lower && shared > best_shared) {
        best = &row;
        best_shared = shared;
      }
    }
    if (best == nullptr) {
      rows.push_back(ZoneRow{word.left, word.top, word.right, word.bottom, {word}});
      continue;
    }
    best->left = std::min(best->left, word.left);
    best->top = std::min(best->top, word.top);
    best->right = std::max(best->right, word.right);
    best->bottom = std::max(best->bottom, word.bottom);
    best->words.push_back(word);
  }
  for (ZoneRow& row : rows) {
    std::ranges::stable_sort(row.words, [](const WordBox& a, const WordBox& b) {
      return std::strong_order(a.left, b.left) < 0;
    });
  }
  std::ranges::stable_sort(rows, [](const ZoneRow& a, const ZoneRow& b) { return std::strong_order(a.top, b.top) < 0; });
  return rows;
}

// Rows as a page: each row a line (its index the line key), each stack of
// rows a block. A row stacks on the one above when they overlap sideways and
// the gap between them is at most twice the taller one's height.
PersonalDataPage rows_page(const std::vector<ZoneRow>& rows) {
  PersonalDataPage page;
  std::int64_t stack = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      const ZoneRow& above = rows[r - 1];
      const ZoneRow& row = rows[r];
      const double taller = std::max(above.bottom - above.top, row.bottom - row.top);
      const bool beside = std::min(above.right, row.right) > std::max(above.left, row.left);
      if (!beside || row.top - above.bottom > 2 * taller) ++stack;
    }
    for (const WordBox& word : rows[r].words) {
      PersonalDataToken token = *word.token;
      token.line_key = static_cast<std::int64_t>(r);
      token.block_key = stack;
      page.tokens.push_back(std::move(token));
    }
  }
  return page;
}

// The token ids of each visual line of a block, in text order.
std::vector<std::vector<std::uint64_t>> line_token_ids(const CanonicalBlock& block) {
  std::vector<std::vector<std::uint64_t>> lines;
  for (std::size_t i = 0; i < block.tokens.size(); ++i) {
    if (i == 0 || block.tokens[i]->line_key != block.tokens[i - 1]->line_key) lines.emplace_back();
    lines.back().push_back(block.tokens[i]->token_id);
  }
  return lines;
}

}  // namespace

PassControl detect_mrz(DetectorState& state, const CanonicalBlock& block, std::vector<MrzRecord>* collector) {
  return find_zones(state, block, collector);
}

PassControl detect_mrz_rows(DetectorState& state, std::span<const CanonicalBlock> blocks,
                            std::vector<MrzRecord>* collector) {
  const std::vector<ZoneRow> rows = zone_rows(blocks);
  if (rows.size() < 2) return PassControl::proceed;
  const PersonalDataPage page = rows_page(rows);
  const CanonicalText laid_out =
      build_canonical_text(page, std::min(state.request->max_canonical_characters, kMaxCanonicalCharacters));
  // Where each word stands among the lines of the page's own blocks.
  std::vector<std::vector<std::vector<std::uint64_t>>> block_lines;
  std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> line_of;
  for (const CanonicalBlock& block : blocks) {
    block_lines.push_back(line_token_ids(block));
    for (std::size_t l = 0; l < block_lines.back().size(); ++l) {
      for (const std::uint64_t id : block_lines.back()[l]) line_of.emplace(id, std::pair{block_lines.size() - 1, l});
    }
  }
  for (const CanonicalBlock& block : laid_out.blocks) {
    const std::vector<std::vector<std::uint64_t>> lines = line_token_ids(block);
    // A zone whose rows are whole lines, one after another, of one block of
    // the page was read there already.
    const std::function<bool(std::size_t, std::size_t)> seen = [&](std::size_t first, std::size_t count) {
      const auto start = line_of.find(lines[first].front());
      if (start == line_of.end()) return false;
      const auto [b, l] = start->second;
      for (std::size_t k = 0; k < count; ++k) {
        if (l + k >= block_lines[b].size() || block_lines[b][l + k] != lines[first + k]) return false;
      }
      return true;
    };
    if (find_zones(state, block, collector, seen) == PassControl::stop) return PassControl::stop;
  }
  return PassControl::proceed;
}

std::vector<MrzRecord> collect_mrz_records(std::span<const CanonicalBlock> blocks, const MrzLimits& limits,
                                           CalendarDate reference_date, const std::function<bool()>& cancelled) {
  PersonalDataScanRequest request;
  request.max_canonical_characters = limits.max_canonical_characters;
  request.candidate_budget = limits.candidate_budget;
  request.max_lookalike_repairs = limits.max_lookalike_repairs;
  request.reference_date = reference_date;
  request.cancelled = cancelled;
  DetectorState state;
  state.request = &request;
  std::vector<MrzRecord> records;
  for (const CanonicalBlock& block : blocks) {
    if (cancelled && cancelled()) break;
    if (detect_mrz(state, block, &records) == PassControl::stop) return records;
  }
  if (!(cancelled && cancelled())) detect_mrz_rows(state, blocks, &records);
  return records;
}

}  // namespace quorvanta::pii
