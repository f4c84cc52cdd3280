/*
 * Rebuilds a DOCX held in memory as a new archive, taking over only parts that pass the check for
 * their kind. The directory is first walked into a list; then each file part is opened, its name
 * and size are tested, and it is read, classified, checked and written. Relationship parts are
 * rewritten, while XML parts and images go out with their content unchanged. One refused part
 * fails the whole document, and no partial archive is returned. Running totals of expanded bytes
 * and image cost span all parts.
 */
#include "engines/documents/docx_preflight.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_archive_directory.h"
#include "core/detect/zip_member.h"
#include "core/detect/zip_writer.h"
#include "core/document/document_model.h"
#include "core/error/utf8.h"
#include "core/format/image_sniffer.h"
#include "core/imaging/encoded_input.h"
#include "core/imaging/pixel_image.h"
#include "core/imaging/source_codecs.h"
#include "engines/documents/docx_relationships.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

constexpr std::uint64_t kPartCountCap = 10000;
constexpr std::string_view kMainPart = "word/document.xml";
// Matches an opening tag by its local name, in either case and with or without a namespace prefix,
// so w:object and OBJECT are both caught. The name has to follow the opening bracket, so a w:fill
// attribute on another element passes, and the word boundary lets w:objectEmbed through.
constexpr std::string_view kElementPattern =
    R"((?i)<(?:[^\s<>/:]+:)?(?:altChunk|instrText|fldSimple|object|imagedata|fill|stroke|image|svg)\b)";
constexpr std::size_t kPiece = 65536;

// Stops at the largest value instead of wrapping; a wrapped sum would be small and pass the limit
// tests.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct Entry {
  std::string name;
  core::ZipMemberExtent extent;
  std::uint32_t external_attributes = 0;
};

// Collects the central directory, refusing more entries than the limit.
class EntryList final : public core::ZipArchiveVisitor {
 public:
  EntryList(std::uint64_t limit, const std::filesystem::path& path) : limit_(limit), path_(path) {}
  core::Result<void> before_entry() override { return {}; }
  core::Result<void> on_entry(const core::ZipArchiveEntry& entry) override {
    // Tested before adding: a limit of 3 takes three entries and refuses the fourth.
    if (entries.size() >= limit_) {
      return std::unexpected(core::document_error(ErrorKind::LimitsExceeded, path_, "DOCX part count limit exceeded"));
    }
    entries.push_back(Entry{std::string(entry.raw_name),
                            core::ZipMemberExtent{entry.method, entry.flags, entry.crc32, entry.unpacked_size,
                                                  entry.packed_size, entry.local_header_offset, 0},
                            entry.external_attributes});
    return {};
  }
  std::vector<Entry> entries;

 private:
  std::uint64_t limit_;
  const std::filesystem::path& path_;
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_directory_name(std::string_view name) { return !name.empty() && (name.ends_with('/') || name.ends_with('\\')); }

bool safe_part_name(const Entry& entry) {
  // Zip tools on Unix keep the file mode in the upper half of this field, and zero means none was
  // recorded. 0xA1FF0000 gives 0120777, a symbolic link, which is refused.
  const std::uint32_t mode = entry.external_attributes >> 16;
  if (mode != 0 && (mode & 0170000) == 0120000) return false;
  const std::string_view name = entry.name;
  if (name.starts_with('/') || name.find_first_of(":\\") != std::string_view::npos) return false;
  // Walks the pieces between slashes: word/media/image1.png passes, while a/../b, a//b and the
  // empty name are refused.
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view piece = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

enum class PartClass { Relationships, Xml, HtmlOrVml, Image };

// Expects the name in lower case, and the order of the tests decides. Content opening with an
// angle bracket counts as XML even when the name ends in .html, so HtmlOrVml gets only the rest.
// Whatever matches nothing lands in Image, where a part that is neither PNG nor JPEG is refused.
PartClass classify(std::string_view lowered, std::string_view content) {
  if (lowered.ends_with(".rels")) return PartClass::Relationships;
  if (lowered.ends_with(".xml")) return PartClass::Xml;
  const std::size_t first = content.find_first_not_of("\t\n\f\r ");
  if (first != std::string_view::npos && content[first] == '<') return PartClass::Xml;
  if (lowered.ends_with(".vml") || lowered.ends_with(".html") || lowered.ends_with(".htm")) return PartClass::HtmlOrVml;
  return PartClass::Image;
}

// Reads one opened part, at most its declared size + 1 bytes.
core::Result<std::string> read_part(core::ZipMemberStream& stream, const Entry& entry,
                                    const std::filesystem::path& path) {
  const std::uint64_t declared = entry.extent.unpacked_size;
  // One byte more than declared is allowed, so a part that is too long shows itself: with 100
  // declared, the loop stops at 101 and the size test fails.
  const std::uint64_t cap = saturating_add(declared, 1);
  std::string bytes;
  // The declared size comes from the input, so the first reservation stops at 1 MiB and the string
  // grows with what is really read.
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, 1 << 20)));
  std::array<char, kPiece> buffer{};
  while (true) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, cap - bytes.size()));
    if (want == 0) break;
    auto got = stream.read(std::span<char>(buffer.data(), want));
    if (!got) {
      // A read error is reported as a changed size unless the full length had already arrived;
      // only then is the stream's own message passed on.
      if (bytes.size() != declared) return std::unexpected(invalid_docx_error(path, "part size changed"));
      return std::unexpected(invalid_docx_error(path, got.error().detail));
    }
    if (*got == 0) break;
    bytes.append(buffer.data(), *got);
  }
  if (bytes.size() != declared) return std::unexpected(invalid_docx_error(path, "part size changed"));
  return bytes;
}

