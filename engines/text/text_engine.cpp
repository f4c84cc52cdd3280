/*
 * Takes one text or subtitle file from pinned input to staged output, with the whole content in
 * memory. engine_run reads and decodes it, convert_text sends it either to the document writer or
 * through a list of cues, and write_staged puts the result on disk. The output bytes and cue times
 * then move into the validator, which holds the file against them. The domain given to the
 * constructor decides the claimed ids, the engine id and the route of a conversion. Deadline
 * checks sit between the steps, so a late job ends there.
 */
#include "engines/text/text_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "core/textconv/html_output.h"
#include "core/textconv/subtitle.h"
#include "core/textconv/text_budget.h"
#include "core/textconv/text_cues.h"
#include "core/textconv/text_input.h"
#include "core/textconv/text_validation.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::text {

using core::Error;
using core::ErrorKind;
using core::kTextOperation;

namespace {

// 262144 bytes, the most that is written between two stage reports.
constexpr std::size_t kWriteChunk = std::size_t{256} << 10;

// The framework's validator slot over the text output check.
class TextOutputValidator final : public core::FileValidator {
 public:
  explicit TextOutputValidator(core::TextOutputExpectation expected) : expected_(std::move(expected)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& /*limits*/,
                              const core::ValidationProgress& /*progress*/) const override {
    return core::validate_text_output(fd, path, expected_);
  }

 private:
  // Holds its own copy of what is expected, because the validator leaves engine_run with the
  // staged file.
  core::TextOutputExpectation expected_;
};

std::unexpected<Error> text_failure(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return std::unexpected(core::error_with_detail(kind, kTextOperation, path, detail));
}

// "txt" of "convert.txt.md".
std::string_view source_format_of(std::string_view operation_id) {
  // Needs an id with two dots. Here they are at 7 and 11, so 11 - 7 - 1 = 3 characters from
  // position 8 are taken.
  const std::size_t first = operation_id.find('.');
  const std::size_t second = operation_id.find('.', first + 1);
  return operation_id.substr(first + 1, second - first - 1);
}

core::SubtitleFormat subtitle_format(std::string_view extension) {
  if (extension == "srt") return core::SubtitleFormat::Srt;
  if (extension == "vtt") return core::SubtitleFormat::Vtt;
  // Whatever is neither srt nor vtt counts as plain text, so a caller must have settled the format
  // beforehand.
  return core::SubtitleFormat::Txt;
}

// Opens the pinned input through its checked route (no link followed) and
// proves it is still the file intake saw: same identity, size and time.
core::Result<std::string> read_pinned_text(const core::IntakeRecord& input, const core::TextBudget& budget) {
  const std::filesystem::path& path = input.path;
  const platform::EntryRoute route = QV_TRY(core::open_pinned_input(input));
  auto fd = platform::route_open_file(route, false);
  if (!fd) return std::unexpected(core::error_from_io("open text source", path, std::move(fd).error(), false));
  struct stat status {};
  // Asks the open descriptor, not the path: the file compared with the intake record is then the
  // very one read below, even if the path comes to name another file in between.
  if (platform::syscalls().fstat(fd->get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect text source", path, core::IoError::from_errno(errno), false));
  }
  if (!core::pinned_status_matches(input, status)) {
    return text_failure(ErrorKind::SourceChanged, path, "source changed since intake");
  }
  return core::read_text_file(fd->get(), core::text_read_cap(budget), path, budget);
}

// `timings` is nullopt where the output has no cue times to check: documents, and plain text made
// from subtitles. An empty list is different, a subtitle output without cues.
struct Converted {
  std::string bytes;
  std::optional<core::CueTimings> timings;
};

core::CueTimings timings_of(const std::vector<core::Cue>& cues) {
  core::CueTimings timings;
  timings.reserve(cues.size());
  for (const core::Cue& cue : cues) timings.emplace_back(cue.start_ms, cue.end_ms);
  return timings;
}

// "Skipped the cue at line 7, which is not a valid cue." or, for several,
// the first ten lines and how many more.
std::string skipped_cues_note(std::span<const std::size_t> lines) {
  if (lines.size() == 1) return fmt::format("Skipped the cue at line {}, which is not a valid cue.", lines[0]);
  std::string out = fmt::format("Skipped {} cues that are not valid, at lines ", lines.size());
  // With 12 lines the first ten are listed and the note ends in " and 2 more."; with exactly ten
  // that tail is left out. Callers pass at least one line.
  const std::size_t shown = std::min<std::size_t>(lines.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) out += fmt::format("{}{}", i == 0 ? "" : ", ", lines[i]);
  if (shown < lines.size()) out += fmt::format(" and {} more", lines.size() - shown);
  return out + ".";
}

// `text` may be emptied once it is no longer needed.
core::Result<Converted> convert_text(std::string& text, std::string_view operation_id, std::string_view extension,
                                     core::EngineDomain domain, std::string_view detected,
                                     const std::filesystem::path& path, const core::TextBudget& budget,
                                     core::JobContext& context) {
  std::string_view source = source_format_of(operation_id);
  const bool subtitle_target = extension == "srt" || extension == "vtt";
  // Covers the md, html and txt targets of the Documents instance. The txt target of the subtitle
  // instance fails the domain test and goes through cues instead.
  if (domain == core::EngineDomain::Documents && !subtitle_target) {
    return Converted{QV_TRY(core::write_html_document(text, source, extension, path, budget, &text)), std::nullopt};
  }
  // A text that already holds cues (detected as SRT or WebVTT) keeps their
  // times: it is read as the subtitles it is.
  const bool holds_cues = subtitle_target && domain == core::EngineDomain::Documents &&
                          (detected == "srt" || detected == "vtt");
  // For "convert.txt.srt" with detected "vtt" the source changes from "txt" to "vtt", so the
  // parser below is told to read WebVTT.
  if (holds_cues) source = detected;
  std::vector<core::Cue> cues;
  // Prose has no times of its own, so its cues are made from the text, and a note on how that went
  // is passed to the report.
  if (subtitle_target && domain == core::EngineDomain::Documents && !holds_cues) {
    core::TextCues made = QV_TRY(core::make_text_cues(text, path, budget));
    if (made.note) context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, std::move(*made.note)});
    cues = std::move(made.cues);
  } else {
    // Invalid cues do not fail the conversion by themselves: their line numbers are collected here
    // and reported in one note.
    std::vector<std::size_t> skipped;
    cues = QV_TRY(core::parse_subtitles(text, subtitle_format(source), path, budget, &skipped));
    if (!skipped.empty()) {
      context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, skipped_cues_note(skipped)});
    }
  }
  Converted converted;
  converted.bytes = QV_TRY(core::write_subtitles(cues, subtitle_format(extension), path, budget));
  // Plain text keeps no cue timings to compare against.
  if (subtitle_target) converted.timings = timings_of(cues);
  return converted;
}

