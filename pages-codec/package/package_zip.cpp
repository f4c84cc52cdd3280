/*
 * Converts between package entries and ZIP archives through the core ZIP reader and writer. Both
 * writing functions share write_members and differ in the sink they hand it, a file descriptor or
 * memory. Reading works on bytes already in memory, and core errors pass through zip_error so that
 * callers see the codec's own error type.
 */
#include "pages-codec/package/package_zip.h"

#include <fcntl.h>

#include "core/detect/zip_members.h"
#include "core/detect/zip_writer.h"
#include "core/error/utf8.h"
#include "platform/files/io_result.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::pages_codec {

namespace {

constexpr std::string_view kReadOperation = "read Pages package";
constexpr std::string_view kWriteOperation = "write Pages package";

// An error that carries an I/O kind stays an Io error of that kind; one without becomes Zip with
// only the detail text.
IworkError zip_error(const core::Error& error) {
  if (error.io_kind) return IworkError::Io{core::IoError(*error.io_kind, error.detail)};
  return IworkError::Zip{error.detail};
}

IworkResult<void> write_members(const std::vector<IworkPackageEntry>& entries, core::ZipSink& sink,
                                const std::filesystem::path& path) {
  core::ZipWriter writer(sink, path, kWriteOperation);
  const core::ZipMemberOptions options{0644, true};
  for (const IworkPackageEntry& entry : entries) {
    if (auto added = writer.add_stored(entry.path, entry.bytes, options); !added) {
      return std::unexpected(zip_error(added.error()));
    }
  }
  // The ZIP central directory follows the members, so the archive is complete only once this has
  // succeeded.
  if (auto finished = writer.finish(); !finished) {
    return std::unexpected(zip_error(finished.error()));
  }
  return {};
}

}  // namespace

IworkResult<IworkPackage> iwork_read_package_zip(std::string_view bytes) {
  core::MemoryDetectionFile file(bytes);
  auto list = core::read_zip_member_records(file, bytes.size(), {},
                                            core::zip_unbounded_limits(kReadOperation));
  if (!list) return std::unexpected(zip_error(list.error()));
  IworkPackage package;
  package.entries.reserve(list->members.size());
  // One member that cannot be read fails the whole call; no partial package is returned.
  for (const core::ZipMemberRecord& member : list->members) {
    auto data = core::read_zip_member_data(file, *list, member, {}, kReadOperation);
    if (!data) return std::unexpected(zip_error(data.error()));
    package.entries.push_back(IworkPackageEntry{core::utf8_lossy(member.name), std::move(*data)});
  }
  return package;
}

IworkResult<void> iwork_write_package_zip(const std::vector<IworkPackageEntry>& entries,
                                          const std::filesystem::path& destination) {
  auto name = platform::kernel_text(destination.native());
  if (!name) return std::unexpected(IworkError(IworkError::Io{std::move(name).error()}));
  const platform::UniqueFd fd(
      ::open(name->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(IworkError(IworkError::Io{core::IoError::from_errno(errno)}));
  // The sink works on the raw descriptor while fd keeps ownership, so fd must outlive it.
  core::FdZipSink sink(fd.get());
  return write_members(entries, sink, destination);
}

IworkResult<std::string> iwork_package_zip_bytes(const std::vector<IworkPackageEntry>& entries) {
  core::MemoryZipSink sink;
  QV_TRY(write_members(entries, sink, {}));
  return sink.take();
}

}  // namespace quorvanta::pages_codec
