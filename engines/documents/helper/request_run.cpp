/*
 * Runs one request through a table of handlers and turns whatever comes of it into a response.
 * run_helper_request owns the warnings list and lends it by reference to dispatch and on to the
 * handler, so notices gathered before a failure or an exception still reach the answer. dispatch
 * checks the protocol version first, then picks the handler by kind and, for Markdown output, by
 * input format. The warnings are cleaned and cut last, whichever way the work ended.
 */
#include "engines/documents/helper/request_run.h"

#include <utility>

#include "core/error/utf8.h"
#include "engines/documents/helper/markdown_conversion.h"
#include "engines/documents/pages/writer/markdown_to_pages.h"
#include "engines/documents/office_pdf/office_to_pdf.h"
#include "engines/documents/pages/reader/pages_markdown.h"

namespace quorvanta::engines::documents {

namespace {

using core::dochelper::doc_helper_failure;

constexpr std::size_t kMaxWarnings = 20;
constexpr std::size_t kMaxWarningBytes = 300;

// Takes code points, not bytes: 0x80 to 0x9F are controls as code points but also occur as
// continuation bytes of ordinary characters.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string without_controls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    if (length == 0) {  // cannot happen after utf8_lossy; never loop forever
      ++i;
      continue;
    }
    if (!is_control(core::utf8_decode(text, i, length))) kept.append(text.substr(i, length));
    i += length;
  }
  return kept;
}

std::expected<Omissions, Failure> dispatch(const DocHelperRequest& request, const HelperHandlers& handlers,
                                           std::vector<std::string>& warnings) {
  if (request.version != core::dochelper::kProtocolVersion) {
    return std::unexpected(
        doc_helper_failure(request, "protocol", "Document helper is not installed (protocol version mismatch)"));
  }
  switch (request.kind) {
    case core::dochelper::DocHelperKind::MarkdownToPages: return handlers.write_pages_document(request, warnings);
    case core::dochelper::DocHelperKind::OfficeToPdf: return handlers.convert_office_to_pdf(request, warnings);
    case core::dochelper::DocHelperKind::ToMarkdown:
      // Compared as written, so "Pages" with a capital goes to the other converter.
      if (request.input_format == "pages") return handlers.read_pages_markdown(request, warnings);
      return handlers.convert_document_to_markdown(request, warnings);
  }
  return std::unexpected(doc_helper_failure(request, "protocol", "Unknown request kind"));
}

}  // namespace

HelperHandlers builtin_helper_handlers() {
  HelperHandlers handlers;
  handlers.write_pages_document = pages::write_pages_document;
  handlers.read_pages_markdown = [](const DocHelperRequest& request, std::vector<std::string>& warnings) {
    return read_pages_markdown(request, warnings);
  };
  handlers.convert_office_to_pdf = [](const DocHelperRequest& request, std::vector<std::string>& warnings) {
    return quorvanta::documents::office_pdf::convert_office_to_pdf(request, warnings);
  };
  handlers.convert_document_to_markdown = [](const DocHelperRequest& request, std::vector<std::string>& warnings) {
    // Built for each call, since the back ends' read limit is this request's output_bytes.
    return convert_document_to_markdown(request, builtin_markdown_backends(request.output_bytes), warnings);
  };
  return handlers;
}

std::vector<std::string> normalize_helper_warnings(std::vector<std::string> warnings) {
  if (warnings.size() > kMaxWarnings) warnings.resize(kMaxWarnings);
  for (std::string& warning : warnings) {
    // The order matters: utf8_lossy comes first so that the decoding in without_controls meets
    // valid sequences, and the cut comes last so that removed characters do not use up the limit.
    // A 310-byte warning with 20 control bytes shrinks to 290 and is not cut.
    warning = std::string(core::utf8_prefix_at_boundary(without_controls(core::utf8_lossy(warning)), kMaxWarningBytes));
  }
  return warnings;
}

DocHelperResponse run_helper_request(const DocHelperRequest& request, const HelperHandlers& handlers) {
  std::vector<std::string> warnings;
  std::expected<Omissions, Failure> result = Omissions{};
  // The guard: any fault of the work (std::bad_alloc under the helper's
  // memory cap is the one to expect) becomes a "panic" answer, keeping the
  // warnings gathered before it.
  try {
    result = dispatch(request, handlers, warnings);
  } catch (...) {
    result = std::unexpected(doc_helper_failure(request, "panic", "Document parser failed"));
  }
  DocHelperResponse response;
  if (result) {
    response.omissions = *result;
  } else {
    response = core::dochelper::failure_response(std::move(result).error());
  }
  // Set after the branch, because failure_response replaces the whole response and would drop
  // warnings stored before it.
  response.warnings = normalize_helper_warnings(std::move(warnings));
  return response;
}

}  // namespace quorvanta::engines::documents
