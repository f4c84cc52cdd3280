// libjpeg fails by longjmp: the frame it may jump over (read_jpeg_colour)
// holds no object with a destructor.
#include "core/imaging/source_probe.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <limits>
#include <memory>

#include "core/imaging/encode_admission.h"
#include "core/imaging/jpeg_decompressor.h"
#include "core/imaging/source_image.h"

namespace quorvanta::core {

namespace {

struct FreeIcc {
  void operator()(JOCTET* icc) const { std::free(icc); }  // NOLINT: allocated by libjpeg with malloc
};

struct JpegColour {
  bool cmyk = false;
  JOCTET* icc = nullptr;  // malloc'd by libjpeg
  unsigned icc_length = 0;
};

// The colour space and the ICC profile, read as the decoder reads them.
bool read_jpeg_colour(JpegDecompressor* dec, JpegStreamSource* stream, JpegColour* colour) {
  jpeg_decompress_struct* cinfo = dec->cinfo();
  if (setjmp(dec->jump())) return false;
  stream->attach(cinfo);
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  colour->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  if (!jpeg_read_icc_profile(cinfo, &colour->icc, &colour->icc_length)) colour->icc = nullptr;
  return true;
}

}  // namespace

Result<std::optional<SourceProbe>> probe_source_image(const IntakeRecord& record, JobContext& job) {
  if (!record.format || record.format->as_str() != "jpg") return std::nullopt;
  const std::filesystem::path& path = record.path;
  QV_TRY(check_job_deadline(job));
  job_report_fraction(job, JobStage::Sniff, stage_fraction(JobStage::Sniff));
  OpenedSource opened = QV_TRY(open_pinned_source(record, job.intake_limits.max_input_bytes, job));

  // The decoder's own header step and the admission load_source_image asks
  // for; once both passed, the decode is stopped before its pixel buffer.
  std::optional<DecodeHeader> header;
  const HeaderCheck stop = [&](const DecodeHeader& seen) -> Result<void> {
    QV_TRY(check_header_resources(seen.width, seen.height, seen.layout, seen.orientation, "png", job, path));
    header = seen;
    return std::unexpected(error_new(ErrorKind::Cancelled, "probe image header", path, "stopped after the header"));
  };
  auto decoded = open_image_decoder(opened.source, opened.format.as_str(), job.intake_limits, path, stop);
  if (!header) {
    if (!decoded) return std::unexpected(std::move(decoded).error());
    return std::nullopt;
  }
  // The admission a decode repeats on its pixels; a refusal there is left to
  // the decode, which reports it after the pixels as it always does.
  PixelImage shape;
  shape.layout = header->layout;
  shape.width = header->width;
  shape.height = header->height;
  if (!check_image_resources(shape, "png", job, path)) return std::nullopt;

  if (!opened.source.rewind()) return std::nullopt;
  JpegDecompressor dec;
  if (!dec.valid()) return std::nullopt;
  dec.cinfo()->mem->max_memory_to_use = static_cast<long>(
      std::min<std::uint64_t>(job.intake_limits.max_decode_alloc_bytes, std::numeric_limits<long>::max()));
  EncodedInput input(opened.source);
  auto stream = std::make_unique<JpegStreamSource>(&input);
  JpegColour colour;
  const bool read = read_jpeg_colour(&dec, stream.get(), &colour);
  const std::unique_ptr<JOCTET, FreeIcc> icc(colour.icc);
  if (!read || colour.cmyk) return std::nullopt;

  SourceProbe probe;
  const bool turned = header->orientation >= 5 && header->orientation <= 8;
  probe.width = turned ? header->height : header->width;
  probe.height = turned ? header->width : header->height;
  probe.layout = header->layout;
  if (icc) probe.icc = std::vector<std::uint8_t>(icc.get(), icc.get() + colour.icc_length);
  probe.orientation_applied = header->orientation != 1;
  QV_TRY(job_report_stage(job, JobStage::Transform));
  return probe;
}

}  // namespace quorvanta::core
