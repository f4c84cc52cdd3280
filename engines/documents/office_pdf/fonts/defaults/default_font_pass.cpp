// The default-font pass: Word document defaults, spreadsheet fonts and
// presentation text styles and runs get the default family where they name
// none; a missing Word or spreadsheet styles part is created and registered.
#include <array>
#include <string>

#include "engines/documents/office_pdf/fonts/defaults/default_fonts.h"

namespace quorvanta::documents::office_fonts {

namespace {

constexpr std::array<std::string_view, 4> kWordDefaultsPath = {"w:styles", "w:docDefaults", "w:rPrDefault",
                                                               "w:rPr"};

bool spreadsheet_font(std::span<const std::string> stack) {
  // The exact depth matters: a font under styleSheet, dxfs, dxf sits four deep and is left alone,
  // so differential formats gain no font name.
  return stack.size() == 3 && stack[0] == "styleSheet" && stack[1] == "fonts" && stack[2] == "font";
}

OfficeResult<std::string> word_defaults(std::string_view text, std::string_view family,
                                        const DocHelperRequest& request) {
  return edit_office_xml_path(
      text, kWordDefaultsPath,
      [&](std::string_view content) { return complete_word_run_fonts(content, family, request); }, request);
}

OfficeResult<std::string> presentation_defaults(std::string_view text, std::string_view family,
                                                const DocHelperRequest& request) {
  // Covers a:lvl1pPr to a:lvl9pPr, the nine list levels of DrawingML. Each round edits the text
  // the previous one produced, so the additions build up in one string.
  std::string current(text);
  for (int level = 1; level <= 9; ++level) {
    const std::string level_name = "a:lvl" + std::to_string(level) + "pPr";
    const std::array<std::string_view, 4> path = {"p:presentation", "p:defaultTextStyle", level_name, "a:defRPr"};
    current = QV_TRY(edit_office_xml_path(
        current, path,
        [&](std::string_view content) { return ensure_drawingml_latin(content, family, request); }, request));
  }
  return current;
}

std::string spreadsheet_styles_template(std::string_view family) {
  // The smallest style set whose indexes all resolve: every fontId, fillId, borderId and xfId of 0
  // points at the first entry of its list, and each count matches its entries. Spreadsheet
  // applications reserve the first two fills for none and gray125, so both are present.
  std::string out = "<styleSheet xmlns=\"";
  out.append(kSpreadsheetmlNamespace)
      .append("\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"")
      .append(family)
      .append(
          "\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
          "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border/></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
          "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
          "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
          "</styleSheet>");
  return out;
}

}  // namespace

// Fonts that already have a name child are skipped whatever its value; the others get one in front
// of their existing content. Edits are gathered against the unchanged text and applied together,
// so the offsets from the scan stay valid.
OfficeResult<std::string> complete_spreadsheet_font_names(std::string_view text, std::string_view family,
                                                          const DocHelperRequest& request) {
  const auto fonts = QV_TRY(scan_office_xml_elements(text, spreadsheet_font, request));
  const OfficeXmlSelection name_child = top_level_named("name");
  std::vector<OfficeXmlEdit> edits;
  for (const OfficeXmlElement& font : fonts) {
    const std::string_view old = text.substr(font.content_start, font.content_end - font.content_start);
    const auto names = QV_TRY(scan_office_xml_elements(old, name_child, request));
    if (!names.empty()) continue;
    // The element declares its own namespace, so it is a SpreadsheetML name even where the part
    // binds that namespace to a prefix.
    std::string content = "<name xmlns=\"";
    content.append(kSpreadsheetmlNamespace).append("\" val=\"").append(family).append("\"/>").append(old);
    edits.push_back(element_content_edit(text, font, content));
  }
  return apply_office_xml_edits(text, std::move(edits), request);
}

// Completes existing parts in one walk over the entries, then adds a styles part if the walk found
// none for the input format. The first failure ends the pass, and results stored in rewritten
// before it remain there.
OfficeResult<void> apply_office_default_font(const std::vector<OfficeEntry>& entries,
                                             RewrittenEntries& rewritten, NewParts& new_parts,
                                             const OfficeDefaultFont& font, const DocHelperRequest& request) {
  const std::string_view family = font.family;
  bool has_word_styles = false;
  bool has_sheet_styles = false;
  for (const OfficeEntry& entry : entries) {
    has_word_styles = has_word_styles || entry.name == "word/styles.xml";
    has_sheet_styles = has_sheet_styles || entry.name == "xl/styles.xml";
    const auto stored = rewritten.find(entry.index);
    // Text already rewritten for this entry takes precedence over the package's content, so
    // earlier changes are built upon and not lost.
    const std::string_view current = stored != rewritten.end() ? std::string_view(stored->second) : entry.content;
    OfficeResult<std::string> result;
    if (entry.name == "xl/styles.xml") {
      result = complete_spreadsheet_font_names(current, family, request);
    } else if (entry.name == "word/styles.xml") {
      result = word_defaults(current, family, request);
    } else if (entry.name == "ppt/presentation.xml") {
      // The flag governs presentation parts only; Word and spreadsheet styles are completed
      // regardless. This branch must precede the "ppt/" prefix test, which would match this name
      // as well.
      if (!font.needs_latin_default) continue;
      result = presentation_defaults(current, family, request);
    } else if (entry.name.starts_with("ppt/")) {
      if (!font.needs_latin_default) continue;
      result = complete_drawingml_run_fonts(current, family, request);
    } else {
      continue;
    }
    if (!result) return std::unexpected(std::move(result.error()));
    // Unchanged text is not stored, so the pass adds no entry to rewritten for a part it left
    // alone. The comparison comes before the assignment because current may view the very string
    // being replaced.
    if (*result != current) rewritten[entry.index] = std::move(*result);
  }
  // Decided only after the loop, since a styles part may be the last entry. The new part is placed
  // in new_parts before registration, which receives that map.
  if (request.input_format == "docx" && !has_word_styles) {
    // An empty root goes through the same edit as an existing part, so created and completed Word
    // defaults come from one routine.
    const std::string seed = "<w:styles xmlns:w=\"" + std::string(kWordprocessingmlNamespace) + "\"/>";
    new_parts["word/styles.xml"] = QV_TRY(word_defaults(seed, family, request));
    QV_TRY(register_office_styles_part(entries, rewritten, new_parts, request));
  } else if (request.input_format == "xlsx" && !has_sheet_styles) {
    new_parts["xl/styles.xml"] = spreadsheet_styles_template(family);
    QV_TRY(register_office_styles_part(entries, rewritten, new_parts, request));
  }
  return {};
}

}  // namespace quorvanta::documents::office_fonts
