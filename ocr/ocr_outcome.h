// Outcome sentences: whether a recognised page can be used, and if not, the
// failure a caller reports for it, with a sentence for the user and the
// error kind that places it among the system's failures. The same check
// holds a page's recognised text to 4 MiB.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error/error.h"
#include "ocr/ocr_page.h"

namespace quorvanta::ocr {

// Text bytes a page may hold, each line counting its bytes plus 2.
inline constexpr std::uint64_t kPageTextBudget = 4194304;

// Nothing when the page can be used, else an Error with operation
// "recognize text", the given path and a sentence naming `language`.
std::optional<core::Error> ocr_error_user_text(const OcrPage& page, std::string_view language,
                                               const std::filesystem::path& path);

}  // namespace quorvanta::ocr
