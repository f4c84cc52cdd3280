// Content detection of a whole file: ZIP-based formats by their parts
// (DOCX, PPTX, XLSX, ODT, ODS, ODP, EPUB, Pages), compound files (DOC, and
// XLS and PPT by name), text clippings, and everything else through the
// signature recogniser on the first 64 KiB.
//
// Bounded: a 64 KiB prefix, a 65557-byte ZIP tail, a ZIP directory of at most
// 4 MiB and 10000 entries, compound files of at most 64 MiB with at most
// 4 MiB read. Stateless; safe on any thread, but the file's position moves,
// so nothing else may read the same descriptor meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/detect/detection_file.h"
#include "core/error/result.h"
#include "core/format/format_detection.h"

namespace quorvanta::core {

inline constexpr std::uint64_t kCompoundFileMaxBytes = 67108864;
inline constexpr std::uint64_t kCompoundFileReadBudget = 4194304;

// Detects the format of an open, readable, seekable file; `path` serves the
// messages and the extension.
Result<FormatDetection> sniff_container(DetectionFile& file, const std::filesystem::path& path);

// The same over a descriptor the caller owns; its position moves.
Result<FormatDetection> sniff_container(int fd, const std::filesystem::path& path);

// LimitsExceeded, "inspect DOC compound file".
Error compound_file_limit_error(const std::filesystem::path& path);

}  // namespace quorvanta::core
