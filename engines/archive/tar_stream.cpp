/*
 * Reads a TAR stream once from front to back and stages its members. The walk takes one header at
 * a time: metadata entries leave long names and PAX values in the pass state, the next member's
 * header uses them up, and the tail is checked once the end blocks are reached. With worker
 * threads, small files are buffered on the pass's thread and written elsewhere, then finished in
 * member order; without them the same walk stages each member directly. Folder modes and times
 * must be applied after the whole walk, because later members may still be created inside those
 * folders.
 */
#include "engines/archive/tar_stream.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "core/error/utf8.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_name.h"
#include "engines/archive/pax_records.h"
#include "engines/archive/saturating.h"
#include "engines/archive/staged_metadata.h"
#include "engines/archive/staging_pool.h"
#include "engines/archive/tar_block_reader.h"
#include "engines/archive/tar_numbers.h"
#include "engines/archive/tar_sparse.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::archive {

namespace {

using core::ErrorKind;

// The keys a global header may carry. Their values are dropped, not applied to members, so a key
// that would change how members are read, such as path or size, must stay out of this list and is
// refused.
constexpr std::string_view kGlobalKeys[] = {"uid",   "gid",   "mtime",   "atime",   "ctime",
                                            "uname", "gname", "comment", "charset", "hdrcharset"};

// The values of one 'x' header, held until the header of the member they describe arrives. An
// empty optional means the record was absent, and read_member then falls back to the long name or
// the plain header.
struct PendingPax {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
  std::string size_rest;  // what followed the size's number
  std::optional<TarTime> mtime;
  std::string mtime_rest;  // what followed the mtime's number
  bool mtime_missing = false;  // no number at all: the epoch
  PaxSparse sparse;
};

// Staging a pass's members on workers. The stream is read on the pass's
// thread only, so a file up to kBufferedMemberBytes is read (through the
// same guards, checks and counts as on one thread) into a buffer a worker
// then creates, writes, seals and closes the file from; bigger files and
// every other member are staged on the pass's thread, and all of them are
// taken back in member order. The buffers in flight hold at most 64 MiB and
// an eighth of the memory budget.
constexpr std::uint64_t kBufferedMemberBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kBufferedBytesInFlight = std::uint64_t{64} << 20;
// The byte cap alone would not bound a run of empty files, whose buffers hold nothing, so the
// number of members in flight is capped too.
constexpr std::size_t kMembersInFlight = 64;

// One member on its way through the staging order. The pass's thread fills plan, copied and, for a
// buffered file, data before handing the task over; run then sets written and file. For a member
// staged on the pass's thread, written keeps its default, which is success, and file stays empty.
// The budget and path are held by reference, so both must outlive the workers.
struct TarStagingTask final : StagingTask {
  TarStagingTask(const ArchiveBudget& writer_budget, const std::filesystem::path& display)
      : budget(writer_budget), path(display) {}
  void run(const std::atomic<bool>& stopping) override;

