// Catalog rows of the PDF engines: metadata editing, conversions to and from
// PDF, and the PDF tools.
#include "core/catalog/catalog_rows.h"

namespace quorvanta::core::catalog_rows {
namespace {

using Sv = std::string_view;

// Replaces the PDF-only selector in the assemble row of pdf_rows. It lives at namespace scope
// because the record stores a view of the array, which must stay valid as long as the row does.
constexpr FormatId kAssembleInputs[] = {known_format_id("jpg"),  known_format_id("png"),
                                        known_format_id("webp"), known_format_id("jxl"),
                                        known_format_id("heic"), known_format_id("tiff"),
                                        known_format_id("svg")};

// Takes the id as a template argument, so it is fixed at compile time. Both defaults suit a
// conversion without parameters that writes plain files; the PDF-to-image rows override the output
// kind.
template <Lit Id>
constexpr OperationRecord pdf_convert(std::span<const ParamSpec> params = {},
                                      OutputKind output = OutputKind::Files) {
  return convert<Id>({.domain = domain::kPdf, .params = params, .output = output});
}

// Fills in what the PDF tools share: PDF as the one accepted input, PDF as the fixed output
// format, and the PDF domain and group. A row that differs in one of these has no argument for it
// and must change the returned record.
constexpr OperationRecord pdf_tool(Sv id, Arity arity, OutputKind output_kind,
                                   std::span<const ParamSpec> params, Sv suffix,
                                   std::optional<EditorKind> editor = std::nullopt) {
  return OperationRecord{
      .id = id,
      .op_class = OperationClass::Tool,
      .arity = arity,
      .selector = {SelectorKind::Formats, kOnly<"pdf">, FormatCategory::Image},
      .output_kind = output_kind,
      .output_format = {OutputFormatTag::Fixed, "pdf", {}},
      .params = params,
      .default_suffix = suffix,
      .fidelity = Fidelity::Neither,
      .editor = editor,
      .domain = domain::kPdf,
      .display_group = DisplayGroup::Pdf,
  };
}

}  // namespace

// PDF metadata engine (`pdf-metadata`).
std::span<const OperationRecord> pdf_metadata_rows() {
  // The lambda runs during constant evaluation, which lets the row be adjusted after pdf_tool
  // built it and still land in a constexpr table.
  static constexpr OperationRecord rows[] = {[] {
    OperationRecord row = pdf_tool("tool.pdf.edit_metadata", arity_each(), OutputKind::Files,
                                   kMetadataParams, "edited", EditorKind::Metadata);
    // Only the domain changes; the display group stays Pdf as pdf_tool set it.
    row.domain = domain::kMetadata;
    return row;
  }()};
  return rows;
}

// PDF engine (`pdf`): images into PDF, pages out as images (no parameters:
// rendering needs no recognition language) or as text, and the PDF tools.
std::span<const OperationRecord> pdf_rows() {
  // These parameter arrays are static because the rows keep spans into them, and the rows outlive
  // this call. A plain local array would leave those spans dangling.
  static constexpr ParamSpec organize_pages[] = {
      param_page_list("pages"), param_order("page_order"),
      param_choice("rotation", {"0", "90", "180", "270"}, "0"),
      param_int("common_width", 1, 16384, kNoDefault)};
  // Used by two rows, tool.pdf.merge and tool.image.assemble_pdf, so a change here reaches both.
  static constexpr ParamSpec merge[] = {param_order("order")};
  static constexpr ParamSpec add_watermark[] = {
      param_text("text", "CONFIDENTIAL"), param_float("opacity", 0.05, 1, 0.15),
      param_float("angle", -90, 90, 45), param_color("color", {0x80, 0x80, 0x80}),
      param_text("size", "fit")};
  static constexpr ParamSpec add_page_numbers[] = {
      param_choice(
          "position",
          {"bottom_center", "bottom_right", "bottom_left", "top_center", "top_right", "top_left"},
          "bottom_center"),
      param_choice("format", {"n", "n_of_total", "page_n"}, "n"),
      param_int("start_at", 0, 100000, 1),
      param_float("font_size", 6, 36, 10),
      param_float("margin", 6, 144, 24),
      param_bool("skip_first", false)};

  constexpr auto kFiles = OutputKind::Files;
  // The table is built once at compile time and has static storage, so each call returns a view of
  // the same rows and the caller has nothing to free.
  static constexpr OperationRecord rows[] = {
      pdf_convert<"convert.jpg.pdf">(),
      pdf_convert<"convert.png.pdf">(),
      pdf_convert<"convert.webp.pdf">(),
      pdf_convert<"convert.tiff.pdf">(),
      pdf_convert<"convert.jxl.pdf">(),
      pdf_convert<"convert.bmp.pdf">(),
      pdf_convert<"convert.pdf.png">({}, OutputKind::FilesInFolder),
      pdf_convert<"convert.pdf.jpg">({}, OutputKind::FilesInFolder),
      pdf_convert<"convert.pdf.txt">(kLanguageParams),
      pdf_convert<"convert.pdf.md">(kLanguageParams),
      pdf_convert<"convert.pdf.html">(kLanguageParams),
      pdf_tool("tool.pdf.compress", arity_each(), kFiles, kCompressParams, "compressed"),
      pdf_tool("tool.pdf.organize_pages", arity_one(), kFiles, organize_pages, "organized",
               EditorKind::PageOrder),
      pdf_tool("tool.pdf.split_pages", arity_each(), OutputKind::FilesInFolder, {}, "pages"),
      pdf_tool("tool.pdf.merge", arity_at_least(2), kFiles, merge, "merged"),
      pdf_tool("tool.pdf.add_watermark", arity_each(), kFiles, add_watermark, "watermarked"),
      pdf_tool("tool.pdf.add_page_numbers", arity_each(), kFiles, add_page_numbers, "numbered"),
      pdf_tool("tool.pdf.make_searchable", arity_each(), kFiles, kLanguageParams, "searchable"),
      [] {
        // Starts from the PDF tool defaults, so the domain and the fixed PDF output stay; two or
        // more inputs are required, as for merging.
        OperationRecord row =
            pdf_tool("tool.image.assemble_pdf", arity_at_least(2), kFiles, merge, "combined");
        // Without this the row would keep the selector from pdf_tool and accept PDFs instead of
        // images.
        row.selector.formats = kAssembleInputs;
        row.display_group = DisplayGroup::Image;
        return row;
      }(),
  };
  return rows;
}

}  // namespace quorvanta::core::catalog_rows
