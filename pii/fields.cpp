/*
 * Finds the regions of an identity document that hold personal fields and returns them as padded
 * polygons with a kind and a reason. classify_id_fields builds the canonical text, reads the zone
 * records from it and hands both to a FieldClassifier. The classifier sorts the text lines from
 * top to bottom, takes the values beside or below known labels, searches the lines for the names,
 * numbers and dates of the zones, and then adds the street addresses of the finder. One WorkBudget
 * limits the classifier's steps and carries cancellation; when it runs out, the regions found so
 * far are returned.
 */
#include "pii/fields.h"

#include <algorithm>
#include <compare>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <unordered_set>

#include "pii/characters.h"
#include "pii/scan.h"
#include "pii/validators.h"

namespace quorvanta::pii {

// Tried from top to bottom, and the first label that fits wins. "Name of Mother" must therefore
// stand before "Name", which fits the same line because a space follows it. The typographic
// apostrophe needs rows of its own, since the comparison folds only ASCII letters. The last value
// marks a label as distinctive; two lines with such labels make a page count as an ID document.
const std::vector<FieldLabel> field_labels = {
    {"Name of Father/Legal Guardian", FieldKind::name, true},
    {"Name of Mother", FieldKind::name, true},
    {"Name of Spouse", FieldKind::name, true},
    {"Father's Name", FieldKind::name, true},
    {"Mother's Name", FieldKind::name, true},
    {"Spouse's Name", FieldKind::name, true},
    {"Father\u2019s Name", FieldKind::name, true},
    {"Mother\u2019s Name", FieldKind::name, true},
    {"Spouse\u2019s Name", FieldKind::name, true},
    {"Given Name(s)", FieldKind::name, true},
    {"Given Names", FieldKind::name, true},
    {"Given Name", FieldKind::name, true},
    {"Surname", FieldKind::name, true},
    {"Name", FieldKind::name, false},
    {"Date of Birth", FieldKind::document_field, true},
    {"DOB", FieldKind::document_field, true},
    {"Date of Issue", FieldKind::document_field, true},
    {"Date of Expiry", FieldKind::document_field, true},
    {"Old Passport No.", FieldKind::document_field, false},
    {"Passport No.", FieldKind::document_field, true},
    {"File No.", FieldKind::document_field, false},
    {"Place of Birth", FieldKind::document_field, true},
    {"Place of Issue", FieldKind::document_field, false},
    {"Address", FieldKind::address, false},
    {"Nationality", FieldKind::document_field, true},
};

namespace {

using Range = std::pair<std::size_t, std::size_t>;

constexpr std::string_view kAddressLabel = "Address";
constexpr std::string_view kPostalWords[] = {"pincode", "pin", "zipcode", "zip", "postcode", "postalcode"};
constexpr std::string_view kNegativeContext[] = {"invoice no", "order"};
constexpr std::string_view kStopWords[] = {
    "a",     "an",   "and",  "are",  "as",   "at",    "be",   "by",   "for",   "from", "has", "have", "he",
    "her",   "his",  "in",   "into", "is",   "it",    "its",  "not",  "of",    "on",   "or",  "our",  "that",
    "the",   "their", "them", "then", "there", "these", "they", "this", "those", "to",   "was", "were", "will",
    "with",  "you",  "your", "us",   "usa",  "gb",    "gbr",  "ca",   "can",   "in",   "ind"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The range of `text` without leading and trailing white space.
Range trimmed_range(std::string_view text, std::size_t start, std::size_t end) {
  while (start < end && ascii_space(text[start])) ++start;
  while (end > start && ascii_space(text[end - 1])) --end;
  return {start, end};
}

std::string_view trim(std::string_view text) {
  const auto [start, end] = trimmed_range(text, 0, text.size());
  return text.substr(start, end - start);
}

bool blank(std::string_view text) { return trim(text).empty(); }

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && ascii_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !ascii_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Returns at least one part, so the first may be read without a check; empty text gives one empty
// part and "a,,b" gives "a", "" and "b".
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Empty text passes, so callers that need content must check for it themselves.
template <class Predicate>
bool all_characters(std::string_view text, Predicate&& predicate) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = char_at(text, i);
    if (!predicate(c)) return false;
    i += length;
  }
  return true;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i = next_boundary(text, i)) ++count;
  return count;
}

