// The records of a PAX extension header: "<length> <key>=<value>\n", where
// the length counts the whole record. Pure function; safe on any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::engines::archive {

struct PaxRecord {
  std::string_view key;
  std::string_view value;  // bytes, unchanged
};

// The records of `payload` in order (views into it), or "malformed pax
// extension" when any record does not have the form above.
std::expected<std::vector<PaxRecord>, std::string> parse_pax_records(std::string_view payload);

}  // namespace quorvanta::engines::archive
