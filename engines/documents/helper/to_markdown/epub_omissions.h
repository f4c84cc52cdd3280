// Counts the pictures and links of an EPUB book's reading order (its spine
// documents) that the Markdown made from it no longer holds.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::engines::documents {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;
using core::dochelper::Omissions;

inline constexpr std::uint64_t kEpubScanByteBudget = 64ull << 20;
inline constexpr std::uint64_t kEpubScanEntryLimit = 65536;

// The part name that `href` names, relative to the folder of `base_part`.
std::expected<std::string, Failure> resolve_epub_part(std::string_view base_part, std::string_view href,
                                                      const DocHelperRequest& request);

// The unescaped value of the attribute named exactly `qualified_name`, or
// nothing when the element has none.
std::expected<std::optional<std::string>, Failure> epub_xml_attribute(const core::xml::XmlStartElement& element,
                                                                      std::string_view qualified_name,
                                                                      const DocHelperRequest& request);

// A spine document that is not well-formed is not counted; a note in
// `notes` names it.
std::expected<Omissions, Failure> scan_epub_omissions(std::string_view bytes, std::string_view markdown,
                                                      const DocHelperRequest& request, std::vector<std::string>& notes);

}  // namespace quorvanta::engines::documents
