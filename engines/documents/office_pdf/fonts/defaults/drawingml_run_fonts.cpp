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

// Each stage is one scan that also notes which selected elements already
// hold the child looked for, then one splicing pass.
OfficeResult<std::string> complete_drawingml_run_fonts(std::string_view text, std::string_view family,
                                                       const DocHelperRequest& request) {
  const std::string latin = QV_TRY(ensure_drawingml_latin({}, family, request));
  if (const auto fault = core::find_utf8_fault(latin)) {
    return std::unexpected(doc_helper_failure(request, "decode", core::utf8_fault_text(*fault)));
  }
  std::string current(text);
  {
    const auto found = QV_TRY(scan_office_xml_elements(current, is_run_properties, "latin", request));
    std::vector<OfficeXmlEdit> edits;
    for (const OfficeXmlElement& element : found) {
      if (element.has_child) continue;
      std::string content(content_of(current, element));
      content.append(latin);
      edits.push_back(element_content_edit(current, element, content));
    }
    if (!edits.empty()) current = QV_TRY(apply_office_xml_edits(current, std::move(edits), request));
  }
  for (const Owner& owner : kOwners) {
    const auto owners = QV_TRY(scan_office_xml_elements(
        current, [name = owner.name](std::span<const std::string> stack) { return stack.back() == name; },
        path_local_name(owner.child), request));
    const std::string created = wrap_office_xml_element(owner.child, latin);
    std::vector<OfficeXmlEdit> edits;
    for (const OfficeXmlElement& element : owners) {
      if (element.has_child) continue;
      const std::string_view old = content_of(current, element);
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
