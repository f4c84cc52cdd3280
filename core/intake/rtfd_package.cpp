#include <sys/stat.h>

#include "core/detect/container_sniffer.h"
#include "core/intake/intake.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kMainPartOperation = "inspect RTFD TXT.rtf main part";

std::unexpected<Error> io_error(std::string_view operation, const std::filesystem::path& path,
                                IoError error) {
  return std::unexpected(error_from_io(operation, path, std::move(error), false));
}

std::unexpected<Error> package_error(const std::filesystem::path& path, std::string_view detail) {
  return std::unexpected(error_with_detail(ErrorKind::UnsupportedInput, "inspect RTFD package", path, detail));
}

// A failure inside the main part, told as a failure of the package.
Error rtfd_main_part_error(const std::filesystem::path& path, const Error& inner) {
  return error_new(inner.kind, kMainPartOperation, path, error_text(inner));
}

}  // namespace

Result<FormatDetection> inspect_rtfd_package(const platform::EntryRoute& folder,
                                             const std::filesystem::path& path, std::uint64_t limit,
                                             FormatId rtfd) {
  auto directory = platform::route_enter_directory(folder);
  if (!directory) return io_error(kMainPartOperation, path, std::move(directory).error());
  auto main_part = platform::route_child_entry(*directory, "TXT.rtf");
  if (!main_part) return io_error(kMainPartOperation, path, std::move(main_part).error());
  auto metadata = platform::route_entry_metadata(*main_part);
  if (!metadata) return io_error(kMainPartOperation, path, std::move(metadata).error());
  if (metadata->kind != platform::EntryKind::RegularFile) {
    return package_error(path, "TXT.rtf must be a regular file, without links");
  }

  auto fd = platform::route_open_file(*main_part, false);
  if (!fd) return io_error("open RTFD TXT.rtf main part", path, std::move(fd).error());
  auto identity = platform::fd_identity(fd->get());
  if (!identity) return io_error("identify RTFD main part", path, std::move(identity).error());
  if (*identity != metadata->identity) return std::unexpected(source_changed_error(path));
  struct stat status {};
  if (::fstat(fd->get(), &status) != 0) {
    return io_error("inspect RTFD main part", path, IoError::from_errno(errno));
  }
  QV_TRY(inspect_open_file(status, path, limit));

  auto detected = sniff_container(fd->get(), path / "TXT.rtf");
  if (!detected) return std::unexpected(rtfd_main_part_error(path, detected.error()));
  if (detected->format != known_format_id("rtf")) return package_error(path, "TXT.rtf is not an RTF document");
  return FormatDetection{rtfd, SniffClass::Heuristic, false};
}

}  // namespace quorvanta::core
