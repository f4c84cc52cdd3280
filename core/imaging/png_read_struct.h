// One libpng read struct for our PNG decoders (source decoding and read-back):
// errors copy libpng's message and longjmp to the caller's setjmp, warnings
// are dropped, and every allocation libpng makes is refused above a cap.
//
// The cap matters because libpng, when reading, only warns about a chunk
// longer than its chunk limit and then allocates and clears a buffer of the
// declared length; a few hundred bytes could claim two gigabytes.
//
// Thread-safety: one struct per decode, on the calling thread.
#pragma once

#include <png.h>

#include <cstdint>
#include <string_view>

namespace quorvanta::core {

class PngReadStruct {
 public:
  // `io` and `read` are handed to png_set_read_fn.
  PngReadStruct(void* io, png_rw_ptr read, std::uint64_t max_alloc);
  ~PngReadStruct();
  PngReadStruct(const PngReadStruct&) = delete;
  PngReadStruct& operator=(const PngReadStruct&) = delete;

  // False when libpng could not allocate its structs.
  bool valid() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

  // Caps both libpng's chunk buffers and any single allocation it makes.
  void limit_allocations(std::uint64_t max_alloc);

  // libpng's last error message; empty when none was raised.
  std::string_view message() const { return state_.message; }

 private:
  struct State {
    std::uint64_t max_alloc = 0;
    char message[256] = {};
  };
  static void on_error(png_structp png, png_const_charp message);
  static void on_warning(png_structp png, png_const_charp message);
  static png_voidp on_malloc(png_structp png, png_alloc_size_t size);
  static void on_free(png_structp png, png_voidp pointer);

  State state_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace quorvanta::core
