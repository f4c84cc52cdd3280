/*
 * Opens one archive member and gives its decompressed bytes, piece by piece or in one call.
 * open_extent checks the local header and fixes where the data lies; open adds the directory's
 * header and name to that. read picks the stored or the DEFLATE path by whether an inflater was
 * set up and keeps the running size and CRC-32, which State::finish compares once the input is
 * used up. read_whole is a shortcut for a fresh stream and leaves it in the same finished state.
 */
#include "core/detect/zip_member.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/detect/little_endian.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kOperation = "read ZIP member";
constexpr std::string_view kLocalSignature = "PK\x03\x04";
constexpr std::size_t kLocalHeaderBytes = 30;
// Bit 0 marks an encrypted member and bit 6 strong encryption.
constexpr std::uint16_t kEncryptedFlags = 0x0001 | 0x0040;
constexpr std::size_t kChunkBytes = 8192;

}  // namespace

// Lives on the heap and is never copied: the inflater keeps a pointer into `input`, which would go
// on pointing at the old buffer. Moving a ZipMemberStream moves only the pointer to this.
struct ZipMemberStream::State {
  DetectionFile& file;
  std::filesystem::path path;
  ZipCentralHeader header;
  std::string_view name;
  std::uint64_t unpacked_size = 0;  // the member's full sizes, ZIP64 included
  std::uint32_t expected_crc = 0;
  // Moves together with packed_left, so that their sum stays the end of the member's data.
  std::uint64_t data_offset = 0;   // next compressed byte to read
  std::uint64_t packed_left = 0;
  // This and `crc` cover the bytes already handed out by read(), which updates them after
  // read_stored or read_deflated returns.
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool done = false;
  // Set up only for a deflated member (the one sign of one); ISA-L's
  // inflater holds no resources of its own.
  std::unique_ptr<inflate_state> inflater;
  std::array<char, kChunkBytes> input{};

  State(DetectionFile& f, const std::filesystem::path& p) : file(f), path(p) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::unexpected<Error> fail(std::string detail) const {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, kOperation, path, std::move(detail)));
  }
  std::unexpected<Error> io(IoError error) const {
    return std::unexpected(error_from_io(kOperation, path, std::move(error), false));
  }

  // Reads the next piece of compressed data (at most 8192 bytes).
  Result<std::size_t> next_input() {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(packed_left, input.size()));
    if (want == 0) return 0;
    // Each piece seeks anew, so the borrowed file may be moved by others between two reads.
    if (auto at = file.seek_to(data_offset); !at) return io(std::move(at).error());
    if (auto read = read_exact(file, std::span<char>(input.data(), want)); !read) {
      return io(std::move(read).error());
    }
    data_offset += want;
    packed_left -= want;
    return want;
  }

  // Runs only on a call that has no bytes left to return, when `produced` and `crc` cover the
  // whole member. A mismatch therefore shows after the data was handed out: callers must not rely
  // on the bytes until read() has returned 0. After a failure `done` stays false, and reading
  // again fails again.
  Result<std::size_t> finish() {
    if (produced != unpacked_size) return fail("ZIP member size does not match its record");
    if (crc != expected_crc) return fail("ZIP member CRC-32 mismatch");
    done = true;
    return 0;
  }

  // Reads straight into the caller's buffer, without `input`. The buffer must not be empty, which
  // read() sees to, or the 0 returned would look like the end.
  Result<std::size_t> read_stored(std::span<char> out) {
    if (packed_left == 0) return finish();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({packed_left, out.size(), kChunkBytes}));
    if (auto at = file.seek_to(data_offset); !at) return io(std::move(at).error());
    if (auto read = read_exact(file, out.first(want)); !read) return io(std::move(read).error());
    data_offset += want;
    packed_left -= want;
    return want;
  }

  Result<std::size_t> read_deflated(std::span<char> out) {
    const std::size_t cap = std::min(out.size(), kChunkBytes);
    inflate_state& z = *inflater;
    z.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    z.avail_out = static_cast<std::uint32_t>(cap);
    // Goes round until there is output, the end or an error, because one call may take input and
    // give nothing yet; returning 0 then would tell the caller that the member is complete.
    for (;;) {
      if (z.block_state != ISAL_BLOCK_FINISH) {
        // `input` is refilled only when the inflater has used all of it, since the new piece
        // overwrites the old.
        if (z.avail_in == 0 && packed_left > 0) {
          const std::size_t got = QV_TRY(next_input());
          z.next_in = reinterpret_cast<std::uint8_t*>(input.data());
          z.avail_in = static_cast<std::uint32_t>(got);
        }
        if (isal_inflate(&z) < 0) return fail("damaged DEFLATE data in ZIP member");
      }
      const std::size_t made = cap - z.avail_out;
      if (z.block_state == ISAL_BLOCK_FINISH) {
        // The last bytes are returned before the end is checked, as finish needs them counted in
        // `produced` and `crc`. The next call finds nothing made and does the check.
        if (made > 0) return made;
        // The inflater reads ahead in whole bytes; those past the last block
        // are still counted in its bit buffer.
        const std::uint64_t unused = z.avail_in + static_cast<std::uint32_t>(z.read_in_length) / 8;
        // With 19 bits left in the bit buffer, 19 / 8 = 2 whole bytes are unused and the member is
        // refused; with 7 bits or fewer, they are only the padding of the last byte.
        if (unused != 0 || packed_left != 0) return fail("ZIP member has data after its end");
        return finish();
      }
      if (made > 0) return made;
      // Nothing was made and no input is left, yet the last block has not ended. Without this
      // check the loop would never finish.
      if (z.avail_in == 0 && packed_left == 0) return fail("truncated DEFLATE data in ZIP member");
    }
  }
};

