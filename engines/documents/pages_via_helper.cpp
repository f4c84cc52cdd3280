#include "engines/documents/pages_via_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/document/document_model.h"
#include "core/document/document_output.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "engines/documents/doc_helper_client.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/text_extraction.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;
namespace fs = std::filesystem;

constexpr std::size_t kBlock = 65536;
constexpr std::uint64_t kMarkdownCap = 67108864;  // 64 MiB
constexpr std::string_view kPicturesWarning = "Pictures were not included";

core::Error pages_error(ErrorKind kind, const fs::path& path, std::string_view detail) {
  return core::document_error(kind, path, std::string(detail));
}

core::Error reading(std::string_view operation, const fs::path& path, core::IoError io) {
  return core::error_from_io(operation, path, std::move(io), false);
}

core::Error writing(std::string_view operation, const fs::path& path, core::IoError io) {
  return core::error_from_io(operation, path, std::move(io), true);
}

core::Error writing_errno(std::string_view operation, const fs::path& path) {
  return writing(operation, path, core::IoError::from_errno(errno));
}

// Private copies are created exclusively and readable by this user only.
core::Result<platform::UniqueFd> create_private(const fs::path& target, std::string_view operation,
                                                const fs::path& path) {
  platform::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(writing_errno(operation, path));
  return fd;
}

core::Result<void> create_private_folder(const fs::path& target, std::string_view operation, const fs::path& path) {
  if (::mkdir(target.c_str(), 0700) != 0) return std::unexpected(writing_errno(operation, path));
  return {};
}

core::Result<void> snapshot_file_source(const core::IntakeRecord& input, platform::EntryRoute entry,
                                        const fs::path& target, std::uint64_t budget,
                                        const core::JobContext& context) {
  const fs::path& path = input.path;
  auto before = platform::route_entry_metadata(entry);
  if (!before) return std::unexpected(reading("Inspect Pages input", path, std::move(before).error()));
  {
    auto file = platform::route_open_file(entry, false);
    if (!file) return std::unexpected(reading("Open Pages input", path, std::move(file).error()));
    struct stat status {};
    if (::fstat(file->get(), &status) != 0) {
      return std::unexpected(reading("Inspect Pages input", path, core::IoError::from_errno(errno)));
    }
    if (!S_ISREG(status.st_mode) || !core::pinned_status_matches(input, status)) {
      return std::unexpected(pages_error(ErrorKind::SourceChanged, path, "Pages input changed since intake"));
    }
    QV_TRY(copy_pages_file(file->get(), target, budget, path, context));
  }
  auto after = platform::route_entry_metadata(entry);
  if (!after) return std::unexpected(reading("Reinspect Pages input", path, std::move(after).error()));
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(pages_error(ErrorKind::SourceChanged, path, "Pages input changed during snapshot"));
  }
  return {};
}

core::Result<void> snapshot_package_source(const core::IntakeRecord& input, platform::EntryRoute entry,
                                           const fs::path& target, std::uint64_t budget,
                                           const core::JobContext& context) {
  const fs::path& path = input.path;
  auto before = platform::route_entry_metadata(entry);
  if (!before) return std::unexpected(reading("Inspect Pages package", path, std::move(before).error()));
  QV_TRY(create_private_folder(target, "Stage Pages package", path));
  PackageSnapshotBudget left{budget, kPagesEntryLimit};
  {
    auto package = platform::route_enter_directory(entry);
    if (!package) return std::unexpected(reading("Open Pages package", path, std::move(package).error()));
    QV_TRY(snapshot_pages_package(*package, target, 0, left, path, context));
  }
  auto after = platform::route_entry_metadata(entry);
  if (!after) return std::unexpected(reading("Reinspect Pages package", path, std::move(after).error()));
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(pages_error(ErrorKind::SourceChanged, path, "Pages package changed during conversion"));
  }
  return {};
}

}  // namespace

core::Result<void> copy_pages_file(int source, const fs::path& target, std::uint64_t& bytes_left, const fs::path& path,
                                   const core::JobContext& context) {
  platform::UniqueFd out = QV_TRY(create_private(target, "Stage Pages snapshot", path));
  std::string buffer(kBlock, '\0');
  while (true) {
    QV_TRY(core::check_job_deadline(context));
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(reading("Read Pages snapshot", path, core::IoError::from_errno(errno)));
    }
    if (got == 0) return {};
    const auto size = static_cast<std::uint64_t>(got);
    if (size > bytes_left) {
      return std::unexpected(pages_error(ErrorKind::LimitsExceeded, path, "Pages package byte limit exceeded"));
    }
    bytes_left -= size;
    std::string_view rest(buffer.data(), static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const ssize_t wrote = ::write(out.get(), rest.data(), rest.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        if (wrote == 0) errno = EIO;
        return std::unexpected(writing_errno("Write Pages snapshot", path));
      }
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }
}

