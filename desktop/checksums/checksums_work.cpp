/*
 * Does the window's file work and the comparisons its view shows. checksums_read_file_task runs
 * the whole reading: it chooses between verifying a checksum file and hashing a plain selection,
 * lists the entries, then has checksums_hash_file read them one after another. It touches no
 * window state; results leave as events, Mode first, then Listed, then Progress and HashDone for
 * the entries, then Done, while Failed ends a run before Listed. Events name an entry by its
 * index, so the order sent in Listed holds to the end. The functions that take a ChecksumsWindow
 * only read it, to compute texts, labels and progress.
 */
#include "desktop/checksums/checksums_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <memory>
#include <set>

#include "core/error/utf8.h"
#include "core/hash/sha256.h"
#include "core/plan/operation_plan.h"
#include "engines/actions/checksums/checksum_create.h"
#include "platform/files/no_follow_open.h"

namespace quorvanta::desktop::checksums {
namespace {

namespace actions = engines::actions;
namespace fs = std::filesystem;

constexpr std::string_view kOperation = "checksums";
constexpr std::string_view kUnreadableFile = "This isn't a checksum file Quorvanta can read.";
// Shown when the expansion reports LimitsExceeded. The number is only part of the text; the limit
// itself is applied elsewhere, so the two must change together.
constexpr std::string_view kTooManyFiles = "This selection has more than 10,000 files.";
constexpr std::string_view kReadingCanceled = "Reading canceled.";

// No flag at all counts as running, and a state other than Running as cancelled.
bool cancelled(const core::CancelFlag& cancel) { return cancel && cancel->load() != core::CancelState::Running; }

// The line number a parse failure names ("line 7: ..."), when it names one.
std::optional<std::uint64_t> failure_line(std::string_view detail) {
  if (!detail.starts_with("line ")) return std::nullopt;
  std::string_view number = detail.substr(5);
  number = number.substr(0, number.find(':'));
  // from_chars accepts no plus sign, so one is dropped first: "+7" gives 7.
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number too large for 64 bits ends here, and the caller falls back to the text without a line
  // number.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::string unreadable_checksum_file_text(const core::Error& error) {
  if (const auto line = failure_line(error.detail)) {
    return fmt::format("This isn't a checksum file Quorvanta can read (line {}).", *line);
  }
  return std::string(kUnreadableFile);
}

// Zero stands for a file that can't be examined, such as one the checksum file names but the
// folder lacks. The size serves display and progress and doesn't limit how much is read.
std::uint64_t size_following_links(const Path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

std::expected<Path, std::string> canonical_folder(const Path& folder) {
  // With a null buffer realpath allocates the result, which has to be released with free once Path
  // has copied it.
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::unexpected("Read checksum folder: " + core::IoError::from_errno(errno).message());
  }
  Path out(resolved);
  std::free(resolved);
  return out;
}

// 100 is kept for a file read to its recorded size or past it, which covers a file that has grown
// since. 50 of 200 bytes give 50 * 100 / 200 = 25. A recorded size of 0 is taken as 1, so nothing
// read gives 0 and the first byte 100.
std::uint8_t percent_of(std::uint64_t total, std::uint64_t size) {
  const std::uint64_t whole = std::max<std::uint64_t>(size, 1);
  if (total >= whole) return 100;
  // total < whole here; past max/100 the product would overflow, and whole
  // is then so large that dividing it first loses nothing visible.
  const std::uint64_t scaled = total <= std::numeric_limits<std::uint64_t>::max() / 100 ? total * 100 / whole
                                                                                       : total / (whole / 100);
  // The rounded-down divisor of the overflow branch can bring out 100 shortly before the end; the
  // cap holds it at 99.
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled, 99));
}

// Sends a percent only when it differs from the last one, so a large file doesn't produce an event
// for each block. Without a sender the file is hashed with no reports.
void send_progress(HashProgress& progress, std::uint8_t percent, const core::CancelFlag& cancel) {
  if (progress.last_sent == percent) return;
  progress.last_sent = percent;
  if (progress.events == nullptr) return;
  // A failed send is taken to mean that nobody receives any more; the cancel makes the read loop
  // stop at its next check.
  if (!progress.events->send(event::Progress{progress.index, percent})) core::request_cancel(cancel);
}

// Whether a character is Unicode White_Space.
bool is_white_space(char32_t c) {
  // Tested on the decoded character, not on bytes: the no-break space U+00A0, for one, takes two
  // bytes in UTF-8.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<Digest> pasted_digest(const ChecksumsWindow& window) {
  // Whitespace goes first, so a digest pasted in two lines, as the cards show it, still parses.
  const actions::ParsedDigest parsed = actions::checksums_parse_digest(strip_whitespace(window.pasted));
  if (parsed.kind != actions::ParsedDigest::Kind::Sha256) return std::nullopt;
  return parsed.digest;
}

