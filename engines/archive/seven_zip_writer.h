// SevenZipWriter: the engine's 7Z writer. All file data goes into one solid
// block of one LZMA2 coder (liblzma's raw encoder, preset 6), one sub-stream
// per non-empty file with its CRC-32; empty files and folders are empty
// streams. Every entry carries its modification FILETIME and Windows
// attributes with the Unix extension. The header is written plain after the
// data, then the writer seeks back and writes the start header.
//
// The data is cut at fixed offsets into parts of SevenZipParts::part_bytes,
// which are encoded side by side on a few worker threads. Each part is an
// LZMA2 run that starts with a dictionary reset; the runs are written in
// order with only the last one's end marker, which makes one LZMA2 stream.
// The bytes depend only on the data and the part size, never on the number
// of workers or on timing. The calling thread reads the data, computes the
// CRCs and writes every output byte; it alone uses the writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/bounded_output.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint32_t k7zFolderAttributes = 0x41ED8010;
inline constexpr std::uint32_t k7zExecutableAttributes = 0x81ED8020;
inline constexpr std::uint32_t k7zFileAttributes = 0x81A48020;

// The attributes written for a member: folders 0o40755, files 0o100755 when
// the owner may execute them, else 0o100644.
std::uint32_t seven_zip_attributes(bool is_directory, std::uint32_t mode);

// The FILETIME of a Unix time; DecodeFailed "7Z modification time out of
// range" when it does not fit in 64 bits.
core::Result<std::uint64_t> seven_zip_filetime(std::uint64_t seconds, std::uint32_t nanos,
                                               const std::filesystem::path& display_path);

// Three dictionaries of preset 6 (8 MiB), the block size of multi-threaded
// XZ encoding.
inline constexpr std::uint64_t kSevenZipPartBytes = 24ull << 20;

// How the data is cut and encoded. Fixed in the product; tests make the
// parts smaller and choose the workers instead of packing many megabytes.
struct SevenZipParts {
  std::uint64_t part_bytes = kSevenZipPartBytes;
  unsigned workers = 0;  // 0: seven_zip_workers of the budget
};

// The encoding workers for a working-memory budget: the machine's
// processors, as many as the budget holds at one encoder and two parts
// (its input and its output) each beside the part being filled, at least
// one. At preset 6 an encoder takes 93 MiB, so 1 GiB holds seven.
unsigned seven_zip_workers(std::uint64_t memory_budget_bytes, std::uint64_t part_bytes);

class SevenZipWriter {
 public:
  SevenZipWriter(BoundedOutputWriter& out, std::filesystem::path display_path,
                 ArchiveBudget budget, SevenZipParts parts = {});
  ~SevenZipWriter();
  SevenZipWriter(const SevenZipWriter&) = delete;
  SevenZipWriter& operator=(const SevenZipWriter&) = delete;

  // Seeks past the start header.
  core::Result<void> start();
  // A file's data is read from `data` to its end; folders pass none.
  core::Result<void> add(std::string_view name, bool is_directory, std::uint64_t filetime,
                         std::uint32_t attributes, core::ByteReader* data);
  // Ends the block, writes the header and the start header.
  core::Result<void> finish();

 private:
  struct Entry {
    std::string name;
    bool has_data = false;
    bool is_directory = false;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t filetime = 0;
    std::uint32_t attributes = 0;
  };
  struct Encoder;

  core::Result<void> put(std::string_view bytes);
  // Hands the part being filled to the workers, first writing the oldest
  // part out when every worker has one.
  core::Result<void> submit_part();
  // Waits for the oldest part handed over and writes its LZMA2 run.
  core::Result<void> write_oldest();

  BoundedOutputWriter& out_;
  std::filesystem::path path_;
  ArchiveBudget budget_;
  SevenZipParts parts_;
  std::unique_ptr<Encoder> encoder_;
  std::string filling_;  // the part being filled
  std::vector<Entry> entries_;
  std::uint64_t packed_ = 0;
  std::uint64_t unpacked_ = 0;
};

}  // namespace quorvanta::engines::archive
