// The Office part walker with the images-to-DOCX visitor over arbitrary
// bytes: passes, or fails with ValidationFailed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document/ooxml_walk.h"

// Feeds the whole input as XML to the walker, whose callback passes the element names and
// attributes it gets to the image visitor, along with a fixed list of package parts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  bool referenced = false;
  bool related = false;
  // The context points at the two flags above, so they must outlive the walk. Their final values
  // are not checked here.
  const ImageDocxVisitorContext context{
      "word/_rels/document.xml.rels",
      {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
       "docProps/core.xml", "docProps/app.xml", "word/media/image1.png"},
      "word/media/image1.png",
      &referenced,
      &related};
  const auto walked = validate_ooxml_package(
      xml, "/out/fuzz.docx", nullptr, [&](std::string_view local, const OoxmlAttributes& attributes) {
        return visit_image_docx_element(local, attributes, context, "/out/fuzz.docx");
      });
  if (!walked && walked.error().kind != ErrorKind::ValidationFailed) __builtin_trap();
  return 0;
}
