/*
 * Turns one PNG or JPEG file into a one-page A4 DOCX that shows the picture centred and, if
 * needed, scaled down. The input is copied into a private folder and decoded from there; the
 * picture is then either the copied JPEG as it stands or a new encoding of the pixels. The fixed
 * XML parts and the picture are streamed into a staged file, which is returned with a validator
 * attached. The input's metadata is taken before the copy and compared once the picture is ready,
 * so a change in between fails the job. Deadline and limit errors cross the writers packed in I/O
 * errors and are unpacked by the mapping functions.
 */
#include "engines/documents/images_to_word.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "core/detect/zip_members.h"
#include "core/detect/zip_writer.h"
#include "core/document/document_model.h"
#include "core/document/package_output.h"
#include "core/document/xml_text.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/imaging/bounded_output.h"
#include "core/imaging/encode_bands.h"
#include "core/imaging/image_encoders.h"
#include "core/imaging/output_validation.h"
#include "core/imaging/source_image.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "engines/documents/deadline_sink.h"
#include "engines/documents/picture_docx_check.h"
#include "engines/documents/source_helpers.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

// Largest single read, both of the input and of the picture going into the package. Each of those
// loops checks the deadline once per piece.
constexpr std::size_t kPiece = 65536;
// Also serves as a marker: the ZIP writer is given this name, and map_docx_zip_error compares
// against it to tell the writer's own failures from errors that only passed through.
constexpr std::string_view kZipOperation = "write DOCX package";
constexpr std::string_view kEmbeddedLimitText = "embedded image output byte limit exceeded";
constexpr std::string_view kImageLimitText = "DOCX image byte limit exceeded";

// The names below are identifiers that DOCX readers compare as exact strings; they are not
// fetched, and one changed character makes a part unrecognisable.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kCt = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kCp = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kCoreRel =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
// Used in two ways: as the namespace of the r: prefix in the document, and as the stem of
// relationship types, with an ending such as /image or /officeDocument added.
constexpr std::string_view kDocRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kExt = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";

core::Error failure(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return core::document_error(kind, path, std::string(detail));
}

// Puts the given path in place of the one the error holds, so that a failure met on the private
// snapshot is reported against the user's input.
core::Error error_with_input_path(core::Error error, const std::filesystem::path& path) {
  error.path = path;
  return error;
}

// A write that ran into a byte limit is LimitsExceeded with the limit's text;
// any other write failure keeps the system's error.
core::Error map_docx_write_io_error(core::IoError io, const std::filesystem::path& path) {
  // Unpacking comes before the test of the kind: a packed error, such as a passed deadline, would
  // otherwise be reported as a plain write failure.
  if (auto carried = core::error_in_io_error(io)) return std::move(*carried);
  if (io.kind() == core::IoErrorKind::FileTooLarge) return failure(ErrorKind::LimitsExceeded, path, io.message());
  return core::error_from_io(kZipOperation, path, std::move(io), true);
}

// The ZIP writer's failures: its I/O errors as above, its own failures
// EncodeFailed; errors that travelled through it (deadline, the picture's
// reader) come back as they are.
core::Error map_docx_zip_error(core::Error error, const std::filesystem::path& path) {
  // The I/O test has to come before the operation test, because an I/O error can bear
  // kZipOperation too (copy_image_into_entry builds one) and would then turn into EncodeFailed.
  if (error.io_kind) {
    if (*error.io_kind == core::IoErrorKind::FileTooLarge) return failure(ErrorKind::LimitsExceeded, path, error.detail);
    return error;
  }
  if (error.operation == kZipOperation) return failure(ErrorKind::EncodeFailed, path, error.detail);
  return error;
}

