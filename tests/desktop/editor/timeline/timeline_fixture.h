// Media timelines with a loaded source made up in the test: no file and no
// FFmpeg behind them, only the facts the timeline reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/format/format_table.h"
#include "desktop/editor/timeline/trim.h"

namespace quorvanta::desktop::editor::testing {

// The source facts of a media file: a video when `width` is not 0.
inline jobs::MediaSourceInfo media_info(double duration, std::optional<double> rate, std::uint32_t width = 1920,
                                        std::uint32_t height = 1080, std::filesystem::path path = "/v/clip.mp4",
                                        std::string format = "mp4") {
  jobs::MediaSourceInfo media;
  media.record.id = 11;
  media.record.path = path;
  media.record.file_name = path.filename().native();
  media.record.format = core::canonical_format_id(format);
  media.info.duration_seconds = duration;
  if (width != 0) media.info.video = engines::media::PreviewVideo{rate, width, height};
  media.info.has_audio = true;
  return media;
}

// A timeline over that media, its range set as given.
inline MediaTimeline loaded_timeline(double duration, double start, double end, bool audio_only,
                                     std::optional<double> rate) {
  MediaTimeline t = media_timeline_new(audio_only);
  timeline_set_source(t, media_info(duration, rate, audio_only ? 0 : 1920, 1080,
                                    audio_only ? "/v/clip.m4a" : "/v/clip.mp4", audio_only ? "m4a" : "mp4"));
  t.range_start = start;
  t.range_end = end;
  return t;
}

}  // namespace quorvanta::desktop::editor::testing
