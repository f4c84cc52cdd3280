// DeadlineSink: hands a package file its data in 64 KiB pieces, testing the
// job's deadline before each, so a large package stops soon after its time
// runs out. Both the EPUB and the Word writers write through it.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/detect/zip_writer.h"
#include "core/error/error.h"
#include "core/error/io_error.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::documents {

class DeadlineSink final : public core::ZipSink {
 public:
  static constexpr std::size_t kPiece = 65536;

  DeadlineSink(core::ZipSink& inner, const core::JobContext& context) : inner_(inner), context_(context) {}

  std::expected<void, core::IoError> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (auto checked = core::check_job_deadline(context_); !checked) {
        return std::unexpected(core::error_into_io_error(core::IoErrorKind::Other, std::move(checked).error()));
      }
      const std::string_view piece = bytes.substr(0, kPiece);
      if (auto written = inner_.write(piece); !written) return written;
      bytes.remove_prefix(piece.size());
    }
    return {};
  }
  std::expected<void, core::IoError> flush() override { return inner_.flush(); }

 private:
  core::ZipSink& inner_;
  const core::JobContext& context_;
};

}  // namespace quorvanta::engines::documents
