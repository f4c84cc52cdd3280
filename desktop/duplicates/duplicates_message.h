// The duplicates window's messages: what its controls ask for, what the
// application routes to it (keys, closing) and the events its worker
// threads send. The application carries the window id beside each message.
// Large payloads travel as shared, immutable values. Plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/duplicates/duplicates_state.h"

namespace quorvanta::desktop::duplicates {

namespace event {
struct ScanStarted { std::uint64_t folder_count = 0; bool operator==(const ScanStarted&) const = default; };
// The qualifier is needed: inside this struct, plain ScanProgress means the event itself, not the
// window's progress value.
struct ScanProgress { duplicates::ScanProgress progress; bool operator==(const ScanProgress&) const = default; };
// A result, or the scan's error text.
struct ScanFinished {
  std::shared_ptr<const dl::DuplicateScanResult> result;
  // The type does not enforce that exactly one of the two is set. A default-constructed event has
  // neither, so test the result before dereferencing it.
  std::optional<std::string> error;
  // Shared pointers compare by address, so two events with equal but separately allocated results
  // are unequal.
  bool operator==(const ScanFinished&) const = default;
};
// Serves both kinds of run. done counts handled items, including skipped or failed ones, and
// put_back counts the successes: photos moved during a move, photos restored during a put back. A
// move of 5 items that has handled 3 and skipped 1 of them reports done 3, total 5, put_back 2.
struct MoveProgress {
  std::uint64_t done = 0, total = 0, put_back = 0;
  bool operator==(const MoveProgress&) const = default;
};
// MoveResult has no equality operator; holding it by shared pointer is what lets the defaulted
// comparison compile, and it compares addresses.
struct MoveFinished { std::shared_ptr<const MoveResult> result; bool operator==(const MoveFinished&) const = default; };
// Compares by address too, as PutBackBatch has no equality operator either.
struct PutBackFinished { std::shared_ptr<const PutBackBatch> batch; bool operator==(const PutBackFinished&) const = default; };
struct WorkerFailed { std::string text; bool operator==(const WorkerFailed&) const = default; };
}  // namespace event

using TaskEvent = std::variant<event::ScanStarted, event::ScanProgress, event::ScanFinished, event::MoveProgress,
                               event::MoveFinished, event::PutBackFinished, event::WorkerFailed>;

namespace msg {
// Wraps the whole event variant as one alternative of Message, so a new worker event needs no new
// message. The qualifier picks the variant over this struct of the same name.
struct TaskEvent { duplicates::TaskEvent event; bool operator==(const TaskEvent&) const = default; };
struct WorkerStarted { std::optional<std::string> text; bool operator==(const WorkerStarted&) const = default; };
// The index is not bounded here. group_at() answers null for one at or past group_count(), as an
// index kept from a larger scan may be.
struct SelectGroup { std::size_t index = 0; bool operator==(const SelectGroup&) const = default; };
// Signed, so one message serves both directions; the receiver has to work out the resulting
// position and its bounds.
struct StepGroup { std::int32_t delta = 0; bool operator==(const StepGroup&) const = default; };
struct TurnPage { std::int32_t delta = 0; bool operator==(const TurnPage&) const = default; };
// Names the photo by path, as DuplicatesWindow::selected does; a position would shift once members
// drop out of remaining_members(). It carries the wanted state and not a flip, so a repeated
// message asks for the same thing.
struct SetCopySelected { Path path; bool on = false; bool operator==(const SetCopySelected&) const = default; };
struct KeepPhoto { Path path; bool operator==(const KeepPhoto&) const = default; };
// 0 copies in Downloads, 1 every copy, any other none.
struct SelectCopies { std::uint8_t rule = 0; bool operator==(const SelectCopies&) const = default; };
struct NotSimilar { Path path; bool operator==(const NotSimilar&) const = default; };
struct Compare { Path path; bool operator==(const Compare&) const = default; };
struct CloseCompare { bool operator==(const CloseCompare&) const = default; };
struct Zoom { float factor = 1.0F; bool operator==(const Zoom&) const = default; };
struct ResetZoom { bool operator==(const ResetZoom&) const = default; };
struct Pan { float dx = 0, dy = 0; bool operator==(const Pan&) const = default; };
// The reply carries its batch's generation, by which a late answer can be told from one of the
// current batch.
struct ThumbnailLoaded { std::shared_ptr<const ThumbnailReply> reply; bool operator==(const ThumbnailLoaded&) const = default; };
struct TrashChecked {
  std::uint64_t request = 0;
  // The same path and text pairs as DuplicatesWindow::trash_checks, but in a list, where a path
  // could occur twice.
  std::vector<std::pair<Path, std::optional<std::string>>> checks;
  bool operator==(const TrashChecked&) const = default;
};
struct StopScan { bool operator==(const StopScan&) const = default; };
struct Escape { bool operator==(const Escape&) const = default; };
struct CloseWindow { bool operator==(const CloseWindow&) const = default; };
struct AskMoveToTrash { bool operator==(const AskMoveToTrash&) const = default; };
struct CancelMoveToTrash { bool operator==(const CancelMoveToTrash&) const = default; };
// Carries no paths, so the copies to move have to come from the window's state when the message is
// handled.
struct ConfirmMoveToTrash { bool operator==(const ConfirmMoveToTrash&) const = default; };
struct ChooseFolder { bool operator==(const ChooseFolder&) const = default; };
struct FolderChosen { std::optional<Path> folder; bool operator==(const FolderChosen&) const = default; };
struct PutBack { bool operator==(const PutBack&) const = default; };
struct SaveList { bool operator==(const SaveList&) const = default; };
// The published path; none when the dialog was dismissed; or a failure text.
struct ListSaved { std::expected<std::optional<Path>, std::string> result; bool operator==(const ListSaved&) const = default; };
}  // namespace msg

using Message = std::variant<msg::TaskEvent, msg::WorkerStarted, msg::SelectGroup, msg::StepGroup, msg::TurnPage,
                             msg::SetCopySelected, msg::KeepPhoto, msg::SelectCopies, msg::NotSimilar, msg::Compare,
                             msg::CloseCompare, msg::Zoom, msg::ResetZoom, msg::Pan, msg::ThumbnailLoaded,
                             msg::TrashChecked, msg::StopScan, msg::Escape, msg::CloseWindow, msg::AskMoveToTrash,
                             msg::CancelMoveToTrash, msg::ConfirmMoveToTrash, msg::ChooseFolder, msg::FolderChosen,
                             msg::PutBack, msg::SaveList, msg::ListSaved>;

}  // namespace quorvanta::desktop::duplicates
