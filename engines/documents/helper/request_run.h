// Performing one checked request: dispatch by kind, one warnings list lent
// to the work, every failure and internal fault turned into the response's
// error, and the warnings bounded before they are answered.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"

namespace quorvanta::engines::documents {

using core::dochelper::DocHelperRequest;
using core::dochelper::DocHelperResponse;
using core::dochelper::Failure;
using core::dochelper::Omissions;

// The work of one kind: appends its notices to `warnings`.
using KindHandler =
    std::function<std::expected<Omissions, Failure>(const DocHelperRequest& request, std::vector<std::string>& warnings)>;

struct HelperHandlers {
  KindHandler write_pages_document;          // "markdown_to_pages"
  KindHandler convert_office_to_pdf;         // "office_to_pdf"
  KindHandler read_pages_markdown;           // "to_markdown" of "pages"
  KindHandler convert_document_to_markdown;  // "to_markdown" of anything else
};

// The handlers of this build.
HelperHandlers builtin_helper_handlers();

// At most the first 20 warnings, without control characters (C0, DEL and
// C1), each cut to at most 300 bytes at a character boundary.
std::vector<std::string> normalize_helper_warnings(std::vector<std::string> warnings);

// Never fails: every outcome, an internal fault included, is a response.
DocHelperResponse run_helper_request(const DocHelperRequest& request, const HelperHandlers& handlers);

}  // namespace quorvanta::engines::documents
