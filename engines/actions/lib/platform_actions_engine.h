// The `platform-actions` engine ("Native file actions"): the verified move,
// terminals in the selected folders, paths and files on the clipboard,
// SHA-256 checksum files, and the answers of the actions that live in the desktop's own windows.
//
// Immutable after construction and shared by every pool worker; the
// clipboard service it started runs on its own thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/engine.h"
#include "engines/actions/moving/move_file_ops.h"
#include "platform/clipboard/clipboard_service.h"
#include "platform/launch/terminal.h"

namespace quorvanta::engines::actions {

struct PlatformActionsOptions {
  std::optional<platform::TerminalCandidate> configured_terminal;
  bool clipboard_enabled = true;
  // How clipboard content outlives the program: served by the desktop,
  // handed to a helper program by the command-line tool.
  platform::ClipboardMode clipboard_mode = platform::ClipboardMode::Served;
};

class PlatformActionsEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return "platform-actions"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::FileActions; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;

  platform::TerminalLauncher terminal;
  std::optional<std::string> clipboard_unavailable_reason;
  std::optional<std::filesystem::path> move_target;
  // The file operations the move goes through (the Linux ones unless a test
  // put others in).
  std::shared_ptr<MoveFileOps> move_operations;
  std::optional<platform::ClipboardService> clipboard;
};

std::shared_ptr<PlatformActionsEngine> new_platform_actions_engine(const PlatformActionsOptions& options);

// Hands the job to the action its operation names.
core::Result<core::EngineOutput> run_platform_action(const PlatformActionsEngine& engine, const core::PlannedJob& job,
                                                     core::JobContext& context);

// The engine's clipboard service, or why there is none.
core::Result<platform::ClipboardService> platform_clipboard(const PlatformActionsEngine& engine,
                                                            const std::filesystem::path& destination);

// Moving one file outside the shared registry (the duplicates window).
core::Result<core::OperationReport> plan_file_move(const core::IntakeRecord& record,
                                                   const std::filesystem::path& destination,
                                                   std::optional<std::filesystem::path> exact_target,
                                                   core::CancelFlag cancel);
core::Result<core::OperationReport> restore_moved_file(const core::IntakeRecord& record,
                                                       const std::filesystem::path& former_path,
                                                       core::CancelFlag cancel);

}  // namespace quorvanta::engines::actions
