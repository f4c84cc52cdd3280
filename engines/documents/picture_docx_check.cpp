/*
 * Re-reads a finished picture DOCX from its descriptor and fails unless the ZIP holds the seven
 * expected parts, the XML parts are well-formed UTF-8 of at most 65536 bytes and the picture has
 * the recorded size. check_picture_docx walks the parts in a fixed order with the picture last;
 * two flags shared across the XML visits record that the picture is both related and referenced. A
 * picture whose bytes equal an already decoded file is accepted without a second full decode, and
 * others go through check_picture. Checkpoints between pieces let cancellation and the deadline
 * interrupt long reads.
 */
#include "engines/documents/picture_docx_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_member.h"
#include "core/detect/zip_members.h"
#include "core/document/document_model.h"
#include "core/document/ooxml_walk.h"
#include "core/error/utf8.h"
#include "core/imaging/bounded_io.h"
#include "core/imaging/encoded_input.h"
#include "core/imaging/output_decoders.h"
#include "core/imaging/pixel_image.h"
#include "core/imaging/source_codecs.h"
#include "engines/documents/source_helpers.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

constexpr std::size_t kPiece = 65536;
constexpr std::uint64_t kXmlPartCap = 65536;

core::Error invalid(const std::filesystem::path& path, std::string detail) {
  return core::document_error(ErrorKind::ValidationFailed, path, std::move(detail));
}

// The ZIP reader's, the decoder's or the UTF-8 decoder's failure as a
// failed check; cancellation, the deadline and I/O failures stay as they are.
core::Error validation_error_from(core::Error error, const std::filesystem::path& path) {
  // The deadline is recognised by its operation name, so renaming "check job deadline" where that
  // error is made would turn a timeout into a failed validation here.
  if (error.io_kind || error.kind == ErrorKind::Cancelled || error.operation == "check job deadline") return error;
  return invalid(path, std::move(error.detail));
}

// Comparing with max - b finds the overflow without performing it. If the maximum were 255, a =
// 250 and b = 10 would give 250 > 245 and return 255. A sum that wrapped could slip under the
// output limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// One part's bytes, at most `cap`, read in pieces with the checkpoint before
// each.
core::Result<std::string> read_part(const PictureDocxCheck& check, core::DetectionFile& file,
                                    const core::ZipMemberList& list, const core::ZipMemberRecord& member,
                                    std::uint64_t cap, bool picture, const std::filesystem::path& path) {
  auto opened = core::ZipMemberStream::open_extent(
      file,
      core::ZipMemberExtent{member.method, member.flags, member.crc32, member.unpacked_size, member.packed_size,
                            member.local_header_offset, list.directory.directory_offset},
      path);
  if (!opened) return std::unexpected(validation_error_from(std::move(opened).error(), path));
  core::ZipMemberStream stream = std::move(*opened);
  std::string bytes;
  // The recorded size is only a claim, so the reservation is capped: a member that claims
  // gigabytes reserves no more than cap.
  bytes.reserve(static_cast<std::size_t>(std::min(member.unpacked_size, cap)));
  std::array<char, kPiece> buffer{};
  while (true) {
    if (picture && check.on_picture_piece) check.on_picture_piece(bytes.size());
    QV_TRY(picture_check_checkpoint(check, path));
    auto got = stream.read(buffer);
    if (!got) {
      core::Error error = std::move(got).error();
      if (error.io_kind) return std::unexpected(core::Error{error.kind, "read DOCX image data", path, error.detail, error.io_kind});
      return std::unexpected(validation_error_from(std::move(error), path));
    }
    if (*got == 0) return bytes;
    // Tested before the append, so the string never exceeds cap. With a cap of 65536 a part of
    // exactly 65536 bytes passes, and one further byte fails.
    if (bytes.size() + *got > cap) {
      return std::unexpected(core::document_error(ErrorKind::LimitsExceeded, path, "DOCX image byte limit exceeded"));
    }
    bytes.append(buffer.data(), *got);
  }
}

