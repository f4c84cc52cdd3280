#include "core/imaging/jpeg_decompressor.h"

#include <jerror.h>

#include <algorithm>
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

namespace {

void stream_init(j_decompress_ptr /*cinfo*/) {}
void stream_term(j_decompress_ptr /*cinfo*/) {}

boolean stream_fill(j_decompress_ptr cinfo) {
  auto* in = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  auto got = in->input->read(in->buffer);
  if (!got) in->io = std::move(got).error();
  if (!got || *got == 0) JpegDecompressor::fail_truncated(reinterpret_cast<j_common_ptr>(cinfo));
  in->manager.next_input_byte = in->buffer;
  in->manager.bytes_in_buffer = *got;
  return TRUE;
}

}  // namespace

void skip_by_filling(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  while (count > 0) {
    if (src->bytes_in_buffer == 0) src->fill_input_buffer(cinfo);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), src->bytes_in_buffer);
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
    count -= static_cast<long>(n);
  }
}

JpegStreamSource::JpegStreamSource(EncodedInput* in) : input(in) {
  manager.init_source = stream_init;
  manager.fill_input_buffer = stream_fill;
  manager.skip_input_data = skip_by_filling;
  manager.resync_to_restart = jpeg_resync_to_restart;
  manager.term_source = stream_term;
}

}  // namespace quorvanta::core
