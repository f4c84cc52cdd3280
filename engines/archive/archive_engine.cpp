/*
 * Runs archive jobs: creating archives from a selection, extracting them, and converting between
 * formats. A run wraps the job's progress sink in a clamp, builds a disk guard and a tracker, and
 * passes them to the processing step, restoring the sink afterwards even when that step failed.
 * Processing opens the source and compares it with its intake record, repairs the bounds of a ZIP
 * if needed, and indexes it before decoding members into a staging folder. An extraction returns
 * that folder or a single decoded file; a conversion repacks the members and attaches a check that
 * reads the result back. The budget carries limits, flags and progress through these steps.
 */
#include "engines/archive/archive_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/catalog/operation_catalog.h"
#include "core/detect/archive_sniffer.h"
#include "core/detect/zip_local_walk.h"
#include "core/error/debug_text.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "engines/archive/archive_check.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/archive_index.h"
#include "engines/archive/archive_writers.h"
#include "engines/archive/bounded_output.h"
#include "engines/archive/compressed_stream.h"
#include "engines/archive/decode_ahead.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_decoding.h"
#include "engines/archive/member_validator.h"
#include "engines/archive/rar_extract.h"
#include "engines/archive/saturating.h"
#include "engines/archive/seven_zip_reader.h"
#include "engines/archive/tar_stream.h"
#include "engines/archive/zip_directory_check.h"
#include "platform/files/entry_identity.h"
#include "platform/files/route_io.h"
#include "platform/files/unique_fd.h"
#include "platform/files/write_all.h"

namespace quorvanta::engines::archive {

namespace {

using core::ErrorKind;

// The notes of what the readers left out: an archive's part past its
// readable end, text after the numbers of modification times and sizes.
void note_tail(core::JobContext& context, const ArchiveBudget& budget) {
  // Both fields are optional and are filled while the archive is read, so this has to be called
  // after the last read and before the job returns its output.
  if (budget.unread_tail && budget.unread_tail->load()) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, std::string(kUnreadTailNote)});
  }
  if (budget.left_out_text) {
    for (std::string& note : budget.left_out_text->notes()) {
      context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, std::move(note)});
    }
  }
}

// The id tables serve twice: engine_describe uses them to decide what is offered, process_archive
// to choose the path a job takes. An id added to one group has to fit both uses.
constexpr std::string_view kCreationIds[] = {"tool.archive.compress", "convert.folder.zip",
                                             "convert.folder.7z",     "convert.folder.tar_gz",
                                             "convert.folder.tar_xz", "convert.folder.tar_zst"};
constexpr std::string_view kConversionIds[] = {"convert.zip.tar", "convert.zip.gz",
                                               "convert.tar.zip", "convert.tar.gz",
                                               "convert.gz.zip",  "convert.gz.tar"};
constexpr std::string_view kRarConversionIds[] = {"convert.rar.zip", "convert.rar.tar",
                                                  "convert.rar.gz"};
// No free RAR writer exists, so these stay unavailable and say why.
constexpr std::string_view kRarWritingIds[] = {"convert.zip.rar", "convert.tar.rar",
                                               "convert.gz.rar"};
constexpr std::string_view kRarWritingText =
    "Writing RAR archives isn't possible because no free RAR writer exists.";
constexpr std::string_view kArchiveFormats[] = {"gz",  "7z",  "xz",     "zip",    "tar",
                                                "zst", "rar", "tar.gz", "tar.xz", "tar.zst"};
constexpr std::string_view kCreationNote =
    "Streaming selection archives; links/special files skipped and reported; full content "
    "validation up to 1 GiB; larger selections receive structural validation";
constexpr std::string_view kLibraries = "zlib/liblzma/libzstd/libdeflate";

