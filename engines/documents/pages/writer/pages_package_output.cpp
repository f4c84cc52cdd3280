/*
 * Turns a finished document into the archive at the request's output path. write_pages_package
 * drives the stage: it saves into a private folder, reads the saved package back as entries, has
 * the title set on them in memory and hands them to publish_package_archive. From there the bytes
 * run from the ZIP writer through EntrySink, which remembers why a write was refused, into
 * CappedFileWriter, which holds the byte limit. The output path is touched by the final move
 * alone, after the archive is finished and its descriptor closed.
 */
#include "engines/documents/pages/writer/pages_package_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/output/publication.h"
#include "core/output/staging.h"
#include "core/output/staging_name.h"
#include "engines/documents/pages/reader/pages_package_intake.h"
#include "pages-codec/package/package_io.h"
#include "pages-codec/package/property_list.h"

namespace quorvanta::engines::documents::pages {

namespace {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;
using core::dochelper::doc_helper_failure;
using pages_codec::IworkPackageEntry;

constexpr std::string_view kPropertiesEntry = "Metadata/Properties.plist";
constexpr std::string_view kSavedPackage = "document.pages";
// Bounds the search for a free name in create_temp_output, where a name already taken is the one
// failure that leads to another attempt.
constexpr int kTempNameAttempts = 65536;

std::string at_path(std::string_view text, const std::filesystem::path& path) {
  return fmt::format("{} at path \"{}\"", text, path.native());
}

std::unexpected<Failure> fail(const DocHelperRequest& request, std::string_view code,
                              std::string_view detail) {
  return std::unexpected(doc_helper_failure(request, code, detail));
}

std::unexpected<Failure> codec_failure(const DocHelperRequest& request,
                                       const pages_codec::IworkError& error) {
  return fail(request, "encode", pages_codec::iwork_error_message(error));
}

// Hands the archive writer's bytes on, noting whether a refused write was
// an entry's own bytes (the second write of an entry) or a header, the
// central directory or the end record.
class EntrySink final : public core::ZipSink {
 public:
  explicit EntrySink(CappedFileWriter& out) : out_(out) {}
  void begin_entry() { writes_in_entry_ = 0; }
  void end_entries() { writes_in_entry_ = 2; }
  std::expected<void, core::IoError> write(std::string_view bytes) override {
    // The count before this write decides: 0 is the member's header, 1 its contents, and 2 or more
    // anything else. The counter also starts at 2, so a write before the first begin_entry is not
    // taken for contents.
    const bool entry_bytes = writes_in_entry_ == 1;
    ++writes_in_entry_;
    auto written = out_.write(bytes);
    // Kept here because the archive writer answers with its own error type, while failure_text
    // needs the I/O error itself.
    if (!written) refusal_ = Refusal{written.error(), entry_bytes};
    return written;
  }
  // The detail of the archive writer's failure `error`.
  std::string failure_text(const core::Error& error) const {
    // With no refused write on record the failure arose in the archive writer itself, so its own
    // detail stands.
    if (!refusal_) return error.detail;
    if (refusal_->entry_bytes) return refusal_->error.message();
    return "i/o error: " + refusal_->error.message();
  }