  const ArchiveBudget& budget;
  const std::filesystem::path& path;
  MemberPlan plan;
  std::vector<char> data;  // a worker's file: its bytes
  CopiedData copied;       // what was read of the member
  core::Result<void> written;
  platform::UniqueFd file;  // a worker's file once written, for the early writeback
};

// Errors are stored in written instead of being acted on here, so that a failure is reported when
// the member's turn comes and not when the worker happens to hit it.
void TarStagingTask::run(const std::atomic<bool>& stopping) {
  // The flag is tested once, before the file is created, so a file already begun is finished.
  // Relaxed order is enough because no other data is read on the strength of the flag.
  if (stopping.load(std::memory_order_relaxed)) {
    written = std::unexpected(archive_error(core::ErrorKind::Cancelled, path, "staging stopped"));
    return;
  }
  auto made = create_member_file(plan);
  if (!made) {
    written = std::unexpected(std::move(made).error());
    return;
  }
  StagedFileWriter writer(made->get(), budget, path);
  if (auto put = writer.write_all(data); !put) {
    written = std::unexpected(core::error_from_io("write staged archive data", path, put.error(), true));
    return;
  }
  // Sealing needs the open descriptor, so it comes before the descriptor is moved into file. The
  // file is moved even when sealing fails; the taker looks at written first and then ignores it.
  written = seal_member_file(plan, made->get(), copied);
  file = std::move(*made);
  data = {};
}

// What stage_with_workers needs besides the context. Workers write with this separate budget
// clone, while the pass's thread reads each member with a clone of its own.
struct TarStaging {
  StagingOrder& order;
  const ArchiveBudget& writer_budget;
};

// Appends what it is given to a member's buffer.
class BufferWriter final : public ByteWriter {
 public:
  explicit BufferWriter(std::vector<char>& out) : out_(out) {}
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::vector<char>& out_;
};

// What one header leaves behind for the next. long_name and pax belong to a member whose own
// header has not come yet: read_member clears them, and check_end treats any that remain as a
// cut-off archive. pax_seen, once set, holds for the rest of the pass.
struct PassState {
  TarBlockReader* blocks = nullptr;
  std::optional<std::string> last_member;  // the name of the member read last
  std::optional<std::string> long_name;
  std::optional<PendingPax> pax;
  // The stream position just past the padded data of the latest header, metadata headers included.
  // Zero means that no header was read.
  std::uint64_t end_of_last_entry = 0;
  bool pax_seen = false;          // a PAX header came before: a pax archive
  TarStaging* staging = nullptr;  // null: every member is staged on the pass's thread
};

// Appends what it is given to a string; metadata payloads are at most 64 KiB.
class StringWriter final : public ByteWriter {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    out_.append(bytes.data(), bytes.size());
    return {};
  }

 private:
  std::string& out_;
};

core::Error fail(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return archive_error(kind, path, std::string(detail));
}

bool is_posix_ustar(const TarHeaderBlock& header) {
  // Both lengths are given because the magic contains a NUL. GNU headers have spaces in place of
  // the NUL and the version, and they keep other fields at offset 345, so only a header that
  // passes this test has a path prefix there.
  return header.field(257, 6) == std::string_view("ustar\0", 6) && header.field(263, 2) == "00";
}

// Every byte after the first NUL of the field must be NUL.
bool nul_terminated_cleanly(std::string_view field) {
  const std::size_t nul = field.find('\0');
  // A field without a NUL is accepted: a name of exactly 100 bytes fills its field and has no
  // terminator.
  return nul == std::string_view::npos ||
         std::all_of(field.begin() + static_cast<std::ptrdiff_t>(nul), field.end(),
                     [](char c) { return c == '\0'; });
}

std::string_view cut_at_nul(std::string_view field) { return field.substr(0, field.find('\0')); }

// The name from the header alone, used when neither PAX nor a long name gives one. In a POSIX
// header the prefix "usr/share" and the name "doc" give "usr/share/doc"; an empty prefix adds no
// slash, which would make the path absolute.
std::string header_path(const TarHeaderBlock& header) {
  const std::string_view name = cut_at_nul(header.field(0, 100));
  if (is_posix_ustar(header)) {
    const std::string_view prefix = cut_at_nul(header.field(345, 155));
    if (!prefix.empty()) return std::string(prefix) + "/" + std::string(name);
  }
  return std::string(name);
}

// read_member compares the result with "file" to decide whether PAX sparse records apply, so that
// spelling is more than message text.
std::string_view member_kind(char typeflag) {
  switch (typeflag) {
    case '\0':
    case '0':
    case 'S':  // GNU sparse, read through its map
      return "file";
    case '1':
      return "hard link";
    case '2':
      return "symlink";
    case '3':
    case '4':
      return "device";
    case '5':
      return "directory";
    case '6':
      return "fifo";
    default:
      return "special file";
  }
}

bool is_metadata(char typeflag) {
  return typeflag == 'L' || typeflag == 'K' || typeflag == 'x' || typeflag == 'g';
}