core::Result<void> snapshot_pages_package(const platform::DirectoryRoute& route, const fs::path& target,
                                          unsigned depth, PackageSnapshotBudget& budget, const fs::path& path,
                                          const core::JobContext& context) {
  if (depth > kPagesDepthLimit) {
    return std::unexpected(pages_error(ErrorKind::LimitsExceeded, path, "Pages package depth exceeded"));
  }
  // One more entry than the budget allows is listed, so that the limit is
  // met at the entry that crosses it.
  auto listed = platform::route_list_directory(route, static_cast<std::size_t>(budget.entries_left) + 1);
  if (!listed) {
    if (listed.error().message() == "directory entry limit exceeded") {
      return std::unexpected(pages_error(ErrorKind::LimitsExceeded, path, "Pages package entry limit exceeded"));
    }
    return std::unexpected(reading("List Pages package", path, std::move(listed).error()));
  }
  for (const platform::EntryRoute& item : *listed) {
    QV_TRY(core::check_job_deadline(context));
    if (budget.entries_left == 0) {
      return std::unexpected(pages_error(ErrorKind::LimitsExceeded, path, "Pages package entry limit exceeded"));
    }
    --budget.entries_left;
    const std::string name = item.name() != nullptr ? *item.name() : std::string();
    auto entry = platform::route_child_entry(route, name);
    if (!entry) return std::unexpected(reading("Pin Pages entry", path, std::move(entry).error()));
    auto before = platform::route_entry_metadata(*entry);
    if (!before) return std::unexpected(reading("Inspect Pages entry", path, std::move(before).error()));
    const fs::path child = target / name;
    if (before->kind == platform::EntryKind::Directory) {
      QV_TRY(create_private_folder(child, "Stage Pages subdirectory", path));
      auto folder = platform::route_enter_directory(*entry);
      if (!folder) return std::unexpected(reading("Open Pages subdirectory", path, std::move(folder).error()));
      QV_TRY(snapshot_pages_package(*folder, child, depth + 1, budget, path / name, context));
    } else {
      // Opened without following links: a symbolic link fails here.
      auto file = platform::route_open_file(*entry, false);
      if (!file) return std::unexpected(reading("Open Pages entry", path, std::move(file).error()));
      const std::string bytes = QV_TRY(core::read_document_limited(file->get(), budget.bytes_left, path));
      budget.bytes_left -= bytes.size();
      platform::UniqueFd out = QV_TRY(create_private(child, "Stage Pages entry", path));
      if (auto written = write_in_pieces(out.get(), bytes, context, "Stage Pages entry", path); !written) {
        return std::unexpected(written.error());
      }
    }
    auto after = platform::route_entry_metadata(*entry);
    if (!after) return std::unexpected(reading("Reinspect Pages entry", path, std::move(after).error()));
    if (!same_entry_metadata(*before, *after)) {
      return std::unexpected(pages_error(ErrorKind::SourceChanged, path, "Pages entry changed during snapshot"));
    }
  }
  return {};
}

core::Result<PagesMarkdown> read_pages_via_helper(const fs::path& helper, const core::PlannedJob& job,
                                                  core::JobContext& context, std::uint64_t text_limit) {
  if (job.inputs.empty()) {
    return std::unexpected(pages_error(ErrorKind::UnsupportedInput, job.destination, "Missing Pages input"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  const fs::path& path = input.path;
  const std::uint64_t budget = std::min(context.intake_limits.max_input_bytes, kPagesSnapshotCap);

  auto created = core::create_private_temp_folder(&job.destination, ".quorvanta-pages-read-");
  if (!created) return std::unexpected(writing("Stage Pages input", path, std::move(created).error()));
  const core::PrivateTempFolder folder = std::move(*created);
  std::error_code resolve_error;
  const fs::path private_dir = fs::canonical(folder.path(), resolve_error);
  if (resolve_error) {
    return std::unexpected(writing("Resolve Pages staging", path, core::IoError::from_errno(resolve_error.value())));
  }
  const fs::path snapshot = private_dir / "input.pages";

  platform::EntryRoute entry = QV_TRY(core::open_pinned_input(input));
  if (input.is_directory) {
    QV_TRY(snapshot_package_source(input, std::move(entry), snapshot, budget, context));
  } else {
    QV_TRY(snapshot_file_source(input, std::move(entry), snapshot, budget, context));
  }

  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::ToMarkdown;
  request.input_path = snapshot.string();
  request.input_format = "pages";
  request.output_path = (private_dir / "extracted.md").string();
  request.input_bytes = budget;
  request.output_bytes = std::min(text_limit, kMarkdownCap);
  const DocHelperResponse response =
      QV_TRY(run_doc_helper(helper, request, path, context.cancel, core::job_time_remaining(context)));
  for (const std::string& warning : response.warnings) {
    if (warning != kPicturesWarning) context.job_notes.push_back({core::ReportNoteCode::LossyConversion, warning});
  }

  platform::UniqueFd extracted(::open(request.output_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!extracted) return std::unexpected(writing_errno("Read Pages Markdown", path));
  std::string markdown = QV_TRY(core::read_document_limited(extracted.get(), text_limit, path));
  QV_TRY(core::check_job_deadline(context));
  return PagesMarkdown{std::move(markdown), response.omissions};
}

}  // namespace quorvanta::engines::documents
