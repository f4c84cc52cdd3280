/*
 * Takes an XLS file apart as a compound document and returns the bytes of its workbook stream once
 * bound_biff_workbook has accepted them. The header leads to the list of FAT sectors, these to the
 * FAT, and the FAT to the directory, whose entries name the stream to read. CompoundView carries
 * the file bytes, the sector size and a pointer to the FAT through these steps, so the FAT has to
 * be filled and checked for cycles before the first chain is read. Streams below the cutoff take a
 * second route through the mini stream and its own table. Budget and deadline checks run along the
 * way.
 */
#include "core/sheet/xls_container_bounds.h"

#include <optional>

#include "core/detect/compound_file.h"
#include "core/detect/little_endian.h"
#include "core/error/utf8.h"
#include "core/sheet/biff_scan.h"

namespace quorvanta::core::sheet {

namespace {

constexpr std::string_view kInvalid = "invalid XLS compound document or BIFF record";
// Values from here up are markers, such as end of chain or free, and not positions in the file.
constexpr std::uint32_t kFirstSpecialSector = 0xFFFFFFFA;
constexpr std::uint64_t kMiniStreamCutoff = 4096;
constexpr std::uint64_t kMiniSectorBytes = 64;

bool is_regular(std::uint32_t sector) { return sector < kFirstSpecialSector; }

std::unexpected<Error> fail(const std::filesystem::path& path, ErrorKind kind,
                            std::string_view detail) {
  return std::unexpected(sheet_error(kind, path, std::string(detail)));
}

std::unexpected<Error> invalid(const std::filesystem::path& path) {
  return fail(path, ErrorKind::DecodeFailed, kInvalid);
}

bool inside(const CompoundView& view, std::uint64_t sector) {
  // The header takes the place of one sector, so sector 0 starts one sector into the file and
  // sector s ends at (s + 2) sectors. With 512-byte sectors, sector 0 needs a file of at least
  // 1024 bytes.
  return (sector + 2) * view.sector_size <= view.bytes.size();
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The entry's name as UTF-8; none for an unpaired surrogate.
std::optional<std::string> entry_name(std::string_view name_bytes, std::size_t units) {
  std::string name;
  const std::string_view utf16 = name_bytes.substr(0, 2 * units);
  for (std::size_t i = 0; i < utf16.size();) {
    const Utf16Step step = utf16_step(utf16, i, false);
    if (!step.valid) return std::nullopt;
    name += utf8_encode(step.code_point);
    i += step.length;
  }
  return name;
}

std::vector<std::uint32_t> as_u32(std::string_view bytes) {
  // Up to three bytes left over at the end are dropped.
  std::vector<std::uint32_t> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = le32(bytes, 4 * i);
  return values;
}

}  // namespace

bool is_encryption_info_name(std::string_view name) {
  return equals_ignoring_ascii_case(name, "encryptioninfo");
}

bool is_encrypted_package_name(std::string_view name) {
  return equals_ignoring_ascii_case(name, "encryptedpackage");
}

// Follows the FAT from `start` and joins the sectors it passes. The result is whole sectors, so a
// caller that knows the exact length cuts it afterwards. A start that is the end-of-chain mark
// gives an empty string; another marker is an error.
Result<std::string> read_sector_chain(const CompoundView& view, std::uint32_t start,
                                      std::uint64_t byte_limit) {
  const std::filesystem::path& path = *view.path;
  const std::vector<std::uint32_t>& fat = *view.fat;
  std::string out;
  if (!is_regular(start)) {
    if (start == kCompoundEndOfChain) return out;
    return invalid(path);
  }
  std::uint64_t sectors = 0;
  for (std::uint32_t k = start;;) {
    QV_TRY(check_sheet_deadline(*view.budget, path));
    // A chain with more steps than the file has sectors must repeat one, so this bounds the loop
    // whatever the table holds.
    if (++sectors > view.sector_count) return invalid(path);
    if (!inside(view, k)) return invalid(path);
    // Tested before the append, so the output never grows past the limit.
    if (out.size() + view.sector_size > byte_limit) {
      return fail(path, ErrorKind::LimitsExceeded, "XLS stream byte allocation limit exceeded");
    }
    out.append(view.bytes.substr((std::uint64_t{k} + 1) * view.sector_size, view.sector_size));
    // A sector can lie inside the file and still have no entry in a short FAT.
    if (k >= fat.size()) return invalid(path);
    k = fat[k];
    if (k == kCompoundEndOfChain) return out;
    if (!is_regular(k)) return invalid(path);
  }
}

// Treats the table as links from index to index; a value outside it, as the markers normally are,
// ends a walk. In {1, 2, 0} the walk from 0 comes back to 0 while it is still on the walk, which
// is a cycle. In {2, 2, end} the walk from 1 meets the finished 2 and stops, so two chains sharing
// a tail pass here.
Result<void> check_sector_chains(const std::vector<std::uint32_t>& table,
                                 const std::filesystem::path& path, const SheetBudget& budget) {
  enum : std::uint8_t { kUnvisited, kOnWalk, kFinished };
  std::vector<std::uint8_t> state(table.size(), kUnvisited);
  for (std::size_t i = 0; i < table.size(); ++i) {
    QV_TRY(check_sheet_deadline(budget, path));
    if (state[i] != kUnvisited) continue;
    for (std::size_t j = i; j < table.size(); j = table[j]) {
      if (state[j] == kOnWalk) return fail(path, ErrorKind::DecodeFailed, "cyclic XLS sector chain");
      if (state[j] == kFinished) break;
      state[j] = kOnWalk;
    }
    // The walk is marked finished before the next one starts; otherwise a later chain running into
    // it would look like a cycle. Each entry is marked once and finished once, which keeps the
    // work linear.
    for (std::size_t j = i; j < table.size() && state[j] == kOnWalk; j = table[j]) state[j] = kFinished;
  }
  return {};
}

Result<std::string> bound_xls_container(std::string_view bytes, const std::filesystem::path& path,
                                 const SheetBudget& budget) {
  if (bytes.size() < kCompoundHeaderBytes || !bytes.starts_with(kCompoundSignature)) {
    return invalid(path);
  }
  const CompoundHeader header = parse_compound_header(bytes);
  // Only sectors of 512 or 4096 bytes go on, which also keeps the shifts below in range.
  if (header.sector_shift != 9 && header.sector_shift != 12) return invalid(path);
  // A file whose last sector is cut short, as some writers leave it: the
  // missing bytes read as zeros, as Excel and LibreOffice read them.
  std::string padded;
  // For example, 1300 bytes in 512-byte sectors leave a tail of 276, and the copy is filled up to
  // 1536.
  if (const std::uint64_t tail = bytes.size() % (std::uint64_t{1} << header.sector_shift); tail != 0) {
    QV_TRY(charge_sheet_bytes(budget, bytes.size() + (std::uint64_t{1} << header.sector_shift), path));
    padded.reserve(bytes.size() + (std::size_t{1} << header.sector_shift) - tail);
    padded.assign(bytes);
    padded.resize(bytes.size() + (std::size_t{1} << header.sector_shift) - tail, '\0');
    // From here on `bytes` looks into `padded`, which therefore has to outlive every use of the
    // view.
    bytes = padded;
  }

  // The header's counts are charged before the lists are built. The 64-bit factor keeps a count
  // near the 32-bit maximum from wrapping.
  QV_TRY(charge_sheet_bytes(budget, 4ull * header.fat_sectors, path));
  // The one count field the other charges leave out: the directory sectors
  // (zero in version 3 files, where the directory chain is bounded by the file).
  QV_TRY(charge_sheet_bytes(budget, 4ull * header.directory_sectors, path));
  QV_TRY(charge_sheet_bytes(budget, 4ull * header.mini_fat_sectors, path));
  QV_TRY(charge_sheet_bytes(budget, 4ull * header.difat_sectors, path));

  std::vector<std::uint32_t> fat;
  CompoundView view{bytes, std::uint64_t{1} << header.sector_shift, 0, &fat, &path, &budget};
  // This counts the header's place too: 1536 bytes in 512-byte sectors give 3, though only sectors
  // 0 and 1 exist. It serves as an upper bound, and a sector that passes inside() is below it.
  view.sector_count = bytes.size() / view.sector_size;
  const std::uint64_t slots = view.sector_size / 4;

  // The FAT sectors' numbers: the header's 109 slots, then the DIFAT
  // sectors' entries, as many as the header counts FAT sectors. Slots past
  // that count are not looked at (some writers leave zeros there rather
  // than free marks), and the DIFAT chain is followed only while numbers
  // are still missing.
  std::vector<std::uint32_t> difat;
  // A header that counts no FAT sector at all: every listed one is taken.
  const std::uint64_t fat_count = header.fat_sectors != 0 ? header.fat_sectors : view.sector_count;
  const auto wanted = [&] { return difat.size() < fat_count; };
  for (const std::uint32_t slot : header.difat) {
    if (wanted() && is_regular(slot)) difat.push_back(slot);
  }
  {
    std::vector<bool> visited(view.sector_count, false);
    std::uint64_t walked = 0;
    for (std::uint32_t k = header.first_difat_sector; is_regular(k) && wanted();) {
      QV_TRY(check_sheet_deadline(budget, path));
      if (k < visited.size() && visited[k]) return invalid(path);
      // inside() has to come before the write to `visited`, as it proves the index is in range.
      if (++walked > view.sector_count || !inside(view, k)) return invalid(path);
      visited[k] = true;
      const std::string_view sector = bytes.substr((std::uint64_t{k} + 1) * view.sector_size, view.sector_size);
      // The last slot is left out because it holds the number of the next DIFAT sector: 127
      // entries and one link in a 512-byte sector.
      for (std::uint64_t i = 0; i + 1 < slots; ++i) {
        const std::uint32_t value = le32(sector, 4 * i);
        if (wanted() && is_regular(value)) difat.push_back(value);
      }
      k = le32(sector, 4 * (slots - 1));
      if (difat.size() > view.sector_count) return invalid(path);
    }
  }
  {
    std::vector<bool> used(view.sector_count, false);
    for (const std::uint32_t k : difat) {
      // A sector's place in the list decides which FAT entries it holds: with 512-byte sectors the
      // second one listed holds entries 128 to 255. One sector cannot stand in two places.
      if (k < used.size() && used[k]) return invalid(path);
      if (!inside(view, k)) return invalid(path);
      used[k] = true;
      const std::string_view sector = bytes.substr((std::uint64_t{k} + 1) * view.sector_size, view.sector_size);
      for (std::uint64_t i = 0; i < slots; ++i) fat.push_back(le32(sector, 4 * i));
    }
  }
  QV_TRY(check_sector_chains(fat, path, budget));

  const std::string directory = QV_TRY(read_sector_chain(view, header.first_directory_sector, bytes.size()));
  if (directory.size() / kCompoundDirectoryEntryBytes > budget.entry_limit()) {
    return fail(path, ErrorKind::LimitsExceeded, "XLS directory entry limit exceeded");
  }
  // Byte 66 is the type of the first entry, which must be the root. The size test also covers an
  // empty directory chain.
  if (directory.size() <= 66 || static_cast<std::uint8_t>(directory[66]) != kCompoundTypeRoot) {
    return invalid(path);
  }
  const std::size_t entries = directory.size() / kCompoundDirectoryEntryBytes;
  if (entries == 0) return invalid(path);

  std::optional<std::uint32_t> root_start;
  std::optional<CompoundDirectoryEntry> workbook;
  std::optional<CompoundDirectoryEntry> book;
  for (std::size_t i = 0; i < entries; ++i) {
    CompoundDirectoryEntry entry = parse_compound_directory_entry(
        std::string_view(directory).substr(i * kCompoundDirectoryEntryBytes, kCompoundDirectoryEntryBytes));
    // The root storage is the first entry, known by its kind: its name is
    // not read, as Excel and LibreOffice do not read it (some writers leave
    // an "R" behind a name length that counts the terminator alone).
    const bool root = i == 0;
    const std::size_t length = entry.name_bytes;
    std::optional<std::string> name;
    if (!root) {
      // The length is in bytes and counts the two-byte terminator: "Workbook" has 18, of which (18
      // - 2) / 2 = 8 units are read. An entry with an impossible length is skipped only if it is
      // wholly unused, with type 0 and a blank name.
      if (length % 2 != 0 || length < 2 || length > 64) {
        if (entry.type != 0 || entry.name.find_first_not_of('\0') != std::string_view::npos) {
          return invalid(path);
        }
        continue;
      }
      if (entry.name.substr(length - 2).find_first_not_of('\0') != std::string_view::npos) {
        return invalid(path);
      }
      name = entry_name(entry.name, (length - 2) / 2);
      if (!name) return invalid(path);
    }
    // Version 3 files (512-byte sectors) hold a 32-bit size; older writers
    // left the upper half of the field uninitialised.
    if (header.sector_shift == 9) entry.stream_size &= 0xFFFFFFFFu;
    // Applies to every entry that gets this far, the root included, and not just to the stream
    // that is read.
    if (entry.stream_size > bytes.size()) {
      return fail(path, ErrorKind::LimitsExceeded, "XLS stream length exceeds container");
    }
    if (entry.type == kCompoundTypeRoot) {
      if (root_start) return invalid(path);
      root_start = entry.start_sector;
    }
    if (root) continue;
    // Excel's dual format keeps an Excel 97 "Workbook" beside an Excel 5.0
    // "Book" of the same sheets; the newer one is read, as Excel reads it.
    const bool current = *name == "Workbook" || *name == "WORKBOOK";
    if (current || *name == "Book" || *name == "BOOK") {
      std::optional<CompoundDirectoryEntry>& slot = current ? workbook : book;
      // "Workbook" and "WORKBOOK" share one slot, so a file with both is refused, while one
      // "Workbook" beside one "Book" is accepted.
      if (slot) {
        return fail(path, ErrorKind::UnsupportedInput, "ambiguous XLS workbook streams are unsupported");
      }
      slot = entry;
    }
    // The loop runs through the whole directory before a stream is chosen, so such an entry is
    // refused wherever it stands.
    if (is_encryption_info_name(*name) || is_encrypted_package_name(*name)) {
      return fail(path, ErrorKind::UnsupportedInput,
                  "encrypted/password-protected spreadsheet is unsupported");
    }
  }
  if (!workbook) workbook = book;
  if (!workbook) return invalid(path);

  const std::uint64_t size = workbook->stream_size;
  std::string stream;
  // A stream of exactly 4096 bytes lies in ordinary sectors, one of 4095 in the mini stream.
  if (size >= kMiniStreamCutoff) {
    stream = QV_TRY(read_sector_chain(view, workbook->start_sector, bytes.size()));
  } else {
    if (!root_start) return invalid(path);
    // The root entry's own chain holds the mini stream, from which the 64-byte mini sectors are
    // cut.
    const std::string mini = QV_TRY(read_sector_chain(view, *root_start, bytes.size()));
    const std::vector<std::uint32_t> mini_fat =
        as_u32(QV_TRY(read_sector_chain(view, header.first_mini_fat_sector, bytes.size())));
    // The loop below has no visited marks; it relies on this check to come to an end.
    QV_TRY(check_sector_chains(mini_fat, path, budget));
    for (std::uint32_t m = workbook->start_sector; is_regular(m); m = mini_fat[m]) {
      QV_TRY(check_sheet_deadline(budget, path));
      if ((std::uint64_t{m} + 1) * kMiniSectorBytes > mini.size()) return invalid(path);
      if (stream.size() + kMiniSectorBytes > bytes.size()) return invalid(path);
      stream.append(mini, std::uint64_t{m} * kMiniSectorBytes, kMiniSectorBytes);
      // Has to be the last step of the body, as the loop then reads mini_fat[m].
      if (m >= mini_fat.size()) return invalid(path);
    }
  }
  // A chain shorter than the stated size is an error, a longer one is cut: 100 bytes take two mini
  // sectors, and 128 become 100. The cut comes before the record check so that the slack is not
  // read as records.
  if (stream.size() < size) return invalid(path);
  stream.resize(static_cast<std::size_t>(size));
  QV_TRY(bound_biff_workbook(stream, path, budget));
  return stream;
}

}  // namespace quorvanta::core::sheet