struct ImageBudget {
  std::uint64_t spent = 0;
  std::uint64_t limit = 0;
};

core::Result<void> check_image(std::string_view content, const core::JobContext& job, ImageBudget& budget,
                               const std::filesystem::path& path) {
  core::MemoryByteReader reader(content.substr(0, 16));
  auto format = core::sniff_image_signature(reader, path);
  if (!format || (format->as_str() != "png" && format->as_str() != "jpg")) {
    return std::unexpected(invalid_docx_error(path, "embedded images must be PNG or JPEG"));
  }
  core::IntakeLimits limits = job.intake_limits;
  // One decode may use a quarter of the job's allowance, while the budget for all images together
  // is half of it.
  limits.max_decode_alloc_bytes = job.intake_limits.max_decode_alloc_bytes / 4;
  std::uint64_t cost = 0;
  bool admitted = false;
  const core::HeaderCheck charge = [&](const core::DecodeHeader& header) -> core::Result<void> {
    // A 1000 by 1000 image with four 8-bit channels decodes to 4000000 bytes and is charged
    // 32000000. With an allowance of 1 GiB the budget is 536870912, so sixteen such images fit and
    // the seventeenth is refused.
    const std::uint64_t decoded = core::saturating_mul(
        core::saturating_mul(header.width, header.height),
        std::uint64_t{core::layout_channels(header.layout)} * core::layout_sample_bytes(header.layout));
    cost = core::saturating_mul(8, decoded);
    if (saturating_add(budget.spent, cost) > budget.limit) {
      return std::unexpected(core::document_error(ErrorKind::LimitsExceeded, path,
                                                  "embedded document image allocation limit exceeded"));
    }
    // Set once the budget has accepted the header: a later failure is worded as an unsupported
    // image, an earlier one carries the bare cause.
    admitted = true;
    return {};
  };
  core::EncodedInput input(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  const core::DecodeRequest request{limits, path, 0, &charge};
  auto decoded = format->as_str() == "png" ? core::decode_png_source(input, request)
                                           : core::decode_jpeg_source(input, request);
  if (!decoded) {
    core::Error error = std::move(decoded).error();
    // The hook's refusal comes back through the decoder and is known only by its kind and text, so
    // this string must match the one in the hook. Otherwise it would be reported as an invalid
    // DOCX.
    if (error.kind == ErrorKind::LimitsExceeded && error.detail == "embedded document image allocation limit exceeded") {
      return std::unexpected(std::move(error));
    }
    if (!admitted) return std::unexpected(invalid_docx_error(path, error.detail));
    return std::unexpected(invalid_docx_error(path, "unsupported embedded image: " + error.detail));
  }
  // The pixels are dropped and only the cost is kept, charged after a successful decode.
  budget.spent = saturating_add(budget.spent, cost);
  return {};
}

core::Result<const PreflightRegex*> element_pattern(const std::filesystem::path& path) {
  // Compiled on first use and kept for the whole program, with one thread compiling while others
  // wait. A failed compile is kept too, so each caller gets a copy of the error with its own path.
  static const core::Result<PreflightRegex> compiled = compile_preflight_regex(kElementPattern, {});
  if (!compiled) {
    core::Error error = compiled.error();
    error.path = path;
    return std::unexpected(std::move(error));
  }
  return &*compiled;
}

}  // namespace

core::Error invalid_docx_error(const std::filesystem::path& path, std::string_view cause) {
  return core::document_error(ErrorKind::DecodeFailed, path, "invalid DOCX: " + std::string(cause));
}

