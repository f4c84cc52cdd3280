// Documents other than Pages to Markdown: the converter formats that
// input_format names, the checks around the document-to-Markdown converter
// (regular file, byte limits, text present, new output file) and the
// Markdown text test.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"

namespace quorvanta::engines::documents {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;
using core::dochelper::Omissions;

enum class ConverterFormat {
  WordLegacy,
  Word,
  OpenDocumentText,
  Pdf,
  PowerPointLegacy,
  PowerPoint,
  Rtf,
  Epub,
  Excel,
  OpenDocumentSpreadsheet,
  OpenDocumentPresentation,
  Csv,
};

// The converter format of an input_format, compared without regard to ASCII
// letter case; nothing for any other text.
std::optional<ConverterFormat> converter_format_for(std::string_view input_format);

enum class ConverterFailureKind { Unsupported, NeedsOcr, Malformed, Encrypted, ResourceLimit, MissingPart, Io };

struct ConverterFailure {
  ConverterFailureKind kind = ConverterFailureKind::Malformed;
  std::string text;
};

// Converts a whole document's bytes into one Markdown text; what it could not
// keep as it was goes into `notes`.
using DocumentConverter = std::function<std::expected<std::string, ConverterFailure>(
    std::string_view bytes, ConverterFormat format, std::vector<std::string>& notes)>;

// Counts what the Markdown of an EPUB left out; what it could not count goes
// into `notes`.
using EpubOmissionScan = std::function<std::expected<Omissions, Failure>(
    std::string_view bytes, std::string_view markdown, const DocHelperRequest& request,
    std::vector<std::string>& notes)>;

struct MarkdownBackends {
  DocumentConverter convert;
  EpubOmissionScan scan_epub;
};

// The back ends of this build; a converter's output is read up to one byte
// past `output_bytes`.
MarkdownBackends builtin_markdown_backends(std::uint64_t output_bytes = UINT64_MAX - 1);

// The failure for a converter failure, its code chosen by its kind.
Failure document_converter_failure(const DocHelperRequest& request, const ConverterFailure& failure);

// True when the Markdown (CommonMark, no extensions) holds a text or inline
// code whose content is not only white space.
bool markdown_has_text(std::string_view markdown);

// Reads input_path (a regular file of at most input_bytes), converts it and
// writes the Markdown to output_path, which must not exist yet. The
// converter's notes are added to `warnings`.
std::expected<Omissions, Failure> convert_document_to_markdown(const DocHelperRequest& request,
                                                               const MarkdownBackends& backends,
                                                               std::vector<std::string>& warnings);

}  // namespace quorvanta::engines::documents