bool is_letters_and_spaces(std::string_view text) {
  return all_characters(text, [](char32_t c) { return is_letter(c) || is_white_space(c); });
}

bool has_label(std::string_view text) { return recognise_field_label(text).state != LabelState::none; }

bool is_stop_word(std::string_view word) {
  return std::ranges::any_of(kStopWords, [&](std::string_view stop) { return equals_ignoring_case(word, stop); });
}

// Words of letters (any script), apostrophes and hyphens, 1 to 5 of them.
bool is_name_like(std::string_view text) {
  const auto words = split_words(text);
  if (words.empty() || words.size() > 5) return false;
  return std::ranges::all_of(words, [](std::string_view word) {
    bool letter = false;
    const bool allowed = all_characters(word, [&](char32_t c) {
      if (is_letter(c)) {
        letter = true;
        return true;
      }
      return c == U'\'' || c == U'\u2019' || c == U'-';
    });
    // Each word needs a letter of its own, so "Anne-Marie O'Neil" passes and "Anna - Lee" does
    // not.
    return allowed && letter;
  });
}

// "Pin Code: 560001", "ZIP 12345", "Postcode SW1A 1AA": a postal word
// (case and inner white space ignored) before a code.
bool is_postal_word_line(std::string_view line) {
  line = trim(line);
  for (const std::string_view word : kPostalWords) {
    std::size_t i = 0;
    std::size_t matched = 0;
    while (i < line.size() && matched < word.size()) {
      if (ascii_space(line[i]) && matched > 0) {
        ++i;
        continue;
      }
      if (ascii_lower(line[i]) != word[matched]) break;
      ++i;
      ++matched;
    }
    if (matched < word.size() || i >= line.size()) continue;
    const char next = line[i];
    // The postal word must end here: "Pinewood 12345" matches "pin" but goes on with "e". In "Pin
    // Code: 560001" the next character is the colon, which is cut off below, and "560001" goes on
    // to is_postal_code_line.
    if (!ascii_space(next) && next != ':' && !(next >= '0' && next <= '9')) continue;
    std::string_view rest = trim(line.substr(i));
    if (!rest.empty() && rest.front() == ':') rest = trim(rest.substr(1));
    if (rest.empty()) continue;
    if (rest.front() >= '0' && rest.front() <= '9' && is_postal_code_line(rest)) return true;
    // Codes that start with a letter, such as "SW1A 1AA", are taken only behind the two postcode
    // words, and need a digit, so "Postcode area" is not one.
    if ((word == "postcode" || word == "postalcode") && is_letter(char_at(rest, 0).first) &&
        std::ranges::any_of(rest, [](char c) { return c >= '0' && c <= '9'; }) &&
        all_characters(rest, [](char32_t c) { return is_alphanumeric(c) || is_white_space(c); }) && !has_label(rest)) {
      return true;
    }
  }
  return false;
}

bool is_address_postal_line(std::string_view line) { return is_postal_code_line(line) || is_postal_word_line(line); }

// A value line that reads like something else: a labelled part, "text: text",
// or an invoice or order number.
bool rejected_value_line(std::string_view line) {
  if (std::ranges::any_of(split_commas(line), has_label)) return true;
  if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    // A colon with text on both sides marks another labelled value, such as "Blood group: A"; a
    // colon at either end does not reject the line.
    if (!blank(line.substr(0, colon)) && !blank(line.substr(colon + 1))) return true;
  }
  const std::string_view trimmed = trim(line);
  for (const std::string_view word : kNegativeContext) {
    if (!starts_with_ignoring_case(trimmed, word)) continue;
    std::size_t i = word.size();
    // The word must be followed by white space and a digit: "Order 4711" is rejected, "Orderly
    // Lane 5" and "Order of Merit" are not.
    if (i >= trimmed.size() || !ascii_space(trimmed[i])) continue;
    while (i < trimmed.size() && ascii_space(trimmed[i])) ++i;
    if (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') return true;
  }
  return false;
}

struct LineBox {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  double height() const { return y_max - y_min; }
  double width() const { return x_max - x_min; }
};

