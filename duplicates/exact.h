// The exact finder: byte-identical photos, narrowed by size, a SHA-256 of a
// few samples, the full SHA-256 and a byte comparison. Every file is checked
// against the identity recorded at enumeration before and after each read, so
// a file that changes during the scan is skipped instead of grouped.
//
// Runs on the scan's thread, with threads of its own when asked to read
// ahead; the cancel flag may be set from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/hash/sha256.h"
#include "duplicates/duplicate_types.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::duplicates {

using ExactGroups = std::vector<std::vector<std::size_t>>;

inline constexpr std::size_t kSampleBytes = 65536;

enum class HashMode : std::uint8_t { Sample, Full };

// With `threads`, that many threads read and hash ahead of the finder, which
// still takes every result, check and record in the order above; with none
// the finder does every step itself as it reaches it.
DuplicatesResult<ExactGroups> duplicates_scan_exact(std::span<DuplicateCandidate> candidates,
                                                    DuplicateScanResult& report, DuplicatesProgress& progress,
                                                    const DuplicatesProgressCallback& on_progress,
                                                    const core::CancelFlag& cancel, std::size_t threads = 0);

// The bytes hashed in sample mode before the file's own bytes of each sample:
// exposed so the layout can be checked byte for byte.
std::vector<std::uint8_t> sample_hash_input(std::span<const std::uint8_t> file);

CandidateResult<core::Sha256Digest> sample_hash(const DuplicateCandidate& candidate, HashMode mode,
                                                const core::CancelFlag& cancel);
// The sample-mode digest of a file of `size` bytes open on `fd`, given its
// first sample (its first min(size, 64 KiB) bytes), right after which `fd`
// stands; a larger file's last sample is read here. Checks nothing: the
// caller inspects the file before the digest counts.
CandidateResult<core::Sha256Digest> sample_digest_from_first(int fd, std::uint64_t size,
                                                             std::span<const std::uint8_t> first,
                                                             const core::CancelFlag& cancel);
CandidateResult<bool> duplicates_compare_files(const DuplicateCandidate& a, const DuplicateCandidate& b,
                                               const core::CancelFlag& cancel);
CandidateResult<platform::UniqueFd> duplicates_open_candidate(const DuplicateCandidate& candidate,
                                                              const core::CancelFlag& cancel);
CandidateResult<void> duplicates_inspect_candidate(const DuplicateCandidate& candidate,
                                                   const core::CancelFlag& cancel);
CandidateResult<std::size_t> duplicates_read_chunk(int fd, std::span<std::uint8_t> buffer,
                                                   const core::CancelFlag& cancel);

void duplicates_skip_candidate(std::span<DuplicateCandidate> candidates, std::size_t index,
                               const CandidateFailure& failure, DuplicateScanResult& report);
void duplicates_record_candidate(DuplicateScanResult& report, const std::filesystem::path& path,
                                 const CandidateFailure& failure);

}  // namespace quorvanta::duplicates
