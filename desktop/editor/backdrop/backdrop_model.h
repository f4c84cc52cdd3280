// What the add-background editor's sub-state in EditorState is made of:
// one undo entry, the preview's downscale cache and one waiting preview
// request, and the editor's fixed tables (gradient presets, plain swatches,
// aspects). Values; the cache alone is shared between threads and guards
// itself.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/job/cancel_flag.h"
#include "core/params/param_spec.h"
#include "desktop/editor/backdrop/backdrop_message.h"
#include "engines/imagetools/backdrop.h"

namespace quorvanta::desktop::editor {

// One undo or redo entry: the settings and the window's output format.
struct BackdropSnapshot {
  std::optional<std::uint64_t> image_request;
  std::optional<std::filesystem::path> image_path;
  BackdropPicture background;
  std::optional<std::string> image_error;
  std::string mode = "plain";
  double gradient_angle = 45;
  double corners = 0;
  double shadow = 40;
  double blur = 0;
  std::uint64_t aspect = 0;
  std::uint32_t spacing = 0;
  BackdropRgb gradient_start{0xFF, 0xD3, 0xB6};
  BackdropRgb gradient_end{0xFF, 0x8E, 0x8E};
  BackdropRgb plain_color = core::kParamWhite;
  std::string output_format = "source";
};

// The source picture downscaled for the preview, reused while the size
// stays. A holder that fails in the middle of filling it marks it unusable
// (as the input registry does), so no render reads a half-made entry.
class BackdropPreviewCache {
 public:
  using FloatImage = std::shared_ptr<const engines::imagetools::RgbaFloatImage>;
  struct Entry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    BackdropPicture picture;
    FloatImage floats;  // the picture as the composition takes it, once asked for
  };
  // A picture background resampled to a canvas and blurred.
  struct Canvas {
    BackdropPicture background;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float blur = 0;
    FloatImage canvas;
  };
  // The downscale of `source` to width × height: the cached one when its
  // size matches, else a new one that replaces it. "Backdrop preview cache
  // unavailable" once a fill failed half-way.
  std::expected<BackdropPicture, std::string> downscaled(const core::PixelImage& source, std::uint32_t width,
                                                         std::uint32_t height);
  // The background picture as the composition takes it: copied once for
  // each new picture and handed out again while the same one comes back.
  std::expected<std::shared_ptr<const std::optional<core::PixelImage>>, std::string> background_copy(
      const BackdropPicture& background);
  // The floats of `downscale` (the picture `downscaled` handed out): made
  // once for each downscale. A failed conversion (a cancel) keeps nothing.
  std::expected<FloatImage, std::string> downscale_floats(const BackdropPicture& downscale,
                                                          const core::CancelFlag& cancel);
  // The image-mode canvas of `plan` from `background` (`picture`'s copy):
  // reused while the picture, the canvas size and the blur stay, else
  // prepared anew and kept in place of the last one.
  std::expected<FloatImage, std::string> background_canvas(const BackdropPicture& picture,
                                                           const core::PixelImage& background,
                                                           const engines::imagetools::PreviewBackdropPlan& plan,
                                                           const core::CancelFlag& cancel);
  // How many downscales were made (each cache miss makes one).
  std::uint64_t downscale_count() const;
  // How many background canvases were prepared.
  std::uint64_t canvas_count() const;
  // Marks the cache unusable, as after a fill that failed half-way.
  void poison();

 private:
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
  BackdropPicture background_;  // the picture `background_copy_` copies
  std::shared_ptr<const std::optional<core::PixelImage>> background_copy_;
  std::optional<Canvas> canvas_;
  std::uint64_t downscales_ = 0;
  std::uint64_t canvases_ = 0;
  bool poisoned_ = false;
};
using BackdropCacheHandle = std::shared_ptr<BackdropPreviewCache>;

// One preview render's inputs, made on the interface thread.
struct BackdropPreviewRequest {
  BackdropPicture source;
  BackdropCacheHandle cache;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  core::ParamMap params;  // the save's map, `image` included
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  BackdropPicture background;
};

struct BackdropPreset {
  std::string_view name;
  BackdropRgb start;
  BackdropRgb end;
};
struct BackdropSwatch {
  std::string_view name;
  BackdropRgb color;
};
struct BackdropAspect {
  std::string_view label;
  std::optional<double> ratio;  // width / height; none: the picture's own
};

inline constexpr std::array<BackdropPreset, 10> kBackdropPresets{{
    {"Apricot", {0xFF, 0xD3, 0xB6}, {0xFF, 0x8E, 0x8E}},
    {"Citrus", {0xF9, 0xE2, 0x7C}, {0xF7, 0x89, 0x3B}},
    {"Seafoam", {0xB9, 0xF6, 0xD8}, {0xF2, 0xFB, 0xD0}},
    {"Harbor", {0x8E, 0xEC, 0xF5}, {0x5E, 0x9B, 0xF5}},
    {"Orchid", {0xB1, 0x9B, 0xE0}, {0xF6, 0xC3, 0xE6}},
    {"Meadow", {0xD2, 0xF2, 0x8A}, {0x8F, 0xDD, 0xA2}},
    {"Coral", {0xFF, 0x9F, 0x8F}, {0xF2, 0x66, 0x8B}},
    {"Cloud", {0xE3, 0xEC, 0xFA}, {0xCB, 0xD9, 0xEE}},
    {"Twilight", {0x2F, 0x4F, 0x70}, {0x54, 0x45, 0x7A}},
    {"Carbon", {0x4A, 0x4A, 0x4A}, {0x0F, 0x0F, 0x0F}},
}};

inline constexpr std::array<BackdropSwatch, 11> kBackdropSwatches{{
    {"White", {0xFF, 0xFF, 0xFF}},
    {"Paper", {0xF4, 0xF2, 0xEC}},
    {"Mist", {0xE7, 0xED, 0xF3}},
    {"Sky", {0xD4, 0xE6, 0xFB}},
    {"Mint", {0xD5, 0xF1, 0xE4}},
    {"Blush", {0xF9, 0xE2, 0xDF}},
    {"Lilac", {0xE7, 0xE0, 0xF7}},
    {"Sand", {0xED, 0xE1, 0xCB}},
    {"Slate", {0x5E, 0x6B, 0x7D}},
    {"Ink", {0x1D, 0x25, 0x33}},
    {"Black", {0x00, 0x00, 0x00}},
}};

inline constexpr std::array<BackdropAspect, 5> kBackdropAspects{{
    {"Original", std::nullopt},
    {"1:1", 1.0},
    {"16:9", 16.0 / 9.0},
    {"4:5", 0.8},
    {"9:16", 0.5625},
}};

inline constexpr std::array<std::string_view, 3> kBackdropModes{"plain", "gradient", "image"};
inline constexpr std::array<std::string_view, 5> kBackdropFormats{"source", "png", "jpg", "webp", "tiff"};
// The keys of the editor's sliders.
inline constexpr std::array<std::string_view, 5> kBackdropSliderKeys{"blur", "shadow", "spacing", "corners",
                                                                     "gradient_angle"};

// "#RRGGBB", upper case.
std::string backdrop_hex(BackdropRgb color);

}  // namespace quorvanta::desktop::editor
