// Run fonts of presentation parts: a Latin typeface for every run-properties
// element, and run properties for every run, paragraph and paragraph
// properties element that lacks them.
#include <array>

#include "core/error/utf8.h"
#include "engines/documents/office_pdf/fonts/defaults/default_fonts.h"

namespace quorvanta::documents::office_fonts {

namespace {

using core::dochelper::doc_helper_failure;

struct Owner {
  std::string_view name;
  std::string_view child;  // qualified name of a created child
  bool child_first;
};
constexpr std::array<Owner, 3> kOwners = {Owner{"r", "a:rPr", true}, Owner{"p", "a:endParaRPr", false},
                                          Owner{"pPr", "a:defRPr", false}};

bool is_run_properties(std::span<const std::string> stack) {
  const std::string& name = stack.back();
  return name == "rPr" || name == "defRPr" || name == "endParaRPr";
}

std::string_view content_of(std::string_view text, const OfficeXmlElement& element) {
  return text.substr(element.content_start, element.content_end - element.content_start);
}

}  // namespace

OfficeResult<std::string> complete_drawingml_run_fonts(std::string_view text, std::string_view family,
                                                       const DocHelperRequest& request) {
  std::string current(text);
  {
    const auto found = QV_TRY(scan_office_xml_elements(current, is_run_properties, request));
    std::vector<OfficeXmlEdit> edits;
    for (const OfficeXmlElement& element : found) {
      const std::string_view old = content_of(current, element);
      const std::string updated = QV_TRY(ensure_drawingml_latin(old, family, request));
      if (!element.self_closing && updated == old) continue;
      edits.push_back(element_content_edit(current, element, updated));
    }
    if (!edits.empty()) current = QV_TRY(apply_office_xml_edits(current, std::move(edits), request));
  }
  for (const Owner& owner : kOwners) {
    const auto owners = QV_TRY(scan_office_xml_elements(
        current, [name = owner.name](std::span<const std::string> stack) { return stack.back() == name; },
        request));
    const OfficeXmlSelection child = top_level_named(path_local_name(owner.child));
    std::vector<OfficeXmlEdit> edits;
    for (const OfficeXmlElement& element : owners) {
      const std::string_view old = content_of(current, element);
      const auto children = QV_TRY(scan_office_xml_elements(old, child, request));
      if (!children.empty()) continue;
      const std::string latin = QV_TRY(ensure_drawingml_latin({}, family, request));
      if (const auto fault = core::find_utf8_fault(latin)) {
        return std::unexpected(doc_helper_failure(request, "decode", core::utf8_fault_text(*fault)));
      }
      const std::string created = wrap_office_xml_element(owner.child, latin);
      std::string content;
      content.reserve(old.size() + created.size());
      if (owner.child_first) {
        content.append(created).append(old);
      } else {
        content.append(old).append(created);
      }
      edits.push_back(element_content_edit(current, element, content));
    }
    if (!edits.empty()) current = QV_TRY(apply_office_xml_edits(current, std::move(edits), request));
  }
  return current;
}

}  // namespace quorvanta::documents::office_fonts
