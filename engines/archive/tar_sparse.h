// GNU sparse members of TAR archives: the map of data segments and the
// member's real size, read from an old GNU sparse header ('S') and its
// extension blocks, from PAX records (formats 0.0 and 0.1) or from the head
// of the member's data (format 1.0), and a reader that yields the real
// content with the holes as zeros. Used by the one thread of a TAR pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/tar_block_reader.h"

namespace quorvanta::engines::archive {

struct SparseSegment {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct SparseMap {
  std::uint64_t real_size = 0;
  std::vector<SparseSegment> segments;
};

// What the PAX records of one member say of its sparse form.
struct PaxSparse {
  std::optional<std::string> name;            // GNU.sparse.name
  std::optional<std::uint64_t> real_size;     // GNU.sparse.realsize or GNU.sparse.size
  std::optional<std::uint64_t> major;         // GNU.sparse.major
  std::vector<std::uint64_t> numbers;         // 0.0 offset/numbytes pairs, or 0.1's map
  bool any = false;
};

// Refusals name `member` (a phrase such as member_phrase gives).

// Takes one "GNU.sparse.*" record into `sparse`.
core::Result<void> add_pax_sparse_record(PaxSparse& sparse, std::string_view key,
                                         std::string_view value, const ArchiveBudget& budget,
                                         std::string_view member, const std::filesystem::path& path);

// The map of an old GNU sparse header, reading its extension blocks.
core::Result<SparseMap> read_gnu_sparse_map(const TarHeaderBlock& header, TarBlockReader& blocks,
                                            const ArchiveBudget& budget, std::string_view member,
                                            const std::filesystem::path& path);

// The map of a PAX sparse member; for format 1.0 it is read from the head of
// `payload`, and `map_bytes` tells how many bytes of the payload it took.
core::Result<SparseMap> read_pax_sparse_map(const PaxSparse& sparse, core::ByteReader& payload,
                                            std::uint64_t stored, const ArchiveBudget& budget,
                                            std::string_view member, const std::filesystem::path& path,
                                            std::uint64_t& map_bytes);

// Refuses maps whose segments overlap, run backwards, pass the real size or
// do not add up to the `stored` bytes.
core::Result<void> check_sparse_map(const SparseMap& map, std::uint64_t stored, std::string_view member,
                                    const std::filesystem::path& path);

// The member's real content: its segments from `stored`, zeros between.
class SparseReader final : public core::ByteReader {
 public:
  SparseReader(core::ByteReader& stored, const SparseMap& map) : stored_(stored), map_(map) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override;

 private:
  core::ByteReader& stored_;
  const SparseMap& map_;
  std::uint64_t position_ = 0;
  std::size_t segment_ = 0;
};

}  // namespace quorvanta::engines::archive
