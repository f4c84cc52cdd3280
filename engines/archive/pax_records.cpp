/*
 * Walks the payload record by record, using each decimal length to find the next one; a single
 * malformed record rejects the whole payload.
 */
#include "engines/archive/pax_records.h"

namespace quorvanta::engines::archive {

std::expected<std::vector<PaxRecord>, std::string> parse_pax_records(std::string_view payload) {
  const auto malformed = [] { return std::unexpected(std::string("malformed pax extension")); };
  std::vector<PaxRecord> records;
  while (!payload.empty()) {
    const std::size_t space = payload.find(' ');
    if (space == 0 || space == std::string_view::npos || space > 20) return malformed();
    std::size_t length = 0;
    for (const char c : payload.substr(0, space)) {
      if (c < '0' || c > '9') return malformed();
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // The length must leave room after the space and end on a newline inside the payload. For "11
    // path=ab\n", space is 2 and the body is the 7 bytes "path=ab".
    if (length <= space + 1 || length > payload.size() || payload[length - 1] != '\n') {
      return malformed();
    }
    const std::string_view body = payload.substr(space + 1, length - space - 2);
    // Splits at the first equals sign, so a value may contain more of them.
    const std::size_t equals = body.find('=');
    if (equals == std::string_view::npos) return malformed();
    records.push_back({body.substr(0, equals), body.substr(equals + 1)});
    payload.remove_prefix(length);
  }
  return records;
}

}  // namespace quorvanta::engines::archive