ZipMemberStream::ZipMemberStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete State to
// delete it. A stream that was moved from holds no State and must not be used.
ZipMemberStream::ZipMemberStream(ZipMemberStream&&) noexcept = default;
ZipMemberStream& ZipMemberStream::operator=(ZipMemberStream&&) noexcept = default;
ZipMemberStream::~ZipMemberStream() = default;

const ZipCentralHeader& ZipMemberStream::header() const { return state_->header; }
std::string_view ZipMemberStream::name() const { return state_->name; }
bool ZipMemberStream::encrypted() const { return (state_->header.flags & kEncryptedFlags) != 0; }

Result<ZipMemberStream> ZipMemberStream::open(DetectionFile& file, const ZipDirectory& directory,
                                              std::size_t index, const std::filesystem::path& path) {
  if (index >= directory.entries.size()) {
    return std::unexpected(
        error_new(ErrorKind::DecodeFailed, kOperation, path, "no such ZIP member"));
  }
  const ZipCentralHeader& entry = directory.entries[index];
  auto stream = QV_TRY(open_extent(file,
                                   ZipMemberExtent{entry.method, entry.flags, entry.crc32,
                                                   entry.unpacked_size, entry.packed_size,
                                                   entry.local_header_offset, directory.offset},
                                   path));
  // open_extent fills in only the method, flags and CRC-32 of the header; the full record replaces
  // them here.
  stream.state_->header = entry;
  stream.state_->name = directory.names[index];
  return stream;
}

