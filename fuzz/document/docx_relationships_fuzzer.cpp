// The rewrite of a DOCX relationships part over arbitrary text: a rebuilt
// part, or DecodeFailed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/documents/docx_relationships.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rewritten =
      engines::documents::rewrite_relationships_part("word/_rels/document.xml.rels", text, "/in/fuzz.docx");
  if (!rewritten && rewritten.error().kind != core::ErrorKind::DecodeFailed) __builtin_trap();
  return 0;
}
