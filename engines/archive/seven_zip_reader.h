// SevenZipArchive: the engine's 7Z container reader. It reads the signature
// header and the header database (decoding an LZMA or LZMA2 encoded header
// first), and decodes blocks of LZMA, LZMA2 or copy coders, with 7-Zip's
// executable and delta filters in front of them, with liblzma's raw
// decoders, and blocks of the BCJ2 coder with its four inputs, splitting
// each block into its entries' data and checking the stored CRC-32s.
// Sub-streams, empty files and folders, anti items, Windows attributes and
// modification FILETIMEs are understood.
//
// The file comes through an EncodedInputReader, so every read is guarded
// and counted. An archive and its readers belong to one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/guarded_readers.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint32_t k7zReparsePoint = 0x400;
inline constexpr std::uint32_t k7zUnixExtension = 0x8000;

struct SevenZipCoder {
  std::string method_id;
  std::string properties;
  std::uint64_t in_streams = 1;
  std::uint64_t out_streams = 1;
};

struct SevenZipBinding {
  std::uint64_t in_stream = 0;   // a coder input, counted over the block's coders
  std::uint64_t out_stream = 0;  // the coder output that feeds it
};

struct SevenZipBlock {
  std::vector<SevenZipCoder> coders;
  std::vector<SevenZipBinding> bindings;
  std::vector<std::uint64_t> packed_inputs;  // the coder input each packed stream feeds
  std::vector<std::uint64_t> packed_offsets;  // absolute file offsets of the packed streams
  std::vector<std::uint64_t> packed_sizes;
  std::vector<std::uint64_t> out_sizes;  // of every coder output
  std::uint64_t main_output = 0;         // the output no binding takes
  std::uint64_t unpacked_size = 0;  // of the block's final output
  std::uint64_t packed_size = 0;    // of all its packed streams
  std::optional<std::uint32_t> crc32;
};

struct SevenZipEntry {
  std::string name;  // UTF-8
  bool is_directory = false;
  bool is_anti = false;
  bool has_data = false;
  std::uint64_t size = 0;
  std::uint64_t packed_size = 0;  // the block's packed size on its first entry, else 0
  std::optional<std::uint32_t> crc32;
  std::optional<std::uint32_t> attributes;
  std::optional<std::uint64_t> mtime;  // FILETIME
  std::size_t block = 0;  // meaningful when has_data
};

class SevenZipArchive {
 public:
  // Reads and parses the header database. More entries than
  // `budget.max_output_entries` are refused before any name is read.
  static core::Result<SevenZipArchive> open(EncodedInputReader& file, std::uint64_t archive_size,
                                            const std::filesystem::path& display_path,
                                            const ArchiveBudget& budget);

  const std::vector<SevenZipEntry>& entries() const { return entries_; }
  const std::vector<SevenZipBlock>& blocks() const { return blocks_; }

  // Decodes every entry in archive order and calls `visit` with its index
  // and a reader of its data (empty for entries without data). A failed
  // visit stops the pass with the text "archive member failed checks"; the
  // caller keeps its own error. One block is decoded at a time; an LZMA2
  // stream that 7-Zip split into segments decodes on up to `threads - 1`
  // helpers within three quarters of the working memory.
  using Visit = std::function<core::Result<void>(std::size_t index, core::ByteReader& data)>;
  core::Result<void> extract(const Visit& visit, unsigned threads);

  // Decodes the entries of block `block` only, in order, reading through
  // `file`: a reader of the caller's own, so that blocks can be decoded on
  // several threads at once. `visit` as for extract.
  core::Result<void> extract_block(std::size_t block, EncodedInputReader& file,
                                   const Visit& visit) const;

 private:
  SevenZipArchive(EncodedInputReader& file, std::filesystem::path path, ArchiveBudget budget)
      : file_(&file), path_(std::move(path)), budget_(std::move(budget)) {}

  EncodedInputReader* file_;
  std::filesystem::path path_;
  ArchiveBudget budget_;
  std::vector<SevenZipEntry> entries_;
  std::vector<SevenZipBlock> blocks_;
};

// The failure text a stopped extraction reports.
inline constexpr std::string_view k7zStopText = "archive member failed checks";

}  // namespace quorvanta::engines::archive
