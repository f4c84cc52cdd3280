// BudgetedPdfFileWriter: the byte sink through which the PDF object writer
// and the image encoders of PDF jobs write a staged output file.
//
// Before each write the sink charges everything accepted so far plus the
// whole request against the output byte limit (with cancellation and the
// deadline), so no byte past the limit reaches the file. A budget failure
// travels as an IoError carrying the Error; pdf_io_error gives it back.
//
// Thread-safety: one sink belongs to one job thread; the descriptor and the
// budget are borrowed for the sink's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "core/error/io_error.h"
#include "core/pdf/pdf_budget.h"

namespace quorvanta::core {

class BudgetedPdfFileWriter {
 public:
  BudgetedPdfFileWriter(int fd, const PdfBudget& budget, std::filesystem::path path)
      : fd_(fd), budget_(budget), path_(std::move(path)) {}

  // Writes all of `bytes`, repeating partial and interrupted writes. A write
  // that accepts nothing fails with "failed to write whole buffer".
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes);

  // One write call; answers how many bytes it accepted. An interrupted call
  // is returned as its error.
  std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> bytes);

  std::uint64_t written() const { return written_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::expected<void, IoError> charge(std::size_t request) const;

  int fd_;
  const PdfBudget& budget_;
  std::filesystem::path path_;
  std::uint64_t written_ = 0;
};

}  // namespace quorvanta::core
