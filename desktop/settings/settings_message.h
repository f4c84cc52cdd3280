// The settings window's message: what its controls, its keyboard handling
// and its background tasks send. Most variants carry one byte or flag.
// Plain values; a copy is a deep copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/jobs/planning_members.h"

namespace quorvanta::desktop::settings {

struct Message;

namespace msg {
struct SelectPage { std::uint8_t page = 0; bool operator==(const SelectPage&) const = default; };
// A pointer press on a control: the control takes the keyboard focus, then
// its own message is handled. `inner` holds exactly that one message.
struct Focused {
  std::string id;
  std::vector<Message> inner;
  bool operator==(const Focused& other) const;
};
struct SetAppearance { std::uint8_t value = 0; bool operator==(const SetAppearance&) const = default; };
struct SetShowProgress { bool value = false; bool operator==(const SetShowProgress&) const = default; };
struct SetSoundEffects { bool value = false; bool operator==(const SetSoundEffects&) const = default; };
struct SetHapticFeedback { bool value = false; bool operator==(const SetHapticFeedback&) const = default; };
struct SetBackgroundRemovalCpuOnly { bool value = false; bool operator==(const SetBackgroundRemovalCpuOnly&) const = default; };
struct SetLaunchAtLogin { bool value = false; bool operator==(const SetLaunchAtLogin&) const = default; };
// The status after a launch-at-login operation with that operation's error
// text; no status when the operation could not report one.
struct LoginItemResult {
  std::optional<jobs::LoginItemStatus> status;
  std::optional<std::string> error;
  bool operator==(const LoginItemResult&) const = default;
};
struct SetShowWheels { bool value = false; bool operator==(const SetShowWheels&) const = default; };
struct SetMostUsedFirst { bool value = false; bool operator==(const SetMostUsedFirst&) const = default; };
struct SetCompressFormat { std::uint8_t format = 0; bool operator==(const SetCompressFormat&) const = default; };
struct ResetLearnedOrder { bool operator==(const ResetLearnedOrder&) const = default; };
struct SetTriggerMode { std::uint8_t mode = 0; bool operator==(const SetTriggerMode&) const = default; };
struct StartCapture { std::uint8_t ring = 0; bool operator==(const StartCapture&) const = default; };
struct CancelCapture { bool operator==(const CancelCapture&) const = default; };
struct TurnKeyOff { bool operator==(const TurnKeyOff&) const = default; };
struct OutputBesideOriginal { bool operator==(const OutputBesideOriginal&) const = default; };
struct ChooseOutputFolder { bool operator==(const ChooseOutputFolder&) const = default; };
// The chooser's answer: a folder, nothing (cancelled), or an error text.
struct OutputFolderChosen {
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> error;
  bool operator==(const OutputFolderChosen&) const = default;
};
struct SetCollisionStyle { std::uint8_t style = 0; bool operator==(const SetCollisionStyle&) const = default; };
struct SetRevealAfterConvert { bool value = false; bool operator==(const SetRevealAfterConvert&) const = default; };
// Whether feedback sounds can be heard on this session (found out once, in
// the background, when the window first opens).
struct SoundChecked { bool available = false; bool operator==(const SoundChecked&) const = default; };
// A preview button: plays cue 0 Tick, 1 Drop, 2 Done or 3 Failed.
struct PreviewSound { std::uint8_t cue = 0; bool operator==(const PreviewSound&) const = default; };
// "Check for Updates…": the shell opens the download page.
struct CheckForUpdates { bool operator==(const CheckForUpdates&) const = default; };
}  // namespace msg

using MessageVariant =
    std::variant<msg::SelectPage, msg::Focused, msg::SetAppearance, msg::SetShowProgress, msg::SetSoundEffects,
                 msg::SetHapticFeedback, msg::SetBackgroundRemovalCpuOnly, msg::SetLaunchAtLogin,
                 msg::LoginItemResult, msg::SetShowWheels, msg::SetMostUsedFirst, msg::SetCompressFormat,
                 msg::ResetLearnedOrder, msg::SetTriggerMode, msg::StartCapture, msg::CancelCapture,
                 msg::TurnKeyOff, msg::OutputBesideOriginal, msg::ChooseOutputFolder, msg::OutputFolderChosen,
                 msg::SetCollisionStyle, msg::SetRevealAfterConvert, msg::CheckForUpdates, msg::SoundChecked,
                 msg::PreviewSound>;

struct Message {
  MessageVariant value;

  Message() = default;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Message> && std::is_constructible_v<MessageVariant, T &&>)
  Message(T&& m) : value(std::forward<T>(m)) {}  // NOLINT: implicit, as a variant is

  bool operator==(const Message&) const = default;
};

inline bool msg::Focused::operator==(const Focused& other) const {
  return id == other.id && inner == other.inner;
}

// A pointer press on control `id` that sends `inner`.
inline Message focused(std::string id, Message inner) {
  msg::Focused f{std::move(id), {}};
  f.inner.push_back(std::move(inner));
  return f;
}

}  // namespace quorvanta::desktop::settings
