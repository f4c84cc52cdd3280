// The EPUB omission scan over arbitrary bytes: the first byte is the length
// of the Markdown made from the book, which follows it; the rest is the book.
// The scan counts the pictures and links of the spine documents the Markdown
// no longer holds, or fails with a helper failure; never a crash or a hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/documents/helper/to_markdown/epub_omissions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  if (size == 0) return 0;
  const std::size_t markdown_size = std::min<std::size_t>(data[0], size - 1);
  const std::string_view markdown(reinterpret_cast<const char*>(data) + 1, markdown_size);
  const std::string_view book(reinterpret_cast<const char*>(data) + 1 + markdown_size, size - 1 - markdown_size);
  core::dochelper::DocHelperRequest request;
  request.input_path = "/in/fuzz.epub";
  request.input_format = "epub";
  request.output_path = "/out/fuzz.md";
  request.input_bytes = book.size();
  request.output_bytes = 1 << 20;
  std::vector<std::string> notes;
  const auto scanned = engines::documents::scan_epub_omissions(book, markdown, request, notes);
  if (scanned && (scanned->images > book.size() || scanned->links > book.size())) __builtin_trap();
  return 0;
}
