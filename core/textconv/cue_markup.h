// clean_cue_text: turns cue markup into the markup the subtitle writer emits,
// or into plain text. Runs on the job's worker thread; all state is local.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

// With `markup` set: b, i and u tags are kept (balanced, every open one closed
// at the end), every other tag is dropped, the named and numeric character
// references are decoded and "&", "<" and ">" written as entities again. With
// `markup` clear: every tag is dropped and the references are decoded, giving
// the visible text. Each opened tag counts against the depth limit.
// The character an HTML character reference names, given what stands
// between its "&" and ";": lt, gt, amp, quot, apos, nbsp, lrm, rlm, or a
// decimal or hexadecimal number of a character that is no control.
std::optional<char32_t> decode_character_reference(std::string_view name);

Result<std::string> clean_cue_text(std::string_view text, bool markup,
                                   const std::filesystem::path& path, const TextBudget& budget);

}  // namespace quorvanta::core