// The member the header read next belongs to, as refusals name it.
std::string next_member(const PassState& state) { return member_after_phrase(state.last_member); }

// Parses a whole payload before any record is used, and refuses keys that are not UTF-8. Values
// are not checked here; that is left to the code that uses each one.
core::Result<std::vector<PaxRecord>> pax_records(std::string_view payload, const PassState& state,
                                                 const std::filesystem::path& path) {
  const std::string header = "The extended header of " + next_member(state);
  auto records = parse_pax_records(payload);
  if (!records) return std::unexpected(fail(ErrorKind::DecodeFailed, path, header + " is damaged."));
  for (const PaxRecord& record : *records) {
    if (core::find_utf8_fault(record.key)) {
      return std::unexpected(
          fail(ErrorKind::DecodeFailed, path, header + " is damaged: the name of one of its records is not UTF-8 text."));
    }
  }
  return std::move(*records);
}

core::Result<PendingPax> read_local_pax(std::string_view payload, const ExtractionContext& context,
                                        const PassState& state) {
  const std::filesystem::path& path = context.display_path;
  const std::string member = next_member(state);
  PendingPax pax;
  for (const PaxRecord& record : QV_TRY(pax_records(payload, state, path))) {
    if (record.key == "path") {
      // Only the path is refused when repeated. A second size or mtime record replaces the first,
      // together with the leftover text that belongs to it, and keys not tested here are passed
      // over without an error.
      if (pax.path) {
        return std::unexpected(fail(ErrorKind::DecodeFailed, path,
                                    "The extended header of " + member + " gives its path twice."));
      }
      pax.path = std::string(record.value);
    } else if (record.key == "size") {
      const PaxSize size = QV_TRY(parse_pax_size(record.value, member, path));
      pax.size = size.size;
      pax.size_rest = size.rest;
    } else if (record.key == "mtime") {
      const PaxTime mtime = QV_TRY(parse_pax_mtime(record.value, member, context.budget, path));
      pax.mtime = mtime.time;
      pax.mtime_rest = mtime.rest;
      pax.mtime_missing = mtime.missing;
    } else if (record.key.starts_with("GNU.sparse.")) {
      QV_TRY(add_pax_sparse_record(pax.sparse, record.key, record.value, context.budget, member, path));
    }
  }
  return pax;
}

core::Result<void> check_global_pax(std::string_view payload, const PassState& state,
                                    const std::filesystem::path& path) {
  for (const PaxRecord& record : QV_TRY(pax_records(payload, state, path))) {
    if (std::find(std::begin(kGlobalKeys), std::end(kGlobalKeys), record.key) == std::end(kGlobalKeys)) {
      return std::unexpected(fail(ErrorKind::UnsupportedInput, path,
                                  "This archive uses an unsupported global header."));
    }
  }
  return {};
}

