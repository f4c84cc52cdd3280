// libavif's encoder functions, bound when the first AVIF encode needs them:
// libavif brings its AV1 encoders and decoders (aom, rav1e, SVT-AV1, dav1d,
// libgav1 with Abseil), two dozen libraries whose loading would otherwise cost
// every run of every program. Call sites keep libavif's own types and
// constants from its headers and call through this table.
//
// Thread-safety: avif_library() loads once (any thread); the table is
// read-only afterwards.
#pragma once

#include <avif/avif.h>

#include <expected>
#include <string>

#include "platform/library/runtime_library.h"

// Every libavif function the program calls.
#define QV_AVIF_FUNCTIONS(X) \
  X(avifEncoderCreate)       \
  X(avifEncoderDestroy)      \
  X(avifEncoderWrite)        \
  X(avifImageCreate)         \
  X(avifImageDestroy)        \
  X(avifRGBImageSetDefaults) \
  X(avifImageRGBToYUV)       \
  X(avifRWDataFree)          \
  X(avifResultToString)

namespace quorvanta::core {

struct AvifLibrary {
  QV_AVIF_FUNCTIONS(QV_RUNTIME_SLOT)
};

// libavif, loaded on the first call; when it cannot be, the loader's reason
// (the same answer on every later call).
const std::expected<AvifLibrary, std::string>& avif_library();

}  // namespace quorvanta::core
