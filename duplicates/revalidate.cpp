/*
 * Puts a moved photo back at its former path, but only after checking that the file is still the
 * one recorded and that its old place is free. The checks run from a cheap metadata lookup to an
 * intake snapshot, and the restore works from that snapshot. Expected obstacles come back as a
 * PutBackStatus, while other failures come back as error text.
 */
#include "duplicates/revalidate.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "engines/actions/lib/platform_actions_engine.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::duplicates {

namespace {

// A lookup that fails for any reason counts as absent.
bool exists_no_follow(const std::filesystem::path& path) { return platform::path_metadata_no_follow(path).has_value(); }

bool parent_is_folder(const std::filesystem::path& path) {
  // A bare file name has no parent path and is refused here. stat follows links, so a link to a
  // folder is accepted.
  if (!path.has_filename() || !path.has_parent_path()) return false;
  struct stat st {};
  return ::stat(path.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// File numbers are unique only within one device, so the device must match too.
bool same_file(const MovedPhoto& moved, platform::FileId inode, const platform::EntryIdentity& identity,
               std::uint64_t size) {
  return identity.device == moved.device && identity.file_id == inode && size == moved.size;
}

}  // namespace

std::optional<platform::FileId> parse_inode_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t digits = 0;
  platform::FileId value = 0;
  for (const char c : text) {
    int v = 0;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // Leading zeros do not count towards the 32-digit limit, so "0001f" has two digits and gives
    // 31.
    if (value != 0 || v != 0) ++digits;
    if (digits > 32) return std::nullopt;
    value = (value << 4) | static_cast<unsigned>(v);
  }
  return value;
}

std::expected<core::IntakeRecord, std::string> duplicates_inspect_move_source(const std::filesystem::path& path) {
  core::PinnedInputs inputs = core::new_pinned_inputs_default();
  auto id = core::inspect_input(inputs, path.native(), core::IntakeMode::Strict);
  if (!id) return std::unexpected(core::error_text(id.error()));
  const core::IntakeRecord* record = core::find_pinned_input(inputs, *id);
  if (record == nullptr) {
    return std::unexpected(fmt::format("inspect move source {}: missing intake snapshot", path.string()));
  }
  // Returned by value, because the pinned inputs end with this call.
  return *record;
}

std::expected<PutBackStatus, std::string> duplicates_revalidate_entry(const MovedPhoto& moved) {
  auto current = platform::path_metadata_no_follow(moved.current_path);
  if (!current) return PutBackStatus::CopyChanged;
  const auto inode = parse_inode_text(moved.inode);
  if (!inode) return PutBackStatus::CopyChanged;
  if (!S_ISREG(current->st_mode) ||
      !same_file(moved, *inode, platform::identity_from_stat(*current), static_cast<std::uint64_t>(current->st_size))) {
    return PutBackStatus::CopyChanged;
  }
  if (exists_no_follow(moved.former_path)) return PutBackStatus::FormerPathTaken;
  if (!parent_is_folder(moved.former_path)) return PutBackStatus::FolderGone;
  const core::IntakeRecord snapshot = QV_TRY(duplicates_inspect_move_source(moved.current_path));
  // The file may have been replaced since the first lookup, so the snapshot handed to the restore
  // is checked as well. The inode text already parsed above, which makes the dereference valid.
  if (!same_file(moved, *parse_inode_text(moved.inode), snapshot.identity, snapshot.size)) {
    return PutBackStatus::CopyChanged;
  }
  auto restored = engines::actions::restore_moved_file(snapshot, moved.former_path, core::new_cancel_flag());
  if (!restored) {
    // The folder or former path may have changed after the earlier checks, so both are probed
    // again to give a specific status before falling back to the error text.
    if (exists_no_follow(moved.former_path)) return PutBackStatus::FormerPathTaken;
    if (!parent_is_folder(moved.former_path)) return PutBackStatus::FolderGone;
    if (restored.error().io_kind == core::IoErrorKind::Unsupported) return PutBackStatus::Unsupported;
    return std::unexpected(core::error_text(restored.error()));
  }
  struct stat st {};
  // Success needs both signs: the former path among the outputs and nothing left to stat at the
  // current path. Otherwise the notes, joined with "; ", become the error.
  const bool current_gone = ::stat(moved.current_path.c_str(), &st) != 0;
  const bool output_is_former = std::any_of(restored->outputs.begin(), restored->outputs.end(),
                                            [&](const std::filesystem::path& p) { return p == moved.former_path; });
  if (output_is_former && current_gone) return PutBackStatus::PutBack;
  std::string notes;
  for (const core::ReportNote& note : restored->notes) {
    if (!notes.empty()) notes += "; ";
    notes += note.message;
  }
  return std::unexpected(notes);
}

}  // namespace quorvanta::duplicates
