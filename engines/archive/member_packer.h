// MemberPacker: the data of the files a creation walk archives, read and
// packed (stored or raw DEFLATE, with its CRC-32) on a few worker threads
// while the job's thread writes them into the ZIP in walk order.
//
// A file is packed on one thread from start to end, exactly as the ZIP
// writer packs a streamed member, unless it is deflated and larger than
// kPackedPartThreshold: then it is read in parts of kPackedPartBytes, in
// order, and the parts are deflated side by side (zip_deflate_part), each
// with the 32 KiB before it as its dictionary. Either way the bytes depend
// only on the data, never on the number of workers or on timing.
//
// Work is started in the order it is submitted. Packed pieces wait in memory
// until the job's thread takes them: the parts queued behind the one being
// written hold at most the window between them before their workers wait,
// and the part being written holds at most a quarter of it.
//
// submit, ready, next_piece, summary and the destructor belong to the job's
// thread. The workers touch only the readers handed to them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/detect/zip_writer.h"
#include "core/error/result.h"
#include "core/format/byte_reader.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kPackedPartBytes = 1ull << 20;
inline constexpr std::uint64_t kPackedPartThreshold = 4ull << 20;

// How large deflated files are split. Fixed in the product; tests make the
// parts smaller instead of packing many megabytes.
struct PackingParts {
  std::uint64_t part_bytes = kPackedPartBytes;
  std::uint64_t threshold = kPackedPartThreshold;  // files above it are split
};

struct PackedPiece {
  std::string packed;
  std::uint64_t read = 0;  // input bytes read since the previous piece
};

class PackedFile;

class MemberPacker {
 public:
  // `threads` workers (at least one).
  MemberPacker(unsigned threads, std::uint64_t window_bytes, PackingParts parts = {});
  ~MemberPacker();  // stops and joins the workers; work not taken is dropped
  MemberPacker(const MemberPacker&) = delete;
  MemberPacker& operator=(const MemberPacker&) = delete;

  // Queues `data` (owned by the packer from now on; `expected_size` bytes
  // as inspected) to be packed by `method` at zlib `level`; errors are named
  // by `operation` (a literal) and `path`.
  std::shared_ptr<PackedFile> submit(std::unique_ptr<core::ByteReader> data,
                                     std::uint64_t expected_size, std::uint16_t method, int level,
                                     std::string_view operation, std::filesystem::path path);

  // True when next_piece would answer without waiting. Both make `file`
  // the file being written: one at a time, each taken to its end.
  bool ready(PackedFile& file);
  // The file's next piece, waiting for it; none once the whole file was
  // taken (then summary() holds what was read). The packing's failure comes
  // back here.
  core::Result<std::optional<PackedPiece>> next_piece(PackedFile& file);
  core::ZipEncodedSummary summary(const PackedFile& file);

  // The worker count for this machine: its processors, at most four.
  static unsigned default_threads();

 private:
  void work();
  void pack_whole(PackedFile& file);
  void pack_part(PackedFile& file, std::size_t index);
  core::Result<void> deliver(PackedFile& file, std::size_t index, std::string_view packed,
                             std::uint64_t read);
  void end_part(PackedFile& file, std::size_t index, core::Result<core::ZipEncodedSummary> result);
  // With the mutex held: steps over the parts taken to their end and says
  // whether the part being written has a piece, a failure or the file's end.
  bool settle(PackedFile& file);

  std::mutex mutex_;
  std::condition_variable queued_;  // workers: work to start, or stop
  std::condition_variable turn_;    // workers: a part's turn to be read
  std::condition_variable space_;   // workers: room for another piece, or stop
  std::condition_variable pieces_;  // the job's thread: a piece or an end
  std::deque<std::pair<std::shared_ptr<PackedFile>, std::size_t>> waiting_;
  std::uint64_t window_ = 0;
  PackingParts parts_;
  std::uint64_t behind_ = 0;  // bytes held by parts not being written
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace quorvanta::engines::archive
