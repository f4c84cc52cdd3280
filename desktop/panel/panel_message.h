// The main window's messages: what its controls, its background tasks and
// the application send it, and the requests it hands back to the
// application (windows and actions the application owns). Plain values; a
// copy shares only immutable parts (task results, the wrapped message of an
// activated control).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ranking/rank_actions.h"
#include "desktop/jobs/inspect_tasks.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::panel {

using Path = std::filesystem::path;
using jobs::InputId;
using jobs::JobId;

// An immutable value shared by the copies of a message; equal when both
// hold equal values (or both hold none).
template <class T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(T value) : value_(std::make_shared<const T>(std::move(value))) {}
  const T* get() const { return value_.get(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  explicit operator bool() const { return value_ != nullptr; }
  bool operator==(const Shared& other) const {
    if (!value_ || !other.value_) return value_ == other.value_;
    return value_ == other.value_ || *value_ == *other.value_;
  }

 private:
  std::shared_ptr<const T> value_;
};

// An identity-compared result (task results without a value comparison).
template <class T>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T value) : value_(std::make_shared<const T>(std::move(value))) {}
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  bool operator==(const Handle& other) const { return value_ == other.value_; }

 private:
  std::shared_ptr<const T> value_;
};

// Where outputs go and how clashing names are resolved.
struct OutputSettings {
  std::optional<Path> output_folder;
  core::IntakeLimits limits;
  std::uint8_t collision_style = 0;  // 0 space number, 1 parenthesis number
  bool operator==(const OutputSettings& o) const {
    return output_folder == o.output_folder && collision_style == o.collision_style;
  }
};

// Requests the application carries out for the panel.
namespace request {
struct OpenSettings { bool operator==(const OpenSettings&) const = default; };
struct RevealPath { Path path; bool operator==(const RevealPath&) const = default; };
struct CancelJob { JobId job = 0; bool operator==(const CancelJob&) const = default; };
// Finished jobs leave the job list and the notes are emptied (when no run
// is being submitted).
struct ClearFinished { bool operator==(const ClearFinished&) const = default; };
struct DismissNote { std::string text; bool operator==(const DismissNote&) const = default; };
// Asks the job runtime to forget a finished job.
struct ForgetJob { JobId job = 0; bool operator==(const ForgetJob&) const = default; };
// The route of an operation that the panel does not run itself: an editor
// (codes 2 to 7), the shelf (9), the checksums (10) or duplicates (11) window.
struct OpenRoute {
  std::uint8_t code = 0;
  std::string operation;
  std::vector<Path> paths;
  OutputSettings output;
  bool operator==(const OpenRoute&) const = default;
};
struct OpenRecipe {
  std::string recipe;
  std::vector<Path> paths;
  OutputSettings output;
  bool operator==(const OpenRecipe&) const = default;
};
struct OpenMetadataEditor {
  std::string operation;
  std::vector<Path> paths;
  OutputSettings output;
  bool operator==(const OpenMetadataEditor&) const = default;
};
// A failure or notice on the HUD's card.
struct HudNotice { std::string text; bool operator==(const HudNotice&) const = default; };
// Bring the main window forward, or open it.
struct ShowWindow { bool operator==(const ShowWindow&) const = default; };
}  // namespace request

using Request = std::variant<request::OpenSettings, request::RevealPath, request::CancelJob,
                             request::ClearFinished, request::DismissNote, request::ForgetJob,
                             request::OpenRoute, request::OpenRecipe, request::OpenMetadataEditor,
                             request::HudNotice, request::ShowWindow>;

struct Message;

