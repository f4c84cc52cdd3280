// Supervising one FFmpeg child that reads the pinned input on its standard
// input: two "quorvanta-media-diagnostics" threads read its pipes in 16384-
// byte blocks, the calling thread keeps bounded tails, hands every line
// (ended by CR or LF) to the call site's line action, and polls the stop flag
// and the deadline every 5 ms.
//
// The child leads its own process group; a stop, a passed deadline or the
// child's own exit kills the whole group. The child is reaped and both
// reader threads are joined before collect_ffmpeg_output returns.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/job/cancel_flag.h"
#include "core/subprocess/byte_ring.h"
#include "core/subprocess/capture_runner.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/process_failure.h"
#include "engines/media/media_input.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

inline constexpr std::uint64_t kMediaCaptureLimit = 4194304;
inline constexpr std::uint64_t kMediaLineLimit = 8192;

// What an FFmpeg run ends with: the kept tails, or why it failed.
using RunOutcome = std::expected<core::CapturedOutput, core::ProcessFailure>;

// The kept output of one stream: its tail and the line being read.
struct MediaStreamState {
  explicit MediaStreamState(int stream_index) : stream(stream_index) {}
  core::ByteRing tail{kMediaCaptureLimit};
  std::string line;  // bytes since the last CR or LF; restarts at 8192 bytes
  int stream = 0;    // 0 standard output, 1 standard error
};

// Appends `chunk` to the tail and runs `on_line` on every line it completes.
void accumulate_ffmpeg_stream(MediaStreamState& state, std::string_view chunk,
                              const core::LineHandler& on_line);

// Starts the command with `standard_input` (closed here whatever happens) and
// supervises it until it ends, the stop flag is set or `deadline` passes.
RunOutcome collect_ffmpeg_output(const core::CommandSpec& command,
                                 std::span<const core::CommandArg> arguments,
                                 platform::UniqueFd standard_input, MediaDeadline deadline,
                                 const core::CancelFlag& stop, const core::LineHandler& on_line);

}  // namespace quorvanta::engines::media