std::string_view algorithm_article_name(actions::DigestAlgorithm algorithm) {
  switch (algorithm) {
    case actions::DigestAlgorithm::Md5: return "an MD5";
    case actions::DigestAlgorithm::Sha1: return "a SHA-1";
    case actions::DigestAlgorithm::Sha512: return "a SHA-512";
  }
  return "another";
}

}  // namespace

// progress.size is the size recorded when the entry was listed and only scales the percent.
// Reading goes on to the end of the file, so one that has grown since is still hashed whole.
core::Result<Digest> checksums_hash_file(const Path& path, const core::CancelFlag& cancel, HashProgress& progress) {
  QV_TRY(actions::checksums_check_cancelled(cancel, path));
  auto opened = platform::open_regular_file_no_follow(path);
  if (!opened) return std::unexpected(core::error_from_io(kOperation, path, std::move(opened.error()), false));
  // opened owns the descriptor and must stay in scope until the last read; fd is only a borrowed
  // number.
  const int fd = opened->get();
  // Examines the open descriptor, not the path, so the type checked is that of the very file read
  // below.
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected(core::error_from_io(kOperation, path, core::IoError::from_errno(errno), false));
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(core::error_new(core::ErrorKind::NotRegularFile, kOperation, path, "expected a regular file"));
  }
  core::Sha256 sha;
  // Filled by each read before it is hashed: no need to clear it first.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kHashBufferBytes);
  // An empty file sends this 0 and no other percent, since the loop ends at its first read.
  send_progress(progress, 0, cancel);
  std::uint64_t total = 0;
  for (;;) {
    QV_TRY(actions::checksums_check_cancelled(cancel, path));
    const ssize_t n = ::read(fd, buffer.get(), kHashBufferBytes);
    if (n < 0) {
      // A signal interrupted the read before it gave any bytes; going round again repeats it after
      // another look at the cancel flag.
      if (errno == EINTR) continue;
      return std::unexpected(core::error_from_io(kOperation, path, core::IoError::from_errno(errno), false));
    }
    if (n == 0) break;
    sha.update(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(n)));
    total += static_cast<std::uint64_t>(n);
    send_progress(progress, percent_of(total, progress.size), cancel);
  }
  // Catches a cancel set during the last read or by the last send_progress, which would otherwise
  // let a cancelled run return a digest.
  QV_TRY(actions::checksums_check_cancelled(cancel, path));
  return sha.finish();
}