// Sorts the encoder's failures: a limit keeps its kind, I/O errors follow the ZIP rules above, a
// cancellation passes untouched, and the rest become EncodeFailed with their detail kept.
core::Error map_image_encode_error(core::Error error, const std::filesystem::path& path) {
  if (error.kind == ErrorKind::LimitsExceeded) return failure(ErrorKind::LimitsExceeded, path, error.detail);
  if (error.io_kind) return map_docx_zip_error(std::move(error), path);
  if (error.kind == ErrorKind::Cancelled) return error;
  return failure(ErrorKind::EncodeFailed, path, error.detail);
}

// Loops because write may take less than it was offered: if 40000 of 65536 bytes go out, the next
// round offers the remaining 25536. An empty view succeeds without a call.
core::Result<void> write_fully(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(map_docx_write_io_error(core::IoError::from_errno(errno), path));
    }
    // No progress and no errno; trying again could loop without end, so it counts as a failure.
    if (wrote == 0) {
      return std::unexpected(
          map_docx_write_io_error(core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"), path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// The picture's bytes as the ZIP writer reads them: the deadline before each
// piece, and no more than `limit` bytes in all (copy_image_into_entry).
class CappedImageReader final : public core::ByteReader {
 public:
  CappedImageReader(int fd, std::uint64_t limit, const std::filesystem::path& path, const core::JobContext& context)
      : fd_(fd), limit_(limit), path_(path), context_(context) {}

  // Returns 0 at the end of the file. An interrupted read comes back as the kind Interrupted,
  // which the caller answers by reading again; other failures travel packed inside an IoError, the
  // only error type this interface can return.
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    if (auto checked = core::check_job_deadline(context_); !checked) {
      return std::unexpected(core::error_into_io_error(core::IoErrorKind::Other, std::move(checked).error()));
    }
    const ssize_t got = ::read(fd_, buffer.data(), std::min(buffer.size(), kPiece));
    if (got < 0) {
      // Copied at once, before a later call can overwrite errno.
      const int code = errno;
      if (code == EINTR) return std::unexpected(core::IoError(core::IoErrorKind::Interrupted, "interrupted"));
      return std::unexpected(core::error_into_io_error(
          core::IoErrorKind::Other,
          core::error_from_io("read DOCX image data", path_, core::IoError::from_errno(code), false)));
    }
    // A sum that saturates: the total is first lowered to the maximum minus the new bytes, so the
    // addition cannot wrap round to a small number that would pass the limit test.
    total_ = std::min(total_, std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(got)) +
             static_cast<std::uint64_t>(got);
    // Tested before the piece is handed out, so the piece that crosses the limit never reaches the
    // package. With a limit of 100000, a first piece of 65536 passes and a second one, making
    // 131072, fails; a picture of exactly the limit passes.
    if (total_ > limit_) {
      return std::unexpected(
          core::error_into_io_error(core::IoErrorKind::Other, failure(ErrorKind::LimitsExceeded, path_, kImageLimitText)));
    }
    return static_cast<std::size_t>(got);
  }

 private:
  // Borrowed: the reader neither closes nor rewinds it, so reading starts wherever the caller has
  // left the position.
  int fd_;
  std::uint64_t limit_;
  std::uint64_t total_ = 0;
  // Held by reference, as is the context, so both must outlive the reader.
  const std::filesystem::path& path_;
  const core::JobContext& context_;
};

// The picture as the package's stored member, streamed through the ZIP
// writer in pieces as they are read. The CRC is taken along with zip_crc32,
// as for the package's other parts (several times faster than the CRC of
// add_streamed); the member's bytes are those add_streamed writes.
core::Result<void> copy_image_into_entry(int image, core::ZipWriter& writer, std::string_view name,
                                         std::uint64_t limit, const std::filesystem::path& path,
                                         const core::JobContext& context) {
  CappedImageReader reader(image, limit, path, context);
  core::ZipStreamedMember member;
  member.method = core::kZipStored;
  member.level = 0;
  // The upper 16 bits hold the Unix mode: 0100644 is a regular file that its owner can write and
  // everyone can read.
  member.external_attributes = (0100644U) << 16;
  if (auto begun = writer.begin_member(name, member); !begun) {
    return std::unexpected(map_docx_zip_error(std::move(begun).error(), path));
  }
  std::string buffer(kPiece, '\0');
  // Size and CRC are known only once the last piece has passed, so they are gathered in the loop
  // and handed over in end_member.
  core::ZipEncodedSummary summary;
  while (true) {
    auto got = reader.read(std::span<char>(buffer.data(), buffer.size()));
    if (!got) {
      if (got.error().kind() == core::IoErrorKind::Interrupted) continue;
      if (auto carried = core::error_in_io_error(got.error())) {
        return std::unexpected(map_docx_zip_error(std::move(*carried), path));
      }
      return std::unexpected(
          map_docx_zip_error(core::error_from_io(kZipOperation, path, std::move(got).error(), false), path));
    }
    if (*got == 0) break;
    const std::string_view piece(buffer.data(), *got);
    summary.size += piece.size();
    // The CRC so far goes back in as the starting value, which ties the result to the pieces'
    // order in the file.
    summary.crc32 = core::zip_crc32(piece, summary.crc32);
    if (auto written = writer.write_member_data(piece); !written) {
      return std::unexpected(map_docx_zip_error(std::move(written).error(), path));
    }
  }
  if (auto ended = writer.end_member(summary); !ended) {
    return std::unexpected(map_docx_zip_error(std::move(ended).error(), path));
  }
  return {};
}

// Byte ceilings of one job. The input limit holds for the source file and its copy; the output
// limit holds for a re-encoded picture, for the picture as it enters the package, and for the
// package as a whole.
struct Limits {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};

// The picture ready to be embedded: its size, extension and an open source
// positioned at its start; a large re-encoded picture also with the read-back
// that decoded it while it was written.
struct PreparedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string extension;
  platform::UniqueFd source;
  // Null for a JPEG embedded as it is and for a picture with fewer than kBandedPixels pixels.
  std::shared_ptr<core::FollowingReadBack> followed;
};

// Takes one of two ways. A JPEG that lost no metadata and needed no turning is embedded byte for
// byte from the snapshot, with no second loss of quality; every other picture, each PNG included,
// is encoded from its pixels into a new file in `folder`. Width and height come from the decoded
// pixels in both cases. A format other than "jpg" is handled as PNG.
core::Result<PreparedPicture> prepare_picture(core::SourceImage image, std::string_view format,
                                              const std::filesystem::path& folder, const std::filesystem::path& snapshot,
                                              std::uint64_t output_limit, const std::filesystem::path& path,
                                              core::JobContext& context) {
  PreparedPicture prepared;
  prepared.width = image.pixels.width;
  prepared.height = image.pixels.height;
  // picture_document_parts picks the content type by comparing with "jpeg", so passing "jpg" on
  // would declare the picture as a PNG.
  prepared.extension = format == "jpg" ? "jpeg" : "png";
  if (format == "jpg" && !image.metadata_dropped && !image.orientation_applied) {
    // Releases the decoded pixels; only their width and height, taken above, are still needed.
    image = core::SourceImage{};
    prepared.source = platform::UniqueFd(::open(snapshot.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!prepared.source.valid()) {
      return std::unexpected(core::error_from_io("open private JPEG", path, core::IoError::from_errno(errno), false));
    }
    return prepared;
  }

  const std::filesystem::path embedded = folder / "embedded-image";
  // Open for reading as well, because the same descriptor is later rewound and read into the
  // package. O_EXCL refuses a name that already exists.
  prepared.source =
      platform::UniqueFd(::open(embedded.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!prepared.source.valid()) {
    return std::unexpected(core::error_from_io("stage embedded image", path, core::IoError::from_errno(errno), true));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  // write_embedded_image_capped: the encoder's writes stop at the job's
  // deadline and never take the picture past the output limit.
  bool limit_hit = false;
  // The remaining time turned into a fixed point on the job's clock: with the clock at 10 s and 30
  // s left, writing must end by 40 s.
  const core::MonotonicInstant deadline = core::read_clock(context.clock) + core::job_time_remaining(context);
  // The output's own limit is left at the maximum; the check set below enforces output_limit, and
  // thereby records in limit_hit that the limit was the cause.
  core::BoundedOutput bounded(path, prepared.source.get(), std::numeric_limits<std::uint64_t>::max(), context.cancel,
                              deadline, context.clock);
  bounded.set_write_check([&](std::uint64_t position, std::size_t request) -> core::IoResult<void> {
    if (auto checked = core::check_job_deadline(context); !checked) {
      return std::unexpected(core::error_into_io_error(core::IoErrorKind::Other, std::move(checked).error()));
    }
    // Compares by subtraction so that position plus request cannot overflow; the first test keeps
    // the subtraction from going below zero. With a limit of 1000 and 900 bytes written, a request
    // of 100 passes and one of 101 is refused.
    if (position > output_limit || request > output_limit - position) {
      limit_hit = true;
      return std::unexpected(core::IoError(core::IoErrorKind::FileTooLarge, std::string(kEmbeddedLimitText)));
    }
    return {};
  });
  // A large picture, encoded in bands, is decoded again by the check's
  // read-back on a thread of its own while the bands are written.
  if (std::uint64_t{prepared.width} * prepared.height >= core::kBandedPixels) {
    prepared.followed = core::FollowingReadBack::start(embedded, prepared.source.get(), std::string(format),
                                                       prepared.width, prepared.height,
                                                       core::validation_limits(context.intake_limits));
  }
  // Has to happen before `bounded` is moved into the buffer. The growth object belongs to the
  // read-back, which `prepared` keeps alive while the encoder writes.
  if (prepared.followed) bounded.publish_growth(&prepared.followed->growth());
  core::BufferedOutput out(core::kImageIoBufferCapacity, std::move(bounded));
  core::IccProfile icc;
  if (image.icc) icc = std::span<const std::uint8_t>(*image.icc);
  auto encoded = format == "jpg" ? core::encode_jpeg(out, 95, image.pixels, icc, path)
                                 : core::encode_png(out, image.pixels, icc, path, core::PngSettings{1, true});
  if (encoded) {
    // The last bytes may still sit in the buffer, so the picture is complete only after this
    // flush. A limit or deadline met here becomes the result of the encoding.
    if (auto flushed = out.flush(); !flushed) encoded = std::unexpected(core::error_from_io(kZipOperation, path, flushed.error(), true));
  }
  // Told about failure as well as success, and before any of the returns below, so that the
  // read-back learns on each path that writing is over.
  if (prepared.followed) prepared.followed->writer_done(prepared.source.get(), encoded.has_value() && !limit_hit);
  image = core::SourceImage{};
  // The order of these checks decides what is reported. A passed deadline makes the encoder fail
  // too, so it is asked first; then comes the limit, whose flag holds even if the encoder has put
  // an error of its own in place of the write error.
  QV_TRY(core::check_job_deadline(context));
  if (limit_hit) return std::unexpected(failure(ErrorKind::LimitsExceeded, path, kEmbeddedLimitText));
  if (!encoded) return std::unexpected(map_image_encode_error(std::move(encoded).error(), path));
  // The package copy starts at the descriptor's current position; left at the end of the file, it
  // would yield an empty picture.
  if (::lseek(prepared.source.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(core::error_from_io("rewind embedded image", path, core::IoError::from_errno(errno), true));
  }
  return prepared;
}

// The order of calls is fixed: the text parts, the picture, finish for the ZIP directory, then the
// flush. `limit` works twice, on the picture alone and on the whole package, so a picture just
// under it still fails once the XML and ZIP headers are added. An error leaves a partly written
// staged file behind for the caller to deal with.
core::Result<void> write_picture_package(const PictureParts& parts, PreparedPicture& picture,
                                         const core::StagedFile& staged, std::uint64_t limit,
                                         const std::filesystem::path& path, const core::JobContext& context) {
  core::PackageOutputFile file(staged.file.fd(), limit);
  DeadlineSink sink(file, context);
  core::ZipWriter writer(sink, path, kZipOperation);
  for (const auto& [name, text] : parts) {
    QV_TRY(core::check_job_deadline(context));
    if (auto added = writer.add_stored(name, text); !added) {
      return std::unexpected(map_docx_zip_error(std::move(added).error(), path));
    }
  }
  QV_TRY(copy_image_into_entry(picture.source.get(), writer, "word/media/image1." + picture.extension, limit, path,
                               context));
  if (auto finished = writer.finish(); !finished) {
    return std::unexpected(map_docx_zip_error(std::move(finished).error(), path));
  }
  // Bytes the sink still holds reach the file only here; without it the end of the package, where
  // the ZIP directory is, could be missing.
  if (auto flushed = sink.flush(); !flushed) return std::unexpected(map_docx_write_io_error(flushed.error(), path));
  return {};
}

}  // namespace

// Page sizes are in twentieths of a point, picture sizes in EMU: 635 to a twentieth of a point and
// 9525 to a pixel at 96 dpi. A square picture gets a portrait page. For 3000 by 2000 pixels the
// page is landscape with 9251950 by 6107430 EMU to fill; the height is the tighter side, with a
// scale of about 0.3206, which gives about 9161145 by 6107430.
PicturePage picture_page_geometry(std::uint32_t width, std::uint32_t height) {
  PicturePage page;
  page.landscape = width > height;
  page.page_width = page.landscape ? 16838 : 11906;
  page.page_height = page.landscape ? 11906 : 16838;
  // Takes off both margins of 1134 twentieths of a point: 2 x 1134 x 635 = 1440180. The height
  // gives up another 12700, one point. These numbers must change together with w:pgMar in
  // picture_document_parts.
  const double usable_width = static_cast<double>(page.page_width) * 635.0 - 1440180.0;
  const double usable_height = static_cast<double>(page.page_height) * 635.0 - 1452880.0;
  const double natural_width = static_cast<double>(width) * 9525.0;
  const double natural_height = static_cast<double>(height) * 9525.0;
  const double across = usable_width / natural_width;
  const double down = usable_height / natural_height;
  // One factor for both directions keeps the proportions, and the 1.0 keeps small pictures from
  // being enlarged: 100 pixels stay 952500 EMU. A side of zero divides to infinity, which the
  // minimum then ignores.
  const double scale = std::isnan(down) ? std::min(across, 1.0) : std::min({across, down, 1.0});
  const auto emu = [](double value) -> std::uint64_t {
    const double floored = std::floor(value);
    // Negated so that NaN, for which each comparison is false, also ends as 1; so does zero, as a
    // drawing needs a size above it.
    if (!(floored >= 1.0)) return 1;
    // This is 2 to the power 64. Converting a double that large to a 64-bit integer is undefined,
    // so it is capped instead.
    if (floored >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(floored);
  };
  page.cx = emu(natural_width * scale);
  page.cy = emu(natural_height * scale);
  return page;
}

// Parts are returned in the order in which they enter the package. The picture is not among them:
// write_picture_package adds it as word/media/image1 plus the extension, the name that the
// document's relationship points to. The title is escaped here, but the extension goes in as it is
// and must be plain text such as png or jpeg.
PictureParts picture_document_parts(std::string_view title, std::string_view extension, std::uint32_t width,
                                    std::uint32_t height) {
  const PicturePage page = picture_page_geometry(width, height);
  const std::string_view picture_type = extension == "jpeg" ? "image/jpeg" : "image/png";
  PictureParts parts;
  // Each part needs a content type: relationships, other XML and the picture get theirs by
  // extension, and the three parts with a type of their own by an Override. A new part may need an
  // entry here as well.
  parts.emplace_back(
      "[Content_Types].xml",
      fmt::format("{}<Types xmlns=\"{}\"><Default Extension=\"rels\" "
                  "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
                  "Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"{}\" "
                  "ContentType=\"{}\"/><Override PartName=\"/word/document.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                  "<Override PartName=\"/docProps/core.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/><Override "
                  "PartName=\"/docProps/app.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/></Types>",
                  kDeclaration, kCt, extension, picture_type));
  parts.emplace_back(
      "_rels/.rels",
      fmt::format("{}<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}/officeDocument\" "
                  "Target=\"word/document.xml\"/><Relationship Id=\"rId2\" Type=\"{}\" "
                  "Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" Type=\"{}/extended-properties\" "
                  "Target=\"docProps/app.xml\"/></Relationships>",
                  kDeclaration, kPkgRel, kDocRel, kCoreRel, kDocRel));
  parts.emplace_back("docProps/core.xml",
                     fmt::format("{}<cp:coreProperties xmlns:cp=\"{}\" xmlns:dc=\"{}\"><dc:title>{}</dc:title>"
                                 "</cp:coreProperties>",
                                 kDeclaration, kCp, kDc, core::xml_escape_text(title)));
  parts.emplace_back("docProps/app.xml",
                     fmt::format("{}<Properties xmlns=\"{}\"><Application>Quorvanta</Application><Pages>1</Pages>"
                                 "</Properties>",
                                 kDeclaration, kExt));
  // The id must match r:embed in word/document.xml. The target is relative to the word folder.
  parts.emplace_back("word/_rels/document.xml.rels",
                     fmt::format("{}<Relationships xmlns=\"{}\"><Relationship Id=\"rIdImage\" Type=\"{}/image\" "
                                 "Target=\"media/image1.{}\"/></Relationships>",
                                 kDeclaration, kPkgRel, kDocRel, extension));
  // The size is passed by name because it appears twice, in wp:extent and a:ext, and the two must
  // agree. The other arguments fill the bare braces in order, so a new placeholder needs its
  // argument at the same place; kPic comes twice, as namespace and as the uri of the graphic data.
  // w:sz counts half points, so the run's text size is one point.
  parts.emplace_back(
      "word/document.xml",
      fmt::format(
          "{}<w:document xmlns:w=\"{}\" xmlns:r=\"{}\" xmlns:wp=\"{}\" xmlns:a=\"{}\" xmlns:pic=\"{}\"><w:body><w:p>"
          "<w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:sz "
          "w:val=\"2\"/></w:rPr><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent "
          "cx=\"{cx}\" cy=\"{cy}\"/><wp:docPr id=\"1\" name=\"Image\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks "
          "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic><a:graphicData uri=\"{}\"><pic:pic><pic:nvPicPr>"
          "<pic:cNvPr id=\"0\" name=\"Image\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip "
          "r:embed=\"rIdImage\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
          "y=\"0\"/><a:ext cx=\"{cx}\" cy=\"{cy}\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
          "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p><w:sectPr><w:pgSz "
          "w:w=\"{}\" w:h=\"{}\" w:orient=\"{}\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
          "w:left=\"1134\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>",
          kDeclaration, kW, kDocRel, kWp, kA, kPic, kPic, page.page_width, page.page_height,
          page.landscape ? "landscape" : "portrait", fmt::arg("cx", page.cx), fmt::arg("cy", page.cy)));
  return parts;
}

// Drops only the last extension: photo.final.png gives "photo.final". File names may hold bytes
// that are not valid UTF-8, which the XML declaration rules out, hence the lossy conversion.
std::string picture_document_title(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  return stem.empty() ? std::string("image") : core::utf8_lossy(stem);
}

// Ends with success at the end of the file. The limit is tested again although the caller has
// compared the file's size, because the file may grow while it is read; the test comes before the
// write, so the snapshot never passes the limit.
core::Result<void> copy_into_snapshot(int source, int snapshot, std::uint64_t limit,
                                      const std::filesystem::path& path, const core::JobContext& context) {
  std::string buffer(kPiece, '\0');
  std::uint64_t total = 0;
  QV_TRY(core::check_job_deadline(context));
  while (true) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::error_from_io("read DOCX image data", path, core::IoError::from_errno(errno), false));
    }
    if (got == 0) return {};
    // Saturates in the same way as the total in CappedImageReader.
    total = std::min(total, std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(got)) +
            static_cast<std::uint64_t>(got);
    if (total > limit) return std::unexpected(failure(ErrorKind::LimitsExceeded, path, kImageLimitText));
    QV_TRY(write_fully(snapshot, std::string_view(buffer.data(), static_cast<std::size_t>(got)), path));
    QV_TRY(core::check_job_deadline(context));
  }
}

core::Result<core::EngineOutput> images_to_docx(const core::PlannedJob& job, core::JobContext& context,
                                                const ImagesToDocxHooks& hooks) {
  // Handled apart from the next check, since front() on an empty list is undefined and there is no
  // input path to name, only the destination.
  if (job.inputs.empty()) return std::unexpected(failure(ErrorKind::UnsupportedInput, job.destination, "missing image input"));
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  if (job.inputs.size() != 1 || input.is_directory) {
    return std::unexpected(failure(ErrorKind::UnsupportedInput, path, "expected one image file"));
  }
  QV_TRY(core::check_job_deadline(context));
  // The maximum keeps the reported progress from falling back when the job is already past 0.15.
  core::job_report_fraction(context, core::JobStage::Decode, std::max(context.last_fraction, 0.15F));

  const core::IntakeLimits& intake = context.intake_limits;
  // Both sizes are held to a quarter of the decoder's allocation limit: if that is 400 MB, neither
  // side may pass 100 MB, however high its own limit is.
  const Limits limits{std::min(intake.max_input_bytes, intake.max_decode_alloc_bytes / 4),
                      std::min(context.engine_limits.max_output_bytes, intake.max_decode_alloc_bytes / 4)};

  auto created = core::create_owned_working_folder(job.destination);
  if (!created) return std::unexpected(core::error_from_io("stage private image snapshot", path, created.error(), true));
  const core::PrivateTempFolder folder = std::move(*created);
  std::error_code resolve_error;
  const std::filesystem::path private_dir = std::filesystem::canonical(folder.path(), resolve_error);
  if (resolve_error) {
    return std::unexpected(
        core::error_from_io("stage private image snapshot", path, core::IoError::from_errno(resolve_error.value()), true));
  }

  const platform::EntryRoute entry = QV_TRY(core::open_pinned_input(input));
  // First of two looks through the same entry; the second follows once the picture is prepared, so
  // the two enclose the whole time in which the input is read.
  auto before = platform::route_entry_metadata(entry);
  if (!before) return std::unexpected(core::error_from_io("inspect image identity", path, std::move(before).error(), false));
  auto source = platform::route_open_file(entry, false);
  if (!source) return std::unexpected(core::error_from_io("open image", path, std::move(source).error(), false));
  struct stat status {};
  if (::fstat(source->get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect image", path, core::IoError::from_errno(errno), false));
  }
  // The open file must still match what intake recorded: a regular file of the same size, modified
  // at the same nanosecond. The range of tv_nsec is tested before the cast, so that a value
  // outside it cannot wrap into a match.
  if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != input.size ||
      status.st_mtim.tv_sec != input.modified.seconds || status.st_mtim.tv_nsec < 0 ||
      status.st_mtim.tv_nsec > 999999999 || static_cast<std::uint32_t>(status.st_mtim.tv_nsec) != input.modified.nanoseconds) {
    return std::unexpected(failure(ErrorKind::SourceChanged, path, "image changed since intake"));
  }
  // Refuses a file that is too large before any of it is copied.
  if (static_cast<std::uint64_t>(status.st_size) > limits.input) {
    return std::unexpected(failure(ErrorKind::LimitsExceeded, path, "image input byte/allocation limit exceeded"));
  }

  const std::filesystem::path snapshot = private_dir / "source-image";
  {
    // The enclosing block closes this descriptor before the snapshot is inspected and opened again
    // by its path.
    platform::UniqueFd target(::open(snapshot.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!target.valid()) {
      return std::unexpected(
          core::error_from_io("create private image snapshot", path, core::IoError::from_errno(errno), true));
    }
    QV_TRY(copy_into_snapshot(source->get(), target.get(), limits.input, path, context));
  }

  // The copy gets an intake record of its own, so the decoder works from the snapshot and not from
  // the user's file, which may still change.
  core::PinnedInputs pinned = core::new_pinned_inputs(intake);
  auto snapshot_id = core::inspect_input(pinned, snapshot.string(), core::IntakeMode::Lenient);
  if (!snapshot_id) return std::unexpected(error_with_input_path(std::move(snapshot_id).error(), path));
  const core::IntakeRecord* record = core::find_pinned_input(pinned, *snapshot_id);
  if (record == nullptr) return std::unexpected(failure(ErrorKind::DecodeFailed, path, "missing private image snapshot"));

  auto loaded = core::load_source_image(*record, context);
  if (!loaded) return std::unexpected(error_with_input_path(std::move(loaded).error(), path));
  const std::string_view operation = job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
  // Any operation other than the JPG conversion, a missing one included, expects a PNG.
  const std::string_view format = operation == "convert.jpg.docx" ? "jpg" : "png";
  if (loaded->format.as_str() != format) {
    return std::unexpected(failure(ErrorKind::SourceChanged, path, "image signature changed since intake"));
  }
  PreparedPicture picture =
      QV_TRY(prepare_picture(std::move(*loaded), format, private_dir, snapshot, limits.output, path, context));

  // Called at the last moment at which a change of the input must still be noticed.
  if (hooks.before_reinspection) hooks.before_reinspection();
  auto after = platform::route_entry_metadata(entry);
  if (!after) return std::unexpected(core::error_from_io("reinspect image identity", path, std::move(after).error(), false));
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(failure(ErrorKind::SourceChanged, path, "image changed during conversion"));
  }
  // The input is not read past this point: the package is built from the snapshot or the new
  // encoding alone.
  source->reset();
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  const PictureParts parts =
      picture_document_parts(picture_document_title(path), picture.extension, picture.width, picture.height);
  if (!core::canonical_format_id("docx")) {
    return std::unexpected(failure(ErrorKind::EncodeFailed, path, "unknown DOCX format"));
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "docx"));
  QV_TRY(write_picture_package(parts, picture, staged, limits.output, path, context));

  PictureDocxCheck check;
  check.extension = picture.extension;
  check.width = picture.width;
  check.height = picture.height;
  check.output_limit = limits.output;
  check.limits = intake;
  check.cancel = context.cancel;
  check.clock = context.clock;
  // Worked out afresh, since decoding and writing have used up part of the job's time.
  check.deadline = core::read_clock(context.clock) + core::job_time_remaining(context);
  // The read-back goes to the validator together with the descriptor of the file it decodes, which
  // would otherwise close when `picture` goes out of scope. The move leaves picture.source empty,
  // so it has to come after write_picture_package has read from it.
  if (picture.followed) {
    check.followed = std::move(picture.followed);
    check.followed_file = std::make_shared<const platform::UniqueFd>(std::move(picture.source));
  }
  staged.validator = core::CustomValidator{std::make_shared<const PictureDocxValidator>(std::move(check))};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::documents
