// Free output names: the stem of the source, an optional suffix, a counter
// for the second and later candidates (" 2" or " (2)"), and the extension of
// the output format, within the 255-byte name budget. Pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/planned_job.h"

namespace quorvanta::core {

inline constexpr std::uint32_t kMaxOutputCandidates = 10000;
inline constexpr std::size_t kNameBudget = 255;

Result<std::string> name_output(CollisionStyle style, const std::filesystem::path& source,
                                std::optional<std::string_view> format,
                                std::optional<std::string_view> suffix, std::uint32_t candidate);

// Names a stream unpacked from a compressed file: photo.jpg.gz gives
// photo.jpg, then "photo 2.jpg" or "photo (2).jpg".
Result<std::string> output_name_from_source(const std::filesystem::path& source,
                                            CollisionStyle style, std::uint32_t candidate);

// The longest prefix of at most `budget` bytes that cuts no UTF-8 character.
std::string truncate_name_bytes(std::string_view bytes, std::size_t budget);

}  // namespace quorvanta::core
