// One libjpeg decompressor for our JPEG decoders (source decoding and
// read-back): created and destroyed with its owner, its error exit records
// libjpeg's message and longjmps to `jump`, and the warning that the data
// ended early is a truncation failure rather than grey padding.
//
// The caller sets `jump` with setjmp in the frame that calls libjpeg; frames
// the jump crosses must hold no object with a destructor.
//
// Thread-safety: one decompressor per decode, on the calling thread.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <csetjmp>
#include <optional>
#include <string_view>

#include "core/imaging/encoded_input.h"

namespace quorvanta::core {

class JpegDecompressor {
 public:
  JpegDecompressor();
  ~JpegDecompressor();
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  // False when libjpeg could not start (out of memory).
  bool valid() const { return created_; }
  jpeg_decompress_struct* cinfo() { return &cinfo_; }
  std::jmp_buf& jump() { return errors_.jump; }

  // libjpeg's last error message; empty when none was raised.
  std::string_view message() const { return errors_.message; }
  // Whether the data ended before the image did.
  bool truncated() const { return errors_.truncated; }

  // Ends the decode as truncated through the error jump (a source manager
  // that meets the end of its input).
  [[noreturn]] static void fail_truncated(j_common_ptr cinfo);

 private:
  struct Errors {
    jpeg_error_mgr manager{};  // first: libjpeg's `err` points here
    std::jmp_buf jump{};
    bool truncated = false;
    char message[JMSG_LENGTH_MAX] = {};
  };
  static Errors* errors_of(j_common_ptr cinfo);
  [[noreturn]] static void on_error(j_common_ptr cinfo);
  static void on_message(j_common_ptr cinfo, int level);

  Errors errors_;
  jpeg_decompress_struct cinfo_{};
  bool created_ = false;
};

// libjpeg's skip_input_data for a source whose fill_input_buffer never
// suspends (it fills, or ends the decode through the error jump).
void skip_by_filling(j_decompress_ptr cinfo, long count);

// libjpeg's view of a streamed input: reads of the I/O buffer's size; an
// input that ends or fails ends the decode as truncated (through the error
// jump), with the read's IoError kept in `io`. Attach it to a decompressor
// created by JpegDecompressor.
struct JpegStreamSource {
  jpeg_source_mgr manager{};  // first: libjpeg's `src` points here
  EncodedInput* input = nullptr;
  std::optional<IoError> io;
  std::uint8_t buffer[kImageIoBufferCapacity];

  explicit JpegStreamSource(EncodedInput* in);
  void attach(jpeg_decompress_struct* cinfo) { cinfo->src = &manager; }
};

}  // namespace quorvanta::core