// Taking the array by reference keeps its length N, which std::begin and std::end need.
template <std::size_t N>
bool one_of(const std::string_view (&ids)[N], std::string_view id) {
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

std::unexpected<core::Error> refuse(ErrorKind kind, const std::filesystem::path& path,
                                    std::string_view detail) {
  return std::unexpected(archive_error(kind, path, std::string(detail)));
}

// The bytes of `fd` from `start` to `end`, in an unnamed file in `folder` that
// goes when it is closed.
core::Result<platform::UniqueFd> copy_embedded_archive(int fd, std::uint64_t start,
                                                       std::uint64_t end,
                                                       const std::filesystem::path& folder,
                                                       const std::filesystem::path& path) {
  // O_TMPFILE creates a file without a name, so an early return leaves nothing behind to delete;
  // the folder's filesystem must support the flag.
  platform::UniqueFd copy(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!copy) {
    return std::unexpected(core::error_from_io("copy embedded ZIP", folder,
                                               core::IoError::from_errno(errno), true));
  }
  // The read offset is passed explicitly, so the position of `fd` itself doesn't move, while the
  // copy's own position advances with the data.
  auto from = static_cast<off_t>(start);
  // Needs end >= start, as the difference is unsigned.
  std::uint64_t left = end - start;
  while (left > 0) {
    // At most 1 GiB is requested per call, and the kernel may move less, so the loop counts what
    // was really moved. A range of 2.5 GiB takes at least three calls.
    const ssize_t moved = ::copy_file_range(fd, &from, copy.get(), nullptr,
                                            static_cast<std::size_t>(std::min<std::uint64_t>(left, 1U << 30)), 0);
    if (moved < 0 && errno == EINTR) continue;
    // Zero means the source ended before `end`. No errno is set in that case, so EIO stands in for
    // it.
    if (moved <= 0) {
      return std::unexpected(core::error_from_io("copy embedded ZIP", path,
                                                 core::IoError::from_errno(moved < 0 ? errno : EIO), true));
    }
    left -= static_cast<std::uint64_t>(moved);
  }
  // Copying left the position at the end; readers expect to begin at the first byte.
  if (::lseek(copy.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(core::error_from_io("copy embedded ZIP", path,
                                               core::IoError::from_errno(errno), true));
  }
  return copy;
}

// A ZIP without an end record, read as its local headers give it: a copy of
// its whole members followed by the directory they would have had; none
// when the archive has an end record or no whole member, and the directory
// check decides. The entry bound lets one member past the job's limit
// through, so that the directory check refuses the archive as it would
// refuse the whole one.
core::Result<std::optional<platform::UniqueFd>> copy_rebuilt_zip(int fd, const ArchiveBudget& budget,
                                                                 const std::filesystem::path& folder,
                                                                 const std::filesystem::path& path) {
  core::FdDetectionFile probe(fd);
  auto rebuilt = core::rebuild_zip_directory(
      probe, {sat_add(budget.max_output_entries, 1), budget.memory_budget_bytes / 16, budget.encoded_byte_limit});
  // The outer result tells of a read error, the inner optional of an archive with nothing to
  // rebuild; the second isn't an error.
  if (!rebuilt) return std::unexpected(core::error_from_io("inspect archive source", path, rebuilt.error(), false));
  if (!*rebuilt) return std::nullopt;
  // Copies just the bytes up to the end of the last whole member, so a broken remainder doesn't
  // come between the members and the new directory.
  platform::UniqueFd copy = QV_TRY(copy_embedded_archive(fd, 0, (*rebuilt)->members_end, folder, path));
  const auto fail = [&] {
    return std::unexpected(core::error_from_io("copy embedded ZIP", path, core::IoError::from_errno(errno), true));
  };
  // The copy comes back rewound, so without this seek the directory would be written over the
  // first members.
  if (::lseek(copy.get(), 0, SEEK_END) < 0) return fail();
  if (auto written = platform::write_all(copy.get(), (*rebuilt)->directory); !written) {
    return std::unexpected(core::error_from_io("copy embedded ZIP", path, written.error(), true));
  }
  if (::lseek(copy.get(), 0, SEEK_SET) != 0) return fail();
  return std::optional<platform::UniqueFd>(std::move(copy));
}

// The 7Z listing the index check sums, through the engine's own reader.
class ReaderLister final : public SevenZipLister {
 public:
  core::Result<std::vector<SevenZipListedEntry>> list(int fd, const std::filesystem::path& path,
                                                      const ArchiveBudget& budget) const override {
    const std::uint64_t size = QV_TRY(archive_file_size(fd, path));
    // The listing gets a byte counter of its own, separate from that of the later member pass.
    EncodedInputReader file(fd, clone_budget(budget), path, budget.encoded_byte_limit, false,
                            new_shared_counter());
    const SevenZipArchive archive = QV_TRY(SevenZipArchive::open(file, size, path, budget));
    std::vector<SevenZipListedEntry> out;
    for (const SevenZipEntry& entry : archive.entries()) {
      out.push_back({entry.name, entry.is_directory, entry.size});
    }
    // Listing moves the shared descriptor's position, so it is put back for whoever reads next.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      return std::unexpected(archive_decode_error(path, core::IoError::from_errno(errno)));
    }
    return out;
  }
};

// The job's progress sink behind the engine's rule: finite fractions only,
// within [0, 0.94], never going back.
class ClampedSink final : public core::ProgressSink {
 public:
  // `last` is the fraction already reported, and reports below it are raised to it.
  ClampedSink(std::shared_ptr<core::ProgressSink> inner, float last)
      : inner_(std::move(inner)), last_(last) {}
  void report(core::JobStage stage, float fraction) override {
    // Without this test an infinite fraction would be clamped to 0.94 and hold the progress there
    // for the rest of the job.
    if (!std::isfinite(fraction)) return;
    // After 0.5, a report of 0.3 goes out as 0.5 again, and one of 1.0 goes out as 0.94, which
    // leaves the last stretch to later steps.
    last_ = std::max(last_, std::clamp(fraction, 0.0F, 0.94F));
    if (inner_) inner_->report(stage, last_);
  }
  float last() const { return last_; }

 private:
  std::shared_ptr<core::ProgressSink> inner_;
  float last_;
};

// Shortens a name to 80 UTF-8 characters and quotes it for a note, cutting between characters so
// that the text stays readable.
std::string example_of(std::string_view name) {
  std::size_t cut = 0;
  std::size_t scalars = 0;
  while (cut < name.size() && scalars < 80) {
    const auto lead = static_cast<unsigned char>(name[cut]);
    // The lead byte tells the length of the sequence: 0x41 takes one byte, 0xC3 two, 0xE2 three
    // and 0xF0 four.
    cut += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++scalars;
  }
  // A sequence broken off at the end of the name can carry `cut` past it: a name that is the
  // single byte 0xE2 gives 3, brought back to 1. The ellipsis test below relies on this.
  cut = std::min(cut, name.size());
  std::string text(name.substr(0, cut));
  if (cut < name.size()) text += "\u2026";
  return core::debug_quote(text);
}

// Tells whether output_format.fixed may be read as the target format; callers test this before
// they use it.
bool fixed_output(const core::OperationRecord& record) {
  return record.output_kind == core::OutputKind::Files &&
         record.output_format.tag == core::OutputFormatTag::Fixed &&
         !record.output_format.fixed.empty();
}

}  // namespace

