/*
 * Moves the selected items into one destination folder and returns the paths they ended up at. The
 * folder is resolved and opened once, then each item passes through checks and a test of how that
 * volume renames, and is either renamed without replacing or handed to copy_selected_items. All
 * items share one tracker for entries the job creates and one state object for cached tests,
 * leftovers and sync facts. Once the destination is open, an item's failure becomes a note, and
 * the call returns an error only if some item failed and there is no output. The tracker must be
 * released before the last leftovers are read.
 */
#include "engines/actions/moving/move_driver.h"

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/error/visible_path.h"
#include "core/output/move_checks.h"
#include "core/output/staging_owner.h"
#include "core/texts/fault_texts.h"
#include "engines/actions/moving/move_copy.h"
#include "engines/actions/moving/move_naming.h"
#include "platform/files/removal.h"
#include "platform/files/route_io.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;
using platform::EntryMetadata;
using platform::EntryRoute;

namespace {

constexpr std::string_view kMoveItem = "move selected item";

// The name a per-item note ends with: the item's last path component, which
// the result checks and the partial-run count look for.
std::string item_name(const core::IntakeRecord& record) {
  if (!record.file_name.empty()) return record.file_name;
  return record.path.filename().native();
}

std::string item_tag(const core::IntakeRecord& record) {
  // File names here are raw bytes and need not be valid UTF-8, so they are converted before going
  // into note text. A file a.txt gives " [a.txt]".
  return fmt::format(" [{}]", core::utf8_lossy(item_name(record)));
}

void add_note(core::JobContext& context, core::ReportNoteCode code, std::string message) {
  context.job_notes.push_back({code, std::move(message)});
}

// After check_selected_move_source has passed, the two tests can differ only for a symlink: its
// own kind is Symlink, while the selection may have recorded it as a directory.
bool folder_like(const core::IntakeRecord& record, const EntryMetadata& metadata) {
  return record.is_directory || metadata.kind == platform::EntryKind::Directory;
}

platform::IoResult<fs::path> canonical_path(const fs::path& path) {
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free. It also fails when the path does not exist, and the OS error is taken at once, before
  // another call can overwrite errno.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return platform::last_os_error();
  return fs::path(resolved.get());
}

// The probe is the move's first write into the destination: its failure
// says what the folder refused, in the words of writing there.
core::Error destination_write_error(const fs::path& destination, const core::IoError& io) {
  // Only the not-writable and disk-full kinds get their own wording below; for other kinds the
  // text from error_from_io stays.
  core::Error error = core::error_from_io("write into destination folder", destination, io, true);
  // A raw error number of 0 means there is no system text to look up, so the error's own message
  // is used.
  const std::string said =
      io.raw_os_error() != 0 ? std::generic_category().message(io.raw_os_error()) : io.message();
  if (error.kind == core::ErrorKind::OutputNotWritable) {
    error.detail = core::folder_not_writable_text(said);
  } else if (error.kind == core::ErrorKind::StorageFull) {
    error.detail = fmt::format("This folder\u2019s disk is full ({}). Free some space and try again.", said);
  }
  return error;
}

// An item's failure names the item: a stop of the whole job (a cancel, the
// time limit) is said as the stop of the item it came in, not of the job's
// first input, and a step on a hidden staging entry (gone by now) is said of
// the file the user moved.
core::Error item_failure(core::Error error, const core::IntakeRecord& record) {
  // Cancellation is tested first because it replaces step, path and text together, whatever step
  // it arrived in.
  if (error.kind == core::ErrorKind::Cancelled) {
    error.operation = kMoveItem;
    error.path = record.path;
    error.detail = "the move was cancelled";
  } else if (error.operation == "check job deadline" || core::user_visible_path(error.path) != error.path) {
    // The detail is rewritten while error.path still holds the hidden path; the next line
    // overwrites it with the item's path.
    error.detail = core::detail_with_visible_path(std::move(error.detail), error.path);
    error.path = record.path;
  }
  return error;
}

// An empty output is still a success: the item was already in the destination and nothing had to
// move.
struct ItemOutcome {
  std::optional<fs::path> output;
  bool renamed = false;
};

// Everything one job of the driver works with.
struct MoveRun {
  // Job, context and tracker are borrowed and must outlive the run, while ops and state are shared
  // with the tracker and the probe.
  const core::PlannedJob& job;
  core::JobContext& context;
  std::shared_ptr<MoveFileOps> ops;
  std::shared_ptr<MoveJobState> state;
  JobCreatedEntries& tracker;
  fs::path requested;  // the destination as requested
  // Opened once for the whole job, so later steps keep working on the same folder even if its path
  // changes meanwhile.
  platform::DirectoryRoute destination;
};

// Read-only checks come first, then the probe, then the rename loop or the copy. The probe creates
// files in the destination, so an item that is refused or already in place returns before it.
core::Result<ItemOutcome> move_one_item(MoveRun& run, const core::IntakeRecord& record) {
  core::JobContext& context = run.context;
  QV_TRY(core::check_job_deadline(context));
  // Taking the larger value keeps progress from going backwards: the first item shows 0.05, but
  // after a reported 0.45 it stays at 0.45.
  core::job_report_fraction(context, core::JobStage::Sniff, std::max(context.last_fraction, 0.05F));
  auto routed = platform::route_from_path(record.path);
  if (!routed) return std::unexpected(core::error_from_io("open move source parent", record.path, routed.error(), false));
  const EntryRoute& source = *routed;
  auto destination_identity = platform::route_identity(run.destination);
  if (!destination_identity) {
    return std::unexpected(
        core::error_from_io("inspect destination identity", run.requested, destination_identity.error(), true));
  }
  auto parent_identity = platform::route_identity(source.directory());
  if (!parent_identity) {
    return std::unexpected(core::error_from_io("inspect source parent", record.path, parent_identity.error(), false));
  }
  const std::string tag = item_tag(record);
  // Folders are compared by identity, not by path, so two spellings of one folder count as the
  // same. With a fixed name the job may be a rename inside that folder, so it goes on.
  if (*destination_identity == *parent_identity && !run.tracker.fixed_name) {
    add_note(context, core::ReportNoteCode::Other, "Already in that folder" + tag);
    return ItemOutcome{};
  }
  auto read = platform::route_entry_metadata(source);
  if (!read) return std::unexpected(core::error_from_io("inspect move source itself", record.path, read.error(), false));
  const EntryMetadata metadata = *read;
  if (metadata.kind == platform::EntryKind::Directory) {
    auto ancestors = platform::route_has_ancestor(run.destination);
    if (!ancestors) {
      return std::unexpected(
          core::error_from_io("inspect destination ancestors", run.requested, ancestors.error(), false));
    }
    // Moving /a into /a/b finds the identity of /a among the ancestors of /a/b and is refused
    // here, before a rename or a recursive copy could start.
    if (std::ranges::find(*ancestors, metadata.identity) != ancestors->end()) {
      return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, kMoveItem, record.path,
                                             "Cannot move an item into itself or a descendant"));
    }
  }
  // Compares the entry with what was recorded at selection. From here on, metadata is the baseline
  // that later checks use.
  QV_TRY(check_selected_move_source(record, metadata));
  auto probe = probe_safe_publication(run.destination, run.ops, run.state);
  if (!probe) return std::unexpected(destination_write_error(run.requested, probe.error()));
  const bool is_folder = folder_like(record, metadata);
  const auto copy = [&](CopyReason reason) -> core::Result<ItemOutcome> {
    const MovedItem moved = QV_TRY(copy_selected_items(record, source, run.destination, reason,
                                                       run.job.collision_style, context, run.ops, run.tracker));
    return ItemOutcome{moved.output, moved.renamed};
  };
  // Where a rename might replace an existing file or is not supported without replacing, it is not
  // tried on the user's item at all.
  if (!probe->noreplace_safe) return copy(CopyReason::RenameUnsafe);

  // A fixed name has no alternatives, so it gets a single try; otherwise each attempt asks for
  // another candidate name.
  const std::uint64_t attempts = run.tracker.fixed_name ? 1 : kMoveNameAttempts;
  for (std::uint64_t attempt = 1; attempt <= attempts; ++attempt) {
    QV_TRY(core::check_job_deadline(context));
    // Repeated on each attempt, right before the rename, so that an item changed since its
    // metadata was read is not moved.
    QV_TRY(check_move_entry(*run.ops, source, metadata));
    const std::string name =
        QV_TRY(name_moved_item(record.path, is_folder, run.job.collision_style, attempt, run.tracker.fixed_name));
    auto target = platform::route_child_entry(run.destination, name);
    if (!target) return std::unexpected(core::error_from_io("name moved item", record.path, target.error(), true));
    auto renamed = run.ops->rename_noreplace(source, *target);
    if (!renamed) {
      const core::IoError& error = renamed.error();
      // A taken name leads to the next candidate. With a fixed name it is reported as an error
      // instead.
      if (error.kind() == core::IoErrorKind::AlreadyExists && !run.tracker.fixed_name) continue;
      // The probe renames only inside the destination, so it cannot tell that the source lies on
      // another volume. That shows up first here.
      if (error.kind() == core::IoErrorKind::CrossesDevices) return copy(CopyReason::AnotherVolume);
      if (platform::rename_unsupported(error)) return copy(CopyReason::RenameUnsafe);
      return std::unexpected(core::error_from_io("move without replacing", record.path, error, true));
    }
    // A rename between two names of one file succeeds without doing anything.
    if (auto still = run.ops->entry_metadata(source); still && still->identity == metadata.identity) {
      add_note(context, core::ReportNoteCode::Other, "Already in that folder" + tag);
      return ItemOutcome{};
    }
    // The destination is synced before the source's parent, so the new name is made durable before
    // the loss of the old one. If the first sync fails, the second is skipped.
    auto synced = run.ops->sync_folder(run.destination, "destination");
    if (synced) {
      run.state->standard_sync_used |= *synced;
      synced = run.ops->sync_folder(source.directory(), "source_parent");
      if (synced) run.state->standard_sync_used |= *synced;
    }
    // The item already has its new name at this point, so a failed sync adds a note and the item
    // still counts as an output.
    if (!synced) {
      add_note(context, core::ReportNoteCode::ItemFailed,
               fmt::format("Moved {}, but could not sync the move: {}{}", core::utf8_lossy(name),
                           synced.error().message(), tag));
    }
    // The flag tells whether the first candidate was taken: success on attempt 1 gives false, on
    // attempt 2 or later true.
    return ItemOutcome{platform::route_display_path(*target), attempt >= 2};
  }
  // Reached when every attempt found its candidate name taken.
  return std::unexpected(
      core::error_new(core::ErrorKind::InvalidOptions, kMoveItem, record.path, "all output candidates occupied"));
}

