// Cue: one subtitle cue. Its text is cue markup: lines separated by line
// feeds, where "&", "<" and ">" stand for entities and b, i and u tags. Plain
// value.
#pragma once

#include <cstdint>
#include <string>

namespace quorvanta::core {

struct Cue {
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  bool operator==(const Cue&) const = default;
};

// The subtitle formats, named by their extensions; Txt is written only.
enum class SubtitleFormat : std::uint8_t { Srt, Vtt, Txt };

}  // namespace quorvanta::core
