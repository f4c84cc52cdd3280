// The checksums window's messages, each addressed to one window by the
// application: the worker's events, the start of the worker, the paste
// field, the copy and save buttons, the save task's answer, and closing.
// Plain values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/checksums/checksums_state.h"
#include "desktop/jobs/planning_tasks.h"

namespace quorvanta::desktop::checksums {

namespace message {
struct Event {
  ChecksumsEvent event;
  bool operator==(const Event&) const = default;
};
// Every event that waited in the channel, in order: the window takes them
// in one step, so a folder of small files costs one redraw per batch, not
// several per file.
struct Events {
  std::vector<ChecksumsEvent> events;
  bool operator==(const Events&) const = default;
};
// None when the worker's thread started (and when its event stream ended),
// else why it could not start.
struct WorkerStarted {
  std::optional<std::string> failure;
  bool operator==(const WorkerStarted&) const = default;
};
struct PasteChanged {
  std::string text;
  bool operator==(const PasteChanged&) const = default;
};
struct CopyChecksum {
  std::size_t index = 0;
  bool operator==(const CopyChecksum&) const = default;
};
struct CopyAll {
  bool operator==(const CopyAll&) const = default;
};
struct SaveChecksumFile {
  bool operator==(const SaveChecksumFile&) const = default;
};
struct SaveSubmitted {
  jobs::PlanSubmitResult result;
  bool operator==(const SaveSubmitted&) const = default;
};
struct Close {
  bool operator==(const Close&) const = default;
};
// The clipboard's answer to a copy: nothing, or why it failed.
struct Copied {
  std::optional<std::string> failure;
  bool operator==(const Copied&) const = default;
};
}  // namespace message

using ChecksumsMessage =
    std::variant<message::Event, message::Events, message::WorkerStarted, message::PasteChanged, message::CopyChecksum,
                 message::CopyAll, message::SaveChecksumFile, message::SaveSubmitted, message::Close,
                 message::Copied>;
using Message = ChecksumsMessage;

}  // namespace quorvanta::desktop::checksums
