// Pieces shared by our libtiff client-interface reader and writer: open
// options that capture the first error message of one handle (no global
// handler state), no memory mapping, and seek origins. libtiff must be
// loaded (tiff_unavailable) before any of them is used.
//
// Thread-safety: one TiffClientOptions per open handle.
#pragma once

#include <tiffio.h>

#include <optional>
#include <string>

#include "core/imaging/bounded_io.h"
#include "core/imaging/encoded_input.h"
#include "core/imaging/tiff_library.h"

namespace quorvanta::core {

class TiffClientOptions {
 public:
  // Errors of the handle opened with these options go to `first_error` (the
  // first one is kept); warnings are dropped.
  explicit TiffClientOptions(std::string* first_error);
  ~TiffClientOptions();
  TiffClientOptions(const TiffClientOptions&) = delete;
  TiffClientOptions& operator=(const TiffClientOptions&) = delete;

  TIFFOpenOptions* get() const { return options_; }

 private:
  TIFFOpenOptions* options_;
};

SeekFrom tiff_seek_origin(int whence);

int tiff_no_map(thandle_t handle, void** base, toff_t* size);
void tiff_no_unmap(thandle_t handle, void* base, toff_t size);

// The read side of a libtiff client over an EncodedInput (the source decoder
// and the read-back): a failed read, or a failed seek that carries an Error,
// is kept in `io` for the caller's error.
struct TiffInput {
  EncodedInput* input = nullptr;
  std::optional<IoError> io;
};

// TIFFClientOpenExt for reading `in`, with `options`; null on failure.
TIFF* tiff_open_input(const char* name, TiffInput* in, const TiffClientOptions& options);

}  // namespace quorvanta::core
