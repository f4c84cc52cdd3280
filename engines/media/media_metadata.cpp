/*
 * Reads and rewrites the tags of audio and video files through FFmpeg, copying the streams without
 * re-encoding. Reads and edits both pick a demuxer from the container table, check that the input
 * still matches its intake record, and take a snapshot of tags, streams and chapters from an
 * ffmetadata export. A read turns that snapshot into fields. An edit also measures stream
 * durations, builds its arguments from the snapshot, writes a staged file and attaches a validator
 * holding the snapshot; when the validator runs, it takes a second snapshot, of the staged file,
 * and compares the two.
 */
#include "engines/media/media_metadata.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/catalog/catalog_rows.h"
#include "core/error/utf8.h"
#include "core/output/staging.h"
#include "engines/media/audio_integrity.h"
#include "engines/media/audio_runs.h"
#include "engines/media/audio_tools.h"
#include "engines/media/container_walk.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/ffmpeg_output.h"
#include "engines/media/header_probe.h"
#include "engines/media/id3_comment.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_engine.h"
#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;
namespace fs = std::filesystem;
__extension__ typedef __int128 I128;

// The order here is the order of the fields a read returns. Names are in the form
// normalize_metadata_key gives, in lower case and with a single "location", because they are
// looked up in a map of normalized keys.
constexpr std::array<Sv, 11> kAudioKeys = {"title", "artist", "album", "album_artist", "composer", "genre",
                                           "date",  "track",  "disc",  "comment",      "copyright"};
constexpr std::array<Sv, 9> kVideoKeys = {"title", "artist",    "comment",  "description", "date",
                                          "genre", "copyright", "keywords", "location"};
constexpr Sv kAudioEdit = "tool.audio.edit_metadata";
constexpr Sv kVideoEdit = "tool.video.edit_metadata";

struct ContainerRow {
  Sv operation;
  Sv format;
  Sv demuxer;
  Sv muxer;
};
// Operation and format must match in the same row: mp4 belongs to the video edit only, so the
// audio edit refuses it. Demuxer and muxer can differ, as for m4a, which is read with "mov" and
// written with "ipod".
constexpr std::array<ContainerRow, 8> kContainers = {{
    {kAudioEdit, "mp3", "mp3", "mp3"},
    {kAudioEdit, "m4a", "mov", "ipod"},
    {kAudioEdit, "wav", "wav", "wav"},
    {kAudioEdit, "flac", "flac", "flac"},
    {kVideoEdit, "mp4", "mov", "mp4"},
    {kVideoEdit, "mov", "mov", "mov"},
    {kVideoEdit, "mkv", "matroska", "matroska"},
    {kVideoEdit, "gif", "gif", "gif"},
}};

std::optional<std::span<const Sv>> keys_for(Sv operation_id) {
  if (operation_id == kAudioEdit) return std::span<const Sv>(kAudioKeys);
  if (operation_id == kVideoEdit) return std::span<const Sv>(kVideoKeys);
  return std::nullopt;
}

core::Error metadata_error(core::ErrorKind kind, const fs::path& path, Sv detail) {
  return media_error(kind, kEditMediaMetadata, path, detail);
}

core::Error invalid_export(const fs::path& path) {
  return metadata_error(core::ErrorKind::DecodeFailed, path, "Invalid FFMETADATA export");
}

bool contains_key(std::span<const Sv> keys, Sv key) { return std::ranges::find(keys, key) != keys.end(); }

// Entries that normalize to one key collapse and the last one wins: "location=A" followed by
// "location-eng=B" leaves "location" with B.
std::map<std::string, std::string> normalized_map(std::span<const MetadataEntry> entries) {
  std::map<std::string, std::string> map;
  for (const MetadataEntry& entry : entries) map[normalize_metadata_key(entry.key)] = entry.value;
  return map;
}

void append(std::vector<std::string>& args, std::initializer_list<Sv> items) {
  for (const Sv item : items) args.emplace_back(item);
}

void append(ArgumentList& args, std::span<const std::string> items) {
  for (const std::string& item : items) args.push_back(core::text_arg(item));
}

bool is_cover(const MediaStream& stream) { return stream.attached_pic; }
bool is_picture_video(const MediaStream& stream) {
  return stream.kind == MediaStreamKind::Video && !stream.attached_pic;
}

// One frame's length in microseconds, rounded up, or 10 ms where no frame rate applies. 25 fps
// gives 40000 and 29.97 fps gives 33367.
std::uint64_t frame_tolerance_us(const MediaStream& stream) {
  if (stream.kind == MediaStreamKind::Video && stream.frame_rate && *stream.frame_rate > 0) {
    return static_cast<std::uint64_t>(std::ceil(1000000.0 / *stream.frame_rate));
  }
  return 10000;
}

// Subtracts the smaller from the larger, because an unsigned difference would wrap the other way
// round. A difference equal to the tolerance still passes: 5 and 8 are within 3.
bool within(std::uint64_t a, std::uint64_t b, std::uint64_t tolerance) {
  return (a > b ? a - b : b - a) <= tolerance;
}

// The audio integrity check of an input or a staged copy: declared duration
// against a full decode.
core::Result<void> check_audio_decodes(const MediaInput& media, const fs::path& path, Sv format_id,
                                       std::uint64_t bound, const core::CancelFlag& cancel) {
  // Other formats, such as mp4, mkv and gif, pass here without a decode; verify_metadata_edit has
  // steps of its own for them.
  constexpr std::array<Sv, 8> kAudioFormats = {"m4a", "mp3", "ogg", "wav", "wma", "aiff", "flac", "opus"};
  if (std::ranges::find(kAudioFormats, format_id) == kAudioFormats.end()) return {};
  const AudioFormatProfile* profile = QV_TRY(audio_tool_input_profile(format_id, path));
  // A clone, so that the cut set below for an MP3 doesn't reach the caller's context.
  MediaInput copy = clone_media_input(media);
  DeclaredDuration declared;
  {
    const ContainerWalkContext walk = QV_TRY(open_pinned_media_input(copy, path, cancel, bound));
    declared = QV_TRY(inspect_audio_header(walk, format_id));
    if (format_id == "mp3") {
      // When the tag inspection reports a cut, the decode reads the file only up to audio_end, so
      // that the bytes after it are not taken for sound. Without a cut the override is cleared and
      // the whole file is read.
      const Mp3TagCut cut = QV_TRY(open_and_inspect_mp3_tags(walk));
      copy = media_input_set_override(std::move(copy), path,
                                      cut.cut ? std::optional<std::uint64_t>(cut.audio_end) : std::nullopt);
    }
  }
  auto decoded = run_ffmpeg_decode_audio(copy, path, profile->description(), bound, cancel,
                                         core::ErrorKind::DecodeFailed);
  if (!decoded) return std::unexpected(audio_decode_failure_as_damaged(path, std::move(decoded).error()));
  auto header = parse_media_header(path, decoded->stderr, media.limits.max_entries, true);
  if (!header) return std::unexpected(append_stderr_tail(std::move(header).error(), decoded->stderr));
  std::uint32_t rate = 8000;
  for (const MediaStream& stream : header->streams) {
    if (stream.kind == MediaStreamKind::Audio && stream.sample_rate) {
      rate = *stream.sample_rate;
      break;
    }
  }
  return check_audio_integrity(path, declared, decoded->decoded_us, audio_duration_tolerance_us(format_id, rate));
}

