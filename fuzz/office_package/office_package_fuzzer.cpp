// The Office package checks over arbitrary bytes: the encrypted-package and
// entry tests the document helper makes before it reads a package, the
// package checks made before LibreOffice renders one (entry count, declared
// and real inflated sizes) and the presentation scan (every relationship
// target resolved against the entries, hidden slides). Each answers or fails
// with a helper failure, never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/documents/helper/to_markdown/office_text.h"
#include "engines/documents/office_pdf/office_to_pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)engines::documents::is_encrypted_office_package(bytes);
  (void)engines::documents::zip_has_entry(bytes, "mimetype");
  (void)engines::documents::zip_has_entry(bytes, "[Content_Types].xml");
  core::dochelper::DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::OfficeToPdf;
  request.input_path = "/in/fuzz.pptx";
  request.input_format = "pptx";
  request.output_path = "/out/fuzz.pdf";
  request.input_bytes = size;
  request.output_bytes = 1 << 20;
  auto package = documents::office_fonts::OfficePackage::open(bytes, request);
  if (!package) return 0;
  if (!documents::office_pdf::check_office_package(*package, request)) return 0;
  std::vector<std::string> warnings;
  (void)documents::office_pdf::scan_presentation_parts(*package, request, warnings);
  return 0;
}
