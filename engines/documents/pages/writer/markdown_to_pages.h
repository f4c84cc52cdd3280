// Markdown to a new Pages document: the helper's "markdown_to_pages" work.
// The Markdown is read under the request's byte limit, checked and parsed by
// the Markdown preflight, flattened into one body text, and written as a new
// A4 document with six heading styles, list paragraph styles, bold, italic
// and Courier runs, tables on pages of their own and the title in the
// document's properties. One request on its thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "engines/documents/pages/writer/pages_body_plan.h"
#include "pages-codec/document/object_store.h"

namespace quorvanta::engines::documents::pages {

inline constexpr std::uint64_t kPagesMarkdownTextBudget = 1'000'000;

// Writes the Pages document; appends what the format dropped or changed to
// `warnings`.
std::expected<core::dochelper::Omissions, core::dochelper::Failure> write_pages_document(
    const core::dochelper::DocHelperRequest& request, std::vector<std::string>& warnings);

// The document title: the request's title when given (even empty), else the
// stem of the input's last component, else "document".
std::string pages_document_title(const core::dochelper::DocHelperRequest& request);

// The new document with the plan's text, styles and tables, before it is
// written; `warnings` gets the table warnings.
pages_codec::IworkResult<pages_codec::IworkDocument> build_pages_document(
    const PagesBodyPlan& plan, std::vector<std::string>& warnings);

// Gives one heading range its paragraph style: level 0 counts as 1, levels
// above 6 take the sixth style.
pages_codec::IworkResult<void> apply_heading_style(pages_codec::IworkDocument& document,
                                                   std::uint64_t storage, PagesRange range,
                                                   std::uint32_t level,
                                                   const std::vector<std::uint64_t>& heading_styles);

// Creates table number `number` ("Table {number}") on the page `anchor`
// ("page N"), filled from A1, as one edit that is undone when it fails.
pages_codec::IworkResult<std::uint64_t> insert_pages_table(
    pages_codec::IworkDocument& document, std::string_view anchor, std::uint64_t number,
    const std::vector<std::vector<std::string>>& rows);

}  // namespace quorvanta::engines::documents::pages