// Whether the picture part holds exactly the bytes of the followed file.
core::Result<bool> holds_followed_bytes(const PictureDocxCheck& check, std::string_view bytes,
                                        const std::filesystem::path& path) {
  const int fd = check.followed_file->get();
  struct stat status {};
  if (::fstat(fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != bytes.size()) return false;
  std::vector<char> buffer(kPiece);
  std::size_t at = 0;
  while (at < bytes.size()) {
    QV_TRY(picture_check_checkpoint(check, path));
    const ssize_t got = ::pread(fd, buffer.data(), std::min(kPiece, bytes.size() - at), static_cast<off_t>(at));
    // pread takes its own offset and leaves the descriptor's position alone, so an interrupted
    // call can be repeated with the same arguments, after another checkpoint.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || std::memcmp(buffer.data(), bytes.data() + at, static_cast<std::size_t>(got)) != 0) return false;
    at += static_cast<std::size_t>(got);
  }
  return true;
}

// The picture through the source decoder: its header (the decoder's limits
// and texts, then the recorded size and half the budget), then the whole
// picture unless `stop`, when the decode ends once the header is admitted.
struct SourceDecode {
  // After a stopped decode this holds the artificial "header admitted" error, so callers must look
  // at admitted first.
  core::Result<core::DecodedImage> decoded;
  bool admitted = false;
};

SourceDecode decode_source(const PictureDocxCheck& check, std::string_view bytes, bool stop,
                           const std::filesystem::path& path) {
  const std::uint64_t budget = check.limits.max_decode_alloc_bytes;
  bool admitted = false;
  const core::HeaderCheck same_size = [&](const core::DecodeHeader& header) -> core::Result<void> {
    // The product saturates so that huge dimensions can't wrap to a small size. 4000 x 3000 pixels
    // with three one-byte channels need 36,000,000 bytes, which passes with a budget of 72,000,000
    // and fails with 71,999,999, whose half rounds down to 35,999,999.
    const std::uint64_t decoded =
        core::saturating_mul(core::saturating_mul(header.width, header.height),
                             std::uint64_t{core::layout_channels(header.layout)} * core::layout_sample_bytes(header.layout));
    if (header.width != check.width || header.height != check.height || decoded > budget / 2) {
      return std::unexpected(invalid(path, "embedded image dimensions or allocation are invalid"));
    }
    admitted = true;
    // Returning an error is how the callback ends the decoder. admitted was set just before, which
    // tells this stop from a refused header.
    if (stop) return std::unexpected(invalid(path, "header admitted"));
    return {};
  };
  core::EncodedInput input(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  const core::DecodeRequest request{check.limits, path, 0, &same_size};
  SourceDecode out{check.extension == "jpeg" ? core::decode_jpeg_source(input, request)
                                             : core::decode_png_source(input, request)};
  out.admitted = admitted;
  return out;
}

// Whether the picture part holds exactly the bytes of the followed file, whose
// decode succeeded while it was written, with a header that passes the check
// above: the part is read piece by piece beside the file, keeping only its
// first bytes, for the header. False on anything else: the part is then read
// and checked in full (check_picture), which gives a failure its own text.
// Cancellation and the deadline fail as they would there.
core::Result<bool> part_is_followed_file(const PictureDocxCheck& check, core::DetectionFile& file,
                                         const core::ZipMemberList& list, const core::ZipMemberRecord& member,
                                         const std::filesystem::path& path) {
  // The header has to be readable from the first 256 KiB. If it is not, admitted stays false and
  // the part is read again and checked in full.
  constexpr std::size_t kHeadBytes = 256U << 10;
  const int fd = check.followed_file->get();
  const auto followed = check.followed->outcome(fd, core::validation_limits(check.limits));
  struct stat status {};
  if (!followed || !followed->has_value() || member.unpacked_size > check.output_limit || ::fstat(fd, &status) != 0 ||
      static_cast<std::uint64_t>(status.st_size) != member.unpacked_size) {
    return false;
  }
  auto opened = core::ZipMemberStream::open_extent(
      file,
      core::ZipMemberExtent{member.method, member.flags, member.crc32, member.unpacked_size, member.packed_size,
                            member.local_header_offset, list.directory.directory_offset},
      path);
  if (!opened) return false;
  core::ZipMemberStream stream = std::move(*opened);
  std::string head;
  std::vector<char> ours(kPiece);
  std::vector<char> theirs(kPiece);
  std::uint64_t at = 0;
  while (true) {
    if (check.on_picture_piece) check.on_picture_piece(at);
    QV_TRY(picture_check_checkpoint(check, path));
    auto got = stream.read(ours);
    // at never passes the recorded size, so the subtraction can't wrap. A stream that yields more
    // than was recorded is left to the full check.
    if (!got || *got > member.unpacked_size - at) return false;
    if (*got == 0) break;
    for (std::size_t done = 0; done < *got;) {
      const ssize_t read = ::pread(fd, theirs.data() + done, *got - done, static_cast<off_t>(at + done));
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) return false;
      done += static_cast<std::size_t>(read);
    }
    if (std::memcmp(ours.data(), theirs.data(), *got) != 0) return false;
    if (head.size() < kHeadBytes) head.append(ours.data(), std::min(*got, kHeadBytes - head.size()));
    at += *got;
  }
  // A stream that ended early fails the first test. The decoded result is ignored because a stop
  // is reported as an error; only admitted counts.
  return at == member.unpacked_size && decode_source(check, head, true, path).admitted;
}

// The header, then the whole picture (decode_source). A JPEG's header step
// stops once admitted, before the pixels are allocated: its scans are then
// all entropy-decoded by the read-back decoder, which checks the coded data
// without the full-size inverse transform of pixels that are discarded. A
// picture decoded while it was written is not decoded again when the part
// holds exactly its bytes.
core::Result<void> check_picture(const PictureDocxCheck& check, std::string_view bytes,
                                 const std::filesystem::path& path) {
  const core::IntakeLimits& limits = check.limits;
  const bool jpeg = check.extension == "jpeg";
  // A PNG with a followed read-back also stops at the header, because its pixels may not need
  // decoding again; without one it is decoded whole in this first call.
  const bool stop = jpeg || check.followed != nullptr;
  SourceDecode first = decode_source(check, bytes, stop, path);
  // Here the decode either ran without a stop or was refused before admission, so its own error is
  // the real one. Past this block first.decoded holds the artificial stop and is not used.
  if (!stop || !first.admitted) {
    if (!first.decoded) return std::unexpected(validation_error_from(std::move(first.decoded).error(), path));
    return {};
  }
  if (check.followed && check.followed_file) {
    const auto followed = check.followed->outcome(check.followed_file->get(), core::validation_limits(limits));
    if (followed && followed->has_value()) {
      if (QV_TRY(holds_followed_bytes(check, bytes, path))) return {};
    }
  }
  // The PNG stopped at its header and could not borrow the earlier decode, so it is decoded a
  // second time, now to the end.
  if (!jpeg) {
    SourceDecode whole = decode_source(check, bytes, false, path);
    if (!whole.decoded) return std::unexpected(validation_error_from(std::move(whole.decoded).error(), path));
    return {};
  }
  std::optional<core::BufferedSource> source =
      memory_image_source(bytes, path, check.deadline, check.cancel, check.clock);
  if (!source) return std::unexpected(invalid(path, "embedded image buffer unavailable"));
  auto scanned = core::decode_jpeg_output(*source, core::validation_limits(limits));
  // The source was given the deadline and the cancellation flag, so either can surface as a
  // decoder failure. The checkpoint runs first to report it under its own kind instead of as a bad
  // picture.
  if (!scanned) {
    QV_TRY(picture_check_checkpoint(check, path));
    return std::unexpected(invalid(path, std::move(scanned.error().text)));
  }
  return {};
}

}  // namespace

