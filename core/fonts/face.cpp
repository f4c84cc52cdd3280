/*
 * Opens a FreeType face from a path or a byte span and ties it, with a library created just for
 * it, to one move-only handle. Both openers fill a local handle step by step, so an early return
 * lets its destructor release what already exists. Moving empties the source, so each resource is
 * released once.
 */
#include "core/fonts/face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <utility>

namespace quorvanta::core::fonts {

FaceHandle::FaceHandle(FaceHandle&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)), face_(std::exchange(other.face_, nullptr)) {}

FaceHandle& FaceHandle::operator=(FaceHandle&& other) noexcept {
  if (this != &other) {
    reset();
    library_ = std::exchange(other.library_, nullptr);
    face_ = std::exchange(other.face_, nullptr);
  }
  return *this;
}

FaceHandle::~FaceHandle() { reset(); }

void FaceHandle::reset() {
  // The face goes first: FT_Done_FreeType also destroys faces still attached to its library, which
  // would leave face_ dangling.
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
  face_ = nullptr;
  library_ = nullptr;
}

std::optional<FaceHandle> open_face_file(const std::filesystem::path& file, std::uint32_t index) {
  FaceHandle handle;
  if (FT_Init_FreeType(&handle.library_) != 0) {
    handle.library_ = nullptr;
    return std::nullopt;
  }
  if (FT_New_Face(handle.library_, file.c_str(), static_cast<FT_Long>(index), &handle.face_) != 0) {
    handle.face_ = nullptr;
    return std::nullopt;
  }
  return handle;
}

std::optional<FaceHandle> open_face_bytes(std::span<const std::uint8_t> bytes, std::uint32_t index) {
  if (bytes.empty()) return std::nullopt;
  FaceHandle handle;
  if (FT_Init_FreeType(&handle.library_) != 0) {
    handle.library_ = nullptr;
    return std::nullopt;
  }
  // FreeType keeps reading from this buffer and makes no copy, hence the lifetime rule on the
  // bytes.
  if (FT_New_Memory_Face(handle.library_, bytes.data(), static_cast<FT_Long>(bytes.size()),
                         static_cast<FT_Long>(index), &handle.face_) != 0) {
    handle.face_ = nullptr;
    return std::nullopt;
  }
  return handle;
}

}  // namespace quorvanta::core::fonts
