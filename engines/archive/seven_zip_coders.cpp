#include "engines/archive/seven_zip_coders.h"

#include <algorithm>
#include <utility>

#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::uint32_t kTopValue = 1U << 24;
constexpr unsigned kProbabilityBits = 11;
constexpr std::uint16_t kProbabilityHalf = 1U << (kProbabilityBits - 1);
constexpr unsigned kMoveBits = 5;

bool is_jump(std::uint8_t previous, std::uint8_t b) {
  return (b & 0xFE) == 0xE8 || (previous == 0x0F && (b & 0xF0) == 0x80);
}

}  // namespace

std::optional<lzma_vli> seven_zip_filter(std::string_view method_id) {
  struct Filter {
    std::string_view method;
    lzma_vli filter;
  };
  static constexpr std::array<Filter, 8> kFilters{{
      {{"\x03\x03\x01\x03", 4}, LZMA_FILTER_X86},
      {{"\x03\x03\x02\x05", 4}, LZMA_FILTER_POWERPC},
      {{"\x03\x03\x04\x01", 4}, LZMA_FILTER_IA64},
      {{"\x03\x03\x05\x01", 4}, LZMA_FILTER_ARM},
      {{"\x03\x03\x07\x01", 4}, LZMA_FILTER_ARMTHUMB},
      {{"\x03\x03\x08\x05", 4}, LZMA_FILTER_SPARC},
      {{"\x0A", 1}, LZMA_FILTER_ARM64},
      {{"\x03", 1}, LZMA_FILTER_DELTA},
  }};
  for (const Filter& f : kFilters) {
    if (f.method == method_id) return f.filter;
  }
  return std::nullopt;
}

std::expected<std::optional<std::uint8_t>, core::IoError> BufferedInput::next() {
  if (at_ == length_) {
    if (ended_) return std::nullopt;
    length_ = QV_TRY(reader_.read(buffer_));
    at_ = 0;
    if (length_ == 0) {
      ended_ = true;
      return std::nullopt;
    }
  }
  return static_cast<std::uint8_t>(buffer_[at_++]);
}

std::expected<std::uint8_t, core::IoError> Bcj2Decoder::choice_byte() {
  const std::optional<std::uint8_t> b = QV_TRY(choices_.next());
  if (!b) return std::unexpected(carried(archive_decode_error(path_, "truncated 7Z block data")));
  return *b;
}

std::expected<void, core::IoError> Bcj2Decoder::start() {
  probabilities_.fill(kProbabilityHalf);
  for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | QV_TRY(choice_byte());
  started_ = true;
  return {};
}

std::expected<bool, core::IoError> Bcj2Decoder::decode_choice(std::uint16_t& probability) {
  const std::uint32_t bound = (range_ >> kProbabilityBits) * probability;
  bool converted = false;
  if (code_ < bound) {
    range_ = bound;
    probability = static_cast<std::uint16_t>(
        probability + (((1U << kProbabilityBits) - probability) >> kMoveBits));
  } else {
    range_ -= bound;
    code_ -= bound;
    probability = static_cast<std::uint16_t>(probability - (probability >> kMoveBits));
    converted = true;
  }
  if (range_ < kTopValue) {
    range_ <<= 8;
    code_ = (code_ << 8) | QV_TRY(choice_byte());
  }
  return converted;
}

std::expected<std::uint32_t, core::IoError> Bcj2Decoder::target(BufferedInput& from) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const std::optional<std::uint8_t> b = QV_TRY(from.next());
    if (!b) return std::unexpected(carried(archive_decode_error(path_, "truncated 7Z block data")));
    value = (value << 8) | *b;
  }
  return value;
}

std::expected<std::size_t, core::IoError> Bcj2Decoder::read(std::span<char> out) {
  if (!started_) QV_TRY(start());
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
  std::size_t made = 0;
  while (made < want) {
    if (pending_at_ < pending_.size()) {
      const std::uint8_t b = pending_[pending_at_++];
      out[made++] = static_cast<char>(b);
      ++position_;
      if (pending_at_ == pending_.size()) previous_ = b;
      continue;
    }
    const std::optional<std::uint8_t> next = QV_TRY(main_.next());
    if (!next) return std::unexpected(carried(archive_decode_error(path_, "truncated 7Z block data")));
    const std::uint8_t b = *next;
    out[made++] = static_cast<char>(b);
    ++position_;
    // The last byte of the block carries no choice.
    if (!is_jump(previous_, b) || made == left_) {
      previous_ = b;
      continue;
    }
    std::uint16_t& probability =
        probabilities_[b == 0xE8 ? previous_ : (b == 0xE9 ? 256U : 257U)];
    if (!QV_TRY(decode_choice(probability))) {
      previous_ = b;
      continue;
    }
    const std::uint32_t absolute = QV_TRY(target(b == 0xE8 ? call_ : jump_));
    const std::uint32_t relative = absolute - (position_ + 4);
    for (std::size_t i = 0; i < 4; ++i) pending_[i] = static_cast<std::uint8_t>(relative >> (8 * i));
    pending_at_ = 0;
  }
  left_ -= made;
  return made;
}

}  // namespace quorvanta::engines::archive
