#include "pages-codec/keynote/slide_model.h"

namespace quorvanta::pages_codec {

std::optional<SlideModel> iwork_presentation_slide_model(IworkDocument&) { return std::nullopt; }

std::vector<std::pair<std::uint64_t, std::uint64_t>> iwork_presentation_slide_identifiers(
    IworkDocument&) {
  return {};
}

IworkResult<void> iwork_complete_slide_placeholders(IworkDocument&) { return {}; }

std::vector<BuildChunk> iwork_collect_build_chunks(const SlideMessageMap&,
                                                   const std::vector<std::uint64_t>&) {
  return {};
}

}  // namespace quorvanta::pages_codec
