// The engine's TAR and PAX stream reader. It walks the raw header blocks,
// folds GNU long names and PAX extension headers itself under its own
// limits, reads GNU sparse members through their maps (tar_sparse.h), hands
// every member to stage_archive_member, and checks the end of the archive
// strictly (two zero blocks, then only whole zero blocks, or the next of
// concatenated archives).
//
// Four kinds of stream reach it: plain TAR files, decoded compressed TAR
// streams, the pax stream bsdtar writes for a RAR archive, and TAR archives
// the engine has written and reads back. The stream is read on the calling
// thread; when members are written into a staging folder with the steady
// clock, files up to 1 MiB are written, sealed and closed by up to four
// workers (staging_pool.h) and taken back in member order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "core/output/staged_output.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/guarded_readers.h"
#include "engines/archive/staged_member.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kTarMetadataLimit = 65536;
inline constexpr std::size_t kTarLongNameLimit = 4098;  // payloads this long are refused

// Reads one TAR stream to its end and stages its members into `context`,
// whose member list is the result. The context's decoded_total is dropped:
// the stream guard enforces the archive-wide rule instead.
core::Result<void> read_tar_stream(core::ByteReader& reader, ExtractionContext& context);

// An extraction pass: a fresh context (collisions renamed, payloads
// checksummed), read_tar_stream, then finalize_staged_directories.
core::Result<std::vector<StagedMember>> archive_consume_tar_stream(
    core::ByteReader& reader, SharedCounter encoded_counter,
    const std::filesystem::path& display_path, const ArchiveBudget& budget,
    core::StagedOutputs* staging_root, SkippedMemberReporter skipped_reporter);

// A listing pass for verification: nothing is written and nothing renamed.
core::Result<std::vector<StagedMember>> list_tar_stream(core::ByteReader& reader,
                                                        const std::filesystem::path& display_path,
                                                        const ArchiveBudget& budget,
                                                        bool checksum_payloads);

// Applies the recorded times and safe modes to the staged folders, last
// member first, so a folder's time is set after everything inside it.
core::Result<void> finalize_staged_directories(ExtractionContext& context);

// Whether a decoded block looks like a TAR header: the ustar or GNU magic,
// or a checksum field that matches the block.
bool looks_like_tar_header(std::span<const char> block);

}  // namespace quorvanta::engines::archive
