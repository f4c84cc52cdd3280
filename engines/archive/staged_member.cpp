/*
 * Takes one decoded archive member at a time from name to recorded result. Planning settles the
 * name and decides whether the member is written, made as a folder, skipped or only read; writing
 * then consumes the payload according to that plan, and finishing compares the byte count with the
 * declared size before recording. The plan carries all that the writing step needs about the
 * member, so this step does not touch the shared context. A checksum cell links a written file to
 * the content check registered for it before its data existed.
 */
#include "engines/archive/staged_member.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include <fmt/format.h>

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
  // Without a checksum the bytes are only counted, and the CRC is returned as 0. The count still
  // matters, because finish_archive_member compares it with the declared size.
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
  // Built on first use from the staging root, so `staging_root` must not be null here. The
  // descriptor returned belongs to the chain and must not be closed by callers.
  if (!context.folders) context.folders.emplace(context.staging_root->root());
  auto entered = context.folders->folder(relative);
  if (!entered) {
    const std::filesystem::path& root = context.staging_root->root();
    // Appending an empty path would add a trailing slash to the root in the message.
    const std::filesystem::path failed = relative.empty() ? root : root / relative;
    return std::unexpected(core::error_from_io(operation, failed, entered.error(), true));
  }
  return *entered;
}

// The part of staging a file that comes before its data: its folder made,
// its name entered in the staging folder's manifest with its content check.
core::Result<void> plan_file(ExtractionContext& context, MemberPlan& plan) {
  const core::FormatId zip = QV_TRY(zip_format_id());
  // "a/b/c.txt" splits into folder "a/b" and leaf "c.txt"; a name without a slash has the empty
  // folder, which is the staging root.
  const std::size_t slash = plan.name.rfind('/');
  const std::string_view folder = slash == std::string::npos
                                      ? std::string_view()
                                      : std::string_view(plan.name).substr(0, slash);
  plan.folder_fd = QV_TRY(enter_member_folder(context, folder, "create member parents"));
  // Shared by the plan and the validator: the check is registered now, while the CRC is put in by
  // seal_member_file once the data is written.
  plan.cell = std::make_shared<ChecksumCell>();
  plan.full = QV_TRY(core::validate_staged_manifest_at(
      *context.staging_root, plan.name, plan.folder_fd, zip.as_str(),
      make_member_validator(plan.declared_size, plan.cell, context.budget)));
  plan.leaf = slash == std::string::npos ? plan.name : plan.name.substr(slash + 1);
  return {};
}

