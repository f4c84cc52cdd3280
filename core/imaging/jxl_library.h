// libjxl's decoder functions, bound when the first JPEG XL call needs them:
// libjxl brings Highway, whose load-time set-up (timer calibration) would
// otherwise cost every run of every program. Call sites keep libjxl's own
// types and constants from its headers and call through this table.
//
// Thread-safety: jxl_library() loads once (any thread); the table is
// read-only afterwards.
#pragma once

#include <jxl/decode.h>

#include <expected>
#include <string>

#include "platform/library/runtime_library.h"

// Every libjxl function the program calls.
#define QV_JXL_FUNCTIONS(X)                  \
  X(JxlDecoderCreate)                        \
  X(JxlDecoderDestroy)                       \
  X(JxlDecoderSubscribeEvents)               \
  X(JxlDecoderSetInput)                      \
  X(JxlDecoderCloseInput)                    \
  X(JxlDecoderProcessInput)                  \
  X(JxlDecoderReleaseInput)                  \
  X(JxlDecoderGetBasicInfo)                  \
  X(JxlDecoderGetExtraChannelInfo)           \
  X(JxlDecoderGetColorAsEncodedProfile)      \
  X(JxlDecoderGetICCProfileSize)             \
  X(JxlDecoderGetColorAsICCProfile)          \
  X(JxlDecoderSetImageOutCallback)

namespace quorvanta::core {

struct JxlLibrary {
  QV_JXL_FUNCTIONS(QV_RUNTIME_SLOT)
};

// libjxl, loaded on the first call; when it cannot be, the loader's reason
// (the same answer on every later call).
const std::expected<JxlLibrary, std::string>& jxl_library();

}  // namespace quorvanta::core