core::Result<CleanedSource> preflight_docx(std::string_view input, std::uint64_t byte_limit,
                                           const std::filesystem::path& path, const core::JobContext& job) {
  core::MemoryDetectionFile file(input);
  EntryList list(std::min(job.engine_limits.max_output_entries, kPartCountCap), path);
  auto walked = core::walk_zip_archive_directory(file, input.size(), path,
                                                 core::zip_unbounded_limits(core::kDocumentOperation), list);
  if (!walked) {
    // The entry limit is recognised by the text EntryList gives it, so the two strings must stay
    // equal; other walk errors become invalid DOCX.
    if (walked.error().detail == "DOCX part count limit exceeded") return std::unexpected(std::move(walked).error());
    return std::unexpected(invalid_docx_error(path, walked.error().detail));
  }
  // The directory offset comes with the walk's result, so the extents get it here, before the
  // first one is opened.
  for (Entry& entry : list.entries) entry.extent.directory_offset = walked->directory_offset;

  const auto main = std::ranges::find_if(list.entries, [](const Entry& entry) { return entry.name == kMainPart; });
  if (main == list.entries.end() || !core::ZipMemberStream::open_extent(file, main->extent, path)) {
    return std::unexpected(invalid_docx_error(path, "missing word/document.xml"));
  }

  // Holds views into the names in list.entries, so that list must not change while the loop runs.
  // Names differing only in case count as two parts.
  std::set<std::string_view> seen;
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, path, core::kDocumentOperation);
  ImageBudget images{0, job.intake_limits.max_decode_alloc_bytes / 2};
  std::uint64_t expanded = 0;
  CleanedSource out;
  for (const Entry& entry : list.entries) {
    QV_TRY(core::check_job_deadline(job));
    // Opened before the directory test, so a directory entry that cannot be opened also fails the
    // document. Directory entries are not copied.
    auto stream = core::ZipMemberStream::open_extent(file, entry.extent, path);
    if (!stream) return std::unexpected(invalid_docx_error(path, stream.error().detail));
    if (is_directory_name(entry.name)) continue;
    if (!safe_part_name(entry) || !seen.insert(entry.name).second) {
      return std::unexpected(invalid_docx_error(path, "unsafe or duplicate part path"));
    }
    // Declared sizes are summed before the part is read, so an oversized one is refused without
    // being unpacked; read_part then holds the part to its declared size. A total equal to
    // byte_limit passes.
    expanded = saturating_add(expanded, entry.extent.unpacked_size);
    if (expanded > byte_limit) {
      return std::unexpected(core::document_error(ErrorKind::LimitsExceeded, path, "expanded DOCX byte limit exceeded"));
    }
    std::string content = QV_TRY(read_part(*stream, entry, path));
    std::string lowered = entry.name;
    std::ranges::transform(lowered, lowered.begin(), ascii_lower);
    switch (classify(lowered, content)) {
      case PartClass::Relationships: {
        if (const auto fault = core::find_utf8_fault(content)) {
          return std::unexpected(invalid_docx_error(path, core::utf8_fault_text(*fault)));
        }
        CleanedSource rewritten = QV_TRY(rewrite_relationships_part(entry.name, content, path));
        out.removed = out.removed || rewritten.removed;
        content = std::move(rewritten.bytes);
        break;
      }
      case PartClass::Xml: {
        if (const auto fault = core::find_utf8_fault(content)) {
          return std::unexpected(invalid_docx_error(path, core::utf8_fault_text(*fault)));
        }
        // Refuses more than a DOCTYPE: comments and CDATA sections begin the same way.
        if (content.find("<!") != std::string::npos) {
          return std::unexpected(invalid_docx_error(path, "XML declarations/entities are unsupported"));
        }
        const PreflightRegex* pattern = QV_TRY(element_pattern(path));
        if (pattern->find(content) != std::string_view::npos) {
          return std::unexpected(
              invalid_docx_error(path, "embedded HTML, active fields or legacy drawing resources are unsupported"));
        }
        break;
      }
      case PartClass::HtmlOrVml:
        return std::unexpected(invalid_docx_error(path, "embedded HTML or legacy drawing resources are unsupported"));
      case PartClass::Image:
        QV_TRY(check_image(content, job, images, path));
        break;
    }
    // The new entry gets this fixed mode; the source entry's attributes are not carried over.
    core::ZipMemberOptions options;
    options.unix_mode = 0644;
    if (auto added = writer.add_deflated(entry.name, content, 6, options); !added) {
      return std::unexpected(invalid_docx_error(path, added.error().detail));
    }
  }
  // Has to come before take: a zip archive is complete only with the directory at its end.
  if (auto finished = writer.finish(); !finished) return std::unexpected(invalid_docx_error(path, finished.error().detail));
  out.bytes = sink.take();
  // Zip headers and the directory are not in the expanded total, so many tiny parts can pass the
  // test above and still exceed the limit here.
  if (out.bytes.size() > byte_limit) {
    return std::unexpected(core::document_error(ErrorKind::LimitsExceeded, path, "private DOCX byte limit exceeded"));
  }
  return out;
}

}  // namespace quorvanta::engines::documents
