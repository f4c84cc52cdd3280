/*
 * Answers whether the root storage of a compound file holds a named stream, reading no more than a
 * byte budget allows. Reader::lookup checks the header and sets the sector size and count, which
 * read_sector depends on; it then loads the FAT, follows the directory's chain through it and
 * walks the tree of the root's children. File reads go through read_at, which charges the budget.
 * A failure at any depth travels up as a Stop and becomes the public answer. The two parse
 * functions at the end only decode fixed offsets and leave validation to their callers.
 */
#include "core/detect/compound_file.h"

#include <array>
#include <string>
#include <vector>

#include "core/detect/little_endian.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kSignature = kCompoundSignature;
constexpr std::size_t kHeaderBytes = kCompoundHeaderBytes;
constexpr std::size_t kHeaderDifatEntries = kCompoundHeaderDifatSlots;
constexpr std::size_t kDirectoryEntryBytes = kCompoundDirectoryEntryBytes;
// The largest number that can name a sector; the values above it are markers such as end of chain,
// so the DIFAT walk stops on them.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = kCompoundEndOfChain;
constexpr std::uint32_t kNoStream = kCompoundNoStream;
constexpr std::uint8_t kTypeStream = kCompoundTypeStream;
constexpr std::uint8_t kTypeRoot = kCompoundTypeRoot;

// The error side of the expected results below: it carries the answer to give when the lookup
// cannot go on.
struct Stop {
  CompoundLookup why;
};

// Good for one lookup: spent_ and fat_ only grow, so a second lookup would start with part of the
// budget gone and append another FAT behind the first.
class Reader {
 public:
  Reader(DetectionFile& file, std::uint64_t file_size, std::uint64_t budget)
      : file_(file), file_size_(file_size), budget_(budget) {}

  std::expected<CompoundLookup, Stop> lookup(std::string_view stream_name);

 private:
  std::expected<void, Stop> read_at(std::uint64_t offset, std::span<char> buffer);
  std::expected<std::string, Stop> read_sector(std::uint32_t sector);
  std::expected<void, Stop> read_fat(const CompoundHeader& header);
  std::expected<std::string, Stop> read_directory(std::uint32_t first);

  DetectionFile& file_;
  std::uint64_t file_size_;
  std::uint64_t budget_;
  std::uint64_t spent_ = 0;
  std::size_t sector_size_ = 512;
  std::uint64_t sector_count_ = 0;
  std::vector<std::uint32_t> fat_;
};

std::unexpected<Stop> not_parsed() { return std::unexpected(Stop{CompoundLookup::NotParsed}); }

// The budget is charged before the range check and the read, so a request that is both too costly
// and out of range answers BudgetExceeded, not NotParsed.
std::expected<void, Stop> Reader::read_at(std::uint64_t offset, std::span<char> buffer) {
  if (spent_ + buffer.size() > budget_) return std::unexpected(Stop{CompoundLookup::BudgetExceeded});
  spent_ += buffer.size();
  if (offset + buffer.size() > file_size_) return not_parsed();
  if (!file_.seek_to(offset)) return not_parsed();
  if (!read_exact(file_, buffer)) return not_parsed();
  return {};
}

std::expected<std::string, Stop> Reader::read_sector(std::uint32_t sector) {
  if (sector >= sector_count_) return not_parsed();
  std::string bytes(sector_size_, '\0');
  // The header takes up the first sector-sized slot, so sector 0 starts one sector in: at byte 512
  // with 512-byte sectors, at 4096 with 4096-byte ones.
  auto read = read_at((std::uint64_t{sector} + 1) * sector_size_, bytes);
  if (!read) return std::unexpected(read.error());
  return bytes;
}

