// EngineDomain: the family of operations an engine serves, shared by the
// engines and the operation catalog's rows. A plain byte value.
#pragma once

#include <cstdint>

namespace quorvanta::core {

enum class EngineDomain : std::uint8_t {
  ImageConversion = 0,
  ImageTools = 1,
  Media = 2,
  Pdf = 3,
  Documents = 4,
  TextSubtitles = 5,
  Archive = 6,
  Metadata = 7,
  Unused = 8,
  FileActions = 9,
};

}  // namespace quorvanta::core