// Carries all that verify_metadata_edit needs, because the staged file is checked after
// edit_media_metadata has returned. The MediaInput inside also keeps the pinned-input table alive
// until then.
class MetadataEditValidator final : public core::FileValidator {
 public:
  explicit MetadataEditValidator(MetadataEditCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int, const fs::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return verify_metadata_edit(check_, path);
  }

 private:
  MetadataEditCheck check_;
};

// Operation, input count, container and edits are settled before FFmpeg's presence is looked at,
// so a bad request gets its own error even without FFmpeg. The source is compared with its intake
// record before its tags are exported. The result is a staged file that still has to pass its
// validator.
core::Result<core::EngineOutput> edit_media_metadata(const std::optional<core::ProbedFfmpeg>& ffmpeg,
                                                     const std::string& unavailable_reason,
                                                     const core::PlannedJob& job, core::JobContext& context) {
  const Sv id = job.operation->id;
  const auto keys = keys_for(id);
  if (!keys) {
    return std::unexpected(metadata_error(core::ErrorKind::UnsupportedConversion, job.destination,
                                          "Unsupported metadata operation"));
  }
  if (job.inputs.size() != 1) {
    return std::unexpected(metadata_error(core::ErrorKind::InvalidOptions, job.destination,
                                          "Metadata editing requires one input"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  const MetadataContainer container = QV_TRY(resolve_metadata_container(id, input));
  core::MetadataEdits edits = QV_TRY(core::validate_metadata_edits(job.params, *keys, input.path));
  // GIF is treated as unable to hold tags, so a request to set keys is refused by name before
  // FFmpeg starts, while a removal goes on.
  if (container.demuxer == "gif" && !edits.set.empty()) {
    std::vector<std::string> names;
    for (const auto& [key, value] : edits.set) names.push_back(key);
    return std::unexpected(unstorable_keys_error(input.path, names));
  }
  if (!ffmpeg) {
    return std::unexpected(metadata_error(core::ErrorKind::UnsupportedConversion, input.path, unavailable_reason));
  }
  const core::EngineLimits& bounds = context.engine_limits;
  if (bounds.max_output_bytes == 0 || bounds.max_output_entries == 0 || bounds.max_output_depth == 0) {
    return std::unexpected(media_limit_error(input.path, "Positive entry, depth and output byte bounds required"));
  }
  MediaInput media = media_input_new(ffmpeg->command.program, media_deadline_of(context), media_limits_of(context));
  media.fd_protocol = ffmpeg->capabilities.input_protocols.contains("fd");
  const core::CancelFlag cancel = context.cancel;
  const std::uint64_t bound = media.limits.input_byte_bound;
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  QV_TRY(check_metadata_input_unchanged(media, input, bound));
  {
    const ContainerWalkContext walk = QV_TRY(open_pinned_media_input(media, input.path, cancel, bound));
    QV_TRY(inspect_media_container(walk, container.demuxer == "matroska" ? Sv("mkv") : Sv(container.demuxer)));
  }
  // Taken before the edit and used to the end: the arguments and the notes are built from it, and
  // the validator measures the staged file against its durations.
  MetadataSnapshot before = QV_TRY(export_and_measure_media(media, input.path, container.demuxer, bound, cancel));
  const bool playable = std::ranges::any_of(before.header.streams, [](const MediaStream& stream) {
    return stream.kind == MediaStreamKind::Audio || is_picture_video(stream);
  });
  if (!playable) {
    return std::unexpected(metadata_error(core::ErrorKind::UnsupportedInput, input.path,
                                          "Metadata input has no audio or video stream"));
  }
  const Sv format_id = input.format->as_str();
  // A damaged input ends the job here, so if the same check fails later on the staged copy, the
  // input itself had passed it.
  QV_TRY(check_audio_decodes(media, input.path, format_id, bound, cancel));

  auto note = [&](Sv text) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::MetadataDropped, std::string(text)});
  };
  if (std::ranges::any_of(before.global_entries, [](const MetadataEntry& e) { return e.key == "encoder"; })) {
    note("The encoder tag couldn't be kept and was removed.");
  }
  if (edits.remove_all) {
    if (std::ranges::any_of(before.header.streams, is_cover)) note("Cover art was removed");
    if (before.chapter_count > 0) note("Chapters were removed");
    if (container.demuxer == "gif") note("nothing to remove");
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format_id));
  // FFmpeg opens the file by its path and writes through a descriptor of its own, so this handle
  // is closed first. The file already exists by then, which is why -y is passed below.
  staged.file.close_handle();
  ArgumentList args = QV_TRY(ffmpeg_job_args(media, input.path, container.demuxer, std::nullopt, "error"));
  append(args, metadata_edit_args(id, before, edits, container.demuxer));
  // FFmpeg stops writing at about this size without failing the run, so a copy cut short is left
  // for the duration check in the validator to catch.
  args.push_back(core::text_arg("-fs"));
  args.push_back(core::text_arg(std::to_string(bounds.max_output_bytes)));
  args.push_back(core::text_arg("-f"));
  args.push_back(core::text_arg(container.muxer));
  args.push_back(core::text_arg("-y"));
  args.push_back(core::text_arg(QV_TRY(ffmpeg_path_arg(staged.file.path(), false, 0))));
  const MediaPathBound paths[] = {{input.path, bound}, {staged.file.path(), bounds.max_output_bytes}};
  QV_TRY(run_ffmpeg_media(media, args, paths, cancel));
  // Has to run after FFmpeg has finished the file and before the validator looks at it, so that
  // the final tags are the ones checked.
  if (container.muxer == "mp3") QV_TRY(write_id3_comment_frames(staged.file.path(), bounds.max_output_bytes));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  // The last use of before, media and edits, which are moved away here; code that reads them has
  // to stay above. The initializer is positional and depends on the field order of
  // MetadataEditCheck.
  staged.validator = core::CustomValidator{std::make_shared<const MetadataEditValidator>(MetadataEditCheck{
      std::move(before), std::move(media), std::move(edits), container.demuxer, cancel, std::string(format_id),
      bounds.max_output_bytes})};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

