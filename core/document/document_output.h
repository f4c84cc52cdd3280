// The documents engine's bounded reader of its inputs and outputs, and the
// sanity check of every document it writes, by output format: the output
// must open as what it claims to be and must not be empty. Also the main
// part of an RTFD package.
//
// Every function runs on the calling thread and shares nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "platform/files/route.h"

namespace quorvanta::core {

// The whole file from offset 0, refused with "document byte limit exceeded"
// when it holds more than `limit` bytes (exactly `limit` is read).
Result<std::string> read_document_limited(int fd, std::uint64_t limit,
                                          const std::filesystem::path& path);

// By format id: "docx" (a ZIP whose "word/document.xml" opens and is not
// empty), "pdf" (loads, 1 to 5000 pages), "rtf" (the RTF header), "txt",
// "md" and "html" (UTF-8, not blank; HTML also passes validate_html_output).
// Failures are ValidationFailed unless the HTML check says otherwise.
Result<void> validate_document_output(std::string_view bytes, std::string_view format,
                                      const std::filesystem::path& path);

// The main part of an RTFD package: "TXT.rtf" directly inside it.
Result<platform::EntryRoute> rtfd_main_part(platform::DirectoryRoute package);

}  // namespace quorvanta::core
