// The pre-check of a 7Z archive's encoded index (the header database stored
// at the end of the archive, usually compressed): its structure is walked
// byte by byte and only the simplest shape is admitted (one packed stream,
// one block, one LZMA, LZMA2 or copy coder), with the dictionary, the
// decoder's memory and the decoded index size bounded by the job's working
// memory. Nothing is decoded or kept.
//
// Pure functions over bytes in memory; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kMax7zDictionary = 268435456;  // 256 MiB

// Validates the index bytes exactly as stored; a plain (unencoded) index,
// starting with 0x01, is accepted without reading further.
core::Result<void> decode_7z_index(std::string_view index, std::uint64_t archive_size,
                                   const std::filesystem::path& display_path,
                                   const ArchiveBudget& budget);

// Whether the bounded decoder takes this coder: LZMA (03 01 01), LZMA2 (21),
// copy (00), 7-Zip's executable and delta filters or BCJ2 (03 03 01 1B),
// with their properties, dictionary and memory within bounds. AES
// (06 F1 07 01) is refused as an encrypted archive.
core::Result<void> check_7z_coder(std::string_view method_id, std::string_view properties,
                                  const std::filesystem::path& display_path,
                                  const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
