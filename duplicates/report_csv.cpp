/*
 * Builds the report text in one pass over the groups, keeping no state between calls. Outcomes are
 * first indexed by path; exact groups are then written, followed by similar ones, and the index is
 * consulted for each path as its row is made. Rows go through one helper that escapes their
 * fields, so the code that fills in values deals only with plain text.
 */
#include "duplicates/report_csv.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <unordered_map>

#include "core/error/utf8.h"

namespace quorvanta::duplicates {

namespace {

// Indexed by a group's similarity, with 0 meaning exact and anything above 2 clamped to the last
// entry.
constexpr std::string_view kKinds[] = {"exact", "very similar", "similar"};

// A perceptual hash text read as a 64-bit hexadecimal number (an optional
// leading "+"); anything else is unusable.
std::optional<std::uint64_t> parse_hash(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no plus sign, hence the strip above. The end check refuses trailing
  // characters, so "12g" fails, and more than 64 bits gives an error code.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, 16);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

// A null outcome means nothing was recorded for the path, which reads as not moved.
std::pair<std::string, std::string> action_and_outcome(const FileOutcome* outcome) {
  if (outcome == nullptr) return {"none", "not moved"};
  switch (outcome->kind) {
    case OutcomeKind::MovedToTrash: return {"Moved to Trash", "Moved"};
    case OutcomeKind::MovedToFolder: {
      // Only the last folder name is shown: a new path of /a/b/c.jpg gives "Moved to b".
      const std::filesystem::path folder = outcome->new_path.parent_path().filename();
      return {fmt::format("Moved to {}", lossy_path_text(folder)), "Moved"};
    }
    case OutcomeKind::Moved: return {"Moved", "Moved"};
    case OutcomeKind::SkippedChanged: return {"none", "Skipped: Changed since the scan"};
    case OutcomeKind::SkippedKeeperChanged:
      return {"none",
              "Skipped: The photo you're keeping changed or is gone, so nothing in this group was moved."};
    case OutcomeKind::SkippedNoTrash:
      return {"none", "Skipped: This drive has no Trash. Use Move to folder instead."};
    case OutcomeKind::SkippedCanceled: return {"none", "Skipped: Canceled; not moved."};
    case OutcomeKind::SkippedOther: return {"none", fmt::format("Skipped: {}", outcome->text)};
    case OutcomeKind::PutBack: return {"Put back", "Put back"};
  }
  return {"none", "not moved"};
}

void append_row(std::string& out, std::span<const std::string> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
}

}  // namespace

std::string lossy_path_text(const std::filesystem::path& path) { return core::utf8_lossy(path.native()); }

std::string csv_field(std::string_view text) {
  std::string out = "\"";
  // A leading TAB or CR is guarded too: a file name can start with either.
  if (!text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' || text.front() == '@' ||
                        text.front() == '\t' || text.front() == '\r')) {
    // The apostrophe goes inside the quotes, so =1+1 is written as "'=1+1".
    out += '\'';
  }
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string duplicates_report_csv(std::span<const DuplicateGroup> exact_groups,
                                  std::span<const DuplicateGroup> similar_groups,
                                  std::span<const FileOutcome> outcomes) {
  std::string out;
  {
    std::vector<std::string> header(kCsvColumns.begin(), kCsvColumns.end());
    append_row(out, header);
  }
  std::unordered_map<std::string, const FileOutcome*> by_path;
  // The map points into the caller's span, which must outlive this call. If a path occurs twice,
  // the later outcome wins.
  for (const FileOutcome& outcome : outcomes) by_path[outcome.path.native()] = &outcome;
  auto outcome_for = [&](const std::filesystem::path& path) -> const FileOutcome* {
    if (auto it = by_path.find(path.native()); it != by_path.end()) return it->second;
    return nullptr;
  };
  // Numbering runs on across both lists: after two exact groups the first similar group is 3.
  std::uint64_t number = 0;
  auto write_group = [&](const DuplicateGroup& group) {
    ++number;
    const bool exact = group.similarity == 0;
    const std::string_view kind = kKinds[std::min<std::uint8_t>(group.similarity, 2)];
    // The keeper may come after other members, so its hash is found before any row is written. It
    // stays empty if no member matches or the text is unusable.
    std::optional<std::uint64_t> keeper_hash;
    for (const DuplicatePhoto& member : group.members) {
      if (same_path(member.path, group.keeper)) {
        keeper_hash = parse_hash(member.perceptual_hash);
        break;
      }
    }
    for (const DuplicatePhoto& member : group.members) {
      const bool keeper = same_path(member.path, group.keeper);
      std::string similarity;
      if (!exact) {
        const auto hash = parse_hash(member.perceptual_hash);
        // Similarity is the number of differing hash bits: f0 against ff leaves 0f, so 4. The
        // field stays blank when either hash is unusable, so an unknown distance never looks like
        // 0.
        if (hash && keeper_hash) similarity = std::to_string(std::popcount(*hash ^ *keeper_hash));
      }
      // Further paths of the same file get their own rows. They repeat the member's values and
      // keeper flag, but the outcome is looked up per path.
      std::vector<std::filesystem::path> rows{member.path};
      rows.insert(rows.end(), member.same_file_paths.begin(), member.same_file_paths.end());
      for (const std::filesystem::path& path : rows) {
        auto [action, result] = action_and_outcome(outcome_for(path));
        // The order must match kCsvColumns, as nothing ties a value to its column name. Only exact
        // groups fill in sha256, and only the others fill in similarity.
        const std::array<std::string, 12> fields = {
            std::to_string(number),
            std::string(kind),
            keeper ? "true" : "false",
            lossy_path_text(path),
            std::to_string(member.size),
            member.dimensions ? fmt::format("{} \u00d7 {}", member.dimensions->width, member.dimensions->height)
                              : std::string(),
            member.format,
            member.date_taken.value_or(""),
            exact ? member.sha256.value_or("") : std::string(),
            similarity,
            std::move(action),
            std::move(result)};
        append_row(out, fields);
      }
    }
  };
  for (const DuplicateGroup& group : exact_groups) write_group(group);
  for (const DuplicateGroup& group : similar_groups) write_group(group);
  return out;
}

}  // namespace quorvanta::duplicates
