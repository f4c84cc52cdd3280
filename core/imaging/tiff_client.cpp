/*
 * Connects libtiff to an EncodedInput through client callbacks and keeps failures per handle. The
 * options carry the message handlers into the open call; from then on libtiff pulls bytes through
 * the read and seek callbacks, which get the TiffInput back as their handle. A failure thus leaves
 * libtiff's text in the options' string and, for I/O, the underlying error in `io`.
 */
#include "core/imaging/tiff_client.h"

#include <cstdarg>
#include <cstdio>

namespace quorvanta::core {

namespace {

// Returning 1 tells libtiff the message is handled, so its global handler is not called as well.
// Text beyond 511 characters is cut.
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

// Only the pointer is stored: the string must outlive every handle opened with these options.
TiffClientOptions::TiffClientOptions(std::string* first_error) : options_(tiff().TIFFOpenOptionsAlloc()) {
  tiff().TIFFOpenOptionsSetErrorHandlerExtR(options_, on_tiff_error, first_error);
  tiff().TIFFOpenOptionsSetWarningHandlerExtR(options_, on_tiff_warning, nullptr);
}

TiffClientOptions::~TiffClientOptions() { tiff().TIFFOpenOptionsFree(options_); }

SeekFrom tiff_seek_origin(int whence) {
  return whence == SEEK_SET ? SeekFrom::Start : whence == SEEK_END ? SeekFrom::End : SeekFrom::Current;
}

int tiff_no_map(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) { return 0; }

namespace {

tmsize_t input_read(thandle_t handle, void* buffer, tmsize_t size) {
  auto* in = static_cast<TiffInput*>(handle);
  if (size < 0) return -1;
  auto got = in->input->read_full({static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size)});
  if (!got) {
    in->io = std::move(got).error();
    return -1;
  }
  return static_cast<tmsize_t>(*got);
}

tmsize_t input_write(thandle_t /*handle*/, void* /*buffer*/, tmsize_t /*size*/) { return -1; }

toff_t input_seek(thandle_t handle, toff_t offset, int whence) {
  auto* in = static_cast<TiffInput*>(handle);
  // libtiff's offset is unsigned, so a backward move arrives wrapped: 2^64 - 8 becomes -8 again in
  // the cast.
  auto moved = in->input->seek(tiff_seek_origin(whence), static_cast<std::int64_t>(offset));
  if (!moved) {
    if (error_in_io_error(moved.error())) in->io = std::move(moved).error();
    return static_cast<toff_t>(-1);
  }
  return *moved;
}

// Closing the TIFF handle leaves the input itself to its owner.
int input_close(thandle_t /*handle*/) { return 0; }

toff_t input_size(thandle_t handle) {
  auto length = static_cast<TiffInput*>(handle)->input->length();
  return length ? *length : 0;
}

}  // namespace

// `in` must stay alive until the handle is closed. The "m" in the mode turns memory mapping off.
TIFF* tiff_open_input(const char* name, TiffInput* in, const TiffClientOptions& options) {
  return tiff().TIFFClientOpenExt(name, "rm", in, input_read, input_write, input_seek, input_close, input_size,
                           tiff_no_map, tiff_no_unmap, options.get());
}
void tiff_no_unmap(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

}  // namespace quorvanta::core
