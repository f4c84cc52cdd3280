// SevenZipWriter: the engine's 7Z writer. All file data goes into one solid
// block through liblzma's raw LZMA2 encoder (preset 6), one sub-stream per
// non-empty file with its CRC-32; empty files and folders are empty streams.
// Every entry carries its modification FILETIME and Windows attributes with
// the Unix extension. The header is written plain after the data, then the
// writer seeks back and writes the start header. Used by one thread.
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

class SevenZipWriter {
 public:
  SevenZipWriter(BoundedOutputWriter& out, std::filesystem::path display_path,
                 ArchiveBudget budget);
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

  BoundedOutputWriter& out_;
  std::filesystem::path path_;
  ArchiveBudget budget_;
  std::unique_ptr<Encoder> encoder_;
  std::vector<Entry> entries_;
  std::uint64_t packed_ = 0;
  std::uint64_t unpacked_ = 0;
};

}  // namespace quorvanta::engines::archive