struct LineRecord {
  const CanonicalBlock* block = nullptr;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  LineBox box;
  FieldLabelMatch label;
  std::string_view text() const { return std::string_view(block->text).substr(start, end - start); }
};

// Budget units shared by lines, zone comparisons, blocks and address ranges;
// cancellation is asked before each.
class WorkBudget {
 public:
  WorkBudget(std::uint64_t units, const std::function<bool()>& cancelled) : left_(units), cancelled_(cancelled) {}
  bool spend() {
    if (left_ == 0) return false;
    if (cancelled_ && cancelled_()) {
      // Cancellation empties the budget, so exhausted() reports it too and later calls fail
      // without asking the callback again.
      left_ = 0;
      return false;
    }
    --left_;
    return true;
  }
  bool exhausted() const { return left_ == 0; }

 private:
  std::uint64_t left_;
  const std::function<bool()>& cancelled_;
};

std::string two_digits(unsigned value) {
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// The ten written forms of a date.
std::vector<std::string> date_forms(const CalendarDate& date) {
  const std::string dd = two_digits(date.day);
  const std::string mm = two_digits(date.month);
  // The month indexes the table, so it must be 1 to 12; the caller checks the date first. 5 March
  // 1984 gives "05/03/1984", "05 Mar 1984" and "84-03-05" among others.
  const std::string mon(kMonths[date.month - 1]);
  const std::string yyyy = std::to_string(date.year);
  const std::string yy = two_digits(date.year % 100);
  return {dd + "/" + mm + "/" + yyyy, dd + "." + mm + "." + yyyy, dd + "-" + mm + "-" + yyyy,
          dd + " " + mon + " " + yyyy, yyyy + "-" + mm + "-" + dd, dd + "/" + mm + "/" + yy,
          dd + "." + mm + "." + yy,    dd + "-" + mm + "-" + yy,    dd + " " + mon + " " + yy,
          yy + "-" + mm + "-" + dd};
}

// A date form beside one of these is taken for part of a longer number: "05/03/84" inside
// "05/03/84/17" is passed over. Letters and digits next to it are already refused by
// find_words_ignoring_case.
bool date_neighbour(std::optional<char32_t> c) {
  return c && (*c == U'-' || *c == U'.' || *c == U'/' || (*c >= U'0' && *c <= U'9'));
}

// Serves one run: run moves the regions out and leaves the lines in place. The finder, the budget,
// the canonical text and the zones are referred to, not owned, and must live until run returns.
class FieldClassifier {
 public:
  FieldClassifier(const AddressFinder& finder, WorkBudget& budget) : finder_(finder), budget_(budget) {}

  std::vector<FieldRegion> run(const CanonicalText& canonical, const std::vector<MrzRecord>& zones) {
    zones_ = &zones;
    collect_lines(canonical);
    const auto distinctive = std::ranges::count_if(
        lines_, [](const LineRecord& line) { return line.label.state == LabelState::distinctive; });
    // Label values are taken only on a page that counts as an ID document: one with a zone, or
    // with two lines carrying distinctive labels. A letter with just "Name" and "Address" does not
    // qualify, since both are marked not distinctive.
    id_document_ = !zones.empty() || distinctive >= 2;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!budget_.spend()) return std::move(regions_);
      examine_line(i);
      if (budget_.exhausted()) return std::move(regions_);
    }
    for (const CanonicalBlock& block : canonical.blocks) {
      if (!budget_.spend()) break;
      for (const auto& [start, end] : finder_.street_addresses(block.text)) {
        if (!budget_.spend()) return std::move(regions_);
        // The finder's ranges must meet the contract of canonical_span_pieces. The size is tested
        // first, because on_boundary reads the byte at the offset.
        if (start > end || end > block.text.size() || !on_boundary(block.text, start) ||
            !on_boundary(block.text, end)) {
          continue;
        }
        push_field_region(regions_, block, start, end, FieldKind::address, kStreetAddressReason);
      }
    }
    return std::move(regions_);
  }

 private:
  static bool on_boundary(std::string_view text, std::size_t i) {
    return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }

  void collect_lines(const CanonicalText& canonical) {
    for (const CanonicalBlock& block : canonical.blocks) {
      std::uint64_t start = 0;
      while (start <= block.text.size()) {
        std::uint64_t end = block.text.find('\n', start);
        if (end == std::string::npos) end = block.text.size();
        add_line(block, start, end);
        start = end + 1;
      }
    }
    // Later steps rely on this order: line_below searches only higher indexes, and
    // name_value_lines_ stores indexes, so lines_ must not change afterwards. strong_order is
    // total over all doubles, and the stable sort keeps equal positions in canonical order.
    std::ranges::stable_sort(lines_, [](const LineRecord& a, const LineRecord& b) {
      if (const auto by_y = std::strong_order(a.box.y_min, b.box.y_min); by_y != 0) return by_y < 0;
      return std::strong_order(a.box.x_min, b.box.x_min) < 0;
    });
  }

  void add_line(const CanonicalBlock& block, std::uint64_t start, std::uint64_t end) {
    const std::vector<SpanPiece> pieces = canonical_span_pieces(block, start, end);
    if (pieces.empty()) return;
    constexpr double inf = std::numeric_limits<double>::infinity();
    LineBox box{inf, inf, -inf, -inf};
    for (const SpanPiece& piece : pieces) {
      for (const ocr::Point& corner : block.tokens_by_id.at(piece.token_id)->quad) {
        box.x_min = std::min(box.x_min, corner.x);
        box.y_min = std::min(box.y_min, corner.y);
        box.x_max = std::max(box.x_max, corner.x);
        box.y_max = std::max(box.y_max, corner.y);
      }
    }
    LineRecord record{&block, start, end, box, {}};
    record.label = recognise_field_label(record.text());
    lines_.push_back(record);
  }

  void push(const LineRecord& line, std::uint64_t start, FieldKind kind, std::string_view reason) {
    push_field_region(regions_, *line.block, start, line.end, kind, reason);
  }

  void examine_line(std::size_t i) {
    const LineRecord& line = lines_[i];
    const std::string_view text = line.text();
    if (id_document_ && line.label.state != LabelState::none) {
      const bool address = line.label.label == kAddressLabel;
      // An address takes up to four lines either way: its value here plus three below, or four
      // below when nothing follows the label. Any other label looks at one line below, and only
      // when its own line has no value.
      if (!blank(text.substr(line.label.value_offset))) {
        push(line, line.start + line.label.value_offset, line.label.kind, kFieldValueReason);
        if (line.label.kind == FieldKind::name) name_value_lines_.insert(i);
        if (address) look_below(i, 3, true);
      } else {
        look_below(i, address ? 4 : 1, false);
      }
    }
    // '<' is the filler character of machine-readable zones, so this keeps zone lines that contain
    // it from matching their own record. The comparison comes after the label step, which may just
    // have listed this line as a name value.
    if (!zones_->empty() && text.find('<') == std::string_view::npos) compare_with_zones(i);
  }

  std::optional<std::size_t> line_below(std::size_t anchor, bool address) const {
    const LineBox& top = lines_[anchor].box;
    std::optional<std::size_t> best;
    for (std::size_t j = anchor + 1; j < lines_.size(); ++j) {
      const LineBox& box = lines_[j].box;
      const double h = std::max(top.height(), box.height());
      const double gap = box.y_min - top.y_max;
      if (gap > 2 * h) break;
      if (gap < 0 || gap > (address ? 1.5 : 2.0) * h) continue;
      const double overlap = std::min(top.x_max, box.x_max) - std::max(top.x_min, box.x_min);
      // Columns are kept apart by shared width: a label 100 wide over a value 300 wide needs an
      // overlap of at least 30.
      if (overlap < 0.3 * std::min(top.width(), box.width())) continue;
      if (!best || box.y_min < lines_[*best].box.y_min ||
          (box.y_min == lines_[*best].box.y_min && box.x_min < lines_[*best].box.x_min)) {
        best = j;
      }
    }
    return best;
  }

  void look_below(std::size_t label_line, std::size_t count, bool label_had_value) {
    const FieldLabelMatch& label = lines_[label_line].label;
    const bool address = label.label == kAddressLabel;
    std::size_t anchor = label_line;
    for (std::size_t taken = 0; taken < count; ++taken) {
      const auto below = line_below(anchor, address);
      if (!below) return;
      const LineRecord& line = lines_[*below];
      // A postal line closes the address and belongs to it. Below "Address" come "12 Hill Road"
      // and "PIN 411001": the first is taken, the second is taken and ends the search. A postal
      // line straight below a label without a value is not taken, as no address line precedes it.
      if (address && line.label.state == LabelState::none && is_address_postal_line(line.text())) {
        if (!label_had_value && taken == 0) return;
        push(line, line.start, label.kind, kFieldValueReason);
        return;
      }
      if (rejected_value_line(line.text())) return;
      push(line, line.start, label.kind, kFieldValueReason);
      // This line has a higher index than the label, so it is recorded before examine_line reaches
      // it and compare_with_zones can accept weaker matches there.
      if (label.kind == FieldKind::name) name_value_lines_.insert(*below);
      if (!address) return;
      anchor = *below;
    }
  }

  void compare_with_zones(std::size_t i) {
    const LineRecord& line = lines_[i];
    const std::string_view text = line.text();
    // The label's own words are left out of the search. Without a colon value_offset is the line's
    // end, so nothing is searched on that line. offset counts from the line's start, base from the
    // block's.
    const std::size_t offset = line.label.state == LabelState::none ? 0 : line.label.value_offset;
    const std::string_view searched = text.substr(offset);
    const std::uint64_t base = line.start + offset;
    const bool name_like = is_name_like(searched);
    const bool name_value = name_value_lines_.contains(i);
    for (const MrzRecord& zone : *zones_) {
      if (!budget_.spend()) return;
      const std::string& surname = zone.primary_identifier;
      const std::string& given = zone.secondary_identifier;
      std::vector<Range> full_names;
      if (!surname.empty() && !given.empty()) {
        for (const std::string& full : {given + " " + surname, surname + " " + given}) {
          for (const Range& range : find_words_ignoring_case(searched, full)) full_names.push_back(range);
        }
      }
      std::vector<std::string_view> words = split_words(surname);
      for (const std::string_view word : split_words(given)) words.push_back(word);
      for (const std::string_view word : words) {
        // A word of this kind is enough by itself. Shorter words and stop words, such as "Lee" or
        // "With", count only on a line known as a name value or inside the full name, so that
        // ordinary text does not match by chance.
        const bool strong = character_count(word) >= 4 && all_characters(word, is_letter) && !is_stop_word(word);
        for (const auto& [start, end] : find_words_ignoring_case(searched, word)) {
          const bool inside_full = std::ranges::any_of(
              full_names, [&](const Range& full) { return full.first <= start && end <= full.second; });
          if (!name_value && !strong && !inside_full) continue;
          // For ANNA LEE, the line "Anna Lee" is marked as a whole, while in "Signed by Anna Lee
          // on 3 May" only the two words are.
          if (name_like) {
            push(line, base, FieldKind::name, kZoneMatchReason);
          } else {
            push_field_region(regions_, *line.block, base + start, base + end, FieldKind::name, kZoneMatchReason);
          }
        }
      }
      compare_document_number(line, offset, zone.document_number);
      for (const auto& date : {zone.birth, zone.expiry}) {
        if (!date || !is_valid_calendar_date(*date)) continue;
        for (const std::string& form : date_forms(*date)) {
          for (const auto& [start, end] : find_words_ignoring_case(searched, form)) {
            if (date_neighbour(char_before(text, offset + start)) || date_neighbour(char_after(text, offset + end))) {
              continue;
            }
            push_field_region(regions_, *line.block, base + start, base + end, FieldKind::document_field,
                              kZoneMatchReason);
          }
        }
      }
    }
  }

  void compare_document_number(const LineRecord& line, std::size_t offset, std::string_view number) {
    // An empty number would be found at once without moving the search on, so the loop below would
    // not end.
    if (number.empty()) return;
    const std::string_view text = line.text();
    std::string compact;
    std::vector<std::size_t> positions;  // line byte of each compact byte
    // White space is dropped, so a number printed in groups is still found. For "AB 123 4567" and
    // the number "AB1234567" the match covers compact bytes 0 to 8, which positions leads back to
    // line bytes 0 to 10, giving [0, 11).
    for (std::size_t k = offset; k < text.size(); ++k) {
      if (ascii_space(text[k])) continue;
      compact.push_back(text[k]);
      positions.push_back(k);
    }
    for (std::size_t from = 0;;) {
      const std::size_t found = compact.find(number, from);
      if (found == std::string::npos) break;
      from = found + number.size();
      const std::size_t start = positions[found];
      const std::size_t end = positions[found + number.size() - 1] + 1;
      const auto before = char_before(text, start);
      const auto after = char_after(text, end);
      if ((before && is_alphanumeric(*before)) || (after && is_alphanumeric(*after))) continue;
      push_field_region(regions_, *line.block, line.start + start, line.start + end, FieldKind::document_field,
                        kZoneMatchReason);
    }
  }

  const AddressFinder& finder_;
  WorkBudget& budget_;
  const std::vector<MrzRecord>* zones_ = nullptr;
  std::vector<LineRecord> lines_;
  std::set<std::size_t> name_value_lines_;
  std::vector<FieldRegion> regions_;
  bool id_document_ = false;
};