// Reads one 'L', 'K', 'x' or 'g' entry. Its payload is copied in full before the type is looked
// at, so the size limit and the budget's checks apply to all four alike.
core::Result<void> read_metadata(const TarHeaderBlock& header, core::ByteReader& payload_reader,
                                 ExtractionContext& context, PassState& state) {
  const std::filesystem::path& path = context.display_path;
  const ArchiveBudget& budget = context.budget;
  const std::string member = next_member(state);
  state.blocks->name_entries("the extended header of " + member, member);
  // Metadata headers count as entries, so a stream of nothing but extended headers also runs into
  // the limit. With a limit of 10, the eleventh entry is refused.
  context.registry.member_count = sat_add(context.registry.member_count, 1);
  if (context.registry.member_count > budget.max_output_entries) {
    return std::unexpected(fail(ErrorKind::LimitsExceeded, path,
                                "The archive holds more entries than Quorvanta unpacks at once; the extended header "
                                "of " + member + " is one too many."));
  }
  // This must come before the reserve below, so that a header which merely claims a huge size
  // allocates nothing.
  if (header.size > kTarMetadataLimit) {
    return std::unexpected(fail(ErrorKind::LimitsExceeded, path,
                                "The extended header of " + member + " is larger than the 64 KiB Quorvanta reads."));
  }
  std::string payload;
  payload.reserve(static_cast<std::size_t>(header.size));
  StringWriter sink(payload);
  QV_TRY(copy_member_data(payload_reader, sink, header.size, path, clone_budget(budget)));

  switch (header.typeflag()) {
    case 'L':
      if (state.long_name) {
        return std::unexpected(fail(ErrorKind::LimitsExceeded, path, sentence_case(member) + " has two long names."));
      }
      if (payload.size() >= kTarLongNameLimit) {
        return std::unexpected(fail(ErrorKind::LimitsExceeded, path,
                                    "The long name of " + member + " is longer than the 4,096 bytes Quorvanta reads."));
      }
      // Writers usually end the name with a NUL that their size field counts. One is removed, and
      // a name stored without it is kept whole.
      if (!payload.empty() && payload.back() == '\0') payload.pop_back();
      state.long_name = std::move(payload);
      return {};
    case 'K':
      // A long link target is read and dropped, since no link target is handed on to staging.
      return {};
    case 'x':
      state.pax_seen = true;
      if (state.pax) {
        return std::unexpected(fail(ErrorKind::DecodeFailed, path, sentence_case(member) + " has two extended headers."));
      }
      state.pax = QV_TRY(read_local_pax(payload, context, state));
      return {};
    default:
      state.pax_seen = true;
      return check_global_pax(payload, state, path);
  }
}

