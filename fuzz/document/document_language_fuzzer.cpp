// The language an e-book declares, read from the same arbitrary bytes as a
// Word package, as RTF and as Markdown front matter: always a tag ("und" when
// nothing usable is found); only the Word package reading may fail, and then
// with an Error of its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/documents/ebook_language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string_view format : {"docx", "rtf", "md"}) {
    const auto language = engines::documents::detect_document_language(bytes, format, 1 << 20, "/in/fuzz");
    if (!language) {
      if (format != "docx") __builtin_trap();
      continue;
    }
    if (language->empty()) __builtin_trap();
  }
  return 0;
}
