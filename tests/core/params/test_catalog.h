// A few operation declarations shaped like the catalog's rows, for tests.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "core/params/metadata_fields.h"
#include "core/params/param_spec.h"

namespace quorvanta::core::test_catalog {

inline constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// Fourteen parameters, of which target_bytes alone has no default, so an empty request yields
// thirteen values. The default floor quality_min = 70 matters to tests that lower only quality.
inline constexpr ParamSpec kFit[] = {
    param_int("width", 16, 16384, 1080),
    param_int("height", 16, 16384, 1080),
    param_choice("fit", {"fill", "pad", "inside"}, "fill"),
    param_float("focal_x", 0, 1, 0.5),
    param_float("focal_y", 0, 1, 0.5),
    param_bool("enlarge", false),
    param_choice("pad", {"color", "blur"}, "color"),
    param_color("color", kParamWhite),
    param_choice("format", {"jpg", "png"}, "jpg"),
    param_int("quality", 1, 100, 90),
    param_int("quality_min", 1, 100, 70),
    param_int("target_bytes", 1, kI64Max, std::nullopt),
    param_bool("strict", true),
    param_text("suffix", "fitted"),
};

// Neither target_bytes nor reduction_percent has a default; if both had, an empty request would
// already hold the pair that some tools refuse.
inline constexpr ParamSpec kCompress[] = {
    param_int("quality", 1, 100, 80),
    param_int("target_bytes", 1, kI64Max, std::nullopt),
    param_int("reduction_percent", 1, 99, std::nullopt),
    param_text("suffix", "compressed"),
};

// The regions entry takes no default, so it is absent from the result unless a request gives it.
inline constexpr ParamSpec kRedact[] = {
    param_regions("regions"),
    param_choice("mode", {"solid", "pixelate", "blur"}, "solid"),
    param_color("color", kParamBlack),
    param_float("blur", 0, 100, 20),
};

// size is text because it takes either the word fit or a number of points.
inline constexpr ParamSpec kWatermark[] = {
    param_text("text", "CONFIDENTIAL"),
    param_text("size", "fit"),
    param_color("color", ParamColor{128, 128, 128}),
};

// The empty default of colors stands for no colours given and has to pass the palette check.
inline constexpr ParamSpec kPalette[] = {
    param_int("count", 1, 10, 5),
    param_text("colors", ""),
};

// Every kind once, for the kind rules.
inline constexpr ParamSpec kKinds[] = {
    param_int("int", -5, 5, std::nullopt),
    param_float("float", -1.5, 1.5, std::nullopt),
    param_bool("flag", true),
    param_choice("choice", {"a", "b"}, std::nullopt),
    param_color("color", kParamWhite),
    param_time_range("span"),
    param_rect("rect"),
    param_page_list("pages"),
    param_order("order"),
    param_regions("regions"),
    param_file_ref("file"),
    param_text("note", ""),
    param_time_list("times"),
};

// Holds views only, so the spec arrays must have static storage, as those above do.
struct Row {
  std::string_view id;
  std::span<const ParamSpec> specs;
};

// Several ids share one spec array on purpose: with equal declarations, a different outcome can
// come only from rules tied to the id. The last row declares no parameters.
inline constexpr Row kRows[] = {
    {"tool.image.fit", kFit},
    {"tool.image.compress", kCompress},
    {"tool.video.compress", kCompress},
    {"tool.pdf.compress", kCompress},
    {"tool.image.redact", kRedact},
    {"tool.image.clean_for_sharing", kRedact},
    {"tool.video.redact", kRedact},
    {"tool.pdf.add_watermark", kWatermark},
    {"tool.image.palette", kPalette},
    {"tool.test.kinds", kKinds},
    {"tool.image.edit_metadata", kMetadataEditParams},
    {"tool.pdf.edit_metadata", kMetadataEditParams},
    {"tool.audio.edit_metadata", kMetadataEditParams},
    {"tool.video.edit_metadata", kMetadataEditParams},
    {"action.copy_path", {}},
};

// An id that is not in the table gives an empty span, just like action.copy_path, so a mistyped id
// in a test shows up as unknown parameters and not as a failed lookup.
inline std::span<const ParamSpec> specs_of(std::string_view id) {
  for (const Row& row : kRows) {
    if (row.id == id) return row.specs;
  }
  return {};
}

}  // namespace quorvanta::core::test_catalog
