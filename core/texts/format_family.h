// The one-word family of a format shown under a conversion target on the
// wheel ("lossless", "audio only", "spreadsheet").
//
// Pure function over the static catalog and format table; safe on any thread.
#pragma once

#include <string_view>

namespace quorvanta::core {

// The family word of a format id; "document" for a text that is no format id.
std::string_view format_family_word(std::string_view format_id);

}  // namespace quorvanta::core
