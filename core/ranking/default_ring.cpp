/*
 * Answers which entries are featured for a selection from fixed tables. The convert ring looks up
 * the source's format id in kConvert, the tools ring branches on the id and then on the format's
 * category, and the actions ring gives the same list for every source. The returned spans view
 * arrays with static storage, so they stay valid for the whole program and callers own nothing. An
 * empty span means nothing is featured.
 */
#include "core/ranking/default_ring.h"

#include "core/format/format_table.h"

namespace quorvanta::core {

namespace {

using Ids = std::string_view;

// Each list is returned in the order written, and none names its own source. Pairs need not run
// both ways: mov leads to mp4, but mp4 does not lead to mov.
constexpr Ids kFromPng[] = {"jpg", "webp", "heic", "tiff", "avif", "bmp", "pdf", "docx"};
constexpr Ids kFromJpg[] = {"png", "webp", "heic", "tiff", "avif", "bmp", "pdf", "docx"};
constexpr Ids kFromBmp[] = {"jpg", "png", "webp", "heic", "tiff", "avif", "pdf"};
constexpr Ids kFromHeic[] = {"jpg", "png", "webp", "tiff", "avif", "bmp", "pdf"};
constexpr Ids kFromWebp[] = {"jpg", "png", "heic", "tiff", "avif", "bmp", "pdf"};
constexpr Ids kFromTiff[] = {"jpg", "png", "webp", "heic", "avif", "bmp", "pdf"};
constexpr Ids kFromMov[] = {"mp4"};
constexpr Ids kFromMp4[] = {"mp3", "gif"};
constexpr Ids kFromWav[] = {"mp3"};
constexpr Ids kFromPdf[] = {"jpg", "docx"};
constexpr Ids kFromDocx[] = {"pdf"};
constexpr Ids kFromXlsx[] = {"csv"};
constexpr Ids kFromFolder[] = {"zip"};

struct ConvertRow {
  std::string_view source;
  std::span<const Ids> targets;
};

// Matched by exact id text. A format without a row, such as zip, gets an empty convert ring.
constexpr ConvertRow kConvert[] = {
    {"png", kFromPng},   {"jpg", kFromJpg}, {"bmp", kFromBmp}, {"heic", kFromHeic},
    {"webp", kFromWebp}, {"tiff", kFromTiff}, {"mov", kFromMov}, {"mp4", kFromMp4},
    {"wav", kFromWav},   {"pdf", kFromPdf}, {"docx", kFromDocx}, {"xlsx", kFromXlsx},
};

constexpr Ids kImageTools[] = {"tool.image.crop", "tool.image.remove_background"};
constexpr Ids kPdfTools[] = {"tool.pdf.compress", "tool.pdf.merge", "tool.pdf.edit_metadata",
                             "tool.pdf.split_pages", "tool.pdf.organize_pages"};
constexpr Ids kZipTools[] = {"tool.archive.extract"};
constexpr Ids kActions[] = {"action.move", "action.copy_path"};

}  // namespace

std::span<const std::string_view> default_ring_operations(const SourceKey& source,
                                                          WheelRing ring) {
  switch (ring) {
    case WheelRing::Convert:
      // A folder is a kind of its own, not a format, so it is answered before the scan. A mixed
      // selection falls through to the empty result.
      if (source.kind == SourceKey::Kind::Folder) return kFromFolder;
      if (source.kind == SourceKey::Kind::Format) {
        for (const ConvertRow& row : kConvert) {
          if (row.source == source.format_id.as_str()) return row.targets;
        }
      }
      return {};
    case WheelRing::Tools: {
      if (source.kind != SourceKey::Kind::Format) return {};
      const std::string_view id = source.format_id.as_str();
      if (id == "pdf") return kPdfTools;
      if (id == "zip") return kZipTools;
      // Reached by ids other than pdf and zip. An id without a record in the format table gets no
      // tools.
      const FormatRecord* record = format_record(source.format_id);
      if (record != nullptr && record->category == FormatCategory::Image) return kImageTools;
      return {};
    }
    case WheelRing::Actions:
      return kActions;
    case WheelRing::Recipes:
      return {};
  }
  return {};
}

}  // namespace quorvanta::core
