// TextEngine: the engine behind the instances "text" (plain text and
// Markdown into Markdown, HTML, plain text and subtitles) and
// "text-subtitles" (SRT and WebVTT into each other and into plain text).
//
// The instance is a one-byte value that is also its domain; it has no other
// state, so one value serves every worker at once. A run reads its one input
// into memory, decodes and converts it there, writes one staged file and
// attaches the validator that reads the file back before publication.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "core/engine/engine.h"

namespace quorvanta::engines::text {

inline constexpr std::array<std::string_view, 6> kTextOperations = {
    "convert.txt.md",  "convert.txt.html", "convert.txt.srt",
    "convert.txt.vtt", "convert.md.txt",   "convert.md.html",
};
inline constexpr std::array<std::string_view, 4> kSubtitleOperations = {
    "convert.srt.vtt", "convert.srt.txt", "convert.vtt.srt", "convert.vtt.txt"};

class TextEngine final : public core::Engine {
 public:
  // `domain` is Documents for "text" and TextSubtitles for "text-subtitles".
  explicit TextEngine(core::EngineDomain domain) : domain_(domain) {}

  std::string_view engine_id() const override;
  core::EngineDomain engine_domain() const override { return domain_; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job,
                                              core::JobContext& context) const override;

  // The operation ids this instance claims, in order.
  std::span<const std::string_view> claimed_operations() const;

 private:
  core::EngineDomain domain_;
};

// The two instances, "text" first.
std::shared_ptr<const core::Engine> new_text_engine();
std::shared_ptr<const core::Engine> new_subtitle_text_engine();

}  // namespace quorvanta::engines::text