// Collects the locations of the FAT sectors first, from the header's slots and then from the DIFAT
// chain, and only then reads those sectors into fat_.
std::expected<void, Stop> Reader::read_fat(const CompoundHeader& header) {
  const std::uint32_t fat_sectors = header.fat_sectors;
  std::uint32_t difat_sector = header.first_difat_sector;
  const std::uint32_t difat_count = header.difat_sectors;
  // Every FAT sector is a sector of the file, so a larger count is damage.
  if (fat_sectors > sector_count_ || difat_count > sector_count_) return not_parsed();

  // Memory follows what was read, never what the header claims: every FAT
  // sector costs a read against the budget before its entries are kept.
  std::vector<std::uint32_t> fat_locations;
  for (std::size_t i = 0; i < kHeaderDifatEntries && fat_locations.size() < fat_sectors; ++i) {
    fat_locations.push_back(header.difat[i]);
  }
  // The last four bytes of a DIFAT sector hold the number of the next one, so a 512-byte sector
  // lists 512 / 4 - 1 = 127 locations.
  const std::size_t per_difat = sector_size_ / 4 - 1;
  for (std::uint32_t walked = 0; fat_locations.size() < fat_sectors; ++walked) {
    // A DIFAT chain longer than its declared count loops or lies.
    if (walked >= difat_count || difat_sector > kMaxRegularSector) return not_parsed();
    auto bytes = read_sector(difat_sector);
    if (!bytes) return std::unexpected(bytes.error());
    for (std::size_t i = 0; i < per_difat && fat_locations.size() < fat_sectors; ++i) {
      fat_locations.push_back(le32(*bytes, 4 * i));
    }
    difat_sector = le32(*bytes, 4 * per_difat);
  }

  // The order must be kept: fat_[n] is the successor of sector n, so each FAT sector's entries
  // have to land at their own index. A 512-byte sector adds 128 of them.
  for (std::uint32_t location : fat_locations) {
    auto bytes = read_sector(location);
    if (!bytes) return std::unexpected(bytes.error());
    for (std::size_t i = 0; i < sector_size_ / 4; ++i) fat_.push_back(le32(*bytes, 4 * i));
  }
  return {};
}

// Joins the sectors of the directory chain into one string, so that entries can be indexed by
// number.
std::expected<std::string, Stop> Reader::read_directory(std::uint32_t first) {
  std::string directory;
  std::vector<bool> visited(sector_count_, false);
  for (std::uint32_t sector = first; sector != kEndOfChain;) {
    // Guards both lookups below, in visited and in fat_. A sector seen twice means a loop, which
    // would otherwise run until the budget was spent.
    if (sector >= sector_count_ || sector >= fat_.size() || visited[sector]) return not_parsed();
    visited[sector] = true;
    auto bytes = read_sector(sector);
    if (!bytes) return std::unexpected(bytes.error());
    directory += *bytes;
    sector = fat_[sector];
  }
  // Reached when the chain ends at its very first link. Refusing it lets lookup take entry 0
  // without a check.
  if (directory.empty()) return not_parsed();
  return directory;
}

