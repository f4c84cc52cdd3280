/*
 * Holds the fixed engine list and turns an engine domain into its word. Both functions answer from
 * static data, so the returned array reference and text views stay valid for the whole run. Each
 * row's family is the same word that engine_domain_word gives for the row's domain, and a new row
 * has to keep the two in step by hand.
 */
#include "cli/present/engine_table.h"

namespace quorvanta::cli {

const std::array<CliEngineDescriptor, kCliEngineCount>& cli_engine_table() {
  using D = core::EngineDomain;
  // The array size comes from kCliEngineCount: more rows than that do not compile, but fewer would
  // leave trailing entries with empty ids.
  static constexpr std::array<CliEngineDescriptor, kCliEngineCount> kTable{{
      {"builtin-raster", D::ImageConversion, "image_builtin"},
      {"text", D::Documents, "office"},
      {"text-subtitles", D::TextSubtitles, "subtitle"},
      {"sheet-rs", D::Documents, "office"},
      {"archive-builtin", D::Archive, "archive"},
      {"media-ffmpeg", D::Media, "media"},
      {"image-tools", D::ImageTools, "image_tools"},
      {"vector", D::ImageTools, "image_tools"},
      {"ocr-text", D::ImageTools, "image_tools"},
      {"pdf", D::Pdf, "pdf"},
      {"media-metadata", D::Metadata, "metadata"},
      {"pdf-metadata", D::Metadata, "metadata"},
      {"image-metadata", D::Metadata, "metadata"},
      {"platform-actions", D::FileActions, "platform"},
      {"heic-imageio", D::ImageConversion, "image_builtin", true},
      {"birefnet-visioncpp", D::ImageTools, "image_tools"},
      {"apple-vision", D::ImageTools, "image_tools", true},
      {"apple-documents", D::Documents, "office"},
  }};
  return kTable;
}

std::string_view engine_domain_word(core::EngineDomain domain) {
  switch (domain) {
    case core::EngineDomain::ImageConversion: return "image_builtin";
    case core::EngineDomain::ImageTools: return "image_tools";
    case core::EngineDomain::Media: return "media";
    case core::EngineDomain::Pdf: return "pdf";
    case core::EngineDomain::Documents: return "office";
    case core::EngineDomain::TextSubtitles: return "subtitle";
    case core::EngineDomain::Archive: return "archive";
    case core::EngineDomain::Metadata: return "metadata";
    case core::EngineDomain::Unused: return "qr";
    case core::EngineDomain::FileActions: return "platform";
  }
  // Reached only by a value that is none of the enumerators above.
  return "image_builtin";
}

}  // namespace quorvanta::cli