class MediaMetadataEngine final : public core::Engine {
 public:
  MediaMetadataEngine(std::optional<core::ProbedFfmpeg> ffmpeg, std::string reason)
      : ffmpeg_(std::move(ffmpeg)), unavailable_reason_(std::move(reason)) {}

  Sv engine_id() const override { return "media-metadata"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Metadata; }
  core::EngineDescriptor engine_describe() const override {
    core::EngineDescriptor descriptor;
    descriptor.display = ffmpeg_ ? ffmpeg_->capabilities.version : unavailable_reason_;
    for (const core::OperationRecord& row : core::catalog_rows::media_metadata_rows()) {
      if (ffmpeg_) {
        descriptor.operations.emplace(row.id);
        descriptor.notes.emplace(std::string(row.id), "Metadata is edited without re-encoding.");
      } else {
        descriptor.notes.emplace(std::string(row.id), unavailable_reason_);
      }
    }
    return descriptor;
  }
  core::Result<core::MetadataValue> engine_read_metadata(const core::OperationRecord& record,
                                                         const core::IntakeRecord& input,
                                                         const core::MetadataBudget& budget,
                                                         const core::CancelFlag& cancel) const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override {
    return edit_media_metadata(ffmpeg_, unavailable_reason_, job, context);
  }

 private:
  std::optional<core::ProbedFfmpeg> ffmpeg_;
  std::string unavailable_reason_;
};

// Takes the short path: one export without stream durations, no container walk and no decode. The
// answer says which tags exist, not whether the sound or pictures can be decoded.
core::Result<core::MetadataValue> MediaMetadataEngine::engine_read_metadata(const core::OperationRecord& record,
                                                                            const core::IntakeRecord& input,
                                                                            const core::MetadataBudget& budget,
                                                                            const core::CancelFlag& cancel) const {
  const auto keys = keys_for(record.id);
  if (!keys) {
    return std::unexpected(metadata_error(core::ErrorKind::UnsupportedConversion, input.path,
                                          "Metadata reading is not supported for this operation"));
  }
  const MetadataContainer container = QV_TRY(resolve_metadata_container(record.id, input));
  if (!ffmpeg_) {
    return std::unexpected(metadata_error(core::ErrorKind::UnsupportedConversion, input.path, unavailable_reason_));
  }
  const auto now = std::chrono::steady_clock::now();
  const auto budget_time = std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget.engine.wall_clock_limit);
  // Adding a very large limit to the current time would overflow the clock's count, so the test is
  // made by subtraction and the deadline stops at the largest time point.
  const MediaDeadline deadline =
      budget_time > MediaDeadline::max() - now ? MediaDeadline::max() : now + budget_time;
  MediaLimits limits;
  limits.allocation_budget = budget.intake.max_decode_alloc_bytes;
  limits.input_byte_bound = budget.intake.max_stream_input_bytes;
  limits.max_entries = budget.engine.max_output_entries;
  limits.max_depth = budget.engine.max_output_depth;
  limits.max_picture_side = budget.intake.max_image_side;
  MediaInput media = media_input_new(ffmpeg_->command.program, deadline, limits);
  media.fd_protocol = ffmpeg_->capabilities.input_protocols.contains("fd");
  QV_TRY(check_metadata_input_unchanged(media, input, limits.input_byte_bound));
  const MetadataSnapshot snapshot =
      QV_TRY(export_media_metadata(media, input.path, container.demuxer, limits.input_byte_bound, cancel));
  auto summary = std::make_shared<core::MetadataSummary>();
  if (snapshot.chapter_count > 0) summary->notes.emplace_back("Chapters are present.");
  if (std::ranges::any_of(snapshot.header.streams, is_cover)) summary->notes.emplace_back("Cover art is present.");
  const bool gif = container.demuxer == "gif";
  if (!gif) summary->fields = build_metadata_fields(*keys, snapshot.global_entries);
  for (const auto& section : snapshot.stream_sections) summary->other_count += section.size();
  if (!gif) {
    for (const MetadataEntry& entry : snapshot.global_entries) {
      // Compared in normalized form: in a video "location-eng" is the known key "location" and
      // isn't counted, while in an audio file the same tag is counted, since the audio keys have
      // no location.
      if (!contains_key(*keys, normalize_metadata_key(entry.key))) ++summary->other_count;
    }
  }
  return summary;
}

}  // namespace

std::span<const Sv> audio_metadata_keys() { return kAudioKeys; }
std::span<const Sv> video_metadata_keys() { return kVideoKeys; }

core::Result<MetadataContainer> resolve_metadata_container(Sv operation_id, const core::IntakeRecord& input) {
  if (input.format) {
    const Sv format = input.format->as_str();
    for (const ContainerRow& row : kContainers) {
      if (row.operation == operation_id && row.format == format) {
        return MetadataContainer{std::string(row.demuxer), std::string(row.muxer)};
      }
    }
  }
  return std::unexpected(metadata_error(core::ErrorKind::UnsupportedInput, input.path, "Unsupported metadata input type"));
}

// Compares size and modification time, down to the nanosecond, with the intake record. fstat asks
// the opened descriptor and not the path, so the answer concerns the very file that was opened,
// even if the path is replaced in between.
core::Result<void> check_metadata_input_unchanged(const MediaInput& media, const core::IntakeRecord& input,
                                                  std::uint64_t bound) {
  QV_TRY(pin_media_input(media, input));
  const platform::UniqueFd fd = QV_TRY(open_media_input(media, input.path, bound));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(
        core::error_from_io("inspect metadata input", input.path, core::IoError::from_errno(errno), false));
  }
  const bool same = static_cast<std::uint64_t>(st.st_size) == input.size &&
                    st.st_mtim.tv_sec == input.modified.seconds &&
                    static_cast<std::uint32_t>(st.st_mtim.tv_nsec) == input.modified.nanoseconds;
  if (!same) return std::unexpected(metadata_error(core::ErrorKind::SourceChanged, input.path, "Source changed since intake"));
  return {};
}

