// libFuzzer entry: a ZIP package opened as a document must open or fail with
// its text, never crash; an opened document looks every object up and saves.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pages-codec/document/open_document.h"
#include "pages-codec/package/package_zip.h"

namespace {

using namespace quorvanta::pages_codec;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto package = iwork_read_package_zip(bytes);
  if (!package) return 0;
  auto document = iwork_document_from_package(std::move(*package));
  if (!document) return 0;
  for (const auto& [name, archives] : document->streams) {
    for (const IwaArchive& archive : archives) {
      const auto indexed = iwork_find_object(*document, archive.identifier);
      const auto linear = iwork_find_object_linear(*document, archive.identifier);
      check(indexed && linear && indexed->archive == linear->archive);
      (void)iwork_lookup_object(*document, archive.identifier);
    }
  }
  (void)iwork_component_index(*document);
  (void)iwork_missing_external_references(*document);
  const IworkPackage saved = iwork_save_document(*document);
  check(saved.entries.size() >= document->package.entries.size());
  return 0;
}
