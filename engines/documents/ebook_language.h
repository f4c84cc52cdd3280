// The language an e-book declares: read from Word packages, RTF control
// words and Markdown front matter, or from the text recognition's language
// for books made from PDF. "und" when nothing usable is found.
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/params/param_spec.h"

namespace quorvanta::engines::documents {

// By format id: "docx", "rtf"/"rtfd" (the bytes of TXT.rtf), "md"; any other
// format is "und". Only Word packages can fail.
core::Result<std::string> detect_document_language(std::string_view bytes, std::string_view format,
                                                   std::uint64_t limit, const std::filesystem::path& path);

// The tag of the recognition language ("language" parameter, default
// "eng") when text recognition was used, else "und".
std::string ebook_language_tag(bool recognition_used, const core::ParamMap& params);

// The tag of a Windows language number, or "und-x-lcid-<n>".
std::string rtf_language_tag(std::uint32_t lcid);

}  // namespace quorvanta::engines::documents
