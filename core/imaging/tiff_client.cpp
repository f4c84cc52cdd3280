#include "core/imaging/tiff_client.h"

#include <cstdarg>
#include <cstdio>

namespace quorvanta::core {

namespace {

int on_tiff_error(TIFF* /*tif*/, void* user, const char* module, const char* format, va_list args) {
  auto* first_error = static_cast<std::string*>(user);
  char text[512];
  std::vsnprintf(text, sizeof(text), format, args);
  if (first_error->empty()) {
    *first_error = module != nullptr ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}

int on_tiff_warning(TIFF* /*tif*/, void* /*user*/, const char* /*module*/, const char* /*format*/,
                    va_list /*args*/) {
  return 1;
}

}  // namespace

TiffClientOptions::TiffClientOptions(std::string* first_error) : options_(TIFFOpenOptionsAlloc()) {
  TIFFOpenOptionsSetErrorHandlerExtR(options_, on_tiff_error, first_error);
  TIFFOpenOptionsSetWarningHandlerExtR(options_, on_tiff_warning, nullptr);
}

TiffClientOptions::~TiffClientOptions() { TIFFOpenOptionsFree(options_); }

SeekFrom tiff_seek_origin(int whence) {
  return whence == SEEK_SET ? SeekFrom::Start : whence == SEEK_END ? SeekFrom::End : SeekFrom::Current;
}

int tiff_no_map(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) { return 0; }
void tiff_no_unmap(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

}  // namespace quorvanta::core