void SkippedEntryTally::record(const SkippedMember& member) {
  // The first member of a kind creates its entry.
  Entry& entry = entries_[member.kind];
  ++entry.count;
  // Three examples at most are kept per kind, while the count goes on: five skipped members give a
  // count of 5 and three names. This bounds the note however many entries an archive has.
  if (entry.examples.size() <= 2) entry.examples.push_back(example_of(member.name));
}

// Kinds are joined with "; " and examples with ", ", so a kind k with two members reads "k: 2 (a,
// b)". An empty tally would give a bare heading, so the caller tests empty() first.
std::string SkippedEntryTally::note() const {
  std::string out = "Skipped archive entries \u2014 ";
  bool first = true;
  for (const auto& [kind, entry] : entries_) {
    if (!first) out += "; ";
    first = false;
    out += kind + ": " + std::to_string(entry.count) + " (";
    for (std::size_t i = 0; i < entry.examples.size(); ++i) {
      if (i > 0) out += ", ";
      out += entry.examples[i];
    }
    out += ")";
  }
  return out + ".";
}

ArchiveEngine::ArchiveEngine(std::optional<BsdtarTool> bsdtar,
                             std::shared_ptr<const FreeSpaceProbe> probe, CompressionSeam seam)
    : bsdtar_(std::move(bsdtar)), probe_(std::move(probe)), seam_(std::move(seam)) {}