namespace msg {
struct WindowEvent { ui::WindowEvent event; bool operator==(const WindowEvent&) const = default; };
struct KeyPressed { ui::Key key; std::uint32_t modifiers = 0; bool operator==(const KeyPressed&) const = default; };
// A control was pressed (or activated from the keyboard): its id and the
// message it stands for.
struct ControlActivated {
  std::string id;
  Shared<Message> message;
  bool operator==(const ControlActivated& o) const;
};
struct AppearanceChosen { std::uint8_t appearance = 0; bool operator==(const AppearanceChosen&) const = default; };
struct TabChosen { std::size_t tab = 0; bool operator==(const TabChosen&) const = default; };
struct Recipes {
  enum class Kind : std::uint8_t { Search = 0, Select = 1, ToggleStar = 2, OpenSelected = 3 };
  Kind kind = Kind::Search;
  std::string text;  // the search text or the recipe id
  bool operator==(const Recipes&) const = default;
};
struct ChooseFiles { bool operator==(const ChooseFiles&) const = default; };
struct FilesChosen { std::expected<std::vector<Path>, std::string> paths; bool operator==(const FilesChosen&) const = default; };
struct InspectionFinished {
  Handle<std::expected<jobs::InspectedFiles, std::string>> result;
  bool operator==(const InspectionFinished&) const = default;
};
struct RemoveInput { InputId input = 0; bool operator==(const RemoveInput&) const = default; };
struct MoveInput { InputId input = 0; bool up = false; bool operator==(const MoveInput&) const = default; };
struct ChooseOptionImage { std::string key; bool operator==(const ChooseOptionImage&) const = default; };
struct OptionImageChosen {
  std::string operation;
  std::string key;
  std::optional<Path> path;
  bool operator==(const OptionImageChosen&) const = default;
};
struct ClearSelection { bool operator==(const ClearSelection&) const = default; };
struct OfferedOperationsReady {
  std::uint64_t generation = 0;
  Handle<std::expected<core::RankedActions, std::string>> result;
  bool operator==(const OfferedOperationsReady&) const = default;
};
struct ToggleGroupExpanded { std::size_t group = 0; bool operator==(const ToggleGroupExpanded&) const = default; };
struct ChooseOperation { std::string operation; bool operator==(const ChooseOperation&) const = default; };
struct OptionValuePicked { std::string key; std::string value; bool operator==(const OptionValuePicked&) const = default; };
struct FocusOptionField { std::string key; bool operator==(const FocusOptionField&) const = default; };
struct OptionTextEdited { std::string key; std::string text; bool operator==(const OptionTextEdited&) const = default; };
struct OutputBesideOriginals { bool operator==(const OutputBesideOriginals&) const = default; };
struct ChooseOutputFolder { bool operator==(const ChooseOutputFolder&) const = default; };
// The chosen folder; none when the dialog was closed; or an error text.
struct OutputFolderChosen {
  std::expected<std::optional<Path>, std::string> folder;
  bool operator==(const OutputFolderChosen&) const = default;
};
struct CollisionStyleChosen { std::uint8_t style = 0; bool operator==(const CollisionStyleChosen&) const = default; };
struct Run { bool operator==(const Run&) const = default; };
struct RunSubmitted { jobs::PlanSubmitResult result; bool operator==(const RunSubmitted&) const = default; };
// A request for the application, sent by a control.
struct AppRequest { Request request; bool operator==(const AppRequest&) const = default; };
}  // namespace msg

using MessageVariant =
    std::variant<msg::WindowEvent, msg::KeyPressed, msg::ControlActivated, msg::AppearanceChosen,
                 msg::TabChosen, msg::Recipes, msg::ChooseFiles, msg::FilesChosen,
                 msg::InspectionFinished, msg::RemoveInput, msg::MoveInput, msg::ChooseOptionImage,
                 msg::OptionImageChosen, msg::ClearSelection, msg::OfferedOperationsReady,
                 msg::ToggleGroupExpanded, msg::ChooseOperation, msg::OptionValuePicked,
                 msg::FocusOptionField, msg::OptionTextEdited, msg::OutputBesideOriginals,
                 msg::ChooseOutputFolder, msg::OutputFolderChosen, msg::CollisionStyleChosen,
                 msg::Run, msg::RunSubmitted, msg::AppRequest>;

struct Message : MessageVariant {
  using MessageVariant::MessageVariant;
  using MessageVariant::operator=;
  const MessageVariant& variant() const { return *this; }
  MessageVariant& variant() { return *this; }
  bool operator==(const Message& o) const { return variant() == o.variant(); }
};

inline bool msg::ControlActivated::operator==(const ControlActivated& o) const {
  return id == o.id && message == o.message;
}

// A control activated with its id and its own message.
inline Message control_activated(std::string id, Message inner) {
  return msg::ControlActivated{std::move(id), Shared<Message>(std::move(inner))};
}

// One entry of the view's keyboard focus order: a control's id and the
// message that activating it sends (none for a text field).
struct FocusTarget {
  std::string id;
  std::optional<Message> message;
};

}  // namespace quorvanta::desktop::panel