// stage_archive_member's steps with a file's data step handed to a worker.
core::Result<void> stage_with_workers(TarStaging& staging, ExtractionContext& context,
                                      std::string_view name, std::string_view kind,
                                      std::uint64_t size, std::uint32_t mode, TarTime mtime,
                                      core::ByteReader& payload) {
  const std::filesystem::path& display = context.display_path;
  const ArchiveBudget member_budget = clone_budget(context.budget);
  MemberOutputGuard guarded(payload, member_budget, display, context.encoded_counter,
                            context.decoded_total);
  auto task = std::make_shared<TarStagingTask>(staging.writer_budget, display);
  // Planning comes before any data is read, so a member refused here costs no copying. For a
  // sparse file, size is the real size with its holes, and that is what decides between buffer and
  // direct writing.
  task->plan = QV_TRY(
      plan_archive_member(context, name, kind, size, mode, mtime.seconds, mtime.nanos));
  MemberPlan& plan = task->plan;
  if (plan.kind == MemberPlan::Kind::File && size <= kBufferedMemberBytes) {
    // The pass's folder descriptors may be closed before the worker runs.
    plan.owned_folder = platform::UniqueFd(::fcntl(plan.folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!plan.owned_folder) {
      return std::unexpected(core::error_from_io("create staged archive member", plan.full,
                                                 core::IoError::from_errno(errno), true));
    }
    plan.folder_fd = plan.owned_folder.get();
    // Exactly 1 MiB still goes through the buffer. Reserving the full size up front keeps the
    // buffer from being reallocated while it fills.
    task->data.reserve(static_cast<std::size_t>(size));
    BufferWriter sink(task->data);
    // All data is pulled from the payload here, before the task is submitted. The worker therefore
    // never touches the stream or the readers that live on the caller's stack.
    task->copied = QV_TRY(copy_member_data(guarded, sink, size, display, member_budget));
    task->held_bytes = task->data.capacity();
    return staging.order.submit(std::move(task));
  }
  task->copied = QV_TRY(write_member_data(
      plan, guarded, display, member_budget,
      context.budget.write_back_members ? &context.writeback : nullptr));
  return staging.order.add_done(std::move(task));
}

core::Result<void> read_member(const TarHeaderBlock& header, core::ByteReader& payload_reader,
                               ExtractionContext& context, PassState& state) {
  const std::filesystem::path& path = context.display_path;
  // A copy, so the values stay usable after the pass state is cleared below.
  PendingPax pax = state.pax.value_or(PendingPax{});
  const std::string_view kind = member_kind(header.typeflag());
  const bool pax_sparse = kind == "file" && header.typeflag() != 'S' && pax.sparse.any;
  std::string name;
  // The sparse name comes first because GNU tar puts a made-up path holding "GNUSparseFile" in the
  // usual places of such a member. After it, the PAX path beats a long name, and a long name beats
  // the header.
  if (pax_sparse && pax.sparse.name) {
    name = *pax.sparse.name;
  } else if (pax.path) {
    name = std::move(*pax.path);
  } else if (state.long_name) {
    name = std::move(*state.long_name);
  } else {
    name = header_path(header);
  }
  const std::string member = member_phrase(name);
  state.blocks->name_entries(member, "the archive member after " + core::debug_quote(name));
  state.last_member = name;
  // The PAX size never replaces the header's; it may only confirm it. The walk has already worked
  // out the entry's end from the header's size.
  if (pax.size && *pax.size != header.size) {
    return std::unexpected(fail(ErrorKind::UnsupportedInput, path,
                                fmt::format("{} gives two sizes, {} bytes in its extended header and {} in its "
                                            "header, and such a member is not unpacked.",
                                            sentence_case(member), *pax.size, header.size)));
  }
  auto mode = tar_numeric_field(header.field(100, 8), "mode");
  if (!mode) {
    return std::unexpected(
        fail(ErrorKind::DecodeFailed, path, "The header of " + member + " is damaged: " + mode.error() + "."));
  }
  // With a PAX time the header's own mtime field is not parsed at all, so damage in that field
  // goes unnoticed.
  const TarTime mtime =
      pax.mtime ? *pax.mtime : QV_TRY(tar_header_mtime(header.field(136, 12), member, context.budget, path));
  // Cleared before staging, so that the next member cannot inherit this one's name, time or sparse
  // map.
  state.long_name.reset();
  state.pax.reset();
  // Shared by plain and sparse members, which differ only in the size and the reader they pass.
  // Leftover text after a PAX number is noted here, so a member refused earlier leaves no note.
  const auto stage = [&](std::string_view staged, std::uint64_t size,
                         core::ByteReader& data) -> core::Result<void> {
    if (const auto& left_out = context.budget.left_out_text) {
      if (pax.mtime_missing) {
        left_out->add(LeftOut::NoTime, staged, pax.mtime_rest);
      } else if (!pax.mtime_rest.empty()) {
        left_out->add(LeftOut::TimeText, staged, pax.mtime_rest);
      }
      if (!pax.size_rest.empty()) left_out->add(LeftOut::SizeText, staged, pax.size_rest);
    }
    if (state.staging != nullptr) {
      return stage_with_workers(*state.staging, context, staged, kind, size,
                                static_cast<std::uint32_t>(*mode), mtime, data);
    }
    return stage_archive_member(context, staged, kind, size, static_cast<std::uint32_t>(*mode),
                                mtime.seconds, mtime.nanos, data);
  };
  if (header.typeflag() != 'S' && !pax_sparse) return stage(name, header.size, payload_reader);
  // A sparse file: its map, then its segments with zeros between them.
  SparseMap map;
  // For type 'S' the header's size covers only the segment data. In PAX format 1.0 the map sits at
  // the head of the payload and is taken off: 1,536 bytes with a 512-byte map leave 1,024 for the
  // segments to add up to.
  std::uint64_t stored = header.size;
  if (header.typeflag() == 'S') {
    map = QV_TRY(read_gnu_sparse_map(header, *state.blocks, context.budget, member, path));
  } else {
    std::uint64_t map_bytes = 0;
    map = QV_TRY(read_pax_sparse_map(pax.sparse, payload_reader, header.size, context.budget, member, path,
                                     map_bytes));
    stored -= map_bytes;
  }
  // Checked before SparseReader is built, which then walks segments known to be in order and
  // within the real size.
  QV_TRY(check_sparse_map(map, stored, member, path));
  // The reader keeps references to the payload and the map. That holds because stage reads the
  // content to its end before returning, even when a worker does the writing.
  SparseReader content(payload_reader, map);
  return stage(name, map.real_size, content);
}

core::Result<void> check_end(ReadAheadReader& ahead, const StreamOutputGuard& guard,
                             const ExtractionContext& context, const PassState& state) {
  const std::filesystem::path& path = context.display_path;
  std::array<char, kMemberChunkBytes> rest{};
  bool trailing = state.blocks->trailing_data();
  // The loop also completes the guard's count: delivered() includes bytes read ahead, so it gives
  // the archive's length only once the stream has ended.
  for (;;) {
    auto got = ahead.read(rest);
    if (!got) {
      if (got.error().kind() == core::IoErrorKind::Interrupted) continue;
      return std::unexpected(error_from_reader_io(path, got.error()));
    }
    if (*got == 0) break;
    // Data after the end blocks is read to the stream's end (a compressed
    // stream's own checks still run) and left out, with a note.
    if (!trailing && std::any_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*got),
                                 [](char c) { return c != '\0'; })) {
      trailing = true;
    }
  }
  // An archive that stops after a whole entry without its end blocks (or
  // with one of the two) is read as bsdtar and GNU tar read it, with a note;
  // after end blocks and data that follows them, the end blocks were seen.
  // A stream without any header is no archive.
  const bool ends_short = guard.delivered() < sat_add(state.end_of_last_entry, 1024);
  if (state.long_name || state.pax) {
    return std::unexpected(fail(ErrorKind::DecodeFailed, path,
                                "The archive ends after the extended header of " + next_member(state) +
                                    ", before that member's own header."));
  }
  // Trailing data may have any length, so the whole-block rule applies only when there is none.
  if (!trailing && guard.delivered() % kTarBlockBytes != 0) {
    return std::unexpected(fail(ErrorKind::DecodeFailed, path,
                                state.last_member ? "The archive ends partway through the block after " +
                                                        member_phrase(*state.last_member) + "."
                                                  : std::string("The archive ends partway through a block, before "
                                                                "any member.")));
  }
  // A stream of 1,024 zero bytes passes as an empty archive, since both end blocks are there. An
  // empty stream, or one of 512 zero bytes, is refused here.
  if (!trailing && ends_short && state.end_of_last_entry == 0) {
    return std::unexpected(
        fail(ErrorKind::DecodeFailed, path, "The archive holds no member, and it ends before its end blocks."));
  }
  // If the last entry ends at 1,536, both end blocks need 2,560 delivered bytes. A stream of 2,048
  // has only one of them, so it is accepted with a note.
  if (trailing || ends_short) note_unread_tail(context.budget);
  return {};
}

