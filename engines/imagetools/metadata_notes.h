// What a pixel tool's copy leaves out of its photo's details, and why, as
// the job card says it.
#pragma once

#include <optional>
#include <string_view>

namespace quorvanta::engines::imagetools {

// The sentence for crop, annotate, add background and redact; none for
// other tools.
std::optional<std::string_view> metadata_left_out_note(std::string_view operation_id);

}  // namespace quorvanta::engines::imagetools
