// The one walker of the XML parts of the Office packages the documents
// engine writes (Word, the DOCX made from images, PowerPoint), and the
// element visitor of the images-to-DOCX check.
//
// The walker enforces what every re-read of a written part shares: one root
// element, at most 128 open elements, only XML characters in text and
// attribute values, no CDATA section and no document type declaration,
// references only inside the root. It calls the caller's check (cancellation
// and deadline) and the caller's visitor at every start or empty element.
// Every failure of its own is ValidationFailed with operation "convert
// document" and the given path. It runs on the calling thread and keeps
// nothing.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::core {

// Qualified attribute name (prefix included, "r:embed") to its unescaped
// value. Views into the reader's buffers, valid during the visit.
using OoxmlAttributes = std::map<std::string_view, std::string_view, std::less<>>;

using OoxmlCheck = std::function<Result<void>()>;
// (local name, attributes); the visitor's context is its own capture.
using OoxmlVisitor = std::function<Result<void>(std::string_view, const OoxmlAttributes&)>;

Result<void> validate_ooxml_package(std::string_view xml, const std::filesystem::path& path,
                                    const OoxmlCheck& check, const OoxmlVisitor& visitor);

// ValidationFailed with the reader's error text.
Error ooxml_error_from_xml(const std::filesystem::path& path, std::string detail);
// ValidationFailed "unbalanced document XML".
Error ooxml_error_unbalanced(const std::filesystem::path& path);

inline constexpr std::string_view kOoxmlImageRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The images-to-DOCX package: seven parts, one of them the image.
struct ImageDocxVisitorContext {
  std::string part_name;  // the part being walked
  std::array<std::string, 7> package_parts;
  std::string image_part;
  bool* image_referenced = nullptr;
  bool* image_relationship_found = nullptr;
};

// Sets the flags when the main part shows the image ("blip" with r:embed
// "rIdImage") and the document's relationships point at it; refuses a
// relationship without a target, pointing outside the package or external.
Result<void> visit_image_docx_element(std::string_view local_name, const OoxmlAttributes& attributes,
                                      const ImageDocxVisitorContext& context,
                                      const std::filesystem::path& path);

}  // namespace quorvanta::core