// Reads the headers and stages the members up to the end blocks.
core::Result<void> walk_tar_members(TarBlockReader& blocks, ExtractionContext& context,
                                    PassState& state) {
  const std::filesystem::path& path = context.display_path;
  const ArchiveBudget& budget = context.budget;
  for (;;) {
    auto next = blocks.next();
    // Tested before the read result, so a pass that is out of time reports that and not a read
    // error which came with it.
    QV_TRY(check_archive_deadline(budget, path));
    if (!next) return std::unexpected(error_from_reader_io(path, next.error()));
    if (!*next) break;
    TarHeaderBlock& header = **next;
    // A hard link has no body in a V7, GNU or ustar header, whatever its
    // size field says (some writers put the target's size there); bsdtar
    // reads it so too, except in a pax archive, where a hard link may carry
    // data.
    if (header.typeflag() == '1' && !state.pax_seen) {
      // The zero carries on into the end position worked out below and into the size the member is
      // staged with.
      header.size = 0;
      blocks.drop_payload();
    }
    // Rounds the size up to whole 512-byte blocks: 700 becomes 1,024, and 1,024 stays. The min
    // keeps the addition from wrapping for huge sizes, which the next test then refuses, along
    // with a position that would overflow when the padded size is added.
    const std::uint64_t padded = (std::min(header.size, kSaturated - 511) + 511) & ~std::uint64_t{511};
    if (header.size > kSaturated - 511 || header.payload_position > kSaturated - padded) {
      return std::unexpected(
          fail(ErrorKind::LimitsExceeded, path, sentence_case(next_member(state)) + " declares a size too large to read."));
    }
    state.end_of_last_entry = header.payload_position + padded;
    // Bytes hidden behind a NUL would let two readers see different names, so they are refused.
    // This covers metadata headers too, and looks at the prefix only where the header really has
    // one.
    if (!nul_terminated_cleanly(header.field(0, 100)) ||
        (is_posix_ustar(header) && !nul_terminated_cleanly(header.field(345, 155)))) {
      return std::unexpected(fail(ErrorKind::ValidationFailed, path, kOutsideFolderText));
    }
    if (is_metadata(header.typeflag())) {
      QV_TRY(read_metadata(header, blocks.payload(), context, state));
    } else {
      QV_TRY(read_member(header, blocks.payload(), context, state));
    }
  }
  return {};
}

}  // namespace

