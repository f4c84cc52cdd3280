/*
 * Keeps the fixed table of two-letter region codes and translates both ways between a code and its
 * number. A number is an index into the table, so region_code reads it directly, while
 * region_from_code finds the index by binary search and relies on the table being sorted.
 */
#include "pii/regions.h"

#include <algorithm>
#include <array>

namespace quorvanta::pii {
namespace {

// Inserting a code in the middle renumbers every code after it. The size must match the list as
// well: a shorter list would leave empty entries at the end and break the sort order.
constexpr std::array<std::string_view, 245> kRegionCodes{
    "AC", "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AR", "AS", "AT", "AU", "AW", "AX",
    "AZ", "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ",
    "BR", "BS", "BT", "BW", "BY", "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL",
    "CM", "CN", "CO", "CR", "CU", "CV", "CW", "CX", "CY", "CZ", "DE", "DJ", "DK", "DM", "DO",
    "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK", "FM", "FO", "FR", "GA",
    "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR", "GT", "GU",
    "GW", "GY", "HK", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IM", "IN", "IO", "IQ", "IR",
    "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW",
    "KY", "KZ", "LA", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC",
    "MD", "ME", "MF", "MG", "MH", "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT",
    "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE", "NF", "NG", "NI", "NL", "NO", "NP",
    "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM", "PR", "PS", "PT",
    "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE", "SG", "SH",
    "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "SS", "ST", "SV", "SX", "SY", "SZ", "TA",
    "TC", "TD", "TG", "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TR", "TT", "TV", "TW", "TZ",
    "UA", "UG", "US", "UY", "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "XK",
    "YE", "YT", "ZA", "ZM", "ZW",
};

}  // namespace

std::span<const std::string_view> region_codes() { return kRegionCodes; }

std::string_view region_code(RegionId region) {
  return region < kRegionCodes.size() ? kRegionCodes[region] : std::string_view{};
}

std::optional<RegionId> region_from_code(std::string_view code) {
  // lower_bound gives the first code not less than the argument, which need not be equal: "AB"
  // lands on "AC", so the next line compares before the index is used.
  const auto it = std::lower_bound(kRegionCodes.begin(), kRegionCodes.end(), code);
  if (it == kRegionCodes.end() || *it != code) return std::nullopt;
  return static_cast<RegionId>(it - kRegionCodes.begin());
}

}  // namespace quorvanta::pii
