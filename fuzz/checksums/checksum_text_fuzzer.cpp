// Checksum files read back, over arbitrary bytes: the whole-file reader (both
// line forms, escapes, CR LF, byte-order marks, binary markers) answers or
// fails with its own error, every entry it gives is a safe relative path, and
// the line the writer makes for it reads back to the same entry. The pasted
// digest reader takes the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/actions/checksums/checksum_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  using namespace quorvanta::engines::actions;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)checksums_parse_digest(text);
  const auto entries = parse_checksum_text(text, "/in/sums.sha256");
  if (!entries) {
    const auto kind = entries.error().kind;
    if (kind != core::ErrorKind::DecodeFailed && kind != core::ErrorKind::LimitsExceeded) __builtin_trap();
    return 0;
  }
  for (const ChecksumEntry& entry : *entries) {
    if (checksums_check_relative_path(entry.path)) __builtin_trap();
    const auto line = checksums_format_line(entry);
    if (!line) continue;  // a name that is not UTF-8 is refused by the writer
    if (!line->ends_with('\n')) __builtin_trap();
    const auto again = parse_checksum_line(std::string_view(*line).substr(0, line->size() - 1));
    if (!again || *again != entry) __builtin_trap();
  }
  return 0;
}