core::EngineDescriptor ArchiveEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = std::string(kArchiveEngineId) + " (" + std::string(kLibraries) + "); " +
                       (bsdtar_ ? bsdtar_->description : std::string(kRarMissingText));
  const std::string rar_part =
      bsdtar_ ? "RAR is read through the system's libarchive; encrypted or multi-part RAR unsupported"
              : std::string(kRarMissingText);
  const std::string extraction_note =
      rar_part +
      "; encrypted ZIP archives unsupported; gzip targets contain TAR.GZ; links/special members "
      "skipped and reported; maximum compression ratio 1000:1 with a 256 MiB floor";
  // Walks the catalog instead of the tables, so an id missing from the catalog isn't offered.
  for (const core::OperationRecord& record : core::operation_catalog()) {
    const std::string id(record.id);
    if (id == "tool.archive.extract" || one_of(kConversionIds, id)) {
      descriptor.operations.insert(id);
      descriptor.notes[id] = extraction_note;
    } else if (one_of(kRarConversionIds, id)) {
      if (bsdtar_) {
        descriptor.operations.insert(id);
        descriptor.notes[id] = extraction_note;
      } else {
        // A note without an entry in `operations` leaves the conversion unavailable but gives the
        // reason.
        descriptor.notes[id] = std::string(kRarMissingText);
      }
    } else if (one_of(kRarWritingIds, id)) {
      descriptor.notes[id] = std::string(kRarWritingText);
    } else if (one_of(kCreationIds, id)) {
      descriptor.operations.insert(id);
      descriptor.notes[id] = std::string(kCreationNote);
    }
  }
  return descriptor;
}

core::Result<core::EngineOutput> ArchiveEngine::engine_run(const core::PlannedJob& job,
                                                           core::JobContext& context) const {
  // The destination and its free space are tested before any input is opened, so a hopeless job
  // fails early.
  QV_TRY(check_destination_writable(job.destination));
  const DiskGuard guard = disk_guard_new(job.destination, probe_);
  QV_TRY(disk_guard_probe(guard));
  const SharedFlag clamped = new_shared_flag();

  // The job's sink behind the clamp for the whole run.
  auto original = context.progress_sink;
  // Starts from the fraction the job has already reached, so this run can't pull the progress
  // back.
  auto clamped_sink = std::make_shared<ClampedSink>(original, context.last_fraction);
  context.progress_sink = clamped_sink;
  std::uint64_t total = 0;
  // Saturating addition keeps huge sizes from wrapping to a small total.
  for (const core::IntakeRecord& input : job.inputs) total = sat_add(total, input.size);
  // Decoding covers the range 0.10 to 0.45. The callback holds `context` by reference, so the
  // tracker may report only while that object lives.
  auto tracker = std::make_shared<ProgressTracker>(
      core::JobStage::Decode, std::max<std::uint64_t>(total, 1), 0.10F, 0.45F,
      [&context](core::JobStage stage, float fraction) {
        // The sink is looked up at the time of the report, so this goes through the clamp while it
        // is installed.
        if (context.progress_sink) context.progress_sink->report(stage, fraction);
        if (std::isfinite(fraction)) {
          context.last_fraction = std::max(context.last_fraction, std::min(fraction, 0.94F));
        }
      },
      context.clock);
  // The result is kept instead of being returned at once with QV_TRY, so the sink is restored and
  // the notes are added after a failure too.
  auto result = process_archive(job, context, guard, tracker, clamped);
  context.progress_sink = original;
  // Stages report to the sink directly as well as through the tracker, so the clamp's own highest
  // value is merged in.
  context.last_fraction = std::max(context.last_fraction, clamped_sink->last());
  append_archive_engine_notes(context.job_notes, clamped->load(), guard);
  return result;
}