core::Result<void> write_staged(const core::StagedFile& staged, std::string_view bytes, core::JobContext& context) {
  const std::filesystem::path& path = staged.file.path();
  while (!bytes.empty()) {
    // Reported before each piece, so an error from the report stops a long write between pieces.
    QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
    const std::size_t piece = std::min(bytes.size(), kWriteChunk);
    // write may take fewer bytes than asked, which is why the view advances by `wrote` and not by
    // `piece`. When each call takes its full piece, 600 KiB go out as 256, 256 and 88 KiB.
    const ssize_t wrote = ::write(staged.file.fd(), bytes.data(), piece);
    if (wrote < 0) {
      return std::unexpected(core::error_from_io("write text output", path, core::IoError::from_errno(errno), true));
    }
    // A write without progress would leave the view unchanged and repeat this loop for ever, so it
    // becomes an error.
    if (wrote == 0) {
      return std::unexpected(core::error_from_io(
          "write text output", path, core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"), true));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

std::string_view TextEngine::engine_id() const {
  return domain_ == core::EngineDomain::Documents ? "text" : "text-subtitles";
}

std::span<const std::string_view> TextEngine::claimed_operations() const {
  // The domain is the sole selector: a value other than Documents gives the subtitle list, as it
  // gives the subtitle id above.
  if (domain_ == core::EngineDomain::Documents) return kTextOperations;
  return kSubtitleOperations;
}

core::EngineDescriptor TextEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = std::string(engine_id()) + " 1.1.0";
  for (const std::string_view id : claimed_operations()) {
    // An id that the catalog lacks is not offered, though engine_run would still recognise it as
    // claimed.
    const bool known = std::ranges::any_of(core::operation_catalog(),
                                           [&](const core::OperationRecord& record) { return record.id == id; });
    if (known) descriptor.operations.emplace(id);
  }
  return descriptor;
}

core::Result<core::EngineOutput> TextEngine::engine_run(const core::PlannedJob& job, core::JobContext& context) const {
  if (job.inputs.empty()) {
    return text_failure(ErrorKind::UnsupportedInput, job.destination, "missing text input");
  }
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  const auto claimed = claimed_operations();
  // The claim depends on the instance: "convert.srt.vtt" is refused here by "text" and accepted by
  // "text-subtitles".
  if (job.inputs.size() > 1 || job.operation == nullptr ||
      std::ranges::find(claimed, job.operation->id) == claimed.end()) {
    return text_failure(ErrorKind::UnsupportedConversion, path, "unsupported text operation");
  }
  const core::OperationRecord& operation = *job.operation;
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Sniff, core::stage_fraction(core::JobStage::Sniff));
  const core::TextBudget budget = core::text_budget_from_context(context);
  QV_TRY(core::text_check_budget(budget, 1, 1, path));

  std::string raw = QV_TRY(read_pinned_text(input, budget));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  const bool fixed_file = operation.output_kind == core::OutputKind::Files &&
                          operation.output_format.tag == core::OutputFormatTag::Fixed;
  const std::string_view extension = fixed_file ? operation.output_format.fixed : std::string_view();
  // True only for text turned into subtitles. SRT to WebVTT belongs to the other domain and gets
  // its rule from the source format below.
  const bool subtitle_target = domain_ == core::EngineDomain::Documents && (extension == "srt" || extension == "vtt");
  const std::string_view source = source_format_of(operation.id);
  // "convert.txt.srt" drops all control characters, "convert.srt.vtt" drops them but keeps tabs,
  // and "convert.md.html" refuses them.
  const core::TextControls controls = subtitle_target                       ? core::TextControls::DropAll
                                      : source == "srt" || source == "vtt" ? core::TextControls::DropButTab
                                                                           : core::TextControls::Refuse;
  std::string text = QV_TRY(core::decode_text_input(std::move(raw), path, controls));
  // A moved-from string may still hold memory; swapping with a temporary releases it before the
  // conversion needs its own.
  std::string().swap(raw);
  QV_TRY(core::text_check_deadline(budget, path));
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  if (!fixed_file || extension.empty()) {
    return text_failure(ErrorKind::UnsupportedConversion, path, "expected fixed text output");
  }

  // Empty when intake recorded no format; the text is then treated as prose, not as existing cues.
  const std::string_view detected = input.format ? input.format->as_str() : std::string_view();
  Converted converted =
      QV_TRY(convert_text(text, operation.id, extension, domain_, detected, path, budget, context));
  // convert_text may or may not have emptied the input, so it is released here before the output
  // is staged.
  std::string().swap(text);
  QV_TRY(core::text_check_deadline(budget, path));
  core::job_report_fraction(context, core::JobStage::Transform, 0.48F);
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  core::StagedFile staged = QV_TRY(core::stage_output_file(context, extension));
  QV_TRY(write_staged(staged, converted.bytes, context));
  // The bytes move only after write_staged has finished with them. The extension is copied into a
  // string, as the view belongs to the catalog record.
  staged.validator = core::CustomValidator{std::make_shared<const TextOutputValidator>(core::TextOutputExpectation{
      std::move(converted.bytes), std::move(converted.timings), budget, std::string(extension)})};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

std::shared_ptr<const core::Engine> new_text_engine() {
  return std::make_shared<const TextEngine>(core::EngineDomain::Documents);
}

std::shared_ptr<const core::Engine> new_subtitle_text_engine() {
  return std::make_shared<const TextEngine>(core::EngineDomain::TextSubtitles);
}

}  // namespace quorvanta::engines::text