core::Result<void> read_tar_stream(core::ByteReader& reader, ExtractionContext& context) {
  context.decoded_total.reset();
  const std::filesystem::path& path = context.display_path;
  const ArchiveBudget& budget = context.budget;
  // Room for the content, 8,192 bytes per entry for headers and padding, and the two 512-byte end
  // blocks. For 1,000,000 bytes and 10 entries that is 1,082,944. The sums saturate, so a very
  // large budget cannot wrap round to a small limit.
  const std::uint64_t limit = sat_add(
      sat_add(budget.max_output_bytes, sat_mul(8192, budget.max_output_entries)), 1024);
  // The guard sits beneath the read-ahead, so it counts what was taken from the source and not
  // what the block reader has used.
  StreamOutputGuard guard(reader, budget, path, limit, true, context.encoded_counter);
  ReadAheadReader ahead(guard);
  TarBlockReader blocks(ahead);
  PassState state;
  state.blocks = &blocks;

  // Declared before the workers: they write with it until they stop.
  const ArchiveBudget writer_budget = clone_budget(budget);
  std::optional<StagingPool> pool;
  if (const unsigned threads = staging_workers(context); threads > 1) pool.emplace(threads);
  // With one thread, or if the pool did not start, state.staging stays null and read_member stages
  // directly.
  if (!pool || !pool->started()) {
    QV_TRY(walk_tar_members(blocks, context, state));
    return check_end(ahead, guard, context, state);
  }
  // Takes back a finished task. The cast holds because stage_with_workers is the only code that
  // puts tasks into this order.
  auto take = [&](StagingTask& done) -> core::Result<void> {
    auto& task = static_cast<TarStagingTask&>(done);
    if (!task.written) return std::unexpected(std::move(task.written).error());
    // file is set only by a worker. Members written on the pass's thread were given the writeback
    // in stage_with_workers and must not be added again.
    if (task.file && budget.write_back_members) {
      if (!context.writeback) context.writeback = std::make_unique<core::StagedWriteback>();
      context.writeback->add(std::move(task.file), task.copied.bytes);
    }
    return finish_archive_member(context, task.plan, task.copied);
  };
  StagingOrder order(*pool, kMembersInFlight,
                     std::min(kBufferedBytesInFlight, budget.memory_budget_bytes / 8), take);
  TarStaging staging{order, writer_budget};
  state.staging = &staging;
  // The members before a failure come first: one of them may have failed
  // on a worker.
  auto walked = walk_tar_members(blocks, context, state);
  // Runs whether or not the walk succeeded, and its error wins over the walk's, so the earliest
  // failing member is the one reported.
  QV_TRY(order.drain());
  if (!walked) return walked;
  return check_end(ahead, guard, context, state);
}

