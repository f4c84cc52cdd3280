/*
 * Finds the main colours of the current preview picture in the background and files the answers by
 * input index and colour count. colors_request starts a search unless an answer is stored or the
 * same search is pending; its result comes back as a ColorsFound message, which
 * colors_search_found checks and stores. When the state has no colors part, palette_results alone
 * serves as the store. The source generation travels with the request, so answers for an earlier
 * set of sources are dropped.
 */
#include "desktop/editor/color_search/color_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

#include "desktop/background/background_task.h"
#include "desktop/jobs/preview_tasks.h"
#include "engines/imagetools/palette.h"

namespace quorvanta::desktop::editor {
namespace {

namespace cm = colors_msg;
using background::TaskResult;

// Compared word for word with the palette engine's error detail. If the two texts drift apart, a
// picture without visible pixels is reported as a failure instead of an empty list.
constexpr std::string_view kNoVisibleDetail = "image: This image has no visible pixels";

// The host's save readiness and the add-background editor read the Ready
// results from the host's own table.
void mirror_result(EditorState& state, std::size_t index, std::uint32_t count, const ColorsResult& result) {
  if (const auto* ready = std::get_if<ColorsReady>(&result)) {
    state.palette_results[{index, count}] = PaletteResult{true, colors_params(ready->colors)};
  }
}

}  // namespace

// Keeps the order of the list but drops each colour's share.
std::vector<core::ParamColor> colors_params(const std::vector<PaletteColor>& list) {
  std::vector<core::ParamColor> out;
  out.reserve(list.size());
  for (const PaletteColor& c : list) out.push_back(core::ParamColor{c.red, c.green, c.blue});
  return out;
}

std::uint32_t colors_count(const EditorState& state) {
  return state.colors ? state.colors->count : kColorsDefaultCount;
}

std::expected<std::vector<PaletteColor>, std::string> colors_find(const core::PreviewImage& picture,
                                                                  std::uint32_t count,
                                                                  const core::CancelFlag& cancel) {
  if (std::max(picture.width, picture.height) > kColorsMaxPreviewSide) {
    return std::unexpected(fmt::format("Find colors: preview exceeds {} pixels", kColorsMaxPreviewSide));
  }
  const std::uint64_t pixels = static_cast<std::uint64_t>(picture.width) * picture.height;
  // The division comes first so that pixels * 4 cannot wrap round and pass the size test. A buffer
  // longer than needed is accepted, and only its first pixels * 4 bytes are copied.
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || pixels * 4 > picture.rgba.size()) {
    return std::unexpected(std::string("Find colors: invalid preview pixels"));
  }
  core::PixelImage image;
  image.layout = core::PixelLayout::Rgba8;
  image.width = picture.width;
  image.height = picture.height;
  image.samples = std::vector<std::uint8_t>(picture.rgba.begin(),
                                            picture.rgba.begin() + static_cast<std::ptrdiff_t>(pixels * 4));
  // Only a view of the picture's profile, so the picture has to outlive the extraction call.
  std::optional<std::span<const std::uint8_t>> icc;
  if (picture.icc) icc = std::span<const std::uint8_t>(*picture.icc);
  // Limited before the narrowing cast: a count of 300 becomes 255, where the cast alone would give
  // 44.
  auto found = engines::imagetools::extract_palette(image, icc, static_cast<std::uint8_t>(std::min(count, 255u)),
                                                    cancel);
  if (!found) {
    // A picture with nothing visible is a valid answer with no colours. Other errors go back as
    // text, those of the same kind included.
    if (found.error().kind == core::ErrorKind::InvalidOptions && found.error().detail == kNoVisibleDetail) {
      return std::vector<PaletteColor>{};
    }
    return std::unexpected(core::error_text(found.error()));
  }
  std::vector<PaletteColor> out;
  out.reserve(found->size());
  for (const engines::imagetools::PaletteColour& c : *found) out.push_back({c.share, c.rgb[0], c.rgb[1], c.rgb[2]});
  return out;
}

EditorTask colors_request(EditorState& state, ui::WindowId window) {
  (void)window;
  const std::size_t index = state.current_index;
  const std::uint32_t count = colors_count(state);
  if (state.colors) {
    const auto cached = state.colors->colors_cache.find({index, count});
    // A stored failure ends the request too, so the same index and count are not searched again
    // while it is cached. A stored success also refreshes colors_found, which may still hold the
    // colours of another count.
    if (cached != state.colors->colors_cache.end()) {
      if (const auto* ready = std::get_if<ColorsReady>(&cached->second)) state.colors->colors_found[index] = ready->colors;
      return EditorTask::none();
    }
  } else if (state.palette_results.contains({index, count})) {
    return EditorTask::none();
  }
  if (!state.preview || !state.preview->picture) return EditorTask::none();
  const std::uint64_t generation = state.source_generation;
  // The key is registered only once a picture is known to exist; registered earlier, it would stay
  // pending with no task to clear it and block later requests. A failed insert means the same
  // search is already under way.
  if (state.colors && !state.colors->colors_pending.insert({generation, index, count}).second) {
    return EditorTask::none();
  }
  const std::shared_ptr<const core::PreviewImage> picture = state.preview->picture;
  const core::CancelFlag cancel = state.cancel_flag;
  using Found = std::vector<PaletteColor>;
  // The task captures its own values, including a shared hold on the picture, and never the state,
  // which may change while it runs.
  return background::run_background_task<ColorsResult, Message>(
      "find colors",
      [picture, count, cancel]() -> TaskResult<ColorsResult> {
        const std::function<std::expected<Found, std::string>(const core::PreviewImage&, std::uint32_t)> find =
            [cancel](const core::PreviewImage& p, std::uint32_t n) { return colors_find(p, n, cancel); };
        auto result = jobs::find_colors_task<Found>(picture, count, find);
        if (!result) return ColorsResult{ColorsFailed{std::move(result.error())}};
        return ColorsResult{ColorsReady{std::move(*result)}};
      },
      [generation, index, count](TaskResult<ColorsResult> r) -> Message {
        // An error from the task runner becomes ColorsFailed like an error from the search, so
        // either way the message carries the key that has to be released.
        ColorsResult result = r ? std::move(*r) : ColorsResult{ColorsFailed{std::move(r.error())}};
        return msg::Colors{cm::ColorsFound{generation, index, count, std::move(result)}};
      });
}

EditorTask colors_search_found(EditorState& s, const colors_msg::ColorsFound& m) {
  if (!s.colors) {
    // A window that shows suggestions from the colours (add background).
    if (m.source_generation == s.source_generation) mirror_result(s, m.input_index, m.count, m.result);
    return EditorTask::none();
  }
  ColorsState& c = *s.colors;
  // Erased before the generation is compared, so an outdated answer still frees its key. An answer
  // whose key is not pending is ignored.
  if (c.colors_pending.erase({m.source_generation, m.input_index, m.count}) == 0) return EditorTask::none();
  if (m.source_generation != s.source_generation) return EditorTask::none();
  c.colors_cache[{m.input_index, m.count}] = m.result;
  mirror_result(s, m.input_index, m.count, m.result);
  const auto* ready = std::get_if<ColorsReady>(&m.result);
  // The answer may come after the selection has moved on: one for 5 colours arriving when the
  // count is 8 is cached and mirrored, but leaves colors_found alone.
  if (ready && m.input_index == s.current_index && m.count == c.count) c.colors_found[m.input_index] = ready->colors;
  return EditorTask::none();
}

}  // namespace quorvanta::desktop::editor
