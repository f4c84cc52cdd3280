/*
 * Turns the state of a duplicates window, and the outcomes of its moves and put-backs, into
 * English sentences. Each function reads what it is given and changes nothing, so the order of
 * calls doesn't matter. Where several states could apply, the order of the tests decides which
 * sentence appears. Functions that return an optional give nothing when there is nothing to say,
 * and the caller can then leave the line out.
 */
#include "desktop/duplicates/duplicates_texts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/texts/labels.h"

namespace quorvanta::desktop::duplicates {
namespace {

// Exactly 1 takes the singular, so a count of 0 reads "0 photos".
std::string_view plural(std::uint64_t n, std::string_view one, std::string_view many) { return n == 1 ? one : many; }

// Holds the product at the largest 64-bit value instead of letting it wrap. The test divides
// because the product itself could already have wrapped, and a is checked for 0 first because it
// is the divisor.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// The words that follow a count for one skip reason. The verb is included so that it agrees with
// the number: "1 is a link", "2 are links".
struct SkipWords {
  dl::DuplicateSkipReason reason;
  std::string_view one;
  std::string_view many;
};

// In the order the sentence names them, which is not the order of the codes.
constexpr std::array<SkipWords, 12> kSkipWords = {{
    {dl::DuplicateSkipReason::CloudPlaceholder, "isn't downloaded from iCloud", "aren't downloaded from iCloud"},
    {dl::DuplicateSkipReason::CloudFolder, "is in a cloud folder Quorvanta can't check",
     "are in cloud folders Quorvanta can't check"},
    {dl::DuplicateSkipReason::Unreadable, "couldn't be read", "couldn't be read"},
    {dl::DuplicateSkipReason::Link, "is a link", "are links"},
    {dl::DuplicateSkipReason::Hidden, "is hidden", "are hidden"},
    {dl::DuplicateSkipReason::Package, "is a package", "are packages"},
    {dl::DuplicateSkipReason::NotRegular, "isn't a regular file", "aren't regular files"},
    {dl::DuplicateSkipReason::Unsupported, "isn't a supported photo", "aren't supported photos"},
    {dl::DuplicateSkipReason::Changed, "changed during the scan", "changed during the scan"},
    {dl::DuplicateSkipReason::InputLimit, "exceeds the input limit", "exceed the input limit"},
    {dl::DuplicateSkipReason::CannotCompare, "can't be compared on this computer",
     "can't be compared on this computer"},
    {dl::DuplicateSkipReason::NotDecoded, "couldn't be decoded", "couldn't be decoded"},
}};

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A year divisible by 100 is a leap year only when 400 divides it too: February has 28 days in
// 1900 and 29 in 2000. The month isn't checked here, so the caller tests its range first.
int days_in_month(int year, int month) {
  if (month == 2) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

}  // namespace

std::string duplicates_photo_count(std::uint64_t n) {
  return fmt::format("{} {}", core::grouped_digits(n), plural(n, "photo", "photos"));
}

// The first state that applies wins. An error is tested before a running move and so hides its
// progress; the group totals are reached only when none of the other states holds.
ProgressText duplicates_progress_text(const DuplicatesWindow& w) {
  if (w.scanning) {
    const std::uint64_t total = w.scan_progress.total;
    // Capping done at total keeps the percentage from passing 100: 130 of 120 is shown as 120 of
    // 120. The division rounds down, so 199 of 200 is still 99%, and a total of 0 gives 0%.
    const std::uint64_t done = std::min(w.scan_progress.done, total);
    const std::uint64_t pct = total == 0 ? 0 : saturating_mul(done, 100) / total;
    return {fmt::format("Scanning {} of {} · {}%", core::grouped_digits(done), duplicates_photo_count(total), pct),
            static_cast<float>(pct)};
  }
  if (w.error) return {"Duplicates", 0};
  if (w.scan_stopped) return {"Scan stopped.", 0};
  if (w.busy) {
    const std::string_view verb = w.putting_back ? "Putting back" : "Moving";
    const auto& p = w.move_progress;
    const float percent = p.total == 0 ? 0.0F
                                       : static_cast<float>(static_cast<double>(p.done) * 100.0 /
                                                            static_cast<double>(p.total));
    return {fmt::format("{} {} of {}", verb, p.done, duplicates_photo_count(p.total)), percent};
  }
  const std::size_t groups = w.scan.exact_groups.size() + w.scan.similar_groups.size();
  return {fmt::format("{} · {} {}", duplicates_photo_count(w.scan.photo_count), groups,
                      plural(groups, "group", "groups")),
          100};
}

// result_put_back alone picks the sentence, so apply_event has to reset it after a move. The pair
// {3, 1} gives "Put back 3 photos. 1 could not be put back."
std::string duplicates_result_text(const DuplicatesWindow& w) {
  if (w.result_put_back) {
    const auto [back, left] = *w.result_put_back;
    std::string text = fmt::format("Put back {} {}.", back, plural(back, "photo", "photos"));
    if (left > 0) text += fmt::format(" {} could not be put back.", left);
    return text;
  }
  std::string text = fmt::format("Moved {} {} to {}.", w.result_moved, plural(w.result_moved, "photo", "photos"),
                                 w.result_to_folder ? "the folder" : "the Trash");
  if (w.result_second > 0) {
    text += fmt::format(" {} {} skipped.", w.result_second, plural(w.result_second, "was", "were"));
  }
  return text;
}

std::optional<std::string> duplicates_skip_reasons_text(const dl::DuplicateScanResult& report) {
  if (report.skipped.empty()) return std::nullopt;
  // Counts are gathered by reason code and read back in kSkipWords order, so the sentence doesn't
  // depend on the order of the skipped files. A new reason needs an entry there and room in this
  // array; the bounds test below guards the write.
  std::array<std::uint64_t, 12> counts{};
  for (const dl::SkippedFile& s : report.skipped) {
    const auto code = static_cast<std::size_t>(s.reason);
    if (code < counts.size()) ++counts[code];
  }
  std::string parts;
  for (const SkipWords& words : kSkipWords) {
    const std::uint64_t c = counts[static_cast<std::size_t>(words.reason)];
    if (c == 0) continue;
    if (!parts.empty()) parts += ", ";
    parts += fmt::format("{} {}", c, c == 1 ? words.one : words.many);
  }
  const std::size_t n = report.skipped.size();
  return fmt::format("Skipped {} {}: {}.", n, plural(n, "file", "files"), parts);
}

std::string duplicates_trash_question(const DuplicatesWindow& w) {
  const std::size_t n = w.selected.size();
  return fmt::format("Move {} {} to the Trash?", n, plural(n, "photo", "photos"));
}

// Gathers the paths of the exact groups first, then the selected paths found only in similar
// groups. Sets make a path that sits in several groups count once. With three look-alikes
// selected, one of them also in an exact group, n is 2.
std::optional<std::string> duplicates_lookalike_note(const DuplicatesWindow& w) {
  std::set<Path> copies;
  for (const dl::DuplicateGroup& g : w.scan.exact_groups) {
    for (const dl::DuplicatePhoto& m : g.members) copies.insert(m.path);
  }
  std::set<Path> lookalikes;
  for (const dl::DuplicateGroup& g : w.scan.similar_groups) {
    for (const dl::DuplicatePhoto& m : g.members) {
      if (w.selected.contains(m.path) && !copies.contains(m.path)) lookalikes.insert(m.path);
    }
  }
  const std::size_t n = lookalikes.size();
  if (n == 0) return std::nullopt;
  if (n == w.selected.size()) {
    return std::string(n == 1 ? "It is a look-alike, not an exact copy." : "They are look-alikes, not exact copies.");
  }
  if (n == 1) return std::string("1 of them is a look-alike, not an exact copy.");
  return fmt::format("{} of them are look-alikes, not exact copies.", n);
}

// Checks the shape before reading a number, so the digits can be converted without further tests,
// and then checks the ranges: "2023:02:29 10:00:00" has the right shape but gives none, as 2023 is
// no leap year.
std::optional<std::string> duplicates_photo_date(std::string_view t) {
  if (t.size() != 19) return std::nullopt;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool colon = i == 4 || i == 7 || i == 13 || i == 16;
    if (colon ? t[i] != ':' : i == 10 ? t[i] != ' ' : (t[i] < '0' || t[i] > '9')) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // The month is tested before days_in_month and the kMonths lookup rely on it. Seconds are
  // checked although they aren't shown, so a time ending in :60 is refused.
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  // Hour 0 becomes 12 AM, 12 stays 12 PM and 15 becomes 3 PM.
  const int h = hour % 12 == 0 ? 12 : hour % 12;
  return fmt::format("{} {}, {}, {}:{:02} {}", kMonths[static_cast<std::size_t>(month - 1)], day, year, h, minute,
                     hour < 12 ? "AM" : "PM");
}

std::optional<std::string> duplicates_outcome_line(const MoveOutcome& o) {
  if (o.moved) return std::nullopt;
  switch (o.skip) {
    case MoveSkip::Changed: return std::string(kChangedText);
    case MoveSkip::KeeperChanged: return std::string(kKeeperChangedText);
    case MoveSkip::NoTrash: return std::string(kNoTrashText);
    case MoveSkip::Cancelled: return std::string(kCanceledText);
    case MoveSkip::Text: return o.text;
  }
  return std::nullopt;
}

// Result 0 is the one success; apply_event counts the other codes as not put back. A code outside
// 0 to 5 shows the error text the result carries, or nothing if it has none.
std::string duplicates_put_back_detail(const PutBackResult& r) {
  switch (r.result) {
    case 0: return "Put back";
    case 1: return "Something else is there now.";
    case 2: return "It's no longer in the Trash.";
    case 3: return "The folder it came from is gone.";
    case 4: return "Restore it from the Recycle Bin.";
    case 5: return "Canceled";
    default: return r.error.value_or(std::string());
  }
}

// A file name on disk needn't be valid UTF-8, hence the lossy conversion before formatting.
std::string duplicates_put_back_line(const PutBackResult& r) {
  return fmt::format("{} · {}", core::utf8_lossy(r.path.filename().native()), duplicates_put_back_detail(r));
}

}  // namespace quorvanta::desktop::duplicates
