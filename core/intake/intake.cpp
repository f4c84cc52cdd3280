#include "core/intake/intake.h"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/detect/container_sniffer.h"
#include "core/detect/input_sniffer.h"
#include "core/detect/zip_directory.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::core {

namespace {

constexpr std::uint32_t kNanosPerSecond = 1000000000;

std::unexpected<Error> io_error(std::string_view operation, const std::filesystem::path& path,
                                IoError error) {
  return std::unexpected(error_from_io(operation, path, std::move(error), false));
}

bool same_object(const platform::EntryIdentity& identity, const struct stat& status) {
  return identity == platform::identity_from_stat(status);
}

// The intake answer of a ZIP whose directory is beyond the detection bounds:
// any extension but zip's, unknown ones included, is a mismatch.
FormatDetection zip_beyond_bounds(bool has_extension, std::optional<FormatId> extension_format) {
  const FormatId zip = known_format_id("zip");
  return FormatDetection{zip, SniffClass::Heuristic, has_extension && extension_format != zip};
}

struct FileDetection {
  std::optional<FormatDetection> detection;
};

Result<FileDetection> detect_regular_file(const platform::EntryRoute& entry, const struct stat& status,
                                          const std::filesystem::path& path, std::uint64_t limit,
                                          std::optional<FormatId> extension_format, IntakeMode mode,
                                          bool has_extension) {
  auto fd = platform::route_open_file(entry, false);
  if (!fd) return io_error("open input", path, std::move(fd).error());
  auto identity = platform::fd_identity(fd->get());
  if (!identity) return io_error("identify opened input", path, std::move(identity).error());
  if (!same_object(*identity, status)) return std::unexpected(source_changed_error(path));
  struct stat opened {};
  if (::fstat(fd->get(), &opened) != 0) {
    return io_error("inspect opened input", path, IoError::from_errno(errno));
  }
  QV_TRY(inspect_open_file(opened, path, limit));

  auto detected = sniff_container(fd->get(), path);
  if (detected) return FileDetection{*detected};
  const Error& error = detected.error();
  if (error.kind == ErrorKind::LimitsExceeded && error.operation == "inspect ZIP directory") {
    return FileDetection{zip_beyond_bounds(has_extension, extension_format)};
  }
  if (error.kind == ErrorKind::UnsupportedInput && mode == IntakeMode::Lenient) return FileDetection{};
  return std::unexpected(std::move(detected).error());
}

}  // namespace

Error source_changed_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::SourceChanged, "check selected input identity", path,
                   "source changed since intake");
}

Result<void> inspect_open_file(const struct stat& status, const std::filesystem::path& path,
                               std::uint64_t limit) {
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(error_new(ErrorKind::NotRegularFile, "inspect input", path,
                                     "only regular files are supported"));
  }
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "inspect input", path,
                                     fmt::format("input file exceeds size limit ({} bytes)", limit)));
  }
  return {};
}

Result<std::filesystem::path> resolve_input_path(std::string_view path) {
  if (path.starts_with('/')) return std::filesystem::path(path);
  std::error_code failure;
  std::filesystem::path current = std::filesystem::current_path(failure);
  if (failure) {
    return io_error("resolve path", std::filesystem::path(path), IoError::from_errno(failure.value()));
  }
  return current / std::filesystem::path(path);
}

Result<std::uint64_t> inspect_input(PinnedInputs& inputs, std::string_view path_text,
                                    IntakeMode mode) {
  const std::filesystem::path resolved = QV_TRY(resolve_input_path(path_text));
  auto route = platform::route_from_path(resolved);
  if (!route) return io_error("open input parent", resolved, std::move(route).error());
  const platform::EntryRoute& entry = *route;
  const bool root = entry.is_directory_itself();
  const std::filesystem::path display = root ? entry.directory().display_path() : resolved;

  auto status_read = platform::path_metadata_no_follow(resolved);
  if (!status_read) return io_error("inspect input", display, std::move(status_read).error());
  const struct stat status = *status_read;
  const bool is_directory = S_ISDIR(status.st_mode);
  const bool is_regular = S_ISREG(status.st_mode);

  const IntakeLimits& limits = inputs.limits;
  const std::uint64_t intake_limit = std::max(
      {limits.max_input_bytes, limits.max_archive_input_bytes, limits.max_stream_input_bytes});
  if (!is_directory && (mode == IntakeMode::Strict || is_regular)) {
    QV_TRY(inspect_open_file(status, display, intake_limit));
  }

  std::optional<platform::EntryIdentity> parent_identity;
  if (!root) {
    auto parent = platform::route_identity(entry.directory());
    if (!parent) return io_error("identify input parent", display, std::move(parent).error());
    parent_identity = *parent;
  }

  auto anchored = platform::route_entry_metadata(entry);
  if (!anchored) return io_error("inspect anchored input", display, std::move(anchored).error());
  if (!same_object(anchored->identity, status)) return std::unexpected(source_changed_error(display));

  if (status.st_mtim.tv_nsec < 0 || status.st_mtim.tv_nsec >= kNanosPerSecond) {
    return io_error("read modification time", display,
                    IoError(IoErrorKind::Other, "invalid filesystem timestamp"));
  }

  const std::string file_name(path_file_name(display).value_or(""));
  const std::optional<std::string_view> extension = file_name_extension(file_name);
  const std::optional<FormatId> extension_format =
      extension ? format_id_from_extension(*extension) : std::nullopt;

  std::optional<FormatDetection> detection;
  if (is_directory) {
    if (extension_format == known_format_id("rtfd")) {
      detection = QV_TRY(inspect_rtfd_package(entry, display, limits.max_input_bytes, *extension_format));
    } else if (extension_format == known_format_id("pages")) {
      detection = QV_TRY(sniff_input(display));
    }
  } else if (is_regular) {
    const FileDetection found = QV_TRY(detect_regular_file(entry, status, display, intake_limit,
                                                           extension_format, mode, extension.has_value()));
    detection = found.detection;
  }

  if (mode == IntakeMode::Strict && is_regular) {
    const FormatRecord* record = detection ? format_record(detection->format) : nullptr;
    if (!record || record->category != FormatCategory::Archive) {
      QV_TRY(inspect_open_file(status, display,
                               std::max(limits.max_input_bytes, limits.max_stream_input_bytes)));
    }
  }

  IntakeRecord record;
  record.id = next_intake_id();
  record.path = display;
  record.file_name = file_name;
  record.size = static_cast<std::uint64_t>(status.st_size);
  record.modified = platform::ModifiedTime{status.st_mtim.tv_sec,
                                           static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
  record.identity = platform::identity_from_stat(status);
  record.parent_identity = parent_identity;
  record.is_regular = is_regular;
  record.is_directory = is_directory;
  if (detection) {
    record.format = detection->format;
    record.confidence = detection->confidence;
    record.extension_mismatch = detection->extension_mismatch;
  }
  record.extension_format = extension_format;
  const std::uint64_t id = record.id;
  inputs.records.insert_or_assign(id, std::move(record));
  return id;
}

}  // namespace quorvanta::core