// A name the destination cannot hold is refused by the member's own name,
// before anything of it is written.
core::Result<void> check_name_lengths(const ExtractionContext& context, std::string_view name) {
  std::string_view rest = name;
  for (;;) {
    const std::size_t slash = rest.find('/');
    // Each part between slashes is measured on its own, in bytes: "docs/report.txt" is tested as 4
    // and 10. At the last part `slash` is npos and substr takes all that is left. A length equal
    // to the limit passes.
    if (rest.substr(0, slash).size() > context.name_max) {
      return std::unexpected(archive_error(
          core::ErrorKind::UnsupportedInput, context.display_path,
          fmt::format("The archive member {} has a name longer than the {} bytes this folder allows "
                      "for one name, so nothing was extracted.",
                      core::debug_quote(name), context.name_max)));
    }
    if (slash == std::string_view::npos) return {};
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

core::Result<MemberPlan> plan_archive_member(ExtractionContext& context, std::string_view raw_name,
                                            std::string_view kind, std::uint64_t declared_size,
                                            std::uint32_t mode, std::int64_t mtime_seconds,
                                            std::uint32_t mtime_nanos) {
  const std::filesystem::path& display = context.display_path;
  MemberPlan plan;
  plan.declared_size = declared_size;
  plan.mtime_seconds = mtime_seconds;
  plan.mtime_nanos = mtime_nanos;
  const bool is_directory = kind == "directory";
  plan.is_directory = is_directory;
  plan.name = QV_TRY(normalize_member_name(raw_name, is_directory, display));
  // Returned before registration and without a report, so the root entry takes no name and any
  // number of them can occur.
  if (plan.name.empty()) {  // the archive's own folder: the staging folder itself
    plan.kind = MemberPlan::Kind::Skipped;
    return plan;
  }
  if (context.staging_root != nullptr && !context.case_rules_known) {
    // Names that differ only in case are two files where the destination
    // tells them apart.
    const int root = QV_TRY(enter_member_folder(context, "", "create staged archive directory"));
    // Asked once per pass and before the first name is registered, because the registry's keys
    // depend on this rule; changing it later would make earlier keys incomparable.
    context.registry.fold_case = folder_folds_case(root);
    const long name_max = ::fpathconf(root, _PC_NAME_MAX);
    // fpathconf returns -1 both for an error and for no limit; the default of 255 then stays in
    // force.
    if (name_max > 0) context.name_max = static_cast<std::size_t>(name_max);
    context.case_rules_known = true;
  }
  if (context.staging_root != nullptr) QV_TRY(check_name_lengths(context, plan.name));
  // Links and special files still go through naming below, so their names can collide with those
  // of real members.
  const bool skipped_kind = kind != "file" && !is_directory;
  if (skipped_kind && context.registry.paths.contains(registry_key(context.registry, plan.name))) {
    // A link to a member of its own name, or a second copy of a member that
    // was skipped: nothing of it is written, so nothing collides.
    plan.kind = MemberPlan::Kind::Skipped;
    if (context.skipped_reporter) context.skipped_reporter(display, {plan.name, std::string(kind)});
    return plan;
  }
  if (context.rename_on_collision) {
    // The name may change here, so registration, the folder, the leaf and the recorded member all
    // use the chosen one.
    plan.name = QV_TRY(choose_member_output_path(context.registry, context.directories, plan.name,
                                                 is_directory, display, context.budget));
  }
  // Runs for passes that write nothing too, which lets a verification find the same name conflicts
  // as an extraction.
  QV_TRY(register_member_path(context.registry, plan.name, is_directory, declared_size, display,
                              context.budget));

  if (skipped_kind) {
    plan.kind = MemberPlan::Kind::Skipped;
    if (context.skipped_reporter) context.skipped_reporter(display, {plan.name, std::string(kind)});
    return plan;
  }
  // Skipped kinds have already returned, so a link with a payload is not refused here. A folder
  // that passes has a declared size of 0, which write_member_data relies on.
  if (is_directory && declared_size != 0) {
    return std::unexpected(
        archive_error(core::ErrorKind::DecodeFailed, display, "directory member has payload"));
  }
  plan.mode = safe_member_mode(mode, is_directory);
  // Without a staging root folders are planned as Drained as well; `is_directory` still marks them
  // in the member list.
  if (context.staging_root == nullptr) {
    plan.kind = MemberPlan::Kind::Drained;
    plan.checksum = context.checksum_payloads;
  } else if (is_directory) {
    plan.kind = MemberPlan::Kind::Directory;
    // The folder is made even if no member lies inside it, so empty folders survive extraction.
    // The descriptor is not needed further.
    QV_TRY(enter_member_folder(context, plan.name, "create staged archive directory"));
  } else {
    plan.kind = MemberPlan::Kind::File;
    QV_TRY(plan_file(context, plan));
  }
  return plan;
}

core::Result<platform::UniqueFd> create_member_file(const MemberPlan& plan) {
  // The name is opened relative to the folder's descriptor. O_EXCL refuses a name that already
  // exists, including a symbolic link, so a staged file is never overwritten. The umask narrows
  // the 0666 until seal_member_file sets the planned mode.
  platform::UniqueFd file(::openat(plan.folder_fd, plan.leaf.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) {
    return std::unexpected(core::error_from_io("create staged archive member", plan.full,
                                               core::IoError::from_errno(errno), true));
  }
  return file;
}

core::Result<void> seal_member_file(const MemberPlan& plan, int fd, const CopiedData& copied) {
  // Must follow the last write, since writing would move the modification time again. The checksum
  // is stored only if this succeeds.
  QV_TRY(apply_staged_metadata(fd, plan.full, plan.mode, plan.mtime_seconds, plan.mtime_nanos));
  plan.cell->set(copied.crc32);
  return {};
}

core::Result<CopiedData> write_member_data(const MemberPlan& plan, core::ByteReader& guarded,
                                           const std::filesystem::path& display,
                                           const ArchiveBudget& member_budget,
                                           std::unique_ptr<core::StagedWriteback>* writeback) {
  switch (plan.kind) {
    case MemberPlan::Kind::Skipped: {
      DiscardWriter sink;
      // The payload is read although nothing is kept, so a skipped member that is cut short can
      // still be detected when it is finished.
      return copy_member_data(guarded, sink, plan.declared_size, display, member_budget);
    }
    case MemberPlan::Kind::Drained:
      return drain_payload(guarded, plan.declared_size, display, member_budget, plan.checksum);
    case MemberPlan::Kind::Directory: {
      DiscardWriter sink;
      // Planning guarantees a declared size of 0 for a folder.
      return copy_member_data(guarded, sink, 0, display, member_budget);
    }
    case MemberPlan::Kind::File:
      break;
  }
  // Only File plans get here, so `folder_fd`, `leaf`, `full` and `cell` have been filled by
  // plan_file.
  platform::UniqueFd file = QV_TRY(create_member_file(plan));
  StagedFileWriter writer(file.get(), member_budget, display);
  const CopiedData copied =
      QV_TRY(copy_member_data(guarded, writer, plan.declared_size, display, member_budget));
  QV_TRY(seal_member_file(plan, file.get(), copied));
  // Finished: its data goes to the disk while the next members are staged.
  if (writeback != nullptr) {
    // Two levels of pointer keep two cases apart: a null `writeback` means none is wanted, while
    // an empty unique_ptr is filled by the first finished file.
    if (!*writeback) *writeback = std::make_unique<core::StagedWriteback>();
    (*writeback)->add(std::move(file), copied.bytes);
  }
  return copied;
}

core::Result<void> finish_archive_member(ExtractionContext& context, const MemberPlan& plan,
                                         const CopiedData& copied) {
  const std::filesystem::path& display = context.display_path;
  if (plan.kind == MemberPlan::Kind::Skipped) {
    // Only too few bytes are an error for a skipped member: with 10 declared, 12 read pass here
    // but fail the exact test used for all other plans.
    if (copied.bytes < plan.declared_size) {
      return std::unexpected(archive_error(core::ErrorKind::DecodeFailed, display, member_cut_short_text(plan.name)));
    }
    return {};
  }
  if (copied.bytes != plan.declared_size) {
    return std::unexpected(archive_error(core::ErrorKind::DecodeFailed, display, member_cut_short_text(plan.name)));
  }
  // Reached only after the length matched, so neither skipped nor truncated members enter the
  // list.
  record_staged_member(context, StagedMember{plan.name, plan.mtime_seconds, plan.mtime_nanos,
                                             plan.declared_size, copied.crc32, plan.mode,
                                             plan.is_directory});
  return {};
}

core::Result<void> stage_archive_member(ExtractionContext& context, std::string_view raw_name,
                                        std::string_view kind, std::uint64_t declared_size,
                                        std::uint32_t mode, std::int64_t mtime_seconds,
                                        std::uint32_t mtime_nanos, core::ByteReader& payload) {
  const std::filesystem::path& display = context.display_path;
  // The member works on its own clone, so the progress setting changed below does not alter the
  // pass's budget.
  ArchiveBudget member_budget = clone_budget(context.budget);
  // Byte progress comes from the members only when no stream guard above
  // them reports it already.
  if (context.decoded_total) member_budget.progress = context.budget.progress;
  MemberOutputGuard guarded(payload, member_budget, display, context.encoded_counter,
                            context.decoded_total);
  // Planning comes before any payload is read, so a refused name or a collision costs no decoding
  // of this member.
  const MemberPlan plan = QV_TRY(plan_archive_member(context, raw_name, kind, declared_size, mode,
                                                     mtime_seconds, mtime_nanos));
  // The pass's writeback is offered only when the budget asks for it; otherwise the file is closed
  // without being queued.
  const CopiedData copied = QV_TRY(write_member_data(
      plan, guarded, display, member_budget,
      context.budget.write_back_members ? &context.writeback : nullptr));
  return finish_archive_member(context, plan, copied);
}

void record_staged_member(ExtractionContext& context, StagedMember member) {
  context.members.push_back(std::move(member));
  // The callback gets a reference into the vector. It holds only until the next member is added,
  // which may move the storage, so a callback that needs the member longer must copy it.
  if (context.member_staged) context.member_staged(context.members.back());
}

}  // namespace quorvanta::engines::archive
