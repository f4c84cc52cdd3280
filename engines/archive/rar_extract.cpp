/*
 * Has bsdtar turn a RAR file into a pax tar stream, stages the members from that stream, and
 * accepts them only if they agree with the headers read directly from the file. The headers come
 * first, then the descriptor is rewound and a duplicate becomes bsdtar's input. Failures of the
 * process and of the stream consumer meet in map_bsdtar_failure, which picks the one error to
 * report.
 */
#include "engines/archive/rar_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "core/error/utf8.h"
#include "core/output/staging.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/guarded_readers.h"
#include "engines/archive/saturating.h"
#include "engines/archive/tar_stream.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::archive {

namespace {

using core::ErrorKind;

// 256 MiB, the least output bsdtar may produce before the stream limit applies, however small the
// archive is.
constexpr std::uint64_t kStreamFloor = 268435456;
// Applies only when the budget has no deadline.
constexpr std::chrono::seconds kDefaultTimeout{30};

// bsdtar's standard output as a byte reader.
class StdoutReader final : public core::ByteReader {
 public:
  explicit StdoutReader(core::StdoutStream& stream) : stream_(stream) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    return stream_.read(buffer);
  }

 private:
  core::StdoutStream& stream_;
};

core::Error whole_error(ErrorKind kind, const std::filesystem::path& path, std::string_view text) {
  return archive_error(kind, path, std::string(text));
}

// The first line of bsdtar's error output with control characters as
// spaces and every run of spaces reduced to one.
std::string first_error_line(const std::string& stderr_bytes) {
  // Takes "bsdtar:\tbad   header\r\nmore" to "bsdtar: bad header". The text is made valid UTF-8
  // first, so that it can be decoded character by character.
  const std::string text = core::utf8_lossy(stderr_bytes);
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string out;
  bool pending_space = false;
  for (std::size_t i = 0; i < line.size();) {
    // At least one byte is consumed per pass, so the loop ends even if a length of 0 comes back.
    const std::size_t length = std::max<std::size_t>(core::utf8_sequence_length(line, i), 1);
    const char32_t c = core::utf8_decode(line, i, length);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == ' ') {
      pending_space = true;
    } else {
      // A space is written only once a visible character follows, which also drops spaces at both
      // ends of the line.
      if (pending_space && !out.empty()) out += ' ';
      pending_space = false;
      out.append(line.substr(i, length));
    }
    i += length;
  }
  return out;
}

core::Result<std::chrono::nanoseconds> run_timeout(const ArchiveBudget& budget,
                                                   const std::filesystem::path& path) {
  if (!budget.deadline) return kDefaultTimeout;
  const core::MonotonicInstant now = budget_now(budget);
  // A deadline already reached is an error here, so the timeout returned is always above zero.
  if (*budget.deadline <= now) return std::unexpected(whole_error(ErrorKind::LimitsExceeded, path, kRarTooLongText));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(*budget.deadline - now);
}

}  // namespace

core::Result<std::vector<StagedMember>> read_rar_via_bsdtar(const BsdtarTool& tool, int fd,
                                                            const std::filesystem::path& display_path,
                                                            const ArchiveBudget& budget,
                                                            core::StagedOutputs* staging_root,
                                                            SkippedMemberReporter skipped_reporter) {
  const std::filesystem::path& path = display_path;
  // Taken before bsdtar starts, as the independent list that its output is compared with at the
  // end.
  const std::vector<RarMember> expected = QV_TRY(read_rar_headers(fd, path, budget));
  QV_TRY(check_archive_deadline(budget, path));
  core::CommandLimits limits;
  limits.capture_limit = 65536;
  limits.line_limit = 8192;
  limits.timeout = QV_TRY(run_timeout(budget, path));
  limits.env = {{"LC_ALL", "C.UTF-8"}};
  auto spec = core::validate_command(tool.path.native(), std::move(limits));
  if (!spec) return std::unexpected(archive_decode_error(path, spec.error()));
  // A run that fails by exceeding this limit is reported as LimitsExceeded by map_bsdtar_failure,
  // not as a damaged archive.
  spec->memory_limit = kBsdtarMemoryLimit;

  auto workdir = core::create_private_temp_folder(nullptr, ".quorvanta-rar-");
  if (!workdir) {
    return std::unexpected(core::error_from_io("create private RAR working directory", path, workdir.error(), true));
  }
  // A duplicated descriptor shares its offset with the original, so without the rewind bsdtar
  // would start reading wherever the offset was left.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return std::unexpected(core::error_from_io("rewind RAR source", path, core::IoError::from_errno(errno), false));
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected(core::error_from_io("inspect RAR source", path, core::IoError::from_errno(errno), false));
  }
  // The minimum of 3 keeps the copy clear of the standard streams, and close-on-exec keeps it from
  // leaking into other programs. The copy is handed to the runner, while the caller's fd stays
  // open.
  platform::UniqueFd input(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!input) {
    return std::unexpected(core::error_from_io("clone open RAR source", path, core::IoError::from_errno(errno), false));
  }
  // Allows 1000 times the archive's size: 1000000 bytes permit 1000000000, while 100000 bytes
  // would give 100000000 and are raised to the floor. The saturating product cannot wrap to a
  // small limit.
  const std::uint64_t stream_limit =
      std::max(sat_mul(1000, static_cast<std::uint64_t>(status.st_size)), kStreamFloor);

  std::uint64_t skipped = 0;
  // Counts skipped members even when the caller passed no reporter, because compare_rar_members
  // needs the number.
  SkippedMemberReporter counting = [&skipped, &skipped_reporter](const std::filesystem::path& at,
                                                                 const SkippedMember& member) {
    ++skipped;
    if (skipped_reporter) skipped_reporter(at, member);
  };
  // "@-" makes bsdtar read an archive from standard input and copy its entries into the new one,
  // and "-f -" sends that to standard output, so no member is unpacked to disk by bsdtar itself.
  const core::CommandArg args[] = {core::text_arg("-c"),       core::text_arg("-f"), core::text_arg("-"),
                                   core::text_arg("--format"), core::text_arg("pax"), core::text_arg("@-")};
  auto staged = core::run_streaming(
      *spec, args, budget.cancel, std::move(input), workdir->path(),
      [&](core::StdoutStream& stream) -> core::Result<std::vector<StagedMember>> {
        StdoutReader out(stream);
        BoundedEntryReader bounded(out, budget, path, stream_limit, false);
        return archive_consume_tar_stream(bounded, nullptr, path, budget, staging_root, counting);
      });
  if (!staged) return std::unexpected(map_bsdtar_failure(path, std::move(staged).error()));
  // A clean exit is not enough: members are returned only after their number, sizes, kinds and
  // recorded checksums match.
  QV_TRY(compare_rar_members(expected, *staged, skipped, path));
  return std::move(*staged);
}

