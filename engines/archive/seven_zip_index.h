// The pre-check of a 7Z archive's encoded index (the header database stored
// at the end of the archive, usually compressed): its structure is walked
// byte by byte and only the simplest shape is admitted (one packed stream,
// one block, one LZMA, LZMA2 or copy coder), with the dictionary, the
// decoder's memory and the decoded index size bounded by the job's working
// memory. Nothing is decoded or kept.
//
// The index bound follows what an archive may declare within the job's
// limits rather than a fixed share of memory: an archive of many files has
// a large index.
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

// What one entry may take in a 7Z index beside its name: size, CRC-32, three
// times, attributes, its bits in the empty-stream and empty-file vectors, and
// its share of the block list when every file is a block of its own.
inline constexpr std::uint64_t k7zIndexBytesPerEntry = 96;

// The most bytes a 7Z index may take, as stored and once decoded: as many
// entries as the job may extract, each with its fields and a name of at most
// kMaxMemberNameBytes as UTF-16, and never more than an eighth of the
// job's working memory (the decoded index and the list read from it stay
// well inside the rest). 128 MiB with the default budget: far more than the
// index of a million files with ordinary names.
std::uint64_t seven_zip_index_bound(const ArchiveBudget& budget);

// The size of the plain index the engine's own 7Z writer makes for
// `entries` entries whose names take `name_bytes` bytes (UTF-8) in all,
// or more: known before a byte is compressed.
std::uint64_t seven_zip_index_estimate(std::uint64_t entries, std::uint64_t name_bytes);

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
