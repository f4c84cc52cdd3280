// Shared pieces of the move tests: jobs over real temporary trees, a
// MoveFileOps whose answers a test scripts, and a search for the move's
// private names left anywhere.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/job/engine_limits.h"
#include "core/job/job_context.h"
#include "core/output/staging_owner.h"
#include "engines/actions/moving/move_driver.h"
#include "engines/actions/moving/move_file_ops.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::actions {

// Inspects one path in a fresh set of pinned inputs that dies on return, so the record is copied
// out. If inspection fails, the test is marked failed with the error text and an empty record
// comes back, so the caller carries on without reading a missing result.
inline core::IntakeRecord move_intake(const std::filesystem::path& path) {
  core::PinnedInputs inputs = core::new_pinned_inputs_default();
  const auto id = core::inspect_input(inputs, path.string(), core::IntakeMode::Lenient);
  EXPECT_TRUE(id) << (id ? "" : core::error_text(id.error()));
  return id ? *core::find_pinned_input(inputs, *id) : core::IntakeRecord{};
}

// The usual pair of folders: "src" and "dest".
inline void make_src_dest(const quorvanta::testing::TempDir& tmp) {
  std::filesystem::create_directories(tmp / "src");
  std::filesystem::create_directories(tmp / "dest");
}

// A planned move and the context it runs in. Tests hold it through a unique_ptr, so both parts
// keep their addresses while references to them are handed to the code under test.
struct MoveJob {
  core::PlannedJob plan;
  core::JobContext context;
};

// Builds the job as a user's move would arrive: the catalogued operation, a destination, and one
// inspected input per path in the order given. An empty list of paths gives a job without inputs,
// for tests that bring their own manifest.
inline std::unique_ptr<MoveJob> make_move_job(const std::vector<std::filesystem::path>& paths,
                                              const std::filesystem::path& destination) {
  auto job = std::make_unique<MoveJob>();
  job->plan.operation = core::find_operation("action.move");
  job->plan.destination = destination;
  job->plan.destination_option = destination;
  for (const auto& path : paths) job->plan.inputs.push_back(move_intake(path));
  // Made last because it is passed the plan, which by now has its operation, destination and
  // inputs.
  job->context = core::new_job_context(job->plan, core::default_engine_limits(core::EngineDomain::FileActions),
                                       core::new_cancel_flag(), nullptr);
  return job;
}

// Runs the whole move. Without `ops` the real Linux operations are used; a test passes a
// ScriptedMoveOps to make chosen steps fail.
inline core::Result<std::vector<std::filesystem::path>> run_move(
    MoveJob& job, std::shared_ptr<MoveFileOps> ops = nullptr,
    const std::optional<std::filesystem::path>& target = std::nullopt) {
  if (!ops) ops = new_linux_move_file_ops();
  return move_selected_items(job.plan, job.context, ops, target);
}

// The texts of the job's notes in the order they were added. Comparing with an empty vector shows
// that the move reported nothing.
inline std::vector<std::string> messages(const core::JobContext& context) {
  std::vector<std::string> texts;
  for (const auto& note : context.job_notes) texts.push_back(note.message);
  return texts;
}

// Every entry below `root` whose name is one of the move's private names.
inline std::vector<std::string> private_entries(const std::filesystem::path& root) {
  std::vector<std::string> found;
  std::error_code ec;
  // With `ec` nothing throws: a root that cannot be opened gives the end iterator, and an error
  // while advancing ends the walk with what was found so far. Links to folders are listed but not
  // entered.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename();
    if (core::staged_name_owner(name) || name.starts_with(".quorvanta-remove-")) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// Asks about staged names alone, without the removal prefix that private_entries also looks for.
// An entry without a name counts as not private.
inline bool is_private(const platform::EntryRoute& entry) {
  return entry.name() != nullptr && core::staged_name_owner(*entry.name()).has_value();
}

// The Linux operations, with answers a test can replace.
class ScriptedMoveOps : public MoveFileOps {
 public:
  // nullopt: the real rename; 0: success (the script did what it wanted);
  // otherwise the errno to fail with.
  std::function<std::optional<int>(const platform::EntryRoute&, const platform::EntryRoute&)> on_rename;
  // An errno that makes folder syncs fail; 0 leaves them real.
  int sync_folder_error = 0;
  // Runs ahead of the scripted failures, so it also sees removals that are then refused, private
  // entries included.
  std::function<void(const platform::EntryRoute&)> before_remove;
  // Runs after a real removal that succeeded, so a test can change the tree between two removals.
  std::function<void(const platform::EntryRoute&)> after_remove;
  // Stays in force once set and goes before `remove_errors`. Private entries are exempt, so the
  // move can still clear away its own staging.
  std::optional<core::IoError> remove_error;
  // Failures for the next removals of the item's entries, in turn.
  std::vector<core::IoError> remove_errors;
  // Returning nullopt asks the real file system, so a script can falsify one entry and leave the
  // rest alone.
  std::function<std::optional<platform::EntryIdentity>(const platform::EntryRoute&)> on_identity;
  // Names reported as dropped in place of carrying any attributes. A call with `verify` set still
  // goes to the real operation.
  std::vector<std::string> dropped_attributes;

  platform::IoResult<void> rename_noreplace(const platform::EntryRoute& from, const platform::EntryRoute& to) override {
    if (on_rename) {
      if (const auto answer = on_rename(from, to)) {
        if (*answer == 0) return {};
        return std::unexpected(core::IoError::from_errno(*answer));
      }
    }
    return MoveFileOps::rename_noreplace(from, to);
  }
  platform::IoResult<platform::EntryIdentity> entry_identity(const platform::EntryRoute& entry) override {
    if (on_identity) {
      if (const auto identity = on_identity(entry)) return *identity;
    }
    return MoveFileOps::entry_identity(entry);
  }
  platform::IoResult<bool> sync_folder(const platform::DirectoryRoute& folder, std::string_view label) override {
    if (sync_folder_error != 0) return std::unexpected(core::IoError::from_errno(sync_folder_error));
    return MoveFileOps::sync_folder(folder, label);
  }
  platform::IoResult<void> remove_entry(const platform::EntryRoute& entry, const platform::EntryMetadata& expected,
                                        bool keeps_identity) override {
    if (before_remove) before_remove(entry);
    if (remove_error && !is_private(entry)) return std::unexpected(*remove_error);
    if (!remove_errors.empty() && !is_private(entry)) {
      // Copied before the erase, which destroys the element it came from.
      const core::IoError error = remove_errors.front();
      remove_errors.erase(remove_errors.begin());
      return std::unexpected(error);
    }
    auto removed = MoveFileOps::remove_entry(entry, expected, keeps_identity);
    if (removed && after_remove) after_remove(entry);
    return removed;
  }
  platform::IoResult<std::vector<std::string>> carry_extended_attributes(const platform::EntryRoute& source,
                                                                         const platform::EntryRoute& target,
                                                                         const platform::EntryMetadata& metadata,
                                                                         bool verify) override {
    if (!dropped_attributes.empty() && !verify) return dropped_attributes;
    return MoveFileOps::carry_extended_attributes(source, target, metadata, verify);
  }
};

}  // namespace quorvanta::engines::actions
