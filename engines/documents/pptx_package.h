// PowerPoint packages of picture slides: every slide shows one rendered page
// and carries the page's text in its speaker notes. The XML parts are built
// in memory first (the pictures are only referred to), then written with the
// slide JPEG files, streamed from disk, as a stored ZIP archive into the
// staged output. The package is fixed and plain: one slide master with one
// blank layout, one notes master, one theme written twice.
//
// Sizes and positions are in EMU (914,400 to the inch). Everything runs on
// the job's worker thread and shares nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::documents {

struct SlideSource {
  std::filesystem::path image_path;  // a JPEG file
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::vector<std::string> notes;  // paragraphs, at least one
};

struct PresentationPackage {
  std::vector<std::vector<std::string>> slide_notes;  // filtered, per slide
  std::vector<std::pair<std::uint32_t, std::uint32_t>> image_sizes;
  std::map<std::string, std::string> parts;  // name -> bytes, in byte order
};

struct PicturePlacement {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t cx = 0;
  std::uint64_t cy = 0;
  bool operator==(const PicturePlacement&) const = default;
};

inline constexpr std::string_view kPptxXmlLimitText = "PowerPoint XML byte limit exceeded";
inline constexpr std::string_view kPptxOutputLimitText = "PowerPoint output byte limit exceeded";

// The slide size for a page of this ratio: 12,192,000 EMU wide for a
// landscape or square page, 6,858,000 high otherwise; each side clamped to
// one to 56 inches.
std::pair<std::uint64_t, std::uint64_t> pptx_slide_size(double page_width, double page_height);

// Where a picture of (width, height) pixels stands on the slide: filling it
// when the proportions agree to within a pixel, else fitted and centred.
PicturePlacement pptx_place_picture(std::uint64_t slide_width, std::uint64_t slide_height, std::uint32_t width,
                                    std::uint32_t height);

// Characters XML 1.0 cannot carry dropped.
std::string pptx_filter_slide_text(std::string_view text);
// Filtered, escaped, carriage returns as "&#13;".
std::string pptx_escape_slide_text(std::string_view text);
// One <a:p> per paragraph, lines joined with <a:br/>.
std::string pptx_notes_paragraphs(const std::vector<std::string>& paragraphs);
std::string pptx_placeholder_shape(unsigned id, std::string_view type, std::uint64_t y, std::uint64_t cy,
                                   const std::optional<std::vector<std::string>>& paragraphs);
struct PptxRelationship {
  std::string id;
  std::string kind;
  std::string target;
};
std::string pptx_relationships_part(const std::vector<PptxRelationship>& relationships);
std::string pptx_theme_part();

// Every XML part of the presentation; LimitsExceeded "PowerPoint XML byte
// limit exceeded" when the parts outgrow `xml_budget`.
core::Result<PresentationPackage> write_pptx_package(std::string_view title, std::uint64_t slide_width,
                                                     std::uint64_t slide_height,
                                                     const std::vector<SlideSource>& slides,
                                                     std::uint64_t xml_budget, const std::filesystem::path& path);

// The stored archive: the parts in map order, then the pictures in slide
// order, into `fd` (the staged output at offset 0).
core::Result<void> store_pptx_package(const PresentationPackage& package, const std::vector<SlideSource>& slides,
                                      int fd, std::uint64_t output_limit, const std::filesystem::path& path,
                                      const core::JobContext& context);

}  // namespace quorvanta::engines::documents
