// The leaf actions on run properties and the presentation check.
#include <algorithm>
#include <array>
#include <set>

#include "core/error/utf8.h"

#include "engines/documents/office_pdf/fonts/defaults/default_fonts.h"

namespace quorvanta::documents::office_fonts {

namespace {

using core::dochelper::doc_helper_failure;

struct Slot {
  std::string_view name;
  std::string_view theme;
};
constexpr std::array<Slot, 3> kWordSlots = {Slot{"ascii", "asciiTheme"}, Slot{"hAnsi", "hAnsiTheme"},
                                            Slot{"cs", "cstheme"}};

bool under_text_styles(std::span<const std::string> stack) {
  if (stack.back() != "latin") return false;
  return std::any_of(stack.begin(), stack.end() - 1,
                     [](const std::string& name) { return name == "defaultTextStyle" || name == "txStyles"; });
}

}  // namespace

OfficeResult<std::string> complete_word_run_fonts(std::string_view content, std::string_view font,
                                                  const DocHelperRequest& request) {
  const auto found = QV_TRY(scan_office_xml_elements(content, top_level_named("rFonts"), request));
  std::set<std::string_view, std::less<>> names;
  if (!found.empty()) {
    for (const OfficeXmlAttribute& a : found.back().attributes) names.insert(xml_local_name(a.name));
  }
  std::string additions;
  for (const Slot& slot : kWordSlots) {
    if (names.contains(slot.name) || names.contains(slot.theme)) continue;
    additions.append(" w:").append(slot.name).append("=\"").append(font).append("\"");
  }
  if (additions.empty()) return std::string(content);
  std::string declaration;
  if (found.empty() || !names.contains("w")) {
    declaration.append(" xmlns:w=\"").append(kWordprocessingmlNamespace).append("\"");
  }
  std::string out;
  if (found.empty()) {
    out.append(content).append("<w:rFonts").append(declaration).append(additions).append("/>");
    return out;
  }
  const OfficeXmlElement& element = found.back();
  const std::size_t at = element.element_start + 1 + element.name_len;
  out.reserve(content.size() + declaration.size() + additions.size());
  out.append(content.substr(0, at)).append(declaration).append(additions).append(content.substr(at));
  return out;
}

OfficeResult<std::string> ensure_drawingml_latin(std::string_view content, std::string_view typeface,
                                                 const DocHelperRequest& request) {
  const auto found = QV_TRY(scan_office_xml_elements(content, top_level_named("latin"), request));
  if (!found.empty()) return std::string(content);
  std::string out(content);
  out.append("<a:latin xmlns:a=\"")
      .append(kDrawingmlNamespace)
      .append("\" typeface=\"")
      .append(typeface)
      .append("\"/>");
  return out;
}

OfficeResult<bool> presentation_needs_latin_default(const std::vector<OfficeEntry>& entries,
                                                    const DocHelperRequest& request) {
  if (request.input_format != "pptx") return false;
  for (const OfficeEntry& entry : entries) {
    for (const OfficeFontReference& ref : entry.references) {
      if (ref.theme_slot == "+mn-lt" && !core::trim_unicode_white_space(ref.family).empty()) return false;
    }
    if (entry.name != "ppt/presentation.xml" && !entry.name.starts_with("ppt/slideMasters/")) continue;
    const auto latins = QV_TRY(scan_office_xml_elements(entry.content, under_text_styles, request));
    for (const OfficeXmlElement& latin : latins) {
      for (const OfficeXmlAttribute& a : latin.attributes) {
        if (xml_local_name(a.name) == "typeface" && a.value_end > a.value_start) return false;
      }
    }
  }
  return true;
}

}  // namespace quorvanta::documents::office_fonts
