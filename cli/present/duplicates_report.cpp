/*
 * Shows the result of a duplicate scan as one JSON document or as human lines. Both forms read the
 * same `DuplicateScanResult` and share the tables and small helpers at the top, so skip reasons
 * and similarity classes stay in step. The JSON side is built from the inside out, photo into
 * group into document, and printed once; the human side writes line by line as it walks the
 * groups, photos and skipped files.
 */
#include "cli/present/duplicates_report.h"

#include <fmt/format.h>

#include "cli/present/display_text.h"
#include "cli/present/json_writer.h"
#include "core/error/result.h"

namespace quorvanta::cli {

namespace {

using duplicates::DuplicateGroup;
using duplicates::DuplicatePhoto;
using duplicates::DuplicateScanResult;
using duplicates::DuplicateSkipReason;

// Indexed by the number of the `DuplicateSkipReason` and parallel to `kReasonTexts`: position 8 is
// "input_limit" here and "is larger than the input size limit" there. A new reason needs an entry
// in both tables at the same position, and the clamp to 11 at both lookups must grow with them.
constexpr std::string_view kReasonKinds[] = {
    "link",     "hidden",      "package",     "special",     "not_image",           "not_local",
    "residency_unknown", "changed_during_scan", "input_limit", "unreadable", "decoder_unavailable", "decode_failed"};

constexpr std::string_view kReasonTexts[] = {
    "is a link; not followed",
    "is hidden",
    "is a package whose contents are not scanned",
    "is not a regular file or folder",
    "is not a supported photo",
    "is not downloaded on this computer",
    "lies in a cloud folder that cannot be checked",
    "changed during the scan",
    "is larger than the input size limit",
    "could not be read",
    "cannot be compared on this computer",
    "could not be decoded"};

// Position is the group's `similarity`, 0 to 2. Lookups clamp larger values to 2, so they read as
// "similar" rather than past the end.
constexpr std::string_view kClassKeys[] = {"exact", "very_similar", "similar"};
constexpr std::string_view kClassWords[] = {"Exact copies", "Very similar", "Similar"};

// Asked by both the text and the JSON form, so they agree on which reasons may show a detail.
bool carries_detail(DuplicateSkipReason reason) {
  return reason == DuplicateSkipReason::Unreadable || reason == DuplicateSkipReason::NotDecoded;
}

// Decimal digits, kept as text because many JSON readers hold numbers as doubles and would round a
// large id. Digits come out lowest first and are inserted at the front: 305 builds "5", "05",
// "305". Zero needs its own return, as the loop would leave the text empty.
std::string file_id_text(platform::FileId id) {
  if (id == 0) return "0";
  std::string digits;
  while (id != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(id % 10)));
    id /= 10;
  }
  return digits;
}

JsonValue optional_text(const std::optional<std::string>& text) {
  return text ? JsonValue(*text) : JsonValue(nullptr);
}

// Expresses a time as a distance from the epoch plus a direction flag, since the stored seconds
// may be negative while the nanoseconds count forward from them. Nanoseconds must be below
// 1,000,000,000.
JsonValue modified_json(const platform::ModifiedTime& time) {
  JsonValue out = JsonValue::object();
  std::uint64_t secs = 0;
  std::uint32_t nanos = time.nanoseconds;
  bool before = false;
  if (time.seconds >= 0) {
    secs = static_cast<std::uint64_t>(time.seconds);
  } else {
    // Adding 1 before negating keeps the most negative seconds value from overflowing; the 1 is
    // put back after the conversion to unsigned.
    before = true;
    // The distance backwards from the epoch.
    const std::uint64_t whole = static_cast<std::uint64_t>(-(time.seconds + 1)) + 1;
    // Seconds -2 with 250,000,000 nanoseconds is 1.75 s before the epoch: `whole` is 2, so the
    // result is 1 second and 750,000,000 nanoseconds. With zero nanoseconds no borrowing is
    // needed, and -2 gives simply 2.
    if (time.nanoseconds == 0) {
      secs = whole;
      nanos = 0;
    } else {
      secs = whole - 1;
      nanos = 1000000000 - time.nanoseconds;
    }
  }
  out.set("before_epoch", before);
  out.set("nanos_since_epoch", nanos);
  out.set("secs_since_epoch", secs);
  return out;
}

