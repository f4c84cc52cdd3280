/*
 * Finds the families that text uses in two stages. One scanner per package entry walks its XML and
 * adds to a shared PackageFacts: a font reference goes to the used set, to the style that holds it
 * or to the list fonts. Once all entries are read, families_in_use follows style references from
 * the text and the default styles, then adds the fonts of reached styles and, if lists occur, the
 * list fonts. Outside DOCX no style or list is tracked, so the references that count go straight
 * to the used set.
 */
#include "engines/documents/office_pdf/fonts/resolve/office_font_use.h"

#include <map>
#include <optional>

#include "engines/documents/office_pdf/fonts/office_xml.h"

namespace quorvanta::documents::office_fonts {
namespace {

struct StyleFacts {
  std::vector<std::string> families;
  std::vector<std::string> parents;  // basedOn and link
  bool is_default = false;
  bool lists = false;  // a list style
};

struct PackageFacts {
  std::set<std::string, std::less<>> used;       // family keys of text, defaults and themes
  std::vector<std::string> list_families;        // numbering.xml
  std::map<std::string, StyleFacts> styles;      // by style id
  std::set<std::string, std::less<>> style_uses;  // style ids the text names
  bool has_lists = false;
};

// Compares local names, so "w:val" and "val" both match "val"; the first match wins. The view
// borrows from the attribute, so callers copy what they keep.
std::optional<std::string_view> attribute(std::span<const OfficeXmlAttribute> attributes, std::string_view local) {
  for (const OfficeXmlAttribute& a : attributes) {
    if (xml_local_name(a.name) == local) return a.value;
  }
  return std::nullopt;
}

class UseScanner final : public OfficeXmlVisitor {
 public:
  UseScanner(std::string_view name, bool docx, PackageFacts& facts)
      : facts_(facts), docx_(docx), styles_(docx && name == "word/styles.xml"),
        numbering_(docx && name == "word/numbering.xml"), declarations_(name == "word/fontTable.xml"),
        theme_(name.find("/theme/") != std::string_view::npos) {}

  OfficeResult<void> start(std::string_view qualified, std::span<const OfficeXmlAttribute> attributes,
                           bool self_closing) override {
    const std::string_view element = xml_local_name(qualified);
    // A self-closing style holds no fonts or parents and has no end() to close it, so it never
    // becomes the current style.
    if (styles_ && element == "style" && !self_closing) {
      style_ = std::string(attribute(attributes, "styleId").value_or(""));
      // The depth before the style is entered: with the style at depth 1, its children run at 2 or
      // more, and only its own end brings depth_ back to 1.
      style_depth_ = depth_;
      facts_.styles[*style_].is_default = attribute(attributes, "default").value_or("") == "1" ||
                                          attribute(attributes, "default").value_or("") == "true";
    }
    if (docx_) note_structure(element, attributes);
    if (!declarations_) {
      for (const OfficeXmlAttribute& a : attributes) {
        const std::string_view name = xml_local_name(a.name);
        const bool word_font = docx_ && element == "rFonts" &&
                               (name == "ascii" || name == "hAnsi" || name == "eastAsia" || name == "cs");
        // A theme's <a:font script="…"> serves only text in that script.
        const bool script_font = theme_ && element == "font";
        const bool sheet_font = !docx_ && (name == "val" && (element == "name" || element == "rFont"));
        if ((name == "typeface" && !script_font) || word_font || sheet_font) note_family(a.value);
      }
    }
    // Self-closing elements leave the depth alone, so this count relies on end() coming only for
    // elements that were opened.
    if (!self_closing) ++depth_;
    return {};
  }

  OfficeResult<void> end() override {
    if (depth_ > 0) --depth_;
    if (style_ && depth_ == style_depth_) style_.reset();
    return {};
  }

 private:
  void note_structure(std::string_view element, std::span<const OfficeXmlAttribute> attributes) {
    // Checked before the "val" test below because numPr holds its settings in child elements.
    // Inside styles.xml it proves nothing until some text reaches the style, so numId marks the
    // style instead.
    if (element == "numPr" && !styles_) facts_.has_lists = true;
    const auto value = attribute(attributes, "val");
    if (!value) return;
    if (style_ && (element == "basedOn" || element == "link")) {
      facts_.styles[*style_].parents.emplace_back(*value);
    } else if (!styles_ && (element == "pStyle" || element == "rStyle" || element == "tblStyle")) {
      facts_.style_uses.emplace(*value);
    } else if (style_ && element == "numId") {
      facts_.styles[*style_].lists = true;
    }
  }

  void note_family(std::string_view family) {
    std::string key = office_family_key(family);
    if (style_) {
      facts_.styles[*style_].families.push_back(std::move(key));
    } else if (numbering_) {
      facts_.list_families.push_back(std::move(key));
    } else {
      facts_.used.insert(std::move(key));
    }
  }

  PackageFacts& facts_;
  bool docx_, styles_, numbering_, declarations_, theme_;
  std::size_t depth_ = 0;
  std::optional<std::string> style_;
  std::size_t style_depth_ = 0;
};

}  // namespace

OfficeResult<std::set<std::string, std::less<>>> families_in_use(const std::vector<OfficeEntry>& entries,
                                                                 const DocHelperRequest& request) {
  const bool docx = request.input_format == "docx";
  PackageFacts facts;
  for (const OfficeEntry& entry : entries) {
    UseScanner scanner(entry.name, docx, facts);
    QV_TRY(visit_office_xml(entry.content, scanner, request));
  }
  // The styles the text reaches, through the styles they are based on.
  std::vector<std::string> pending(facts.style_uses.begin(), facts.style_uses.end());
  for (const auto& [id, style] : facts.styles) {
    if (style.is_default) pending.push_back(id);
  }
  std::set<std::string, std::less<>> reached;
  while (!pending.empty()) {
    std::string id = std::move(pending.back());
    pending.pop_back();
    // Linked styles can name each other, as "Title" and "TitleChar" may; visiting each id once
    // ends the walk.
    if (!reached.insert(id).second) continue;
    const auto found = facts.styles.find(id);
    // An id that the text names but no style defines adds nothing.
    if (found == facts.styles.end()) continue;
    facts.used.insert(found->second.families.begin(), found->second.families.end());
    facts.has_lists = facts.has_lists || found->second.lists;
    pending.insert(pending.end(), found->second.parents.begin(), found->second.parents.end());
  }
  // Must follow the walk, since a reached style can be what sets has_lists.
  if (facts.has_lists) facts.used.insert(facts.list_families.begin(), facts.list_families.end());
  return std::move(facts.used);
}

}  // namespace quorvanta::documents::office_fonts
