// Message type numbers of the text model that several layers of the codec
// name: text storages and the three kinds of text style.
#pragma once

#include <cstdint>

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkTextStorageType = 2001;
inline constexpr std::uint32_t kIworkCharacterStyleType = 2021;
inline constexpr std::uint32_t kIworkParagraphStyleType = 2022;
inline constexpr std::uint32_t kIworkListStyleType = 2023;

}  // namespace quorvanta::pages_codec