// Absent values are written as null instead of being left out, so each photo object has these keys
// whether or not the scan learned the value.
JsonValue photo_json(const DuplicatePhoto& photo) {
  JsonValue out = JsonValue::object();
  out.set("bit_depth", photo.bits_per_channel ? JsonValue(std::uint64_t{*photo.bits_per_channel}) : JsonValue(nullptr));
  out.set("date_taken", optional_text(photo.date_taken));
  if (photo.dimensions) {
    JsonValue dims = JsonValue::array();
    dims.push(photo.dimensions->width);
    dims.push(photo.dimensions->height);
    out.set("dimensions", std::move(dims));
  } else {
    out.set("dimensions", nullptr);
  }
  out.set("format", photo.format);
  JsonValue identity = JsonValue::object();
  identity.set("file_id", file_id_text(photo.identity.file_id));
  identity.set("volume", photo.identity.device);
  out.set("identity", std::move(identity));
  out.set("low_information", photo.flat);
  out.set("modified", modified_json(photo.modified));
  merge_path_json(out, photo.path);
  out.set("perceptual_hash", optional_text(photo.perceptual_hash));
  JsonValue others = JsonValue::array();
  for (const auto& p : photo.same_file_paths) others.push(path_lossy_text(p));
  out.set("same_file_paths", std::move(others));
  out.set("sha256", optional_text(photo.sha256));
  out.set("size", photo.size);
  return out;
}

// Members are written as full photo objects, in the form also used for the top-level "photos"
// list, so a reader need not look them up there.
JsonValue group_json(const DuplicateGroup& group) {
  JsonValue out = JsonValue::object();
  out.set("class", kClassKeys[std::min<std::uint8_t>(group.similarity, 2)]);
  out.set("distance", group.distance);
  out.set("keep", path_lossy_text(group.keeper));
  JsonValue members = JsonValue::array();
  for (const DuplicatePhoto& m : group.members) members.push(photo_json(m));
  out.set("members", std::move(members));
  out.set("reason", group.suggestion);
  return out;
}

// Sums over `photos` alone, without adding the group members' paths on top. Photos with 2, 0 and 1
// further paths give 3.
std::uint64_t same_file_path_count(const DuplicateScanResult& report) {
  std::uint64_t count = 0;
  for (const DuplicatePhoto& p : report.photos) count += p.same_file_paths.size();
  return count;
}

}  // namespace

// With a detail the text reads like "could not be read: <detail>". The detail is not escaped here,
// so a caller that prints it must do that, as `print_duplicates_report` does.
std::string duplicates_skip_text(const duplicates::SkippedFile& skipped) {
  const auto index = static_cast<std::size_t>(skipped.reason);
  std::string text(kReasonTexts[std::min<std::size_t>(index, 11)]);
  if (carries_detail(skipped.reason) && skipped.detail) text += fmt::format(": {}", *skipped.detail);
  return text;
}