// Turns an ffmetadata export into global tags, one tag list for each [STREAM] and a chapter count.
// A malformed line rejects the whole export, while the header line alone is a valid, empty one.
// The byte bound is tested before the text is looked at.
core::Result<FfmetadataExport> parse_ffmetadata(const fs::path& path, Sv bytes, std::uint64_t entry_bound) {
  if (bytes.size() > kFfmetadataByteBound) {
    return std::unexpected(media_limit_error(path, "Metadata export exceeded byte bound"));
  }
  constexpr Sv kHeader = ";FFMETADATA1\n";
  if (!core::is_valid_utf8(bytes) || !bytes.starts_with(kHeader)) return std::unexpected(invalid_export(path));
  bytes.remove_prefix(kHeader.size());

  // Lines, keeping escaped line feeds with their backslash.
  std::vector<std::string> lines;
  std::string line;
  bool escaped = false;
  auto feed = [&](char c) {
    if (c == '\n' && !escaped) {
      lines.push_back(std::move(line));
      line.clear();
      return;
    }
    // A backslash escapes the next character unless it is escaped itself. After two backslashes
    // the flag is off again, so a line feed ends the line; after a single one the line feed stays
    // in the text.
    escaped = c == '\\' ? !escaped : false;
    line.push_back(c);
  };
  for (const char c : bytes) feed(c);
  const bool ended = bytes.empty() || bytes.back() == '\n' ? !escaped : false;
  if (!ended) {
    // Closes a last line that has no line feed. After a dangling backslash, as in "title=a\", the
    // added line feed is itself escaped and stays in the line, so the export is refused.
    feed('\n');
    if (escaped || !line.empty()) return std::unexpected(invalid_export(path));
  }

  FfmetadataExport result;
  enum class Section { Global, Stream, Chapter } section = Section::Global;
  std::uint64_t counted = 0;
  for (const std::string& text : lines) {
    // Tested on the raw line: FFmpeg writes a key that starts with '#' or ';' with a backslash in
    // front, so it isn't mistaken for a comment. Skipped lines don't use up the entry bound, but
    // section headings do.
    if (text.empty() || text.front() == '#' || text.front() == ';') continue;
    if (++counted > entry_bound) return std::unexpected(media_limit_error(path, "Metadata entry count exceeded"));
    if (text == "[STREAM]") {
      result.stream_sections.emplace_back();
      section = Section::Stream;
      continue;
    }
    if (text == "[CHAPTER]") {
      ++result.chapter_count;
      section = Section::Chapter;
      continue;
    }
    MetadataEntry entry;
    bool in_value = false;
    // Unescapes and splits in one pass, because only an unescaped '=' separates, and only the
    // first one: "a\=b=c=d" gives the key "a=b" and the value "c=d".
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\\') {
        if (i + 1 == text.size()) return std::unexpected(invalid_export(path));
        c = text[++i];
      } else if (c == '=' && !in_value) {
        in_value = true;
        continue;
      }
      (in_value ? entry.value : entry.key).push_back(c);
    }
    if (!in_value) return std::unexpected(invalid_export(path));
    // The later key comparisons and normalize_metadata_key rely on lower case; values keep theirs.
    entry.key = lower_ascii(entry.key);
    // Chapter entries must be well formed and count towards the bound, but only the number of
    // chapters is kept. back() is valid because the [STREAM] heading has added a list first.
    if (section == Section::Global) {
      result.global_entries.push_back(std::move(entry));
    } else if (section == Section::Stream) {
      result.stream_sections.back().push_back(std::move(entry));
    }
  }
  return result;
}

// Expects a lower-case key. "location-" has 9 characters, so a length of 12 leaves exactly three
// letters: "location-eng" becomes "location", while "location-en" stays as it is.
std::string normalize_metadata_key(Sv key) {
  if (key == "com.apple.quicktime.location.iso6709") return "location";
  if (key.size() == 12 && key.starts_with("location-") &&
      std::ranges::all_of(key.substr(9), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return "location";
  }
  return std::string(key);
}

// Returns one field for each known key, in the order of `keys`, with no value where the file lacks
// the tag. Other tags don't appear; engine_read_metadata counts them.
std::vector<core::MetadataField> build_metadata_fields(std::span<const Sv> keys,
                                                       std::span<const MetadataEntry> global_entries) {
  const std::map<std::string, std::string> map = normalized_map(global_entries);
  std::vector<core::MetadataField> fields;
  for (const Sv key : keys) {
    core::MetadataField field;
    field.key = std::string(key);
    field.label = field.key;
    if (!field.label.empty() && field.label[0] >= 'a' && field.label[0] <= 'z') field.label[0] = static_cast<char>(field.label[0] - 32);
    std::ranges::replace(field.label, '_', ' ');
    if (const auto found = map.find(field.key); found != map.end()) field.value = found->second;
    field.editable = key != "location";
    fields.push_back(std::move(field));
  }
  return fields;
}

namespace {

core::Result<std::string> read_export_file(const fs::path& path, const fs::path& file) {
  std::string text;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(core::error_from_io("export media metadata", file, core::IoError::from_errno(EIO), false));
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(core::error_from_io("export media metadata", file, core::IoError::from_errno(EIO), false));
  if (text.size() > kMediaCaptureLimit) return std::unexpected(media_limit_error(path, "Metadata export exceeded capture bound"));
  return text;
}

// The streams a duration is measured for: pictures that play (not cover
// art) and sound. FFmpeg's "0:V" and "0:a" select the same ones, in this
// order.
std::vector<std::size_t> measured_streams(std::span<const MediaStream> streams) {
  std::vector<std::size_t> measured;
  // The outer loop over the kinds puts video before audio whatever the file's order: audio at 0
  // and video at 1 give {1, 0}. This must match the order of the -map arguments in
  // export_metadata_run.
  for (const MediaStreamKind kind : {MediaStreamKind::Video, MediaStreamKind::Audio}) {
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (streams[i].kind == kind && !streams[i].attached_pic) measured.push_back(i);
    }
  }
  return measured;
}

// The framecrc read-through's state: per output stream its time base, its
// kind and the latest packet end.
struct FramecrcEnds {
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> time_bases;
  std::vector<std::optional<I128>> ends;
  std::vector<std::string> kinds;
  // Set by a line that doesn't fit and not reset; durations() then gives nothing, so output
  // understood only in part yields no numbers.
  bool spoiled = false;

  void line(Sv text);
  // The durations in µs, by output stream, when every stream has an end.
  std::optional<std::vector<std::uint64_t>> durations() const;
};

}  // namespace

