// An "office_to_pdf" request: the DOCX, XLSX or PPTX snapshot (or a PPT,
// XLS or ODS one, which LibreOffice first gives its Office Open XML form; CSV
// and TSV, which name no fonts, LibreOffice reads and renders at once) is
// read once
// and checked before anything renders it (size, entries, what the entries
// declare and what they really inflate to, and for presentations the
// relationships and hidden slides), its fonts are resolved, and a converter
// renders it with the built-in Inter faces in a private fonts folder beside
// the output. The PDF is checked against the output limit and written as a
// new file.
//
// The converter is an interface so that the checks around it are tested
// without LibreOffice. Runs on the helper's one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/output/staging.h"
#include "core/xml/xml_reader.h"
#include "engines/documents/office_pdf/fonts/office_font_data.h"
#include "engines/documents/office_pdf/process_reaper.h"

namespace quorvanta::documents::office_pdf {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;
using core::dochelper::Omissions;

template <class T>
using OfficeResult = std::expected<T, Failure>;

inline constexpr std::uint64_t kMaxOfficeExpandedBytes = 536870912;  // 512 MiB
inline constexpr std::uint64_t kMaxOfficeXmlBytes = 67108864;        // 64 MiB
inline constexpr std::size_t kMaxOfficePackageEntries = 65536;
inline constexpr std::size_t kMaxHelperWarnings = 20;
inline constexpr std::string_view kFontsFolderPrefix = ".quorvanta-fonts-";
inline constexpr std::string_view kFormFolderPrefix = ".quorvanta-form-";
inline constexpr std::string_view kHiddenSlidesWarning = "Hidden slides were omitted.";
inline constexpr std::string_view kFontFallbackWarning =
    "Some fonts weren't available; text uses a substitute font.";

enum class OfficeFormat { Word, Spreadsheet, Presentation };

// "docx", "xlsx" or "pptx", exactly as written; nothing for anything else.
std::optional<OfficeFormat> office_format_for(std::string_view input_format);

// The Office Open XML family of a source of another format: "ppt" a
// presentation; "xls" and "ods" a workbook. Delimited text is no such
// source: LibreOffice's own import would turn its texts into dates and
// numbers and evaluate its formulas, so the client sends the workbook its
// own reader made of it.
std::optional<OfficeFormat> office_form_of_other_source(std::string_view input_format);
std::string_view office_format_extension(OfficeFormat format);

// The fonts the converter is offered: font data and extra font folders.
struct ConverterFontSettings {
  std::vector<std::span<const std::uint8_t>> fonts;
  std::vector<std::filesystem::path> font_folders;
};

struct ConverterWarning {
  enum class Kind { FontFallback, Other };
  Kind kind = Kind::Other;
  std::string text;
  std::string substitute;  // what a construct was rendered as (fallback kind)
};

struct ConverterOutput {
  std::string pdf;
  std::vector<ConverterWarning> warnings;
};

struct OfficeConversionInput {
  std::string_view package;
  OfficeFormat format = OfficeFormat::Word;
  const ConverterFontSettings* fonts = nullptr;
  // The private folder the converter may work in; the last font folder.
  std::filesystem::path work_folder;
  // More PDF bytes than this need not be read back.
  std::uint64_t max_pdf_bytes = 0;
  // The extension the package is written with; empty: the format's own.
  std::string_view input_extension;
  // The LibreOffice output format (an extension); its bytes come back in
  // ConverterOutput::pdf.
  std::string_view target = "pdf";
};

// Renders a package; a failure is the converter's text.
using OfficeConverter = std::function<std::expected<ConverterOutput, std::string>(const OfficeConversionInput&)>;

// Reads `fd` until its end or `limit` bytes; the error number on failure.
std::expected<std::string, int> read_at_most(int fd, std::uint64_t limit);

// The snapshot's bytes, read after the format and limit checks (steps up to
// reading the input).
OfficeResult<std::string> read_office_snapshot(const DocHelperRequest& request);

// The package checks: entry count, declared sizes in total (before anything
// is inflated), then every entry streamed through the inflater so that the
// bytes they really give count against the same 512 MiB.
OfficeResult<void> check_office_package(const office_fonts::OfficePackage& package, const DocHelperRequest& request);

// Presentations only: every relationship target resolved against the entry
// names, and one warning when a slide is hidden ("0" or "false").
OfficeResult<void> scan_presentation_parts(const office_fonts::OfficePackage& package, const DocHelperRequest& request,
                                           std::vector<std::string>& warnings);

// The folder a relationships part's targets are relative to: the text
// before the last "/_rels/", or the package root (empty).
std::string_view relationship_source_folder(std::string_view part_name);

// The entry name a relationship target names, resolved from `part_name`'s
// source folder (or the root for "/..."), the fragment dropped; the failure
// of a target above the root.
OfficeResult<std::string> resolve_relationship_target(std::string_view part_name, std::string_view target,
                                                      const DocHelperRequest& request);

// The unescaped value of the attribute named exactly `name`, if any. The
// reader has already refused malformed and repeated attributes and bad
// references.
std::optional<std::string_view> xml_attribute_value(const core::xml::XmlStartElement& element, std::string_view name);

// The private fonts folder of one conversion: inter-0.ttf and inter-1.ttf
// written into it, and a reaper that removes it should the helper die
// before it does.
struct OfficeFontsFolder {
  FolderReaper reaper;
  core::PrivateTempFolder folder;
  ConverterFontSettings settings;
};

OfficeResult<OfficeFontsFolder> create_office_fonts_folder(const DocHelperRequest& request);

bool converter_used_font_fallback(std::span<const ConverterWarning> warnings);

// Appends the texts in order until the list holds 20.
void append_converter_warnings(std::vector<std::string>& warnings, std::span<const ConverterWarning> converter);

// The whole request with a given converter.
OfficeResult<Omissions> convert_office_to_pdf(const DocHelperRequest& request, std::vector<std::string>& warnings,
                                              const OfficeConverter& converter);

// The same with LibreOffice.
OfficeResult<Omissions> convert_office_to_pdf(const DocHelperRequest& request, std::vector<std::string>& warnings);

}  // namespace quorvanta::documents::office_pdf
