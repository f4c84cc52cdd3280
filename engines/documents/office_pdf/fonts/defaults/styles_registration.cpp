// Registration of a created styles part in the package's relationships and
// content types.
#include <array>
#include <set>

#include "engines/documents/office_pdf/fonts/defaults/default_fonts.h"

namespace quorvanta::documents::office_fonts {

namespace {

struct Task {
  std::string part;
  std::string_view root;
  std::string_view ns;
};

bool child_of_root(std::span<const std::string> stack) { return stack.size() == 2; }

}  // namespace

OfficeResult<void> register_office_styles_part(const std::vector<OfficeEntry>& entries,
                                               RewrittenEntries& rewritten, NewParts& new_parts,
                                               const DocHelperRequest& request) {
  const bool docx = request.input_format == "docx";
  const std::string_view folder = docx ? "word" : "xl";
  const std::string_view suffix = docx ? "wordprocessingml.styles" : "spreadsheetml.styles";
  const std::string styles_part = "/" + std::string(folder) + "/styles.xml";
  const std::string styles_type = std::string(kOfficeDocumentRelationshipsNamespace) + "/styles";
  const std::array<Task, 2> tasks = {
      Task{docx ? "word/_rels/document.xml.rels" : "xl/_rels/workbook.xml.rels", "Relationships",
           kPackageRelationshipsNamespace},
      Task{"[Content_Types].xml", "Types", kContentTypesNamespace}};
  for (std::size_t t = 0; t < tasks.size(); ++t) {
    const Task& task = tasks[t];
    const OfficeEntry* existing = nullptr;
    for (const OfficeEntry& entry : entries) {
      if (entry.name == task.part) {
        existing = &entry;
        break;
      }
    }
    const std::string seed = "<" + std::string(task.root) + " xmlns=\"" + std::string(task.ns) + "\"/>";
    const std::string_view text = existing != nullptr ? std::string_view(existing->content) : seed;
    const auto children = QV_TRY(scan_office_xml_elements(text, child_of_root, request));
    bool registered = false;
    std::set<std::string, std::less<>> identifiers;
    for (const OfficeXmlElement& child : children) {
      for (const OfficeXmlAttribute& a : child.attributes) {
        if (a.name == "PartName" && a.value == styles_part) registered = true;
        if (a.name == "Type" && a.value == styles_type) registered = true;
        if (a.name == "Id") identifiers.insert(a.value);
      }
    }
    if (registered) continue;
    std::string snippet;
    if (t == 0) {
      std::string identifier = "quorvantaStyles";
      while (identifiers.contains(identifier)) identifier += '_';
      snippet = "<Relationship xmlns=\"" + std::string(task.ns) + "\" Id=\"" + identifier + "\" Type=\"" +
                styles_type + "\" Target=\"styles.xml\"/>";
    } else {
      snippet = "<Override xmlns=\"" + std::string(task.ns) + "\" PartName=\"" + styles_part +
                "\" ContentType=\"application/vnd.openxmlformats-officedocument." + std::string(suffix) +
                "+xml\"/>";
    }
    const std::array<std::string_view, 1> path = {task.root};
    std::string updated = QV_TRY(edit_office_xml_path(text, path, append_snippet(std::move(snippet)), request));
    if (existing != nullptr) {
      rewritten[existing->index] = std::move(updated);
    } else {
      new_parts[task.part] = std::move(updated);
    }
  }
  return {};
}

}  // namespace quorvanta::documents::office_fonts
