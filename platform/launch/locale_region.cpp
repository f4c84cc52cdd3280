/*
 * Derives a country code from locale strings by cutting each value down to language and territory
 * and checking the territory against a fixed table. locale_country_code feeds the environment
 * variables one by one into locale_value_country_code, which strips the modifier and code set,
 * splits the rest, and refuses anything that does not fit the pattern exactly. A refused value
 * yields nothing and no reason.
 */
#include "platform/launch/locale_region.h"

#include <cstdlib>
#include <vector>

#include "core/error/utf8.h"

namespace quorvanta::platform {

// known_country reads this as fixed records of three characters, so each line but the last needs
// its trailing space: one missing space would shift all codes after it out of step.
const std::string_view kCountryCodes =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR "
    "BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ "
    "EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW "
    "GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY "
    "KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV "
    "MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY "
    "QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG "
    "TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM "
    "ZW";

namespace {

// Plain range tests rather than isalpha, whose answer depends on the C locale and which is
// undefined for negative char values.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_letters(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_letter(c)) return false;
  }
  return true;
}

// A modifier or code set: non-empty, letters, digits and - _ = ; only.
bool valid_qualifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '_' && c != '=' &&
        c != ';') {
      return false;
    }
  }
  return true;
}

bool known_country(std::string_view code) {
  for (std::size_t i = 0; i < kCountryCodes.size(); i += 3) {
    if (kCountryCodes.substr(i, 2) == code) return true;
  }
  return false;
}

std::vector<std::string_view> split_language_territory(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The index runs one past the end so that the last piece is stored too. "zh_Hant_TW" gives three
  // pieces, and an empty text gives one empty piece, so the caller may read pieces[0] without a
  // check.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '_' || text[i] == '-') {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

}  // namespace

std::optional<std::string> locale_value_country_code(std::string_view value) {
  if (!core::is_valid_utf8(value)) return std::nullopt;
  std::string_view rest = value;
  // The modifier comes last in a locale value, so it is cut off before the code set:
  // "de_DE.UTF-8@euro" loses "@euro", then ".UTF-8".
  if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
    if (!valid_qualifier(rest.substr(at + 1))) return std::nullopt;
    rest = rest.substr(0, at);
  }
  if (const std::size_t dot = rest.find('.'); dot != std::string_view::npos) {
    if (!valid_qualifier(rest.substr(dot + 1))) return std::nullopt;
    rest = rest.substr(0, dot);
  }
  const std::vector<std::string_view> pieces = split_language_territory(rest);
  const std::string_view language = pieces[0];
  // The minimum of two letters turns away the plain "C" locale; "POSIX" passes here but fails
  // below for lack of a territory.
  if (language.size() < 2 || language.size() > 8 || !all_letters(language)) return std::nullopt;
  std::size_t next = 1;
  if (next < pieces.size() && pieces[next].size() == 4 && all_letters(pieces[next])) ++next;  // script
  // The territory must be the last piece. "de_DE" has next 1 of 2 pieces, "zh_Hant_TW" has next 2
  // of 3, and a bare "de" stops here, which also keeps pieces[next] in range.
  if (next + 1 != pieces.size()) return std::nullopt;  // no territory, or pieces after it
  const std::string_view territory = pieces[next];
  if (territory.size() != 2 || !all_letters(territory)) return std::nullopt;
  std::string code(territory);
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!known_country(code)) return std::nullopt;
  return code;
}

std::optional<std::string> locale_country_code() {
  for (const char* name : {"LC_ALL", "LC_TELEPHONE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    // A variable that is set but names no country does not end the search: LC_ALL=C with
    // LANG=de_DE.UTF-8 still gives DE.
    if (auto code = locale_value_country_code(value)) return code;
  }
  return std::nullopt;
}

}  // namespace quorvanta::platform