JsonValue duplicates_report_json(const DuplicateScanResult& report) {
  JsonValue doc = JsonValue::object();
  JsonValue exact = JsonValue::array();
  for (const DuplicateGroup& g : report.exact_groups) exact.push(group_json(g));
  doc.set("exact_groups", std::move(exact));
  JsonValue similar = JsonValue::array();
  for (const DuplicateGroup& g : report.similar_groups) similar.push(group_json(g));
  // The key differs from the field: look-alike groups are what the scan calls `similar_groups`.
  doc.set("look_alike_groups", std::move(similar));
  JsonValue photos = JsonValue::array();
  for (const DuplicatePhoto& p : report.photos) photos.push(photo_json(p));
  doc.set("photos", std::move(photos));
  JsonValue skipped = JsonValue::array();
  for (const duplicates::SkippedFile& s : report.skipped) {
    JsonValue entry = JsonValue::object();
    merge_path_json(entry, std::filesystem::path(s.path));
    JsonValue reason = JsonValue::object();
    reason.set("kind", kReasonKinds[std::min<std::size_t>(static_cast<std::size_t>(s.reason), 11)]);
    // For the reasons that carry a detail the key is present even when the scan recorded none,
    // unlike the text form, which then drops the colon.
    if (carries_detail(s.reason)) reason.set("detail", s.detail.value_or(""));
    entry.set("reason", std::move(reason));
    skipped.push(std::move(entry));
  }
  doc.set("skipped", std::move(skipped));
  // Most totals are copied from the scan; only same_file_paths and skipped are counted here from
  // the lists.
  JsonValue totals = JsonValue::object();
  totals.set("compared", report.progress.compared);
  totals.set("files", report.photo_count);
  totals.set("found", report.found);
  totals.set("hashed", report.progress.hashed);
  totals.set("links", report.link_count);
  totals.set("non_keeper_bytes", report.non_keeper_bytes);
  totals.set("same_file_paths", same_file_path_count(report));
  totals.set("skipped", std::uint64_t{report.skipped.size()});
  doc.set("totals", std::move(totals));
  return doc;
}

CliResult<void> print_duplicates_report(const DuplicateScanResult& report, bool json, CliConsole& console) {
  // JSON mode writes the document and nothing else, so the output stays parseable.
  if (json) return print_json(duplicates_report_json(report), console);
  auto line = [&](const std::string& text) { return print_line(console, text); };
  QV_TRY(line(fmt::format("Duplicates \u00b7 {} photos \u00b7 {} exact groups \u00b7 {} look-alike groups \u00b7 {} "
                          "bytes in exact copies",
                          report.found, report.exact_groups.size(), report.similar_groups.size(),
                          report.non_keeper_bytes)));
  // Numbering runs on across both lists: after two exact groups the first look-alike group is
  // Group 3.
  std::uint64_t number = 0;
  for (const auto* groups : {&report.exact_groups, &report.similar_groups}) {
    for (const DuplicateGroup& group : *groups) {
      ++number;
      QV_TRY(line(fmt::format("Group {}: {} \u00b7 {} photos \u00b7 distance {}", number,
                              kClassWords[std::min<std::uint8_t>(group.similarity, 2)], group.members.size(),
                              group.distance)));
      for (const DuplicatePhoto& member : group.members) {
        // The keeper is stored as a path, not as a flag on the member, so each member is compared
        // with it to choose the word.
        QV_TRY(line(fmt::format("  {} {} ({} bytes)", duplicates::same_path(member.path, group.keeper) ? "Keep" : "Copy",
                                display_path(member.path), member.size)));
        for (const auto& other : member.same_file_paths) {
          QV_TRY(line(fmt::format("    same file: {}", display_path(other))));
        }
      }
      QV_TRY(line(fmt::format("  {}", group.suggestion)));
    }
  }
  // Still zero only if both lists were empty.
  if (number == 0) QV_TRY(line(fmt::format("No duplicates found in {} photos.", report.found)));
  // Walks all photos rather than groups, so further paths to the same file are reported for photos
  // that belong to no group too.
  for (const DuplicatePhoto& photo : report.photos) {
    if (photo.same_file_paths.empty()) continue;
    QV_TRY(line(fmt::format("Same file: {}", display_path(photo.path))));
    for (const auto& other : photo.same_file_paths) QV_TRY(line(fmt::format("  same file: {}", display_path(other))));
  }
  for (const duplicates::SkippedFile& s : report.skipped) {
    // The path and the reason text are both escaped, since the detail may carry control characters
    // that would disturb the terminal.
    QV_TRY(line(fmt::format("Skipped {}: {}", display_text(s.path), display_text(duplicates_skip_text(s)))));
  }
  // Printed even when all three counts are zero, so the human report has a fixed last line.
  QV_TRY(line(fmt::format("{} skipped \u00b7 {} links \u00b7 {} same file paths", report.skipped.size(),
                          report.link_count, same_file_path_count(report))));
  return {};
}

}  // namespace quorvanta::cli
