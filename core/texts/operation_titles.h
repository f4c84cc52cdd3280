// The names the desktop shows for operations: the short title (wheel, panel,
// tool lists), the longer job title (job rows, HUD), the title of the panel's
// main action for a selection, and count labels ("3 files").
//
// Pure functions over the static catalog and format table; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error/format_id.h"

namespace quorvanta::core {

// "convert.<from>.<to>" split at the first dot after "convert." into two
// known format ids; none for anything else (the folder conversions included).
std::optional<std::pair<FormatId, FormatId>> split_convert_operation_id(std::string_view id);

// "To PNG" for a conversion between formats, the title table's entry for the
// other operations, "Operation" for an unknown id.
std::string operation_title(std::string_view id);

// The title of a job: "Convert JPEG to PNG", "Convert folder to ZIP", or the
// operation's title followed by the subject ("Compress 3 items",
// "Remove background · photo.jpg"). The subject is a short description of the
// inputs, such as a file name or "{n} items".
std::string job_operation_title(std::string_view id, std::optional<std::string_view> subject);

// The panel's main action for `n` selected inputs ("Merge 2 PDFs",
// "Convert 3 files to PNG", "Compress 1 file").
std::string panel_selection_title(std::string_view id, std::uint64_t n);

// The words a pick list shows for an option's value: "Same as source" for
// "source", a format's display name for a format id ("jpg" reads "JPEG"),
// any other value with its first letter raised and spaces for underscores
// ("keep_ratio" reads "Keep ratio"). The value itself is what is picked.
std::string option_choice_label(std::string_view value);

// "{n} {word}": `singular` when n is 1, `plural` otherwise.
std::string count_label(std::uint64_t n, std::string_view singular, std::string_view plural);
// That word alone, for a count drawn apart from its number.
std::string_view count_word(std::uint64_t n, std::string_view singular, std::string_view plural);

// What a selection of `files` files and `folders` folders is called: "files"
// when it is empty, "1 file", "3 files", "2 folders", and "{n} items" when it
// holds both kinds.
std::string selection_items_label(std::uint64_t files, std::uint64_t folders);

}  // namespace quorvanta::core