namespace {

// Both exports, and with `measure` every stream's duration too, from one
// FFmpeg run: the global tags (carried as the first stream's) and, when
// measuring, the stream tags go to private files, while standard output
// carries the stream tags or the framecrc read-through.
core::Result<MetadataSnapshot> export_metadata_run(const MediaInput& media, const fs::path& path, Sv demuxer,
                                                   std::uint64_t bound, const core::CancelFlag& cancel, bool measure) {
  auto folder = core::create_private_temp_folder(nullptr, ".quorvanta-metadata-");
  if (!folder) return std::unexpected(core::error_from_io("export media metadata", path, std::move(folder).error(), true));
  const fs::path global_file = folder->path() / "global.txt";
  const fs::path streams_file = folder->path() / "streams.txt";
  // The banner is parsed further down, so the log level has to be "info"; at "error" FFmpeg
  // wouldn't print it.
  ArgumentList args = QV_TRY(ffmpeg_job_args(media, path, demuxer, std::nullopt, "info"));
  // The first output maps every stream in file order, so that section i of the export describes
  // stream i. Only tags and chapters are wanted from it, hence the duration of 0.
  for (const Sv arg : {"-map", "0", "-c", "copy", "-t", "0", "-fflags", "+bitexact", "-f", "ffmetadata"}) {
    args.push_back(core::text_arg(arg));
  }
  if (measure) {
    args.push_back(core::text_arg("-y"));
    args.push_back(core::text_arg(QV_TRY(ffmpeg_path_arg(streams_file, false, 0))));
  } else {
    args.push_back(core::text_arg("-"));
  }
  // The second output puts the file's global tags on one mapped stream and clears its own global
  // level. They therefore come back as the first [STREAM] section, which is where the snapshot
  // takes them from.
  for (const Sv arg : {"-map", "0:0", "-c", "copy", "-map_metadata", "-1", "-map_metadata:s:0", "0:g", "-t", "0",
                       "-fflags", "+bitexact", "-f", "ffmetadata", "-y"}) {
    args.push_back(core::text_arg(arg));
  }
  args.push_back(core::text_arg(QV_TRY(ffmpeg_path_arg(global_file, false, 0))));
  // The third output is read to its end for the packet times. "0:V" leaves out cover art, the "?"
  // lets a file without video or without sound pass, and the disabled avoid_negative_ts keeps
  // FFmpeg from shifting the timestamps.
  if (measure) {
    // Lines reach the pipe in full buffers, not one write a packet.
    for (const Sv arg : {"-map", "0:V?", "-map", "0:a?", "-c", "copy", "-avoid_negative_ts", "disabled",
                         "-flush_packets", "0", "-f", "framecrc", "pipe:1"}) {
      args.push_back(core::text_arg(arg));
    }
  }
  FramecrcEnds ends;
  const MediaPathBound paths[] = {{path, bound}, {folder->path(), 2 * kMediaCaptureLimit}};
  const core::CapturedOutput run = QV_TRY(run_ffmpeg_media(media, args, paths, cancel, [&](int which, Sv line) {
    if (measure && which == 0) ends.line(line);
  }));
  // When measuring, a truncated standard output does no harm, because the callback has taken its
  // lines one by one. Otherwise the stream tags are parsed from that capture, so it must be whole.
  // The banner must be whole in both cases.
  if ((!measure && run.stdout_truncated) || run.stderr_truncated) {
    return std::unexpected(media_limit_error(path, "Metadata export exceeded capture bound"));
  }
  const std::string stream_text = measure ? QV_TRY(read_export_file(path, streams_file)) : std::string();
  const FfmetadataExport streams =
      QV_TRY(parse_ffmetadata(path, measure ? Sv(stream_text) : Sv(run.stdout), media.limits.max_entries));
  auto header = parse_media_header(path, run.stderr, media.limits.max_entries, true);
  if (!header) return std::unexpected(append_stderr_tail(std::move(header).error(), run.stderr));
  const std::string global_text = QV_TRY(read_export_file(path, global_file));
  FfmetadataExport global = QV_TRY(parse_ffmetadata(path, global_text, media.limits.max_entries));
  MetadataSnapshot snapshot;
  snapshot.header = std::move(*header);
  if (!global.stream_sections.empty()) snapshot.global_entries = std::move(global.stream_sections.front());
  snapshot.stream_sections = streams.stream_sections;
  // The lenient header parse leaves its own chapter count at 0, so the count comes from the
  // export's [CHAPTER] headings.
  snapshot.chapter_count = streams.chapter_count;
  if (measure) {
    const std::vector<std::size_t> measured = measured_streams(snapshot.header.streams);
    const auto durations = ends.durations();
    // Durations arrive by output position, so they are accepted only if the number and kinds of
    // the outputs agree with the banner's streams. Otherwise a sound duration could be booked to a
    // picture stream.
    bool matches = durations && durations->size() == measured.size();
    for (std::size_t k = 0; matches && k < measured.size(); ++k) {
      const bool video = snapshot.header.streams[measured[k]].kind == MediaStreamKind::Video;
      matches = ends.kinds[k] == (video ? "video" : "audio");
    }
    if (!matches) return std::unexpected(metadata_error(core::ErrorKind::ValidationFailed, path, "Missing stream duration"));
    snapshot.stream_durations.assign(snapshot.header.streams.size(), std::nullopt);
    for (std::size_t k = 0; k < measured.size(); ++k) snapshot.stream_durations[measured[k]] = (*durations)[k];
  }
  return snapshot;
}

}  // namespace

core::Result<MetadataSnapshot> export_media_metadata(const MediaInput& media, const fs::path& path, Sv demuxer,
                                                     std::uint64_t bound, const core::CancelFlag& cancel) {
  return export_metadata_run(media, path, demuxer, bound, cancel, false);
}

core::Result<MetadataSnapshot> export_and_measure_media(const MediaInput& media, const fs::path& path, Sv demuxer,
                                                        std::uint64_t bound, const core::CancelFlag& cancel) {
  auto snapshot = export_metadata_run(media, path, demuxer, bound, cancel, true);
  if (snapshot || snapshot.error().kind == core::ErrorKind::Cancelled) return snapshot;
  // A file the one run cannot read so (no stream to measure, streams FFmpeg
  // selects otherwise, timestamp warnings past the capture bound of its
  // informative log) takes the two steps, which give their own answers.
  MetadataSnapshot plain = QV_TRY(export_media_metadata(media, path, demuxer, bound, cancel));
  plain.stream_durations = QV_TRY(measure_stream_durations(plain.header.streams, media, path, demuxer, bound, cancel));
  return plain;
}

// Takes the start time out of a Matroska duration: 10.5 s with a start of 0.5 s becomes 10 s, and
// a start of -7000 µs adds 7000 µs. Other formats and an absent duration pass unchanged, and the
// result stops at 0 or UINT64_MAX instead of wrapping.
MediaHeader matroska_adjusted_duration(MediaHeader header, Sv format_id) {
  if (format_id != "mkv" || !header.duration_us) return header;
  const std::uint64_t duration = *header.duration_us;
  if (header.start_us >= 0) {
    const auto start = static_cast<std::uint64_t>(header.start_us);
    header.duration_us = duration > start ? duration - start : 0;
  } else {
    // Adding 1 before the negation keeps INT64_MIN, which has no positive counterpart, from
    // overflowing; a start of -7000 is computed as 6999 + 1.
    const std::uint64_t extra = static_cast<std::uint64_t>(-(header.start_us + 1)) + 1;
    header.duration_us = duration > UINT64_MAX - extra ? UINT64_MAX : duration + extra;
  }
  return header;
}