class EmptyAddressFinder final : public AddressFinder {
 public:
  std::vector<std::pair<std::size_t, std::size_t>> street_addresses(std::string_view /*text*/) const override {
    return {};
  }
};

}  // namespace

// The finder is a function-local static, built once even with several threads calling, and the
// reference stays valid until the program ends. It finds nothing, so labels and zones remain the
// only sources of regions.
const AddressFinder& empty_address_finder() {
  static const EmptyAddressFinder finder;
  return finder;
}

FieldLabelMatch recognise_field_label(std::string_view line) {
  // The lower-cased line without white space around '/', and the line byte
  // of each of its bytes.
  std::string normal;
  // "Nom / Surname: LEE" becomes "nom/surname: lee"; its colon at 11 leads back to line byte 13,
  // so the value starts at 14.
  std::vector<std::size_t> source;
  for (std::size_t i = 0; i < line.size();) {
    if (ascii_space(line[i])) {
      std::size_t j = i;
      while (j < line.size() && ascii_space(line[j])) ++j;
      const bool around_slash = (j < line.size() && line[j] == '/') || (i > 0 && line[i - 1] == '/');
      if (!around_slash) {
        for (std::size_t k = i; k < j; ++k) {
          normal.push_back(line[k]);
          source.push_back(k);
        }
      }
      i = j;
      continue;
    }
    normal.push_back(ascii_lower(line[i]));
    source.push_back(i);
    ++i;
  }

  for (const FieldLabel& label : field_labels) {
    const std::string wanted = lower_ascii(label.text);
    for (std::size_t at = normal.find(wanted); at != std::string::npos; at = normal.find(wanted, at + 1)) {
      // The label must open the line or a part behind a slash: "Name" fits "Nom/Name" but not
      // "First Name", where "first " stands before it.
      const std::size_t slash = normal.rfind('/', at == 0 ? 0 : at - 1);
      const std::size_t from = (slash == std::string::npos || slash >= at) ? 0 : slash + 1;
      if (!blank(std::string_view(normal).substr(from, at - from))) continue;
      const std::size_t end = at + wanted.size();
      if (end < normal.size() && !ascii_space(normal[end]) && normal[end] != ':' && normal[end] != '/') continue;
      std::size_t k = end;
      while (k < normal.size() && ascii_space(normal[k])) ++k;
      // A value starts only behind a colon; otherwise the offset stays at the line's end, which
      // callers read as no value here. In "Surname/Nom: LEE" the colon is found behind the
      // translation.
      std::size_t value = line.size();
      if (k < normal.size() && normal[k] == ':') {
        value = source[k] + 1;
      } else if (k < normal.size() && normal[k] == '/') {
        if (const std::size_t colon = normal.find(':', k); colon != std::string::npos) value = source[colon] + 1;
      }
      return {value, label.kind, label.distinctive ? LabelState::distinctive : LabelState::not_distinctive,
              label.text};
    }
  }
  return {line.size(), FieldKind::name, LabelState::none, {}};
}