core::Result<std::vector<StagedMember>> archive_consume_tar_stream(
    core::ByteReader& reader, SharedCounter encoded_counter,
    const std::filesystem::path& display_path, const ArchiveBudget& budget,
    core::StagedOutputs* staging_root, SkippedMemberReporter skipped_reporter) {
  ExtractionContext context;
  context.display_path = display_path;
  context.budget = budget;
  context.skipped_reporter = std::move(skipped_reporter);
  context.staging_root = staging_root;
  context.encoded_counter = std::move(encoded_counter);
  context.decoded_total = new_shared_counter();
  context.rename_on_collision = true;
  context.checksum_payloads = true;
  QV_TRY(read_tar_stream(reader, context));
  // Has to follow the full read: creating files in a folder changes its mtime, and a folder mode
  // without write permission would block members still to come.
  QV_TRY(finalize_staged_directories(context));
  return std::move(context.members);
}

// Runs the same walk and tail checks as unpacking, but sets no staging root and applies no folder
// metadata. Skipped members go to a reporter that does nothing, so the caller hears nothing of
// them.
core::Result<std::vector<StagedMember>> list_tar_stream(core::ByteReader& reader,
                                                        const std::filesystem::path& display_path,
                                                        const ArchiveBudget& budget,
                                                        bool checksum_payloads) {
  ExtractionContext context;
  context.display_path = display_path;
  context.budget = budget;
  context.skipped_reporter = [](const std::filesystem::path&, const SkippedMember&) {};
  context.decoded_total = new_shared_counter();
  context.checksum_payloads = checksum_payloads;
  QV_TRY(read_tar_stream(reader, context));
  return std::move(context.members);
}

core::Result<void> finalize_staged_directories(ExtractionContext& context) {
  if (context.staging_root == nullptr) return {};
  // Backwards, so that a folder listed after its parent is handled first. Were the parent first, a
  // mode without search permission could stop the child from being opened.
  for (auto member = context.members.rbegin(); member != context.members.rend(); ++member) {
    if (!member->is_directory) continue;
    const std::filesystem::path full = context.staging_root->root() / member->name;
    // The flags make the open fail if the last part of the path is a symlink or not a folder, so
    // the mode and time go to a real folder through its descriptor.
    platform::UniqueFd folder(::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
      return std::unexpected(core::error_from_io("open staged directory metadata", full,
                                                 core::IoError::from_errno(errno), true));
    }
    QV_TRY(apply_staged_metadata(folder.get(), full, member->mode, member->mtime_seconds,
                                 member->mtime_nanos));
  }
  return {};
}

// Tells whether one block could be a TAR header. A known magic is enough by itself; the checksum
// is computed only for blocks without one, as old V7 headers have none.
bool looks_like_tar_header(std::span<const char> block) {
  if (block.size() != kTarBlockBytes) return false;
  const std::string_view bytes(block.data(), block.size());
  const std::string_view magic = bytes.substr(257, 8);
  // The first literal is split because "\000" written in one piece would be read as a single octal
  // escape, giving one NUL instead of a NUL and two zeros.
  if (magic == std::string_view("ustar\0" "00", 8) || magic == std::string_view("ustar  \0", 8)) {
    return true;
  }
  // The checksum is stored as octal text, often padded with spaces and ended by a NUL. A field of
  // " 6540", a NUL and more is cut and trimmed to "6540", which is 3,424.
  std::string_view stored = cut_at_nul(bytes.substr(148, 8));
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!stored.empty() && is_space(stored.front())) stored.remove_prefix(1);
  while (!stored.empty() && is_space(stored.back())) stored.remove_suffix(1);
  const auto value = parse_unsigned(stored, 8);
  // Eight octal digits give at most 16,777,215, so the cast to 32 bits loses nothing.
  return value && static_cast<std::uint32_t>(*value) ==
                      static_cast<std::uint32_t>(tar_header_checksum(bytes));
}

}  // namespace quorvanta::engines::archive