// Names the global tags FFmpeg brings in by itself, so that the comparison takes them neither for
// additions nor for leftovers. With +bitexact the Matroska encoder tag is the bare "Lavf"; another
// value counts as foreign.
bool allowed_ffmpeg_global_key(Sv key, Sv value, Sv demuxer) {
  if (demuxer == "mov") return key == "major_brand" || key == "minor_version" || key == "compatible_brands";
  if (demuxer == "matroska") return key == "encoder" && value == "Lavf";
  return false;
}

// The same for stream tags. Values are tested too, so a handler name passes only if it is the
// default for that kind of stream. Demuxers besides mov and matroska allow nothing.
bool allowed_ffmpeg_stream_key(Sv key, Sv value, Sv demuxer, MediaStreamKind kind) {
  if (demuxer == "mov") {
    if (key == "language") return value == "und";
    if (key == "vendor_id") return value == "FFMP" || value == "[0][0][0][0]";
    if (key == "handler_name") {
      return (kind == MediaStreamKind::Video && value == "VideoHandler") ||
             (kind == MediaStreamKind::Audio && value == "SoundHandler") ||
             (kind == MediaStreamKind::Subtitle && value == "SubtitleHandler");
    }
    return false;
  }
  if (demuxer == "matroska" && key == "duration") {
    // HH…:MM:SS.nnnnnnnnn
    const std::size_t colon = value.find(':');
    if (colon == Sv::npos || colon < 2) return false;
    const Sv rest = value.substr(colon);
    // The offsets below count from the first colon. In "00:03:05.120000000" the rest is
    // ":03:05.120000000", 16 characters, with the minutes at 1, the seconds at 4 and nine fraction
    // digits at 7.
    if (rest.size() != 1 + 2 + 1 + 2 + 1 + 9) return false;
    auto digits = [](Sv text) { return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }); };
    return digits(value.substr(0, colon)) && rest[0] == ':' && digits(rest.substr(1, 2)) && rest[3] == ':' &&
           digits(rest.substr(4, 2)) && rest[6] == '.' && digits(rest.substr(7, 9));
  }
  return false;
}

// QuickTime and MP4 files can keep chapter titles in a text track, which FFmpeg lists as a data
// stream. In a file without chapters the same kind of track counts as real data.
bool is_chapter_text_track(const MediaStream& stream, std::uint64_t chapter_count, Sv demuxer) {
  return demuxer == "mov" && chapter_count > 0 && stream.kind == MediaStreamKind::Data && stream.codec == "bin_data" &&
         stream.codec_tag == std::optional<std::string>("text");
}

// An empty value asks for the key to be absent, since FFmpeg deletes a tag that is set to nothing;
// another value has to come back unchanged. Setting title to "A" and genre to "" is met by a file
// that holds only title "A".
std::vector<std::string> unstorable_set_keys(const std::map<std::string, std::string>& set,
                                             const std::map<std::string, std::string>& after) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : set) {
    const auto found = after.find(key);
    const bool bad = value.empty() ? found != after.end() : found == after.end() || found->second != value;
    if (bad) keys.push_back(key);
  }
  return keys;
}

core::Error unstorable_keys_error(const fs::path& path, std::span<const std::string> keys) {
  std::string detail = "This file type can't store: ";
  for (std::size_t i = 0; i < keys.size(); ++i) detail += (i == 0 ? "" : ", ") + keys[i];
  return media_error_with_message(core::ErrorKind::UnsupportedInput, kEditMediaMetadata, path, std::move(detail));
}

namespace {

// One framecrc line ("index, dts, pts, duration, size, checksum"): the
// output stream index and the packet's end in that stream's time base.
std::optional<std::pair<std::size_t, I128>> framecrc_packet_end(Sv line) {
  std::array<std::int64_t, 4> fields{};
  // Reads index, dts, pts and duration. Each must be followed by a comma, so a line that ends
  // early is refused, while size and checksum are not looked at. "0, 44100, 44100, 1024, 4096,
  // ..." gives stream 0 and the end 45124.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), fields[i]);
    if (ec != std::errc() || end == line.data() + line.size() || *end != ',') return std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
  }
  // INT64_MIN is FFmpeg's mark for a missing timestamp, so such a packet has no end. The sum below
  // is widened first, because a pts near INT64_MAX plus a duration would overflow 64 bits.
  if (fields[0] < 0 || fields[2] == INT64_MIN || fields[3] < 0) return std::nullopt;
  return std::pair{static_cast<std::size_t>(fields[0]), static_cast<I128>(fields[2]) + fields[3]};
}

// "#tb 1: 1/44100": the output stream index and the time base.
std::optional<std::pair<std::size_t, std::pair<std::int64_t, std::int64_t>>> framecrc_time_base(Sv line) {
  if (!line.starts_with("#tb ")) return std::nullopt;
  line.remove_prefix(4);
  std::uint64_t index = 0;
  std::int64_t num = 0, den = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), index);
  if (ec != std::errc() || line.size() - static_cast<std::size_t>(end - line.data()) < 3 || end[0] != ':' || end[1] != ' ') {
    return std::nullopt;
  }
  line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 2);
  auto [slash, ec2] = std::from_chars(line.data(), line.data() + line.size(), num);
  if (ec2 != std::errc() || slash == line.data() + line.size() || *slash != '/') return std::nullopt;
  line.remove_prefix(static_cast<std::size_t>(slash - line.data()) + 1);
  auto [tail, ec3] = std::from_chars(line.data(), line.data() + line.size(), den);
  if (ec3 != std::errc() || tail != line.data() + line.size() || num <= 0 || den <= 0) return std::nullopt;
  return std::pair{static_cast<std::size_t>(index), std::pair{num, den}};
}

}  // namespace

// Takes header and packet lines as FFmpeg prints them. A stream exists only once its "#tb" line
// has been read, so a packet for an index without one spoils the result, as does a packet line
// that can't be parsed.
void FramecrcEnds::line(Sv text) {
  if (text.empty()) return;
  if (text.front() == '#') {
    if (const auto tb = framecrc_time_base(text)) {
      // The index has to be the next free position, 0, 1, 2 and so on, because the vectors are
      // addressed by it.
      if (tb->first != time_bases.size()) {
        spoiled = true;
        return;
      }
      time_bases.push_back(tb->second);
      ends.emplace_back();
      kinds.emplace_back();
    } else if (text.starts_with("#media_type ")) {
      const std::size_t colon = text.find(": ");
      if (colon == Sv::npos || kinds.empty()) return;
      // The kind goes to the stream of the latest "#tb" line, which relies on FFmpeg printing
      // these headers stream by stream.
      kinds.back() = std::string(text.substr(colon + 2));
    }
    return;
  }
  const auto packet = framecrc_packet_end(text);
  if (!packet || packet->first >= ends.size()) {
    spoiled = true;
    return;
  }
  auto& end = ends[packet->first];
  // Packets come in decoding order, so with B-frames a later line can have an earlier pts: ends of
  // 1, 4, 2 and 3 must give 4.
  end = std::max(end.value_or(packet->second), packet->second);
}

