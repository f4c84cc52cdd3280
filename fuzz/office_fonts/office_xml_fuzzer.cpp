/*
 * Parses the same bytes twice, as a whole document and as a fragment, and records the events of
 * each parse as text lines. When the document parse succeeds and the input holds no "<!DOCTYPE",
 * the fragment parse must succeed too and give identical lines, or the run aborts. The office XML
 * scanner then goes over the same bytes with a callback that accepts everything, and its result is
 * discarded.
 */
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_reader.h"
#include "engines/documents/office_pdf/fonts/office_xml.h"

namespace {

namespace xml = quorvanta::core::xml;

// One line per element event: depth, name, span, and per attribute its value
// and its value span.
class Events final : public xml::XmlHandler {
 public:
  // The input must be the very bytes given to read_xml, since the spans are used as offsets into
  // it. Only a view is kept, so the bytes must outlive the handler.
  explicit Events(std::string_view input) : input_(input) {}
  std::vector<std::string> lines;

  quorvanta::core::Result<void> start_element(const xml::XmlStartElement& e) override {
    std::string line = "s" + std::to_string(e.depth) + std::string(e.name.local_name) + "@" +
                       std::to_string(e.span.offset) + "+" + std::to_string(e.span.length);
    // The value is checked here against the raw text; the line keeps only the attribute's name and
    // the offset of its value, so those are what the two parses are compared on.
    for (const xml::XmlAttribute& a : e.attributes) {
      const std::string_view raw = input_.substr(a.value_span.offset, a.value_span.length);
      // Without references and white space other than spaces the value is
      // the text as written.
      if (raw.find_first_of("&\t\r\n") == std::string_view::npos && raw != a.value) std::abort();
      line += " " + std::string(a.name.local_name) + "=" + std::to_string(a.value_span.offset);
    }
    lines.push_back(std::move(line));
    return {};
  }
  quorvanta::core::Result<void> end_element(const xml::XmlEndElement& e) override {
    lines.push_back("e" + std::to_string(e.depth) + "@" + std::to_string(e.span.offset));
    return {};
  }

 private:
  std::string_view input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  xml::XmlReaderOptions document;
  document.namespaces = false;
  document.attribute_spans = true;
  xml::XmlReaderOptions fragment = document;
  fragment.fragment = true;
  Events whole(input);
  Events content(input);
  const bool whole_ok = xml::read_xml(input, document, whole).has_value();
  const bool content_ok = xml::read_xml(input, fragment, content).has_value();
  // The comparison runs one way: input that only the fragment parse accepts passes. The search
  // covers the raw bytes, so the word inside a comment or a text skips the comparison as well.
  if (whole_ok && input.find("<!DOCTYPE") == std::string_view::npos) {
    if (!content_ok || whole.lines != content.lines) std::abort();
  }
  quorvanta::core::dochelper::DocHelperRequest request;
  request.input_path = "/fuzz.xml";
  (void)quorvanta::documents::office_fonts::scan_office_xml_elements(
      input, [](std::span<const std::string>) { return true; }, request);
  return 0;
}