core::Result<void> compare_rar_members(std::span<const RarMember> expected,
                                       std::span<const StagedMember> staged, std::uint64_t skipped,
                                       const std::filesystem::path& display_path) {
  const auto special = static_cast<std::uint64_t>(
      std::count_if(expected.begin(), expected.end(), [](const RarMember& m) { return m.is_special; }));
  // Five headers with one special member need exactly one skipped and four staged. special counts
  // entries of expected, so the subtraction cannot wrap.
  if (skipped != special || expected.size() - special != staged.size()) {
    return std::unexpected(rar_error(display_path, "member list differs from RAR headers"));
  }
  // Members are paired by position, so both lists must keep archive order. next moves only for
  // members that are not special, which keeps the pairs aligned; the count check above keeps it in
  // range.
  std::size_t next = 0;
  for (const RarMember& member : expected) {
    if (member.is_special) continue;
    const StagedMember& got = staged[next++];
    // The checksum is compared only for files whose header carries one; size and kind are compared
    // for folders too.
    if (member.size != got.size || member.is_dir != got.is_directory ||
        (!member.is_dir && member.crc_present == 1 && member.crc != got.crc32)) {
      return std::unexpected(rar_error(display_path, "member size or CRC-32 differs from RAR headers"));
    }
  }
  return {};
}

core::Error map_bsdtar_failure(const std::filesystem::path& display_path, core::StreamFailure failure) {
  // A bsdtar that ran out of memory ends its output early, and the consumer
  // may see that end before the runner sees the exit: the exit still decides.
  const std::optional<std::int32_t> status = failure.process.status;
  // WIFEXITED is tested before WEXITSTATUS because the exit code has a meaning only for a process
  // that exited by itself.
  if (failure.process.kind == core::ProcessFailureKind::Exit && status && WIFEXITED(*status) &&
      WEXITSTATUS(*status) != 0 &&
      core::failed_exit_kind(true, failure.process.stderr) == core::ProcessFailureKind::MemoryLimit) {
    failure.process.kind = core::ProcessFailureKind::MemoryLimit;
  }
  // These causes come before the consumer's error, since a process stopped early also cuts the
  // stream short and would otherwise look like a damaged archive.
  switch (failure.process.kind) {
    case core::ProcessFailureKind::Timeout:
      return whole_error(ErrorKind::LimitsExceeded, display_path, kRarTooLongText);
    case core::ProcessFailureKind::MemoryLimit:
      return whole_error(ErrorKind::LimitsExceeded, display_path, kRarMemoryText);
    case core::ProcessFailureKind::Cancelled:
      return whole_error(ErrorKind::Cancelled, display_path, "cancellation requested");
    default:
      break;
  }
  // Errors such as a reached limit are passed on as they are. A DecodeFailed from the consumer
  // falls through, because bsdtar's own message can say more about why the stream was unreadable.
  if (failure.consumer_error && failure.consumer_error->kind != ErrorKind::DecodeFailed) {
    return std::move(*failure.consumer_error);
  }
  std::string lowered = core::utf8_lossy(failure.process.stderr);
  // Lowers ASCII letters only, independent of the locale, and leaves the bytes of multi-byte
  // characters alone.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lowered.find("encrypt") != std::string::npos) {
    return whole_error(ErrorKind::DecodeFailed, display_path, kRarEncryptedText);
  }
  std::string line = first_error_line(failure.process.stderr);
  // Keeps the message meaningful when bsdtar printed nothing or only blanks on its first line.
  if (line.empty()) line = "invalid or incomplete archive";
  // The limit of 200 covers the fixed prefix as well as bsdtar's line.
  return archive_error(ErrorKind::DecodeFailed, display_path,
                       std::string(first_characters("Couldn't read this RAR archive: " + line, 200)));
}

}  // namespace quorvanta::engines::archive