// Compares a UTF-16LE entry name with an ASCII one. The stored length counts bytes and the
// terminator: "WordDocument" has 12 characters and is stored as 26, and 26 / 2 - 1 = 12.
bool name_matches(std::string_view entry, std::string_view wanted) {
  const std::size_t name_bytes = le16(entry, 64);
  // The name field is 64 bytes long, so a larger length would read into the fields after it; a
  // length below 2 would wrap the subtraction that follows.
  if (name_bytes < 2 || name_bytes > 64 || name_bytes % 2 != 0) return false;
  const std::size_t characters = name_bytes / 2 - 1;  // without the terminating NUL
  if (characters != wanted.size()) return false;
  for (std::size_t i = 0; i < characters; ++i) {
    const std::uint16_t unit = le16(entry, 2 * i);
    const auto fold = [](unsigned c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    // Units outside ASCII never match, and the test comes before the folding, which knows only a
    // to z.
    if (unit > 0x7F || fold(unit) != fold(static_cast<unsigned char>(wanted[i]))) return false;
  }
  return true;
}

std::expected<CompoundLookup, Stop> Reader::lookup(std::string_view stream_name) {
  if (file_size_ < kHeaderBytes) return not_parsed();
  std::array<char, kHeaderBytes> header_bytes{};
  if (auto read = read_at(0, header_bytes); !read) return std::unexpected(read.error());
  const std::string_view header_view(header_bytes.data(), header_bytes.size());
  const CompoundHeader header = parse_compound_header(header_view);
  if (!header_view.starts_with(kSignature) || header.byte_order != 0xFFFE) return not_parsed();
  const std::uint16_t major = header.major_version;
  const std::uint16_t shift = header.sector_shift;
  // Only the two standard pairs pass: version 3 with 512-byte sectors and version 4 with 4096-byte
  // ones. This also bounds the shift below.
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return not_parsed();
  sector_size_ = std::size_t{1} << shift;
  // Keeps the subtraction in the sector count from wrapping.
  if (file_size_ < sector_size_) return not_parsed();
  // Rounds up, so a partial last sector is counted: 1300 bytes in 512-byte sectors give (1300 -
  // 512 + 511) / 512 = 2. Reading that partial sector is still refused by read_at.
  sector_count_ = (file_size_ - sector_size_ + sector_size_ - 1) / sector_size_;

  if (auto fat = read_fat(header); !fat) return std::unexpected(fat.error());
  auto directory = read_directory(header.first_directory_sector);
  if (!directory) return std::unexpected(directory.error());
  const std::string_view entries = *directory;
  const std::size_t entry_count = entries.size() / kDirectoryEntryBytes;
  const auto entry = [&](std::size_t i) { return entries.substr(i * kDirectoryEntryBytes, kDirectoryEntryBytes); };
  if (static_cast<std::uint8_t>(entry(0)[66]) != kTypeRoot) return not_parsed();

  // The root's children form a tree through their left and right siblings.
  std::vector<bool> visited(entry_count, false);
  // Offset 76 is the root's child link, the top of the tree. An empty root has kNoStream here and
  // ends as Missing.
  std::vector<std::uint32_t> pending{le32(entry(0), 76)};
  CompoundLookup answer = CompoundLookup::Missing;
  // The walk goes on after a match, so damage anywhere in the tree answers NotParsed even if the
  // stream was seen.
  while (!pending.empty()) {
    const std::uint32_t index = pending.back();
    pending.pop_back();
    if (index == kNoStream) continue;
    // An entry reached twice means that the links loop or share a branch; either is refused.
    if (index >= entry_count || visited[index]) return not_parsed();
    visited[index] = true;
    const std::string_view child = entry(index);
    if (static_cast<std::uint8_t>(child[66]) == kTypeStream && name_matches(child, stream_name)) {
      answer = CompoundLookup::Found;
    }
    // Only the sibling links are followed. A storage's own child link is not, so streams in nested
    // storages do not count.
    pending.push_back(le32(child, 68));
    pending.push_back(le32(child, 72));
  }
  return answer;
}

}  // namespace

CompoundHeader parse_compound_header(std::string_view header) {
  CompoundHeader h;
  h.major_version = le16(header, 26);
  h.byte_order = le16(header, 28);
  h.sector_shift = le16(header, 30);
  h.directory_sectors = le32(header, 40);
  h.fat_sectors = le32(header, 44);
  h.first_directory_sector = le32(header, 48);
  h.first_mini_fat_sector = le32(header, 60);
  h.mini_fat_sectors = le32(header, 64);
  h.first_difat_sector = le32(header, 68);
  h.difat_sectors = le32(header, 72);
  // The last slot ends at 76 + 4 * 109 = 512, exactly the header's size.
  for (std::size_t i = 0; i < kCompoundHeaderDifatSlots; ++i) h.difat[i] = le32(header, 76 + 4 * i);
  return h;
}

CompoundDirectoryEntry parse_compound_directory_entry(std::string_view entry) {
  CompoundDirectoryEntry e;
  e.name = entry.substr(0, 64);
  e.name_bytes = le16(entry, 64);
  e.type = static_cast<std::uint8_t>(entry[66]);
  e.left = le32(entry, 68);
  e.right = le32(entry, 72);
  e.child = le32(entry, 76);
  e.start_sector = le32(entry, 116);
  e.stream_size = le64(entry, 120);
  return e;
}

CompoundLookup compound_root_has_stream(DetectionFile& file, std::uint64_t file_size,
                                        std::string_view stream_name,
                                        std::uint64_t read_budget) {
  // A fresh Reader for each call starts with the whole budget and an empty FAT.
  auto answer = Reader(file, file_size, read_budget).lookup(stream_name);
  if (!answer) return answer.error().why;
  return *answer;
}

}  // namespace quorvanta::core