// Cancellation is tested before the deadline, so a job with both reports Cancelled. Reaching the
// deadline exactly already counts as exceeded.
core::Result<void> picture_check_checkpoint(const PictureDocxCheck& check, const std::filesystem::path& path) {
  if (check.cancel && check.cancel->load() == core::CancelState::Requested) {
    return std::unexpected(core::document_error(ErrorKind::Cancelled, path, "DOCX validation cancelled"));
  }
  if (core::read_clock(check.clock) >= check.deadline) {
    return std::unexpected(core::document_error(ErrorKind::LimitsExceeded, path, "DOCX validation deadline exceeded"));
  }
  return {};
}

core::Result<void> check_picture_docx(const PictureDocxCheck& check, int fd, const std::filesystem::path& path) {
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return std::unexpected(core::error_from_io("rewind DOCX validation", path, core::IoError::from_errno(errno), true));
  }
  core::FdDetectionFile file(fd);
  auto size = file.seek_end();
  if (!size) return std::unexpected(core::error_from_io("rewind DOCX validation", path, std::move(size).error(), true));
  auto listed = core::read_zip_member_records(file, *size, path, core::zip_unbounded_limits(core::kDocumentOperation));
  if (!listed) return std::unexpected(validation_error_from(std::move(listed).error(), path));
  const core::ZipMemberList& list = *listed;

  const std::string picture = "word/media/image1." + check.extension;
  // The picture stands last, so a fault inside an XML part is reported before the picture is read
  // or decoded.
  const std::array<std::string, 7> expected = {
      "[Content_Types].xml", "_rels/.rels",      "word/document.xml", "word/_rels/document.xml.rels",
      "docProps/core.xml",   "docProps/app.xml", picture};
  std::map<std::string_view, const core::ZipMemberRecord*> members;
  for (const core::ZipMemberRecord& member : list.members) members.emplace(member.name, &member);
  // Equal counts plus the presence of all seven names also exclude duplicates: seven members with
  // word/document.xml twice have at most six distinct names, so one expected name is missing.
  bool complete = list.members.size() == expected.size();
  for (const std::string& name : expected) complete = complete && members.contains(name);
  if (!complete) return std::unexpected(invalid(path, "missing or duplicate DOCX part"));

  // Set through pointers while different parts are visited, so both live outside the loop and are
  // judged after it.
  bool relationship = false;
  bool embedded = false;
  std::uint64_t total = 0;
  for (const std::string& name : expected) {
    QV_TRY(picture_check_checkpoint(check, path));
    const core::ZipMemberRecord& member = *members.at(name);
    const bool is_picture = name == picture;
    // Counts unpacked sizes, so a small archive that would unpack past the output limit is refused
    // before the offending part is read.
    total = saturating_add(total, member.unpacked_size);
    if (member.is_directory || member.name.ends_with('/') || member.name.ends_with('\\') ||
        total > check.output_limit || (!is_picture && member.unpacked_size > kXmlPartCap)) {
      return std::unexpected(invalid(path, "DOCX part byte limit exceeded"));
    }
    // A match spares holding the whole picture in memory; a false result costs a second read of
    // the part from its start.
    if (is_picture && check.followed && check.followed_file &&
        QV_TRY(part_is_followed_file(check, file, list, member, path))) {
      continue;
    }
    const std::string bytes =
        QV_TRY(read_part(check, file, list, member, is_picture ? check.output_limit : kXmlPartCap, is_picture, path));
    if (is_picture) {
      QV_TRY(check_picture(check, bytes, path));
      continue;
    }
    if (const auto fault = core::find_utf8_fault(bytes)) {
      return std::unexpected(invalid(path, core::utf8_fault_text(*fault)));
    }
    core::ImageDocxVisitorContext visit;
    visit.part_name = name;
    visit.package_parts = expected;
    visit.image_part = picture;
    visit.image_referenced = &embedded;
    visit.image_relationship_found = &relationship;
    QV_TRY(core::validate_ooxml_package(
        bytes, path, [&] { return picture_check_checkpoint(check, path); },
        [&](std::string_view local, const core::OoxmlAttributes& attributes) {
          return core::visit_image_docx_element(local, attributes, visit, path);
        }));
  }
  if (!relationship || !embedded) return std::unexpected(invalid(path, "DOCX image relationship is missing"));
  // Catches a cancellation or deadline that arrived during the last part, so such a document does
  // not pass.
  return picture_check_checkpoint(check, path);
}

core::Result<void> PictureDocxValidator::validate(int fd, const std::filesystem::path& path,
                                                  const core::IntakeLimits&, const core::ValidationProgress&) const {
// The limits passed in are not used; the check applies the ones captured in check_.
return check_picture_docx(check_, fd, path);
}

}  // namespace quorvanta::engines::documents
