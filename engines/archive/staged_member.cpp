#include "engines/archive/staged_member.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "core/error/debug_text.h"
#include "core/output/staging.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_name.h"
#include "engines/archive/member_validator.h"
#include "engines/archive/staged_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::archive {

namespace {

// The bytes of a member that is skipped or has no staging folder, read to
// the end (and checksummed where the pass wants it).
core::Result<CopiedData> drain_payload(core::ByteReader& payload, std::uint64_t declared_size,
                                       const std::filesystem::path& display_path,
                                       const ArchiveBudget& budget, bool checksum) {
  if (checksum) {
    DiscardWriter sink;
    return copy_member_data(payload, sink, declared_size, display_path, budget);
  }
  BoundedEntryReader counted(payload, budget, display_path, declared_size, true);
  std::array<char, kMemberChunkBytes> chunk;
  for (;;) {
    auto got = counted.read(chunk);
    if (!got) {
      if (got.error().kind() == core::IoErrorKind::Interrupted) continue;
      return std::unexpected(error_from_reader_io(display_path, got.error()));
    }
    if (*got == 0) return CopiedData{counted.delivered(), 0};
  }
}

// The folder `relative` of the staging root, made with its parents when
// missing; `operation` names the step in the error.
core::Result<int> enter_member_folder(ExtractionContext& context, std::string_view relative,
                                      std::string_view operation) {
  if (!context.folders) context.folders.emplace(context.staging_root->root());
  auto entered = context.folders->folder(relative);
  if (!entered) {
    const std::filesystem::path& root = context.staging_root->root();
    const std::filesystem::path failed = relative.empty() ? root : root / relative;
    return std::unexpected(core::error_from_io(operation, failed, entered.error(), true));
  }
  return *entered;
}

core::Result<CopiedData> stage_file(ExtractionContext& context, const std::string& name,
                                    std::uint64_t declared_size, std::uint32_t mode,
                                    std::int64_t seconds, std::uint32_t nanos,
                                    core::ByteReader& payload, const ArchiveBudget& member_budget) {
  auto cell = std::make_shared<ChecksumCell>();
  const core::FormatId zip = QV_TRY(zip_format_id());
  const std::size_t slash = name.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : std::string_view(name).substr(0, slash);
  const int folder_fd = QV_TRY(enter_member_folder(context, folder, "create member parents"));
  const std::filesystem::path full = QV_TRY(core::validate_staged_manifest_at(
      *context.staging_root, name, folder_fd, zip.as_str(),
      make_member_validator(declared_size, cell, context.budget)));
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  platform::UniqueFd file(::openat(folder_fd, leaf.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) {
    return std::unexpected(core::error_from_io("create staged archive member", full,
                                               core::IoError::from_errno(errno), true));
  }
  StagedFileWriter writer(file.get(), member_budget, context.display_path);
  const CopiedData copied =
      QV_TRY(copy_member_data(payload, writer, declared_size, context.display_path, member_budget));
  QV_TRY(apply_staged_metadata(file.get(), full, mode, seconds, nanos));
  cell->set(copied.crc32);
  // Finished: its data goes to the disk while the next members are staged.
  if (context.budget.write_back_members) {
    if (!context.writeback) context.writeback = std::make_unique<core::StagedWriteback>();
    context.writeback->add(std::move(file), copied.bytes);
  }
  return copied;
}

}  // namespace

core::Result<void> stage_archive_member(ExtractionContext& context, std::string_view raw_name,
                                        std::string_view kind, std::uint64_t declared_size,
                                        std::uint32_t mode, std::int64_t mtime_seconds,
                                        std::uint32_t mtime_nanos, core::ByteReader& payload) {
  const std::filesystem::path& display = context.display_path;
  ArchiveBudget member_budget = clone_budget(context.budget);
  // Byte progress comes from the members only when no stream guard above
  // them reports it already.
  if (context.decoded_total) member_budget.progress = context.budget.progress;
  MemberOutputGuard guarded(payload, member_budget, display, context.encoded_counter,
                            context.decoded_total);

  const bool is_directory = kind == "directory";
  std::string name = QV_TRY(normalize_member_name(raw_name, is_directory, display));
  if (context.rename_on_collision) {
    name = QV_TRY(choose_member_output_path(context.registry, context.directories, name,
                                            is_directory, display, context.budget));
  }
  QV_TRY(register_member_path(context.registry, name, is_directory, declared_size, display,
                              context.budget));

  if (kind != "file" && !is_directory) {
    if (context.skipped_reporter) context.skipped_reporter(display, {name, std::string(kind)});
    DiscardWriter sink;
    const CopiedData drained =
        QV_TRY(copy_member_data(guarded, sink, declared_size, display, member_budget));
    if (drained.bytes < declared_size) {
      return std::unexpected(
          archive_error(core::ErrorKind::DecodeFailed, display, "truncated skipped archive member"));
    }
    return {};
  }
  if (is_directory && declared_size != 0) {
    return std::unexpected(
        archive_error(core::ErrorKind::DecodeFailed, display, "directory member has payload"));
  }
  const std::uint32_t safe_mode = safe_member_mode(mode, is_directory);

  CopiedData copied;
  if (context.staging_root == nullptr) {
    copied = QV_TRY(drain_payload(guarded, declared_size, display, member_budget,
                                  context.checksum_payloads));
  } else if (is_directory) {
    QV_TRY(enter_member_folder(context, name, "create staged archive directory"));
    DiscardWriter sink;
    copied = QV_TRY(copy_member_data(guarded, sink, 0, display, member_budget));
  } else {
    copied = QV_TRY(stage_file(context, name, declared_size, safe_mode, mtime_seconds, mtime_nanos,
                               guarded, member_budget));
  }
  if (copied.bytes != declared_size) {
    return std::unexpected(archive_error(core::ErrorKind::DecodeFailed, display,
                                         "truncated archive member " + core::debug_quote(name)));
  }
  record_staged_member(context, StagedMember{name, mtime_seconds, mtime_nanos, declared_size,
                                             copied.crc32, safe_mode, is_directory});
  return {};
}

void record_staged_member(ExtractionContext& context, StagedMember member) {
  context.members.push_back(std::move(member));
}

}  // namespace quorvanta::engines::archive