 private:
  struct Refusal {
    core::IoError error;
    bool entry_bytes = false;
  };
  CappedFileWriter& out_;
  int writes_in_entry_ = 2;
  std::optional<Refusal> refusal_;
};

struct TempOutput {
  std::filesystem::path path;
  platform::UniqueFd fd;
};

std::expected<TempOutput, std::string> create_temp_output(const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::filesystem::path path = folder / (".tmp" + core::random_name_part(6));
    // O_EXCL makes creation fail on an existing name, a symbolic link included, so the file is new
    // and opened by nobody else's earlier creation.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return TempOutput{std::move(path), platform::UniqueFd(fd)};
    if (errno != EEXIST) return std::unexpected(at_path(core::dochelper::system_error_text(errno), path));
  }
  return std::unexpected(at_path("too many temporary files exist", folder));
}

// The temporary file opened again by its path, refused when another file
// took its place in between.
std::expected<platform::UniqueFd, std::string> reopen_temp_output(const TempOutput& temp) {
  platform::UniqueFd fd(::open(temp.path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return std::unexpected(at_path(core::dochelper::system_error_text(errno), temp.path));
  struct stat created {};
  struct stat reopened {};
  if (::fstat(temp.fd.get(), &created) != 0 || ::fstat(fd.get(), &reopened) != 0) {
    return std::unexpected(at_path(core::dochelper::system_error_text(errno), temp.path));
  }
  // Device and inode together identify the file. The first descriptor is still open here, so its
  // inode number cannot have been given to a new file in the meantime.
  if (created.st_dev != reopened.st_dev || created.st_ino != reopened.st_ino) {
    return std::unexpected(at_path("original tempfile has been replaced", temp.path));
  }
  return fd;
}

}  // namespace

std::expected<std::size_t, core::IoError> CappedFileWriter::write_some(std::string_view bytes) {
  const std::uint64_t size = bytes.size();
  // The sum stops at the largest 64-bit value instead of wrapping to a small one that would pass
  // the check. With a limit of 100 and 90 written, 10 more bytes give 100 and pass, while 11 give
  // 101 and are refused.
  const std::uint64_t total =
      size > std::numeric_limits<std::uint64_t>::max() - written_ ? std::numeric_limits<std::uint64_t>::max()
                                                                  : written_ + size;
  if (total > limit_) {
    return std::unexpected(core::IoError(core::IoErrorKind::Other, std::string(kPagesOutputLimitText)));
  }
  const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
  if (n < 0) return std::unexpected(core::IoError::from_errno(errno));
  // Counts what the file took, not what was offered, so the rest of a short write is charged when
  // it is offered again.
  written_ += static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

// A short write moves bytes from the remainder to written_, so their sum stays the same through
// the loop. The limit therefore refuses a buffer on the first call or not at all, never halfway
// through it.
std::expected<void, core::IoError> CappedFileWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = write_some(bytes);
    if (!n) {
      if (n.error().kind() == core::IoErrorKind::Interrupted) continue;
      return std::unexpected(std::move(n).error());
    }
    // A write that takes nothing makes no progress, and repeating it could loop forever.
    if (*n == 0) {
      return std::unexpected(core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes.remove_prefix(*n);
  }
  return {};
}

std::expected<void, core::IoError> CappedFileWriter::close() {
  // Ownership is given up before the close, so the descriptor is not closed a second time on
  // destruction. An interrupted close counts as done and is not repeated, since the number may
  // already belong to another file.
  const int fd = file_.release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(core::IoError::from_errno(errno));
  }
  return {};
}

PagesOutputResult store_package_title(std::vector<IworkPackageEntry>& entries, std::string_view title,
                                      const DocHelperRequest& request) {
  for (IworkPackageEntry& entry : entries) {
    if (entry.path != kPropertiesEntry) continue;
    auto list = pages_codec::iwork_parse_plist(entry.bytes);
    if (!list) return codec_failure(request, list.error());
    pages_codec::iwork_plist_dict_set(*list, "title", core::PlistValue::string(std::string(title)));
    entry.bytes = pages_codec::iwork_write_binary_plist(*list);
    // Stops at the first match, so a later entry with the same path keeps its bytes.
    return {};
  }
  return {};
}

PagesOutputResult publish_package_archive(const std::vector<IworkPackageEntry>& entries,
                                          const std::filesystem::path& folder,
                                          const DocHelperRequest& request) {
  auto temp = create_temp_output(folder);
  if (!temp) return fail(request, "io", temp.error());
  // The archive is written through this second descriptor, while the first stays open inside temp
  // until the function returns.
  auto second = reopen_temp_output(*temp);
  if (!second) return fail(request, "io", second.error());

  CappedFileWriter out(request.output_bytes, std::move(*second));
  EntrySink sink(out);
  core::ZipWriter writer(sink, request.output_path, "write Pages document");
  const core::ZipMemberOptions options{0644, false};
  for (const IworkPackageEntry& entry : entries) {
    sink.begin_entry();
    if (auto added = writer.add_stored(entry.path, entry.bytes, options); !added) {
      return fail(request, "encode", sink.failure_text(added.error()));
    }
  }
  // finish() writes the central directory and end record, whose refusals must not be reported as
  // those of an entry's contents.
  sink.end_entries();
  if (auto finished = writer.finish(); !finished) {
    return fail(request, "encode", sink.failure_text(finished.error()));
  }
  // Closed before the move, so that an error reported only at close still prevents publication.
  if (auto closed = out.close(); !closed) return fail(request, "io", closed.error().message());

  if (core::move_no_replace(temp->path, request.output_path) != 0) {
    // Saved first, because unlink may overwrite errno before the message is built.
    const int error = errno;
    ::unlink(temp->path.c_str());
    return fail(request, "io",
                "failed to persist temporary file: " + core::dochelper::system_error_text(error));
  }
  return {};
}

PagesOutputResult write_pages_package(const pages_codec::IworkDocument& document, std::string_view title,
                                      const DocHelperRequest& request) {
  const std::filesystem::path parent = std::filesystem::path(request.output_path).parent_path();
  // An output path without a folder part passes no parent, and the error below then names the
  // system's temporary directory as the place.
  auto folder = core::create_private_temp_folder(parent.empty() ? nullptr : &parent, kPagesWriteFolderPrefix);
  if (!folder) {
    std::error_code ignored;
    const std::filesystem::path where = parent.empty() ? std::filesystem::temp_directory_path(ignored) : parent;
    return fail(request, "io", at_path(folder.error().message(), where));
  }
  const std::filesystem::path saved = folder->path() / kSavedPackage;
  const pages_codec::IworkPackage package = pages_codec::iwork_save_document(document);
  if (auto written = save_package_entries(package.entries, saved, package.from_directory); !written) {
    return codec_failure(request, written.error());
  }
  // The saved package is a folder or a single file, and the same flag that chose how it was saved
  // chooses how it is read.
  auto read_back = package.from_directory ? read_package_dir_sorted(saved) : pages_codec::iwork_open_package(saved);
  if (!read_back) return codec_failure(request, read_back.error());
  std::vector<IworkPackageEntry> entries = std::move(read_back->entries);
  if (auto titled = store_package_title(entries, title, request); !titled) return titled;
  return publish_package_archive(entries, folder->path(), request);
}

}  // namespace quorvanta::engines::documents::pages
