// A pandoc Lua filter that leaves a document's pictures out of its Markdown,
// keeping each picture's description as text: a Markdown file has nowhere
// to keep the pictures a Word or OpenDocument file holds inside itself, and
// a link to a file that was never written would lead nowhere.
#pragma once

#include <string_view>

namespace quorvanta::engines::documents {

// The filter's source. It writes the number of pictures it left out into
// the file kDroppedPicturesFile of pandoc's working folder.
extern const std::string_view kPicturesFilter;
inline constexpr std::string_view kDroppedPicturesFile = "dropped-pictures";

}  // namespace quorvanta::engines::documents
