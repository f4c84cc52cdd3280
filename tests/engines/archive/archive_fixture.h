// Shared pieces of the archive engine's tests: a budget with the archive
// defaults and a clock the test moves, free-space probes that answer from a
// script, readers that deliver fixed bytes in fixed pieces, a writer that
// keeps what it is given and bytes that barely compress.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/disk_guard.h"
#include "engines/archive/member_copy.h"

namespace quorvanta::engines::archive {

// A monotonic clock that moves only when the test says so.
struct ManualClock {
  std::shared_ptr<core::MonotonicInstant> now =
      std::make_shared<core::MonotonicInstant>(std::chrono::hours(1));
  core::MonotonicClock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::nanoseconds by) const { *now += by; }
};

// The framework's defaults for an archive job, a deadline a day away on
// `clock`, no guard and no progress.
inline ArchiveBudget test_budget(const ManualClock& clock = ManualClock()) {
  ArchiveBudget budget;
  budget.max_input_bytes = 512ull << 20;
  budget.max_archive_input_bytes = 256ull << 30;
  budget.max_stream_input_bytes = 256ull << 30;
  budget.memory_budget_bytes = 1ull << 30;
  budget.max_image_side = 16384;
  budget.max_output_bytes = 256ull << 30;
  budget.max_output_entries = 1000000;
  budget.max_output_depth = 128;
  budget.wall_clock_timeout = std::chrono::hours(24);
  budget.clock = clock.clock();
  budget.deadline = clock.clock()() + std::chrono::hours(24);
  budget.clamped_time = new_shared_flag();
  budget.unread_tail = new_shared_flag();
  budget.left_out_text = std::make_shared<LeftOutText>();
  budget.cancel = core::new_cancel_flag();
  budget.encoded_byte_limit = budget.max_archive_input_bytes;
  return budget;
}

// Answers each query with the next scripted result; the last one repeats.
class ScriptedProbe final : public FreeSpaceProbe {
 public:
  using Answer = std::expected<std::uint64_t, core::IoError>;
  explicit ScriptedProbe(std::vector<Answer> answers) : answers_(std::move(answers)) {}
  Answer available(const std::filesystem::path&) const override {
    const std::size_t index = std::min(calls_, answers_.size() - 1);
    ++calls_;
    return answers_[index];
  }
  std::size_t calls() const { return calls_; }

 private:
  std::vector<Answer> answers_;
  mutable std::size_t calls_ = 0;
};

// Delivers `data` in pieces of at most `piece` bytes, then the end.
class PiecewiseReader final : public core::ByteReader {
 public:
  explicit PiecewiseReader(std::string data, std::size_t piece = SIZE_MAX)
      : data_(std::move(data)), piece_(piece) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), piece_, data_.size() - offset_});
    std::copy_n(data_.data() + offset_, n, buffer.data());
    offset_ += n;
    ++reads_;
    return n;
  }
  std::size_t consumed() const { return offset_; }
  std::size_t reads() const { return reads_; }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
};

// Delivers `count` zero bytes in pieces of at most `piece`, without holding them.
class ZeroReader final : public core::ByteReader {
 public:
  ZeroReader(std::uint64_t count, std::size_t piece) : left_(count), piece_(piece) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>({buffer.size(), piece_, left_}));
    std::fill_n(buffer.data(), n, '\0');
    left_ -= n;
    return n;
  }

 private:
  std::uint64_t left_;
  std::size_t piece_;
};

// Keeps everything written to it.
class StringWriter final : public ByteWriter {
 public:
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    data.append(bytes.data(), bytes.size());
    return {};
  }
  std::string data;
};

// Random-looking bytes from a linear congruential generator, the same for
// the same seed.
inline std::string noise_bytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t state = seed;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

}  // namespace quorvanta::engines::archive
