// Pieces shared by our libtiff client-interface reader and writer: open
// options that capture the first error message of one handle (no global
// handler state), no memory mapping, and seek origins.
//
// Thread-safety: one TiffClientOptions per open handle.
#pragma once

#include <tiffio.h>

#include <string>

#include "core/imaging/bounded_io.h"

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

}  // namespace quorvanta::core