// A send that returns false ends the run, as nobody is left to read for. The sender must outlive
// the call, because each HashProgress keeps a pointer to it.
void checksums_read_file_task(const std::vector<Path>& selection, const Path& base_folder,
                              const core::CancelFlag& cancel, const EventSender& events) {
  if (cancelled(cancel)) return;

  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    // With an error_code, is_regular_file gives false for a path it can't examine instead of
    // throwing.
    std::error_code ignored;
    if (actions::is_checksum_file_name(selection[i]) && fs::is_regular_file(selection[i], ignored)) {
      candidates.push_back(i);
    }
  }
  // With two or more checksum files in the selection none is chosen, and they are hashed like
  // other files.
  const std::optional<std::size_t> chosen =
      candidates.size() == 1 ? std::optional<std::size_t>(candidates.front()) : std::nullopt;
  const std::optional<Path> checksum_file =
      chosen ? std::optional<Path>(selection[*chosen]) : std::nullopt;
  if (!events.send(event::Mode{checksum_file})) return;

  std::vector<Path> others;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    // An empty chosen differs from each index, so without a checksum file the whole selection goes
    // through.
    if (i != chosen) others.push_back(selection[i]);
  }

  std::vector<ChecksumEntry> entries;
  std::set<Path> left_out;  // listed files and the checksum file itself
  if (checksum_file) {
    // A checksum file given by its bare name has an empty parent, which realpath would reject;
    // base_folder stands in for it.
    const Path parent = checksum_file->parent_path();
    const auto folder = canonical_folder(parent.empty() ? base_folder : parent);
    if (!folder) {
      events.send(event::Failed{folder.error()});
      return;
    }
    const auto listed = actions::read_checksum_file(*checksum_file);
    if (!listed) {
      events.send(event::Failed{unreadable_checksum_file_text(listed.error())});
      return;
    }
    for (const actions::ChecksumEntry& line : *listed) {
      if (cancelled(cancel)) {
        events.send(event::Failed{std::string(kReadingCanceled)});
        return;
      }
      ChecksumEntry entry;
      // Names in a checksum file are relative to the folder it lies in. Normalising turns "./a"
      // and "a" into one path, while the displayed name keeps the spelling of the file.
      entry.path = (*folder / line.path).lexically_normal();
      entry.name = line.path;
      entry.size = size_following_links(entry.path);
      entry.expected = line.digest;
      left_out.insert(entry.path);
      entries.push_back(std::move(entry));
    }
    left_out.insert((*folder / checksum_file->filename()).lexically_normal());
  }

  std::uint64_t skipped = 0;
  const std::size_t listed_count = entries.size();  // a checksum file's own order stays
  if (!others.empty()) {
    auto expanded = actions::checksums_expand_selection(others, base_folder, cancel);
    if (!expanded) {
      // A cancel ends quietly; other errors are shown, the limit with its own text.
      if (expanded.error().kind == core::ErrorKind::Cancelled) return;
      events.send(event::Failed{expanded.error().kind == core::ErrorKind::LimitsExceeded
                                    ? std::string(kTooManyFiles)
                                    : core::error_text(expanded.error())});
      return;
    }
    skipped = expanded->skipped;
    for (actions::ChecksumSource& source : expanded->files) {
      const Path full = source.display_path.lexically_normal();
      if (checksum_file && left_out.contains(full)) continue;
      ChecksumEntry entry;
      entry.path = full;
      entry.name = std::move(source.relative_name);
      entry.size = source.size;
      // Marks a file selected beside the checksum file but not named in it; in a plain selection
      // this stays false.
      entry.not_in_list = checksum_file.has_value();
      entries.push_back(std::move(entry));
    }
  }

  // The files of one folder as people count them (f2 before f10); the
  // selection's own order and each folder's place in it stay.
  for (auto run = entries.begin() + static_cast<std::ptrdiff_t>(listed_count); run != entries.end();) {
    // A run reaches to the first entry with another parent and holds at least the entry it starts
    // at, so the loop moves on. With /a/f10, /a/f2, /b/x the first run becomes f2, f10 and /b/x
    // forms the second.
    const Path parent = run->path.parent_path();
    const auto end = std::find_if(run, entries.end(), [&](const ChecksumEntry& e) { return e.path.parent_path() != parent; });
    std::stable_sort(run, end, [](const ChecksumEntry& a, const ChecksumEntry& b) {
      return checksums_natural_less(a.path.filename().native(), b.path.filename().native());
    });
    run = end;
  }

  if (cancelled(cancel)) return;
  // entries is not moved out, because the loop below still reads it. From here on its order must
  // not change, as Progress and HashDone refer to it by index.
  if (!events.send(event::Listed{entries, skipped})) return;

  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (cancelled(cancel)) return;
    HashProgress progress{entries[i].size, std::nullopt, i, &events};
    auto digest = checksums_hash_file(entries[i].path, cancel, progress);
    // Checked before sending, so the error of a cancelled hash isn't reported as an unreadable
    // file.
    if (cancelled(cancel)) return;
    // A file that fails goes out as a HashDone with its error, and the run continues with the next
    // one.
    if (!events.send(event::HashDone{i, std::move(digest)})) return;
  }
  events.send(event::Done{});
}

// Two files of 300 and 100 bytes, the first done and the second at 50 percent, give (300 + 50) /
// 400 = 0.875, so position 2 of 2 and 87 percent.
ReadingProgress checksums_reading_progress(const ChecksumsWindow& window) {
  ReadingProgress out;
  out.count = window.entries.size();
  if (window.entries.empty()) return out;
  // Every file counts at least one byte, so empty files move the bar too.
  double total = 0, done = 0;
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < window.entries.size(); ++i) {
    const ChecksumEntry& entry = window.entries[i];
    const double weight = static_cast<double>(std::max<std::uint64_t>(entry.size, 1));
    total += weight;
    // Unreadable and missing files count as done, so a failure doesn't hold the bar back.
    if (entry.status != EntryStatus::Pending) {
      done += weight;
    } else {
      if (!current) current = i;
      done += weight * std::min<double>(entry.percent, 100) / 100.0;
    }
  }
  out.position = current ? *current + 1 : out.count;
  out.fraction = std::clamp(done / total, 0.0, 1.0);
  // Held at 99 while a file is pending, even if that file is at 100 percent and the fraction has
  // reached 1.
  out.percent = current ? static_cast<std::uint8_t>(std::min(99.0, std::floor(out.fraction * 100))) : 100;
  return out;
}

