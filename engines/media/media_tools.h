// What the media engine needs of its tools: which ids are tools, what each
// tool requires of the probed FFmpeg, and the runners. The tool runs belong
// to later parts of the engine; until a runner is part of the build its
// tools are listed with why they are not served, and running one answers so.
#pragma once

#include <string>
#include <string_view>

#include "core/engine/engine.h"
#include "engines/media/media_engine.h"

namespace quorvanta::engines::media {

// Whether the runners are part of this build.
bool audio_tool_built(std::string_view id);
bool video_tool_built(std::string_view id);

core::Result<core::EngineOutput> run_audio_tool(const MediaEngineState& engine, const core::PlannedJob& job,
                                                core::JobContext& context);
core::Result<core::EngineOutput> run_video_tool(const MediaEngineState& engine, const core::PlannedJob& job,
                                                core::JobContext& context);

// Add the six audio tools and the nine video tools to `descriptor`: served,
// or with the reason they cannot run on this FFmpeg.
void audio_tool_capabilities(const MediaEngineState& engine, core::EngineDescriptor& descriptor);

struct AudioToolInput;

// Compress, mix channels and normalise loudness: one re-encoding run of the
// prepared input.
core::Result<core::EngineOutput> run_reencoding_audio_tool(const MediaEngineState& engine,
                                                           const core::PlannedJob& job, core::JobContext& context,
                                                           AudioToolInput tool);
// Trim and silence removal, bleep, and the waveform video.
core::Result<core::EngineOutput> run_audio_trim(const MediaEngineState& engine, const core::PlannedJob& job,
                                                core::JobContext& context, AudioToolInput tool);
core::Result<core::EngineOutput> run_bleep(const MediaEngineState& engine, const core::PlannedJob& job,
                                           core::JobContext& context, AudioToolInput tool);
core::Result<core::EngineOutput> run_audio_visualize(const MediaEngineState& engine, const core::PlannedJob& job,
                                                     core::JobContext& context, AudioToolInput tool);
void video_tool_capabilities(const MediaEngineState& engine, core::EngineDescriptor& descriptor);

// "PNG encoder or image muxer unavailable".
std::string png_output_unavailable_error();

}  // namespace quorvanta::engines::media