std::vector<std::pair<std::size_t, std::size_t>> find_words_ignoring_case(std::string_view text,
                                                                          std::string_view word) {
  std::vector<Range> found;
  if (word.empty()) return found;
  // Lowering only ASCII letters keeps every byte in place, so the offsets found here hold for text
  // too.
  const std::string haystack = lower_ascii(text);
  const std::string needle = lower_ascii(word);
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    const std::size_t end = at + needle.size();
    const auto before = char_before(text, at);
    const auto after = char_after(text, end);
    // Only whole words count: "lee" is not found in "Leeds". Matches do not overlap, and a refused
    // one does not stop the search.
    if ((before && is_alphanumeric(*before)) || (after && is_alphanumeric(*after))) continue;
    found.emplace_back(at, end);
  }
  return found;
}

bool is_postal_code_line(std::string_view text) {
  text = trim(text);
  const std::size_t digit = text.find_first_of("0123456789");
  if (digit == std::string_view::npos) return false;
  std::string_view label = trim(text.substr(0, digit));
  if (!label.empty() && label.back() == ':') label = trim(label.substr(0, label.size() - 1));
  // Anything before the first digit must be a label set off by white space or a colon:
  // "PIN:560001" passes, "A12345" and ": 12345" do not.
  if (digit > 0) {
    if (label.empty()) return false;
    const char before = text[digit - 1];
    if (!ascii_space(before) && before != ':') return false;
  }
  if (character_count(label) >= 5 || !all_characters(label, is_letter)) return false;
  const std::vector<std::string_view> parts = split_commas(text.substr(digit));
  const std::string_view code = trim(parts.front());
  const auto digits = [](std::string_view s) { return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }); };
  const bool plain = (code.size() == 5 || code.size() == 6) && digits(code);
  const bool split = code.size() == 7 && code[3] == ' ' && digits(code.substr(0, 3)) && digits(code.substr(4));
  if (!plain && !split) return false;
  // Parts behind the code may only be plain words such as a country: "560001, India" passes, while
  // a trailing comma leaves an empty part and fails.
  return std::all_of(parts.begin() + 1, parts.end(), [](std::string_view part) {
    part = trim(part);
    return !part.empty() && is_letters_and_spaces(part) && !has_label(part);
  });
}

