// Opening one font face with FreeType, from a file or from bytes in memory.
//
// Every FreeType use of the program goes through here: the embedded Inter
// metrics, the face database and the SVG text outlines. A handle owns its own
// FreeType library, so handles on different threads share nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace quorvanta::core::fonts {

class FaceHandle {
 public:
  FaceHandle() = default;
  FaceHandle(FaceHandle&& other) noexcept;
  FaceHandle& operator=(FaceHandle&& other) noexcept;
  FaceHandle(const FaceHandle&) = delete;
  FaceHandle& operator=(const FaceHandle&) = delete;
  ~FaceHandle();

  FT_FaceRec_* get() const { return face_; }
  explicit operator bool() const { return face_ != nullptr; }

 private:
  friend std::optional<FaceHandle> open_face_file(const std::filesystem::path&, std::uint32_t);
  friend std::optional<FaceHandle> open_face_bytes(std::span<const std::uint8_t>, std::uint32_t);
  void reset();
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
};

// The face at `index` of a font file (collections hold several), or nothing
// when it cannot be read or parsed.
std::optional<FaceHandle> open_face_file(const std::filesystem::path& file, std::uint32_t index);

// The same for bytes in memory; the bytes must outlive the handle.
std::optional<FaceHandle> open_face_bytes(std::span<const std::uint8_t> bytes, std::uint32_t index);

}  // namespace quorvanta::core::fonts
