/*
 * Turns move outcomes into report records, then renders them with the scan's groups as CSV text
 * and publishes that text through the staged writer. The conversion keeps one record per outcome,
 * in the same order. Nothing reaches the disk until the chosen name has passed its check, and a
 * failure comes back as text instead of a path.
 */
#include "desktop/duplicates/duplicates_list.h"

#include "duplicates/staged_output.h"

namespace quorvanta::desktop::duplicates {

std::vector<dl::FileOutcome> duplicates_file_outcomes(const std::vector<MoveOutcome>& outcomes) {
  std::vector<dl::FileOutcome> out;
  out.reserve(outcomes.size());
  for (const MoveOutcome& o : outcomes) {
    dl::FileOutcome f;
    f.path = o.path;
    // Tested first because a photo that was put back still has moved set and would otherwise be
    // listed as moved.
    if (o.put_back) {
      f.kind = dl::OutcomeKind::PutBack;
    } else if (o.moved && o.trash) {
      f.kind = dl::OutcomeKind::MovedToTrash;
    } else if (o.moved && o.folder) {
      f.kind = dl::OutcomeKind::MovedToFolder;
      f.new_path = o.folder->current_path;
    } else if (o.moved) {
      f.kind = dl::OutcomeKind::Moved;
    } else {
      switch (o.skip) {
        case MoveSkip::Changed: f.kind = dl::OutcomeKind::SkippedChanged; break;
        case MoveSkip::KeeperChanged: f.kind = dl::OutcomeKind::SkippedKeeperChanged; break;
        case MoveSkip::NoTrash: f.kind = dl::OutcomeKind::SkippedNoTrash; break;
        case MoveSkip::Cancelled: f.kind = dl::OutcomeKind::SkippedCanceled; break;
        case MoveSkip::Text:
          f.kind = dl::OutcomeKind::SkippedOther;
          f.text = o.text;
          break;
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::expected<Path, std::string> duplicates_save_list(const Path& chosen, const dl::DuplicateScanResult& scan,
                                                      const std::vector<MoveOutcome>& outcomes) {
  const std::vector<dl::FileOutcome> records = duplicates_file_outcomes(outcomes);
  const std::string csv = dl::duplicates_report_csv(scan.exact_groups, scan.similar_groups, records);
  const Path name = chosen.filename();
  // A chosen path such as "lists/" has an empty filename, and "." or ".." names a folder.
  if (name.empty() || name == "." || name == "..") return std::unexpected(std::string("Save list: choose a filename"));
  Path folder = chosen.parent_path();
  // A bare "list.csv" has no parent path, so it goes to the current directory.
  if (folder.empty()) folder = ".";
  auto published = dl::write_staged_file(folder, name, csv, dl::StagedNaming::FreeVariant);
  // The path returned can differ from the chosen one, since a taken name yields a variant.
  if (!published) return std::unexpected(core::error_text(published.error()));
  return *published;
}

}  // namespace quorvanta::desktop::duplicates