bool checksums_natural_less(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Stops at the last digit, so "000" keeps one zero and compares as 0.
      std::size_t zi = i, zj = j;  // past leading zeros
      while (zi + 1 < ei && a[zi] == '0') ++zi;
      while (zj + 1 < ej && b[zj] == '0') ++zj;
      const std::string_view va = a.substr(zi, ei - zi), vb = b.substr(zj, ej - zj);
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text, so long numbers need no conversion and can't overflow. f2 comes before
      // f10 because one digit is fewer than two.
      if (va.size() != vb.size()) return va.size() < vb.size();
      if (va != vb) return va < vb;
      // Equal values with different zero padding still need an order: f2 goes before f02, whatever
      // text follows.
      if (ei - i != ej - j) return ei - i < ej - j;
      i = ei;
      j = ej;
      continue;
    }
    // Compared unsigned, so the bytes of non-ASCII characters sort after ASCII whether char is
    // signed or not.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // At least one name is used up here, so a name that is the beginning of the other goes first.
  // Equal names give false, as std::stable_sort requires.
  return a.size() - i < b.size() - j;
}

// The first reason that applies gives the label; the pasted checksum counts only when there is no
// expected digest to compare with. The view picks the chip's look by these exact texts.
std::optional<std::string_view> checksums_entry_label(const ChecksumsWindow& window, const ChecksumEntry& entry) {
  if (entry.not_in_list) return "Not in the list";
  if (entry.status == EntryStatus::Missing) return "Missing";
  if (entry.digest && entry.expected) return *entry.digest == *entry.expected ? "Matches" : "Different";
  if (checksums_pasted_matches(window, entry)) return "Matches";
  return std::nullopt;
}

bool checksums_pasted_matches(const ChecksumsWindow& window, const ChecksumEntry& entry) {
  if (!entry.digest || window.pasted.empty()) return false;
  const auto digest = pasted_digest(window);
  return digest && *digest == *entry.digest;
}

std::optional<std::pair<std::string, bool>> checksums_compare_pasted(const ChecksumsWindow& window) {
  const std::string stripped = strip_whitespace(window.pasted);
  if (stripped.empty()) return std::nullopt;
  const actions::ParsedDigest parsed = actions::checksums_parse_digest(stripped);
  switch (parsed.kind) {
    case actions::ParsedDigest::Kind::Sha256:
      // Entries without a digest are passed over, so the answer can change while reading goes on.
      // Of several files with the same content, the first in the list is named.
      for (const ChecksumEntry& entry : window.entries) {
        if (entry.digest && *entry.digest == parsed.digest) {
          return std::pair{fmt::format("Matches {}.", entry.name), true};
        }
      }
      return std::pair{std::string("No file here has this checksum."), false};
    case actions::ParsedDigest::Kind::OtherAlgorithm:
      return std::pair{fmt::format("This looks like {} checksum. Quorvanta compares SHA-256.",
                                   algorithm_article_name(parsed.algorithm)),
                       false};
    case actions::ParsedDigest::Kind::Invalid: break;
  }
  return std::pair{std::string("A SHA-256 checksum has 64 characters, 0–9 and a–f."), false};
}

std::string checksum_hex_text(const Digest& digest) { return actions::checksums_hex_digest(digest); }

// Drops whitespace everywhere, not just at the ends: "ab cd" becomes "abcd".
std::string strip_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    // A length of 0 means that no valid sequence starts here. The byte is kept and passed over by
    // itself, so the loop also advances on broken input.
    if (length == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    if (!is_white_space(core::utf8_decode(text, i, length))) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::optional<std::string> checksums_file_text(const ChecksumsWindow& window) {
  // The loop dereferences each digest unchecked and relies on checksums_can_save being false while
  // one is lacking.
  if (!checksums_can_save(window)) return std::nullopt;
  std::string text;
  for (const ChecksumEntry& entry : window.entries) {
    auto line = actions::checksums_format_line(actions::ChecksumEntry{entry.name, *entry.digest});
    // A single entry that can't be written as a line drops the whole text, so no partial list is
    // returned.
    if (!line) return std::nullopt;
    text += *line;
  }
  return text;
}

// Built from the selection, not from the entries, so it doesn't depend on the listing. Empty when
// no name can be made.
std::string checksums_default_name(const ChecksumsWindow& window) {
  auto name = actions::checksums_default_file_name(window.selection);
  if (!name) return {};
  return core::utf8_lossy(*name);
}

// Planning errors are turned into display text here, so the caller gets either a plan or a message
// it can show.
std::expected<core::OperationPlan, std::string> checksums_compute_task(const std::vector<core::IntakeRecord>& inputs,
                                                                       const Path& base_folder,
                                                                       const core::EngineRegistry& engines,
                                                                       core::CollisionStyle collision_style) {
  core::PlanOptions options;
  options.destination = base_folder;
  options.limits = core::IntakeLimits{};
  options.collision_style = collision_style;
  auto plan = core::plan_operation("action.checksums", inputs, core::ParamMap{}, options, engines);
  if (!plan) return std::unexpected(core::error_text(plan.error()));
  return std::move(*plan);
}

}  // namespace quorvanta::desktop::checksums