Result<ZipMemberStream> ZipMemberStream::open_extent(DetectionFile& file,
                                                     const ZipMemberExtent& entry,
                                                     const std::filesystem::path& path) {
  auto state = std::make_unique<State>(file, path);
  state->header.method = entry.method;
  state->header.flags = entry.flags;
  state->header.crc32 = entry.crc32;
  state->unpacked_size = entry.unpacked_size;
  state->expected_crc = entry.crc32;
  // Returns before the file is touched. Such a stream has no data offset or inflater, so read()
  // and read_whole() both test encrypted() before anything else.
  if ((entry.flags & kEncryptedFlags) != 0) return ZipMemberStream(std::move(state));
  if (entry.method != 0 && entry.method != 8) {
    return state->fail("unsupported ZIP compression method " + std::to_string(entry.method));
  }
  if (auto at = file.seek_to(entry.local_header_offset); !at) return state->io(std::move(at).error());
  std::array<char, kLocalHeaderBytes> local_bytes{};
  if (auto read = read_exact(file, local_bytes); !read) return state->io(std::move(read).error());
  const std::string_view local(local_bytes.data(), local_bytes.size());
  // The local sizes and CRC-32 are not compared, since they may be zero when a data descriptor
  // follows the data.
  if (!local.starts_with(kLocalSignature) || le16(local, 8) != entry.method ||
      (le16(local, 6) & kEncryptedFlags) != 0) {
    return state->fail("ZIP local header does not match the directory");
  }
  // The local name and extra field may differ in length from the central ones, so the data's start
  // comes from the local lengths. With the header at 100, a name of 8 bytes and an extra field of
  // 20, it is 158.
  const std::uint64_t data_start = entry.local_header_offset + kLocalHeaderBytes +
                                   le16(local, 26) + le16(local, 28);
  // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that a huge
  // ZIP64 size could overflow. With the directory at 1000 and data at 158, at most 842 packed
  // bytes are accepted.
  if (data_start > entry.directory_offset ||
      entry.packed_size > entry.directory_offset - data_start) {
    return state->fail("ZIP member data overlaps the directory");
  }
  state->data_offset = data_start;
  state->packed_left = entry.packed_size;
  if (entry.method == 8) {
    state->inflater.reset(new inflate_state);  // set up by isal_inflate_init, not zeroed
    isal_inflate_init(state->inflater.get());
    state->inflater->crc_flag = ISAL_DEFLATE;
  }
  return ZipMemberStream(std::move(state));
}

bool ZipMemberStream::read_whole(std::string_view file_bytes, std::uint64_t limit,
                                 std::string& out) {
  State& s = *state_;
  // Only an unread stream qualifies, as the result must be the whole member. The offset is tested
  // before it is subtracted from the file's size.
  if (encrypted() || s.done || s.produced != 0 || s.unpacked_size > limit ||
      s.data_offset > file_bytes.size() || s.packed_left > file_bytes.size() - s.data_offset) {
    return false;
  }
  const std::string_view packed = file_bytes.substr(s.data_offset, s.packed_left);
  const std::size_t before = out.size();
  const auto size = static_cast<std::size_t>(s.unpacked_size);
  bool whole = false;
  if (!s.inflater) {
    if (packed.size() != size) return false;
    out.append(packed);
    whole = true;
  } else {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return false;
    // Grows the string without first filling the new part. The callback gets the string's start,
    // so output goes to `data + before`, and it returns the final length: with 10 bytes present
    // and a 100-byte member, 110 on success and 10 otherwise.
    out.resize_and_overwrite(before + size, [&](char* data, std::size_t) {
      std::size_t used = 0;
      std::size_t made = 0;
      const libdeflate_result result = libdeflate_deflate_decompress_ex(
          decompressor, packed.data(), packed.size(), data + before, size, &used, &made);
      // Input left over counts as failure, just as read_deflated refuses data after the end.
      whole = result == LIBDEFLATE_SUCCESS && used == packed.size() && made == size;
      return whole ? before + size : before;
    });
    libdeflate_free_decompressor(decompressor);
  }
  if (whole && libdeflate_crc32(0, out.data() + before, size) != s.expected_crc) whole = false;
  if (!whole) {
    out.resize(before);
    return false;
  }
  // The same state that reading to the end leaves, so a later read() returns 0.
  s.produced = size;
  s.crc = s.expected_crc;
  s.data_offset += s.packed_left;
  s.packed_left = 0;
  s.done = true;
  return true;
}

Result<std::size_t> ZipMemberStream::read(std::span<char> out) {
  State& s = *state_;
  if (encrypted()) return s.fail("encrypted ZIP member");
  // An empty buffer also gives 0, which then says nothing about the member being complete.
  if (s.done || out.empty()) return 0;
  auto got = s.inflater ? s.read_deflated(out) : s.read_stored(out);
  if (got && *got > 0) {
    s.produced += *got;
    // Continues from the CRC-32 of the earlier pieces, so the result does not depend on how the
    // data was split.
    s.crc = libdeflate_crc32(s.crc, out.data(), *got);
  }
  return got;
}

}  // namespace quorvanta::core