// All or nothing: one stream without packets leaves no result, and both users of it report that as
// a missing stream duration.
std::optional<std::vector<std::uint64_t>> FramecrcEnds::durations() const {
  if (spoiled) return std::nullopt;
  std::vector<std::uint64_t> out;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    if (!ends[k] || !time_bases[k]) return std::nullopt;
    const auto [num, den] = *time_bases[k];
    // Multiplies before dividing to keep the fraction: an end of 45124 at 1/44100 gives 1023219
    // µs, while dividing first would give 1000000.
    const I128 us = *ends[k] * num * 1000000 / den;
    out.push_back(us <= 0 ? 0 : us >= static_cast<I128>(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(us));
  }
  return out;
}

core::Result<std::vector<std::optional<std::uint64_t>>> measure_stream_durations(
    std::span<const MediaStream> streams, const MediaInput& media, const fs::path& path, Sv demuxer,
    std::uint64_t bound, const core::CancelFlag& cancel) {
  // One read-through copies every measured stream into framecrc; each
  // stream's duration is the latest end of its packets on the file's
  // timeline (counted from its start, timestamps left unshifted).
  std::vector<std::optional<std::uint64_t>> durations(streams.size());
  std::vector<std::size_t> measured;  // output stream index -> position in `streams`
  ArgumentList args = QV_TRY(ffmpeg_job_args(media, path, demuxer, std::nullopt, "error"));
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const MediaStream& stream = streams[i];
    if (stream.attached_pic || (stream.kind != MediaStreamKind::Video && stream.kind != MediaStreamKind::Audio)) continue;
    args.push_back(core::text_arg("-map"));
    // Maps in file order, not video first as export_metadata_run does, and `measured` leads each
    // output position back to its stream. For audio, cover art and video it becomes {0, 2}.
    args.push_back(core::text_arg(fmt::format("0:{}", stream.index)));
    measured.push_back(i);
  }
  // Without a -map FFmpeg would choose streams by itself, so nothing is run and every duration
  // stays empty.
  if (measured.empty()) return durations;
  for (const Sv arg :
       {"-c", "copy", "-avoid_negative_ts", "disabled", "-flush_packets", "0", "-f", "framecrc", "pipe:1"}) {
    args.push_back(core::text_arg(arg));
  }
  FramecrcEnds ends;
  const MediaPathBound paths[] = {{path, bound}};
  const core::CapturedOutput run = QV_TRY(run_ffmpeg_media(media, args, paths, cancel, [&](int which, Sv line) {
    if (which == 0) ends.line(line);
  }));
  (void)run;
  const auto measured_us = ends.durations();
  if (!measured_us || measured_us->size() != measured.size()) {
    return std::unexpected(metadata_error(core::ErrorKind::ValidationFailed, path, "Missing stream duration"));
  }
  for (std::size_t k = 0; k < measured.size(); ++k) durations[measured[k]] = (*measured_us)[k];
  return durations;
}