core::Result<core::EngineOutput> ArchiveEngine::process_archive(
    const core::PlannedJob& plan, core::JobContext& context, const DiskGuard& guard,
    std::shared_ptr<ProgressTracker> tracker, SharedFlag clamped_time) const {
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Sniff, 0.05F);
  const core::OperationRecord& record = *plan.operation;
  const std::string_view id = record.id;
  // Creation branches off here because it may have several inputs, while the rest of this method
  // works on exactly one.
  if (one_of(kCreationIds, id)) {
    return compress_selection(plan, context, guard, tracker, clamped_time, seam_);
  }
  const bool extraction = id == "tool.archive.extract";
  if (!extraction && !one_of(kConversionIds, id) && !one_of(kRarConversionIds, id)) {
    return refuse(ErrorKind::UnsupportedConversion, plan.destination, "unsupported archive operation");
  }
  if (plan.inputs.size() != 1) {
    return refuse(ErrorKind::UnsupportedConversion, plan.destination, "unsupported archive operation");
  }
  const core::IntakeRecord& input = plan.inputs.front();
  const std::filesystem::path& path = input.path;
  if (!input.format) return refuse(ErrorKind::UnsupportedInput, path, "unknown archive format");
  const std::string format(input.format->as_str());
  if (!one_of(kArchiveFormats, format)) {
    return refuse(ErrorKind::UnsupportedInput, path, "archive format unsupported");
  }
  // Refused before the source is opened, since RAR is read through the external tool and there is
  // no other reader for it here.
  if (format == "rar" && !bsdtar_) return refuse(ErrorKind::UnsupportedInput, path, kRarMissingText);

  // The archive is opened through its pinned route: no link followed, the
  // identity compared with the intake's, and a FIFO never blocks the open.
  const platform::EntryRoute route = QV_TRY(core::open_pinned_input(input));
  auto opened = platform::route_open_file(route, false);
  if (!opened) return std::unexpected(core::error_from_io("open archive source", path, opened.error(), false));
  // A plain number that owns nothing: `opened`, or later `embedded`, keeps the descriptor open,
  // and both last until this method returns.
  int fd = opened->get();
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected(core::error_from_io("inspect archive source", path,
                                               core::IoError::from_errno(errno), false));
  }
  // The open descriptor is examined, not the path, so the file compared with the intake record is
  // the one that will be read. A different size, modification time or identity ends the job.
  if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != input.size ||
      status.st_mtim.tv_sec != input.modified.seconds ||
      static_cast<std::uint32_t>(status.st_mtim.tv_nsec) != input.modified.nanoseconds ||
      platform::identity_from_stat(status) != input.identity) {
    return refuse(ErrorKind::SourceChanged, path, "source changed since intake");
  }
  const auto file_size = static_cast<std::uint64_t>(status.st_size);
  // A ZIP after other data (a self-extracting stub) or before it (padding)
  // is read from a copy of its own bytes, so that its offsets count from its
  // start as they should and its end record ends the file.
  platform::UniqueFd embedded;
  if (format == "zip") {
    core::FdDetectionFile probe(fd);
    auto span = core::find_embedded_zip(probe);
    if (!span) return std::unexpected(core::error_from_io("inspect archive source", path, span.error(), false));
    // Offsets counted from the file's start (zip -A) need no copy.
    if (*span && ((*span)->start > 0 || (*span)->end < file_size)) {
      // With 4096 bytes of other data before a ZIP that ends a file of 10000 bytes, bytes 4096 to
      // 10000 are copied. From here on `fd` means the copy, while file_size still gives the size
      // of the whole source.
      embedded = QV_TRY(copy_embedded_archive(fd, (*span)->start, (*span)->end, plan.destination, path));
      fd = embedded.get();
    }
  }

  ArchiveBudget budget = archive_budget_for_job(context, guard, clamped_time, tracker);
  // Set for extraction alone, where the staged members are the output itself; in a conversion they
  // are temporary.
  budget.write_back_members = extraction;
  QV_TRY(check_archive_input(budget, file_size, path));
  // Skipped when a copy was already made, because that copy was cut to the ZIP's own end record.
  if (format == "zip" && !embedded) {
    if (auto rebuilt = QV_TRY(copy_rebuilt_zip(fd, budget, plan.destination, path))) {
      embedded = std::move(*rebuilt);
      fd = embedded.get();
      // Marks the budget so that note_tail can tell the user that part of the archive was left
      // out.
      note_unread_tail(budget);
    }
  }
  const ReaderLister lister;
  // A ZIP's directory is read once, for the index and the member pass.
  std::optional<ZipDirectorySummary> zip_directory;
  // The size the archive declares for its content, or none when the index gives no figure; the
  // users below each have a fallback or skip their step.
  const std::optional<std::uint64_t> declared =
      QV_TRY(index_archive(fd, format, path, budget, lister, &zip_directory));
  if (extraction) {
    // Without a declared size nothing exact can be tested ahead.
    if (declared) QV_TRY(check_disk_space(guard, EstimateKind::Exact, *declared));
  } else {
    const bool zip_target = fixed_output(record) && record.output_format.fixed == "zip";
    // A conversion needs room for the staged members and the new archive together; the source's
    // size stands in when none is declared.
    QV_TRY(check_disk_space(guard, zip_target ? EstimateKind::ZipOutput : EstimateKind::DoubledOutput,
                            declared.value_or(file_size)));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  // With no declared size the output limit serves as the total, so the fraction may stay low until
  // decoding ends.
  tracker->set_total(declared.value_or(budget.max_output_bytes));
  core::StagedOutputs folder = QV_TRY(core::stage_output_directory(context));
  // A TAR target is written on a helper thread, each member as soon as it is
  // staged (not with an injected test clock, which belongs to one thread).
  const bool streamed = !extraction && fixed_output(record) && !budget.clock &&
                        (record.output_format.fixed == "tar" || record.output_format.fixed == "gz");
  // The order of these declarations matters: on an early return they are destroyed in reverse, so
  // the repack goes first, then the remover, the writer and its file, and the staging folder last,
  // after everything that uses it.
  std::optional<core::StagedFile> streamed_output;
  std::optional<BoundedOutputWriter> streamed_out;
  std::unique_ptr<StagedFileRemover> remover;
  std::unique_ptr<StreamedTarRepack> repack;
  std::size_t handed_over = 0;
  std::function<void(const StagedMember&)> member_staged;
  if (streamed) {
    const std::string target(record.output_format.fixed);
    streamed_output = QV_TRY(core::stage_output_file(context, target));
    streamed_out.emplace(streamed_output->file.fd(), clone_budget(budget), path);
    streamed_out->pace_writeback();
    // Its files are removed once the members are all staged.
    remover = std::make_unique<StagedFileRemover>(kHeldRemovalThreads, true);
    repack = QV_TRY(StreamedTarRepack::start(*streamed_out, target, folder.root(), path, budget,
                                             remover.get()));
    // start may give no repack; the members are then written after decoding, into the same staged
    // file.
    if (repack) {
      // Counts what has been passed on, so the encoding step knows where to continue. This relies
      // on the readers handing members over in the order of the list they return.
      member_staged = [&](const StagedMember& m) {
        repack->add(m);
        ++handed_over;
      };
    }
  }

  SkippedEntryTally tally;
  SkippedMemberReporter reporter = [&tally](const std::filesystem::path&, const SkippedMember& m) {
    tally.record(m);
  };
  std::vector<StagedMember> members;
  const bool stream_format = format == "gz" || format == "xz" || format == "zst" ||
                             format == "tar.gz" || format == "tar.xz" || format == "tar.zst";
  if (stream_format) {
    CompressedStream stream = QV_TRY(open_compressed_stream(fd, format, path, budget));
    decode_ahead(stream, budget);
    // The content decides, not the format's name: a "gz" source may hold a TAR or one plain file.
    if (stream.looks_like_tar) {
      // No hand-over callback is passed here, so a streamed target receives these members after
      // decoding.
      members = QV_TRY(archive_consume_tar_stream(*stream.reader, stream.encoded_counter, path,
                                                  budget, &folder, reporter));
    } else {
      core::StagedFile single = QV_TRY(core::stage_output_file(context, format));
      StagedFileWriter writer(single.file.fd(), budget, path);
      const SingleStreamResult decoded = QV_TRY(decode_single_stream(stream, writer, path, budget));
      // An empty TAR leaves `members` empty and continues below, instead of coming out as a file.
      if (!decoded.empty_tar) {
        auto cell = std::make_shared<ChecksumCell>();
        cell->set(decoded.crc32);
        // Zero means the stream header gave no time, and the file keeps the one it has.
        if (stream.header_time != 0) {
          // UTIME_OMIT leaves the access time alone; the modification time gets whole seconds.
          const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(stream.header_time), 0}};
          if (::futimens(single.file.fd(), times) != 0) {
            return std::unexpected(core::error_from_io("set extracted modification time", path,
                                                       core::IoError::from_errno(errno), true));
          }
        }
        if (extraction) {
          // This return bypasses the later call of note_tail, so the notes are added here.
          note_tail(context, budget);
          QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
          return core::EngineOutput{core::ExtractedFile{
              make_member_validator(decoded.bytes, cell, budget), std::move(single.file), format}};
        }
        // The decoded file now becomes the input, and it may be far larger than the compressed
        // source, so its read limit is the output limit. The change is made on a copy, as `budget`
        // is used again below.
        ArchiveBudget single_budget = budget;
        single_budget.encoded_byte_limit = budget.max_output_bytes;
        members = QV_TRY(decode_archive_members(single.file.fd(), "single", path,
                                                stream.header_time, single_budget, &folder,
                                                reporter, member_staged));
      }
    }
  } else if (format == "rar") {
    // RAR members aren't handed over one by one either; the encoding step adds them.
    members = QV_TRY(read_rar_via_bsdtar(*bsdtar_, fd, path, budget, &folder, reporter));
  } else {
    // The directory read for the index is passed on when there is one; other formats get a null
    // pointer.
    members =
        QV_TRY(decode_archive_members(fd, format, path, 0, budget, &folder, reporter, member_staged,
                                      zip_directory ? &*zip_directory : nullptr));
  }
  if (!tally.empty()) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::EntriesSkipped, tally.note()});
  }
  note_tail(context, budget);
  core::job_report_fraction(context, core::JobStage::Decode, 0.5F);
  if (extraction) {
    QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
    // The staging folder itself is the result, so its ownership moves to the output.
    return core::EngineOutput{core::StagedTreeOutput{std::move(folder)}};
  }

  if (!fixed_output(record)) {
    return refuse(ErrorKind::UnsupportedConversion, path,
                  "archive operation requires a fixed output format");
  }
  const std::string target(record.output_format.fixed);
  std::uint64_t total = 0;
  for (const StagedMember& m : members) total = sat_add(total, m.size);
  // The same tracker starts a new stage, counted in member bytes and mapped to 0.5 to 0.8.
  tracker->begin(core::JobStage::Encode, std::max<std::uint64_t>(total, 1), 0.5F, 0.8F);
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile output;
  if (repack) {
    // The members the readers did not hand over one by one go now.
    for (; handed_over < members.size(); ++handed_over) repack->add(members[handed_over]);
    // Errors from the helper thread's writing have to be collected here, before the file is taken
    // as the output.
    QV_TRY(repack->finish());
    // The repack still refers to the writer on this file, so it is ended before the file is moved
    // away.
    repack.reset();
    output = std::move(*streamed_output);
  } else {
    if (streamed_output) {
      // Reached when a streamed target was prepared but start gave no repack; its file is reused
      // with a new writer.
      output = std::move(*streamed_output);
    } else {
      output = QV_TRY(core::stage_output_file(context, target));
    }
    BoundedOutputWriter out(output.file.fd(), budget, path);
    out.pace_writeback();
    // Made after the folder, so it has finished before the folder goes.
    remover = std::make_unique<StagedFileRemover>();
    QV_TRY(repack_staged_members(out, target, folder.root(), members, path, budget, remover.get()));
  }
  core::job_report_fraction(context, core::JobStage::Encode, 0.8F);
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  // The staging folder is removed while the archive is checked.
  auto listed = std::make_shared<const std::vector<StagedMember>>(std::move(members));
  // The folder and the remover move into the validator, so they outlive this method. `total` is
  // the sum of the member sizes; for TAR targets the check replaces it with its own estimate.
  output.validator = check_beside_removal(
      attach_archive_check(ArchiveCheckKind::Conversion, budget, target, listed, total, true),
      std::move(folder), std::move(remover), *listed);
  return core::EngineOutput{core::StagedFileOutput{core::NoDetails{}, std::move(output)}};
}

std::shared_ptr<const core::Engine> new_archive_engine() { return new_archive_engine(locate_bsdtar()); }

// The tool is fixed when the engine is made; without one, RAR sources are refused and their
// conversions listed as unavailable.
std::shared_ptr<const core::Engine> new_archive_engine(std::optional<BsdtarTool> bsdtar) {
  return std::make_shared<const ArchiveEngine>(std::move(bsdtar), statfs_free_space_probe());
}

}  // namespace quorvanta::engines::archive
