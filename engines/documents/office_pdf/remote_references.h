// The copy of a document that LibreOffice and pandoc are handed holds no
// reference they would fetch from elsewhere: relationships that point
// outside an Office Open XML package (hyperlinks aside, which are only
// followed when clicked), fields that include a picture or text from an
// address, absolute hrefs and sources of pictures, objects, style sheets and
// fonts in OpenDocument, EPUB and SVG markup and in CSS, and in RTF the
// INCLUDEPICTURE and INCLUDETEXT field instructions and the data of linked
// objects. A picture that was only linked is absent from the result; the
// count of what was dropped becomes one note.
//
// SVG has its own checks, which refuse every reference outside the file.
// Markup that does not parse is left as it is (the reader refuses it, and
// the program runs without network access in any case). Pure functions;
// calls may run at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engines/documents/office_pdf/office_to_pdf.h"

namespace quorvanta::documents::office_pdf {

struct LocalCopy {
  std::string bytes;
  std::uint64_t dropped = 0;  // remote references taken out
};

// True for a reference that names something outside the document: a URI
// with a scheme (http:, file:, smb:, a drive letter...) other than data:, a
// network path ("//host/...", "\\host\..."). Character references are
// decoded and surrounding white space ignored.
bool is_remote_reference(std::string_view value);

// The markup kinds a pass understands.
enum class MarkupKind : std::uint8_t {
  Relationships,  // an Office Open XML .rels part
  Markup,         // any other XML: Office parts, OpenDocument, XHTML, OPF, SVG
};

// One XML part without its remote references; the part unchanged when it
// does not parse.
LocalCopy drop_remote_in_xml(std::string_view xml, MarkupKind kind);

// A style sheet with every url() and @import of a remote reference emptied.
LocalCopy drop_remote_in_css(std::string_view css);

// An RTF document without its fetching field instructions and linked-object
// data (the field results and object pictures stay).
LocalCopy drop_remote_in_rtf(std::string_view rtf);

// Makes `bytes`, a source of `input_format` (docx, xlsx, pptx, odt, ods,
// odp, epub, rtf; any other format is left alone), the local copy and
// answers how many references were dropped; with none they are untouched,
// and so are packages this reader cannot take apart (the converter refuses
// them in its own words).
OfficeResult<std::uint64_t> drop_remote_references(std::string& bytes, std::string_view input_format,
                                                   const DocHelperRequest& request);

// "1 remote reference was dropped; ..." / "N remote references were dropped; ...".
std::string remote_references_note(std::uint64_t dropped);

}  // namespace quorvanta::documents::office_pdf