void push_field_region(std::vector<FieldRegion>& regions, const CanonicalBlock& block, std::uint64_t start,
                       std::uint64_t end, FieldKind kind, std::string_view reason) {
  if (regions.size() >= kMaxFieldRegions) return;
  std::vector<const PersonalDataToken*> tokens;
  std::unordered_set<std::uint64_t> seen;
  for (const SpanPiece& piece : canonical_span_pieces(block, start, end)) {
    // Keeps one polygon per word, however many pieces of it the range yields. The region covers
    // whole words, even when the range holds only part of one.
    if (!seen.insert(piece.token_id).second) continue;
    tokens.push_back(block.tokens_by_id.at(piece.token_id));
  }
  if (tokens.empty()) return;
  regions.push_back(FieldRegion{padded_token_polygons(tokens), reason, kind});
}

std::vector<FieldRegion> classify_id_fields(const PersonalDataPage& page, const PersonalDataScanRequest& settings,
                                            const AddressFinder& finder) {
  if ((settings.cancelled && settings.cancelled()) || settings.candidate_budget == 0 ||
      !is_valid_calendar_date(settings.reference_date)) {
    return {};
  }
  const CanonicalText canonical =
      build_canonical_text(page, std::min(settings.max_canonical_characters, kMaxCanonicalCharacters));
  const MrzLimits limits{settings.max_canonical_characters, settings.candidate_budget, settings.max_lookalike_repairs};
  const std::vector<MrzRecord> zones =
      collect_mrz_records(canonical.blocks, limits, settings.reference_date, settings.cancelled);
  // Reading the zones and classifying the lines are counted apart: collect_mrz_records gets the
  // candidate budget in its limits, and this budget starts afresh, capped at kMaxFieldBudget.
  WorkBudget budget(std::min(settings.candidate_budget, kMaxFieldBudget), settings.cancelled);
  return FieldClassifier(finder, budget).run(canonical, zones);
}

}  // namespace quorvanta::pii
