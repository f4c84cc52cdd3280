// Reading and writing SRT and WebVTT, and writing cues as plain text.
//
// The accepted grammar is narrow on purpose: any line outside it fails the
// whole parse with one DecodeFailed error ("invalid subtitle header, cue or
// timestamp at line N"), unless the caller asks for broken cues to be
// skipped; callers use the kind to tell a text that is no subtitle file from
// other failures. WebVTT cue settings, cue identifiers and NOTE, STYLE and
// REGION blocks are read past and not kept. The writer produces only what the
// parser accepts. Runs on the job's worker thread; all state is local.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/textconv/cue.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

inline constexpr std::string_view kInvalidSubtitle = "invalid subtitle header, cue or timestamp";

// The cues of an SRT or WebVTT text (`format` Srt or Vtt), in file order.
// Every block, skipped ones included, counts as one entry of the budget. The
// error names the line at fault ("... at line N").
//
// With `skipped`, a cue block that breaks the grammar is left out and the
// number of its faulty line added there, as players read such files; two
// cues run together without the blank line between them are read as two.
// A broken header, or a text whose every cue block is broken, still fails.
Result<std::vector<Cue>> parse_subtitles(std::string_view text, SubtitleFormat format,
                                         const std::filesystem::path& path,
                                         const TextBudget& budget,
                                         std::vector<std::size_t>* skipped = nullptr);

// "hh:mm:ss,mmm" (SRT) or "hh:mm:ss.mmm" / "mm:ss.mmm" (WebVTT) in
// milliseconds; hours have two digits or more. Nothing when malformed or too
// large for 64 bits.
std::optional<std::uint64_t> parse_subtitle_timestamp(std::string_view text,
                                                      SubtitleFormat format);

// The file text of `cues`: numbered SRT blocks, a WebVTT file, or the cues'
// plain text one per line. Cue texts pass through clean_cue_text; for SRT
// and WebVTT the lines left blank by it are dropped (a blank line would end
// the cue block), and a cue with no visible text left fails.
Result<std::string> write_subtitles(std::span<const Cue> cues, SubtitleFormat format,
                                    const std::filesystem::path& path, const TextBudget& budget);

}  // namespace quorvanta::core
