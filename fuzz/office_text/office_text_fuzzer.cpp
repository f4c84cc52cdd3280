// The document helper's own Markdown of presentations and workbooks over
// arbitrary bytes: PowerPoint and OpenDocument presentations, and XLSX, XLS
// and ODS workbooks (the first byte picks which), each with the encrypted
// package check before it. Each answers or fails with a converter failure,
// never a crash, a hang or unbounded memory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/documents/helper/to_markdown/office_text.h"

namespace {

constexpr std::array<std::string_view, 5> kFormats = {"pptx", "odp", "xlsx", "xls", "ods"};
constexpr std::uint64_t kOutputLimit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::engines::documents;
  if (size == 0) return 0;
  const std::string_view format = kFormats[data[0] % kFormats.size()];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (format == "pptx" || format == "odp") {
    (void)presentation_to_markdown(bytes, format == "odp", kOutputLimit);
  } else {
    (void)workbook_to_markdown(bytes, format, kOutputLimit);
  }
  return 0;
}