// FFmpeg applies maps in order, so the negative maps that take streams out have to follow "-map
// 0". Size bound, muxer and output path are added by the caller.
std::vector<std::string> metadata_edit_args(Sv operation_id, const MetadataSnapshot& before,
                                            const core::MetadataEdits& edits, Sv demuxer) {
  std::vector<std::string> args;
  // +bitexact keeps FFmpeg's version out of the file, where it would otherwise turn up as an
  // encoder tag that the comparison doesn't accept.
  append(args, {"-map", "0", "-c", "copy", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-flags:v", "+bitexact"});
  if (edits.remove_all) append(args, {"-map_metadata", "-1", "-map_metadata:s", "-1", "-map_chapters", "-1"});
  // Streams are left out by index: FFmpeg 5.1 knows no disposition
  // specifier, and ignores a map it cannot read.
  for (const MediaStream& stream : before.header.streams) {
    // The chapter text track is left out even when the chapters are kept, because the muxer writes
    // a new one from them; copying the old one too would leave two.
    if ((edits.remove_all && is_cover(stream)) || is_chapter_text_track(stream, before.chapter_count, demuxer)) {
      args.emplace_back("-map");
      args.push_back(fmt::format("-0:{}", stream.index));
    }
  }
  if (!edits.remove_all) append(args, {"-map_metadata", "0"});
  for (const auto& [key, value] : edits.set) {
    args.emplace_back("-metadata");
    args.push_back(key + "=" + value);
  }
  for (const std::string& key : edits.remove) {
    args.emplace_back("-metadata");
    // An empty value makes FFmpeg delete the key.
    args.push_back(key + "=");
    if (key == "location") {
      append(args, {"-metadata", "com.apple.quicktime.location.ISO6709="});
      // The place can sit under several names. For a file with "location" and "location-eng" this
      // adds "location-eng=" to the two deletions above; a name left behind would be found by
      // compare_metadata_snapshots under the normalized key.
      for (const MetadataEntry& entry : before.global_entries) {
        if (entry.key != "location" && normalize_metadata_key(entry.key) == "location") {
          args.emplace_back("-metadata");
          args.push_back(entry.key + "=");
        }
      }
    }
  }
  // use_metadata_tags lets the muxer write keys of any name. The brand entries, which the demuxer
  // reports as tags, would then be written as tags as well, so they are emptied. m4a goes through
  // the audio operation and isn't affected.
  if (operation_id == kVideoEdit && demuxer == "mov") {
    append(args, {"-movflags", "use_metadata_tags", "-metadata", "major_brand=", "-metadata", "minor_version=",
                  "-metadata", "compatible_brands="});
  }
  return args;
}

// Passes only if the staged file differs from the input in the ways the edit allows. Tags are
// compared first, then the streams, then the durations, and the first mismatch ends the comparison
// with its own message.
core::Result<void> compare_metadata_snapshots(const MetadataEditCheck& check, const MetadataSnapshot& after,
                                              const fs::path& staged) {
  const MetadataSnapshot& before = check.before;
  const core::MetadataEdits& edits = check.edits;
  const Sv demuxer = check.demuxer;
  auto failed = [&](std::string detail) {
    return std::unexpected(
        media_error_with_message(core::ErrorKind::ValidationFailed, kEditMediaMetadata, staged, std::move(detail)));
  };
  auto in_set = [&](Sv key) { return edits.set.contains(normalize_metadata_key(key)); };
  const std::size_t after_streams = after.header.streams.size();
  auto after_kind = [&](std::size_t i) { return after.header.streams[i].kind; };
  if (!edits.remove_all) {
    for (const MetadataEntry& entry : after.global_entries) {
      const bool known = std::ranges::any_of(before.global_entries, [&](const MetadataEntry& e) { return e.key == entry.key; });
      if (!known && !in_set(entry.key) && !allowed_ffmpeg_global_key(entry.key, entry.value, demuxer)) {
        return failed("Unexpected metadata key added during metadata editing: " + entry.key);
      }
    }
    if (before.stream_sections.size() != before.header.streams.size() ||
        after.stream_sections.size() != after_streams) {
      return failed("Stream metadata count changed during metadata editing");
    }
    const std::size_t common = std::min(before.stream_sections.size(), after.stream_sections.size());
    for (std::size_t i = 0; i < common; ++i) {
      for (const MetadataEntry& entry : after.stream_sections[i]) {
        const bool known = std::ranges::any_of(before.stream_sections[i], [&](const MetadataEntry& e) { return e.key == entry.key; });
        if (!known && !in_set(entry.key) && !allowed_ffmpeg_stream_key(entry.key, entry.value, demuxer, after_kind(i))) {
          return failed("Unexpected metadata key added during metadata editing: " + entry.key);
        }
      }
    }
  }
  const std::map<std::string, std::string> map = normalized_map(after.global_entries);
  if (const auto keys = unstorable_set_keys(edits.set, map); !keys.empty()) {
    return std::unexpected(unstorable_keys_error(staged, keys));
  }
  for (const std::string& key : edits.remove) {
    // The map holds normalized keys, so a leftover "location-eng" is found when "location" was to
    // be removed.
    if (map.contains(key)) return failed("Removed metadata is still present");
  }
  if (edits.remove_all) {
    bool remains = after.chapter_count > 0 || after.stream_sections.size() != after_streams ||
                   std::ranges::any_of(after.header.streams, is_cover);
    for (const MetadataEntry& entry : after.global_entries) {
      remains = remains || !allowed_ffmpeg_global_key(entry.key, entry.value, demuxer);
    }
    for (std::size_t i = 0; i < std::min(after.stream_sections.size(), after_streams); ++i) {
      for (const MetadataEntry& entry : after.stream_sections[i]) {
        remains = remains || !allowed_ffmpeg_stream_key(entry.key, entry.value, demuxer, after_kind(i));
      }
    }
    if (remains) return failed("Metadata or chapters remain after remove_all");
  }
  // Unlike in the arguments, the chapter text track is dropped here only with remove_all. When
  // chapters are kept, the staged file is expected to have the track that the muxer wrote from
  // them.
  auto dropped = [&](const MediaStream& stream) {
    return edits.remove_all && (stream.attached_pic || is_chapter_text_track(stream, before.chapter_count, demuxer));
  };
  std::vector<const MediaStream*> kept;
  for (const MediaStream& stream : before.header.streams) {
    if (!dropped(stream)) kept.push_back(&stream);
  }
  bool same_streams = kept.size() == after_streams;
  for (std::size_t i = 0; same_streams && i < kept.size(); ++i) {
    same_streams = kept[i]->kind == after.header.streams[i].kind && kept[i]->codec == after.header.streams[i].codec;
  }
  if (!same_streams) return failed("Stream count or codecs changed during metadata editing");

  const std::size_t walk = std::min(before.header.streams.size(), before.stream_durations.size());
  std::size_t next = 0;
  // i walks the input and next walks the staged file. With video, cover art and audio under
  // remove_all, the cover is skipped without moving next, so the audio at 2 is compared with the
  // staged stream at 1.
  for (std::size_t i = 0; i < walk && next < after.stream_durations.size(); ++i) {
    const MediaStream& stream = before.header.streams[i];
    if (dropped(stream)) continue;
    const std::optional<std::uint64_t> was = before.stream_durations[i];
    const std::optional<std::uint64_t> now = after.stream_durations[next++];
    // A stream without a measured duration must still have none, and one with a duration must stay
    // within its own tolerance: 40000 µs for video at 25 fps, 10000 µs for sound.
    const bool ok = was ? now && within(*was, *now, frame_tolerance_us(stream)) : !now;
    if (!ok) return failed("Stream duration changed during metadata editing");
  }
  std::uint64_t tolerance = 10000;
  for (const MediaStream& stream : before.header.streams) {
    if (is_picture_video(stream)) {
      tolerance = frame_tolerance_us(stream);
      break;
    }
  }
  if (!before.header.duration_us || !after.header.duration_us ||
      !within(*before.header.duration_us, *after.header.duration_us, tolerance)) {
    return failed("Media duration changed during metadata editing");
  }
  return {};
}

// Measures the staged file the way the input was measured and compares the two snapshots. The
// FFmpeg runs after that are needed because matching tags and packet times don't show that the
// copied data can be decoded.
core::Result<void> verify_metadata_edit(const MetadataEditCheck& check, const fs::path& staged) {
  MetadataSnapshot after =
      QV_TRY(export_and_measure_media(check.media, staged, check.demuxer, check.output_bound, check.cancel));
  QV_TRY(compare_metadata_snapshots(check, after, staged));
  if (std::ranges::any_of(after.header.streams, is_picture_video)) {
    QV_TRY(run_ffmpeg_header_probe(check.media, staged, check.demuxer, check.output_bound, check.cancel));
  } else if (std::ranges::any_of(after.header.streams,
                                 [](const MediaStream& s) { return s.kind == MediaStreamKind::Audio; }) &&
             (check.format_id == "mp4" || check.format_id == "mov" || check.format_id == "mkv")) {
    ArgumentList args = QV_TRY(ffmpeg_job_args(check.media, staged, check.demuxer, std::nullopt, "error"));
    for (const Sv arg : {"-map", "0:a:0", "-vn", "-frames:a", "1", "-f", "null", "-"}) args.push_back(core::text_arg(arg));
    const MediaPathBound paths[] = {{staged, check.output_bound}};
    QV_TRY(run_ffmpeg_media(check.media, args, paths, check.cancel));
  }
  return check_audio_decodes(check.media, staged, check.format_id, check.output_bound, check.cancel);
}

std::shared_ptr<const core::Engine> new_media_metadata_engine(std::optional<core::ProbedFfmpeg> ffmpeg,
                                                              std::string unavailable_reason) {
  return std::make_shared<const MediaMetadataEngine>(std::move(ffmpeg), std::move(unavailable_reason));
}

}  // namespace quorvanta::engines::media
