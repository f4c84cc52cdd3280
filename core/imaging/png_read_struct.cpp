/*
 * Routes libpng's errors, warnings and memory requests through static callbacks that find the
 * object's State by the pointer registered at creation. That pointer refers into the object
 * itself, so the object must stay in place while libpng uses it.
 */
#include "core/imaging/png_read_struct.h"

#include <cstdlib>
#include <cstring>

namespace quorvanta::core {

PngReadStruct::PngReadStruct(void* io, png_rw_ptr read, std::uint64_t max_alloc) {
  // Set first, because creating the struct already allocates through on_malloc.
  state_.max_alloc = max_alloc;
  png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state_, on_error, on_warning, &state_, on_malloc,
                                  on_free);
  if (png_ == nullptr) return;
  info_ = png_create_info_struct(png_);
  png_set_read_fn(png_, io, read);
  limit_allocations(max_alloc);
}

PngReadStruct::~PngReadStruct() {
  if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
}

void PngReadStruct::limit_allocations(std::uint64_t max_alloc) {
  state_.max_alloc = max_alloc;
  png_set_chunk_malloc_max(png_, static_cast<png_alloc_size_t>(max_alloc));
}

void PngReadStruct::on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<State*>(png_get_error_ptr(png));
  // The last byte is never written and stays zero, so a longer message is cut at 255 characters.
  std::strncpy(state->message, message, sizeof(state->message) - 1);
  png_longjmp(png, 1);
}

void PngReadStruct::on_warning(png_structp /*png*/, png_const_charp /*message*/) {}

png_voidp PngReadStruct::on_malloc(png_structp png, png_alloc_size_t size) {
  const auto* state = static_cast<const State*>(png_get_mem_ptr(png));
  // libpng treats null as running out of memory.
  if (size > state->max_alloc) return nullptr;
  return std::malloc(size);  // NOLINT: libpng frees through on_free
}

void PngReadStruct::on_free(png_structp /*png*/, png_voidp pointer) {
  std::free(pointer);  // NOLINT: allocated by on_malloc
}

}  // namespace quorvanta::core
