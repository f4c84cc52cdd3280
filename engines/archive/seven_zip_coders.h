// The coders of 7Z blocks: their method ids, the liblzma filters that decode
// 7-Zip's executable and delta filters, and the BCJ2 decoder, a small
// streaming decoder that joins x86 code back from its four streams (main
// code, CALL targets, JUMP targets and the range-coded choices) with a few
// buffers of fixed size, whatever the block's size.
//
// A decoder and its inputs belong to one thread.
#pragma once

#include <lzma.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/error/io_error.h"
#include "core/error/result.h"
#include "core/format/byte_reader.h"

namespace quorvanta::engines::archive {

inline constexpr std::string_view k7zCopyMethod{"\x00", 1};
inline constexpr std::string_view k7zLzmaMethod{"\x03\x01\x01", 3};
inline constexpr std::string_view k7zLzma2Method{"\x21", 1};
inline constexpr std::string_view k7zBcj2Method{"\x03\x03\x01\x1B", 4};
inline constexpr std::string_view k7zAesMethod{"\x06\xF1\x07\x01", 4};
inline constexpr std::string_view k7zEncryptedText = "Encrypted 7Z archives aren't supported yet.";

// The liblzma filter of a 7Z filter method (x86, PowerPC, IA-64, ARM,
// ARM Thumb, ARM64, SPARC, Delta), or none.
std::optional<lzma_vli> seven_zip_filter(std::string_view method_id);

// Reads one byte reader through a fixed buffer.
class BufferedInput {
 public:
  explicit BufferedInput(core::ByteReader& reader) : reader_(reader) {}

  // The next byte, or none at the end of the input.
  std::expected<std::optional<std::uint8_t>, core::IoError> next();

 private:
  core::ByteReader& reader_;
  std::array<char, 8192> buffer_{};
  std::size_t at_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
};

class Bcj2Decoder final : public core::ByteReader {
 public:
  // The four inputs in the coder's order; `size` is the decoded size.
  Bcj2Decoder(core::ByteReader& main, core::ByteReader& call, core::ByteReader& jump,
              core::ByteReader& choices, std::uint64_t size, const std::filesystem::path& path)
      : main_(main), call_(call), jump_(jump), choices_(choices), left_(size), path_(path) {}

  std::expected<std::size_t, core::IoError> read(std::span<char> out) override;

 private:
  std::expected<void, core::IoError> start();
  std::expected<std::uint8_t, core::IoError> choice_byte();
  std::expected<bool, core::IoError> decode_choice(std::uint16_t& probability);
  std::expected<std::uint32_t, core::IoError> target(BufferedInput& from);

  BufferedInput main_;
  BufferedInput call_;
  BufferedInput jump_;
  BufferedInput choices_;
  std::uint64_t left_;
  const std::filesystem::path& path_;
  bool started_ = false;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint32_t code_ = 0;
  std::uint32_t position_ = 0;  // of the next output byte, as x86 code counts it
  std::uint8_t previous_ = 0;
  std::array<std::uint8_t, 4> pending_{};  // a converted target still to hand out
  std::size_t pending_at_ = 4;
  // One probability per byte before an E8 CALL, one for E9 JUMP and one
  // for the 0F 8x conditional jumps.
  std::array<std::uint16_t, 258> probabilities_{};
};

}  // namespace quorvanta::engines::archive