// Outputs below the destination's present path when the folder was renamed
// while the job ran.
void follow_renamed_destination(core::JobContext& context, const platform::DirectoryRoute& destination,
                                const fs::path& canonical, std::vector<fs::path>& outputs) {
  // Without a present path the outputs stay as they were recorded.
  auto current = platform::route_current_path(destination);
  if (!current) return;
  // Starts as true so that an old path that no longer opens counts as renamed. If /d became /e and
  // a new /d was made, the old path opens but its identity differs, which also counts.
  bool renamed = true;
  if (auto reopened = platform::route_open_directory_path(canonical)) {
    auto now = platform::route_identity(*reopened);
    auto then = platform::route_identity(destination);
    renamed = !now || !then || *now != *then;
  }
  if (renamed) core::note_destination_renamed(context, *current);
  // Only the last component is kept, so /d/a.txt becomes /e/a.txt.
  for (fs::path& output : outputs) output = *current / output.filename();
}

}  // namespace

// Comparing the changed time as well catches an edit that left size and modified time as they
// were.
bool same_change_signature(const EntryMetadata& a, const EntryMetadata& b) {
  return a.identity == b.identity && a.kind == b.kind && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

// Looser than same_change_signature, because the selection record is compared by size, modified
// time and being a directory, not by identity. Symlinks pass without comparison, and special
// entries are refused even if nothing changed.
core::Result<void> check_selected_move_source(const core::IntakeRecord& record, const EntryMetadata& metadata) {
  if (metadata.kind == platform::EntryKind::Symlink) return {};
  const bool same = metadata.kind != platform::EntryKind::Special && metadata.size == record.size &&
                    metadata.modified == record.modified &&
                    (metadata.kind == platform::EntryKind::Directory) == record.is_directory;
  if (same) return {};
  return std::unexpected(core::error_new(core::ErrorKind::SourceChanged, "check selected move source", record.path,
                                         "source changed since selection"));
}

// Compares the entry as it is now with metadata read earlier in the same move, not with the
// selection record. A failed lookup is returned as an I/O error, not as a change.
core::Result<void> check_move_entry(MoveFileOps& ops, const EntryRoute& entry, const EntryMetadata& recorded) {
  const fs::path shown = platform::route_display_path(entry);
  auto now = ops.entry_metadata(entry);
  if (!now) return std::unexpected(core::error_from_io("reinspect move entry", shown, now.error(), false));
  if (same_change_signature(*now, recorded)) return {};
  return std::unexpected(
      core::error_new(core::ErrorKind::SourceChanged, "check move entry", shown, "source changed during move"));
}

// Finds out by trial how renames behave in this folder: one onto an existing file, which must be
// refused, then one onto a free name, which must work. The answer says whether renaming without
// replacing can be relied on and whether a file keeps its identity through it.
platform::IoResult<PublicationProbe> probe_safe_publication(const platform::DirectoryRoute& folder,
                                                            const std::shared_ptr<MoveFileOps>& ops,
                                                            const std::shared_ptr<MoveJobState>& state) {
  const platform::EntryIdentity identity = QV_TRY(platform::route_identity(folder));
  const std::optional<std::uint64_t> mount = QV_TRY(platform::route_mount_id(folder));
  const auto key = std::make_pair(identity.device, mount);
  // The answer is shared by all folders on the same device and mount, so a job with many items
  // normally probes once. A cache hit does not raise probes_run.
  if (auto hit = state->probe_cache.find(key); hit != state->probe_cache.end()) return hit->second;
  ++state->probes_run;

  // The probe's own tracker removes its files when this call returns.
  JobCreatedEntries tracker(ops, state, true);
  // Only real answers pass through here and are cached. An I/O error returns directly, so the next
  // item probes again.
  const auto answer = [&](PublicationProbe probe) {
    state->probe_cache[key] = probe;
    return probe;
  };
  const EntryRoute first = QV_TRY(create_move_temporary(folder, false, tracker));
  const EntryRoute second = QV_TRY(create_move_temporary(folder, false, tracker));
  const platform::UniqueFd opened = QV_TRY(platform::route_open_file(first, false));
  // Read through the open descriptor, this identity belongs to the first file whatever name it has
  // later, which makes it the reference for the check after the rename.
  const platform::EntryIdentity first_identity = QV_TRY(ops->descriptor_identity(opened.get()));
  const EntryMetadata first_metadata = tracker.records.front().metadata;

  bool refused_existing = false;
  // Success here is the bad answer: the second file existed, so the rename replaced it. The
  // tracker's second record must then describe the first file, since that is what it will find
  // under that name.
  if (auto replaced = ops->rename_noreplace(first, second); replaced) {
    // The second name now holds the first file.
    tracker.records[1].metadata = first_metadata;
    tracker.records[1].metadata.identity = first_identity;
    return answer({false, false});
  } else if (platform::rename_unsupported(replaced.error())) {
    return answer({false, false});
  } else if (replaced.error().kind() == core::IoErrorKind::AlreadyExists) {
    // The wanted refusal. Only with it is the later identity check made.
    refused_existing = true;
  } else if (replaced.error().kind() != core::IoErrorKind::CrossesDevices) {
    return std::unexpected(replaced.error());
  }

  // Creating a temporary and removing it again yields a name that is known to be free. Its record
  // leaves the tracker first, so the release does not look for a file that is already gone.
  const EntryRoute third = QV_TRY(create_move_temporary(folder, false, tracker));
  const CreatedEntryRecord freed = tracker.records.back();
  tracker.records.pop_back();
  QV_TRY(remove_job_created_entry(tracker, freed));
  auto moved = ops->rename_noreplace(first, third);
  if (!moved) {
    if (platform::rename_unsupported(moved.error())) return answer({false, false});
    if (moved.error().kind() == core::IoErrorKind::CrossesDevices) return answer({true, false});
    return std::unexpected(moved.error());
  }
  // The first file now lives under the third name.
  tracker.records.front().route = third;
  bool keeps_identity = false;
  if (refused_existing) {
    // A failed lookup counts as identity not kept, the cautious answer.
    auto renamed_identity = ops->entry_identity(third);
    keeps_identity = renamed_identity && *renamed_identity == first_identity;
  }
  return answer({true, keeps_identity});
}

// Runs the items in order and gathers outputs, notes and the first error. Only the last component
// of move_target is used; the folder comes from the job's destination option.
core::Result<std::vector<fs::path>> move_selected_items(const core::PlannedJob& job, core::JobContext& context,
                                                         const std::shared_ptr<MoveFileOps>& ops,
                                                         const std::optional<fs::path>& move_target) {
  if (!job.destination_option) {
    return std::unexpected(
        core::error_new(core::ErrorKind::InvalidOptions, kMoveItem, job.destination, "Choose a destination folder"));
  }
  const fs::path requested = *job.destination_option;
  auto canonical = canonical_path(requested);
  // Errors name the path as requested, not the resolved one, so the user recognises it.
  if (!canonical) {
    return std::unexpected(core::error_from_io("resolve move destination", requested, canonical.error(), true));
  }
  auto opened = platform::route_open_directory_path(*canonical);
  if (!opened) return std::unexpected(core::error_from_io("open move destination", requested, opened.error(), true));
  // A killed move's staging there is removed before this one adds its own.
  core::sweep_stale_staging(*canonical);

  auto state = std::make_shared<MoveJobState>();
  std::vector<fs::path> outputs;
  std::vector<std::string> messages;
  struct ShortMessage {
    std::size_t index;
    std::string text;
  };
  std::optional<ShortMessage> first_error_message;
  std::size_t message_count = 0;
  std::optional<core::Error> first_error;
  std::size_t renamed_count = 0;
  bool moved_by_copying = false;
  {
    // The tracker lives only in this block. Its release can add leftovers to the state, and the
    // loop after the block reports them.
    JobCreatedEntries tracker(ops, state, false);
    if (move_target) {
      const fs::path name = move_target->filename();
      // A target of /x/new.txt fixes the name new.txt. An empty name, "." or ".." names no new
      // entry, so the usual naming applies.
      if (!name.empty() && name != "." && name != "..") tracker.fixed_name = name.native();
    }
    MoveRun run{job, context, ops, state, tracker, requested, *opened};
    const auto message = [&](core::ReportNoteCode code, std::string text) {
      // Only the first texts are kept for the final error, but each message is counted and becomes
      // a note.
      if (messages.size() < kMoveMessageLimit) messages.push_back(text);
      ++message_count;
      add_note(context, code, std::move(text));
    };
    const std::size_t total = job.inputs.size();
    for (std::size_t index = 0; index < total; ++index) {
      const core::IntakeRecord& record = job.inputs[index];
      core::Result<ItemOutcome> outcome = move_one_item(run, record);
      if (!outcome) outcome = std::unexpected(item_failure(std::move(outcome).error(), record));
      // Leftovers are reported before the item's own result, so the notes follow the order of
      // events.
      for (LeftoverRecord& leftover : state->leftovers) {
        // With destination /d, the leftover /d/x is shown as x. For /e/x the relative path starts
        // with "..", so the full path is shown instead.
        const fs::path relative = leftover.path.lexically_relative(*canonical);
        const bool below = !relative.empty() && *relative.begin() != "..";
        message(core::ReportNoteCode::ItemFailed,
                fmt::format("Could not remove job-created entry {}.",
                            core::utf8_lossy((below ? relative : leftover.path).native())));
        // A leftover can carry an output path, which is counted even when the item itself failed,
        // and only once.
        if (leftover.output && std::ranges::find(outputs, *leftover.output) == outputs.end()) {
          outputs.push_back(*leftover.output);
        }
      }
      // Cleared so that the next item does not report them again.
      state->leftovers.clear();
      if (!outcome) {
        const core::Error& error = outcome.error();
        message(core::ReportNoteCode::ItemFailed,
                fmt::format("Move skipped: {}{}", core::error_text(error), item_tag(record)));
        if (!first_error) {
          first_error = error;
          // The two sizes are equal only while no text has been dropped. Past the limit, the last
          // stored text belongs to another message and must not be swapped later.
          if (messages.size() == message_count) {
            first_error_message = {messages.size() - 1,
                                   fmt::format("Move skipped: {}{}", error.detail, item_tag(record))};
          }
        }
        // These two kinds concern the whole job, so trying the remaining items is pointless. Each
        // still gets its own note, so none goes missing from the report.
        if (error.kind == core::ErrorKind::LimitsExceeded || error.kind == core::ErrorKind::Cancelled) {
          for (std::size_t rest = index + 1; rest < total; ++rest) {
            message(core::ReportNoteCode::ItemFailed,
                    "Move stopped: job canceled or limit reached" + item_tag(job.inputs[rest]));
          }
          break;
        }
      } else if (outcome->output) {
        if (std::ranges::find(outputs, *outcome->output) == outputs.end()) outputs.push_back(*outcome->output);
        if (outcome->renamed) ++renamed_count;
      }
      // The first of two items gives 0.45 and the second 0.9, leaving the rest of the bar for the
      // steps after the moves.
      const float fraction = std::min(0.94F, 0.9F * static_cast<float>(index + 1) / static_cast<float>(total));
      core::job_report_fraction(context, core::JobStage::Transform, std::max(fraction, context.last_fraction));
    }
    // Copied out because the tracker is gone after this block.
    moved_by_copying = tracker.moved_by_copying;
  }
  // Whatever the tracker could not remove when it was released.
  for (LeftoverRecord& leftover : state->leftovers) {
    // These go straight to the notes and do not appear in the joined text of a failure.
    add_note(context, core::ReportNoteCode::ItemFailed,
             fmt::format("Could not remove job-created entry {}.", core::utf8_lossy(leftover.path.native())));
  }

  if (state->identity_unstable_volume) {
    add_note(context, core::ReportNoteCode::Other,
             "On FAT and exFAT drives, Quorvanta checks each original just before removing it.");
  }
  if (state->standard_sync_used) {
    add_note(context, core::ReportNoteCode::Other,
             "This volume does not support full sync; a standard sync was used.");
  }
  // One output is enough for success, even if other items failed. With no output and no error, as
  // when all items were already in the folder, the result is an empty list.
  if (!outputs.empty() || !first_error) {
    if (renamed_count > 0) {
      add_note(context, core::ReportNoteCode::Other,
               fmt::format("Renamed {} items to avoid replacing existing files.", renamed_count));
    }
    if (moved_by_copying) {
      add_note(context, core::ReportNoteCode::Other,
               "Moved by copying, because this drive can\u2019t rename files safely.");
    }
    follow_renamed_destination(context, *opened, *canonical, outputs);
    return outputs;
  }
  // Kind, step and path come from the first error; only its detail is replaced, by the joined
  // messages.
  core::Error failed = *first_error;
  // The failure's own text already names the first error's step and path:
  // its note is written without them there, so they are not said twice.
  if (first_error_message) messages[first_error_message->index] = std::move(first_error_message->text);
  std::string detail;
  for (const std::string& text : messages) {
    if (!detail.empty()) detail += "; ";
    detail += text;
  }
  // With a limit of 3 and 5 messages, the text would end in "; +2 more".
  if (message_count > kMoveMessageLimit) detail += fmt::format("; +{} more", message_count - kMoveMessageLimit);
  failed.detail = std::move(detail);
  return std::unexpected(std::move(failed));
}

}  // namespace quorvanta::engines::actions
