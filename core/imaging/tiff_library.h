// libtiff's functions, bound when the first TIFF is read or written: most
// runs touch no TIFF, and libtiff with the codec libraries only it uses
// (JBIG, LERC) would otherwise be loaded by every run of every program. Call
// sites keep libtiff's own types, tags and macros from its headers and call
// through this table.
//
// Thread-safety: tiff_library() loads once (any thread); the table is
// read-only afterwards.
#pragma once

#include <tiffio.h>

#include <expected>
#include <optional>
#include <string>

#include "platform/library/runtime_library.h"

// Every libtiff function the program calls.
#define QV_TIFF_FUNCTIONS(X)              \
  X(TIFFClientOpenExt)                    \
  X(TIFFClose)                            \
  X(TIFFComputeTile)                      \
  X(TIFFDefaultStripSize)                 \
  X(TIFFGetField)                         \
  X(TIFFGetFieldDefaulted)                \
  X(TIFFIsTiled)                          \
  X(TIFFNumberOfStrips)                   \
  X(TIFFNumberOfTiles)                    \
  X(TIFFOpenOptionsAlloc)                 \
  X(TIFFOpenOptionsFree)                  \
  X(TIFFOpenOptionsSetErrorHandlerExtR)   \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFReadEncodedStrip)                 \
  X(TIFFReadEncodedTile)                  \
  X(TIFFReadRGBAImageOriented)            \
  X(TIFFSetField)                         \
  X(TIFFStripSize)                        \
  X(TIFFTileRowSize)                      \
  X(TIFFTileSize)                         \
  X(TIFFWriteDirectory)                   \
  X(TIFFWriteScanline)

namespace quorvanta::core {

struct TiffLibrary {
  QV_TIFF_FUNCTIONS(QV_RUNTIME_SLOT)
};

// libtiff, loaded on the first call; when it cannot be, the loader's reason
// (the same answer on every later call).
const std::expected<TiffLibrary, std::string>& tiff_library();

// The table, for code that runs after an entry point found it loaded.
inline const TiffLibrary& tiff() { return *tiff_library(); }

// "image codec is unavailable (<the loader's reason>)", or nothing when
// libtiff is loaded.
std::optional<std::string> tiff_unavailable();

}  // namespace quorvanta::core
