#include "core/imaging/jpeg_decompressor.h"

#include <jerror.h>

#include <cstring>

namespace quorvanta::core {

JpegDecompressor::JpegDecompressor() {
  cinfo_.err = jpeg_std_error(&errors_.manager);
  errors_.manager.error_exit = on_error;
  errors_.manager.emit_message = on_message;
  // Creation itself can fail (no memory) through the error exit.
  if (setjmp(errors_.jump)) return;
  jpeg_create_decompress(&cinfo_);
  created_ = true;
}

JpegDecompressor::~JpegDecompressor() { jpeg_destroy_decompress(&cinfo_); }

JpegDecompressor::Errors* JpegDecompressor::errors_of(j_common_ptr cinfo) {
  return reinterpret_cast<Errors*>(cinfo->err);
}

void JpegDecompressor::on_error(j_common_ptr cinfo) {
  Errors* errors = errors_of(cinfo);
  cinfo->err->format_message(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void JpegDecompressor::on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) fail_truncated(cinfo);
}

void JpegDecompressor::fail_truncated(j_common_ptr cinfo) {
  Errors* errors = errors_of(cinfo);
  errors->truncated = true;
  std::strncpy(errors->message, "Premature end of JPEG file", sizeof(errors->message) - 1);
  std::longjmp(errors->jump, 1);
}

}  // namespace quorvanta::core
