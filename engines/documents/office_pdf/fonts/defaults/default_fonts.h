// Making a default font family explicit in an Office package: the leaf
// actions on Word and DrawingML run properties, the check whether a
// presentation needs a Latin default, the run fonts of presentation parts,
// the registration of a created styles part, and the pass over the scanned
// entries that puts them together. Only adds fonts; never replaces a family
// the document names. Every change is a splice at offsets found by the
// bounded scan. Pure functions over their arguments; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engines/documents/office_pdf/fonts/office_font_data.h"
#include "engines/documents/office_pdf/fonts/office_xml.h"

namespace quorvanta::documents::office_fonts {

// Content of a w:rPr with its last top-level rFonts completed with the ascii,
// hAnsi and cs slots that neither name nor theme; an rFonts is created when
// there is none.
OfficeResult<std::string> complete_word_run_fonts(std::string_view content, std::string_view font,
                                                  const DocHelperRequest& request);

// Content of DrawingML run properties with an a:latin appended when it has
// no top-level latin at all.
OfficeResult<std::string> ensure_drawingml_latin(std::string_view content, std::string_view typeface,
                                                 const DocHelperRequest& request);

// True for a PPTX whose theme and text styles name no Latin typeface.
OfficeResult<bool> presentation_needs_latin_default(const std::vector<OfficeEntry>& entries,
                                                    const DocHelperRequest& request);

// Every DrawingML run-properties element gets an a:latin with the family,
// and every run, paragraph and paragraph-properties element run properties.
OfficeResult<std::string> complete_drawingml_run_fonts(std::string_view text, std::string_view family,
                                                       const DocHelperRequest& request);

// Registers a created word/styles.xml or xl/styles.xml in the main part's
// relationships and in [Content_Types].xml, creating either when missing.
OfficeResult<void> register_office_styles_part(const std::vector<OfficeEntry>& entries,
                                               RewrittenEntries& rewritten, NewParts& new_parts,
                                               const DocHelperRequest& request);

// Fonts of the spreadsheet styles part: a name child for every font of
// styleSheet/fonts that has none.
OfficeResult<std::string> complete_spreadsheet_font_names(std::string_view text, std::string_view family,
                                                          const DocHelperRequest& request);

// The default-font pass over the scanned entries.
OfficeResult<void> apply_office_default_font(const std::vector<OfficeEntry>& entries,
                                             RewrittenEntries& rewritten, NewParts& new_parts,
                                             const OfficeDefaultFont& font, const DocHelperRequest& request);

}  // namespace quorvanta::documents::office_fonts
