/*
 * Finds a package's members by name and returns their contents, either from texts an earlier walk
 * produced or by decompressing the member. open() reads the directory once and part() looks names
 * up in it. The package keeps a view of the bytes and a pointer to the path, so both must outlive
 * it.
 */
#include <algorithm>
#include <array>

#include "core/detect/detection_file.h"
#include "core/detect/zip_member.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_readers.h"
#include "core/sheet/zip_spreadsheet_bounds.h"

namespace quorvanta::core::sheet {

Result<SheetPackage> SheetPackage::open(std::string_view bytes, const std::filesystem::path& path,
                                        ZipMemberTexts texts) {
  MemoryDetectionFile file(bytes);
  auto directory = read_zip_directory(file, path, ZipWalk::Members);
  if (!directory) return std::unexpected(classify_reader_message(directory.error().error.detail, path));
  // The walk read the same directory from the same bytes: its member
  // indices are these.
  if (texts.size() != directory->names.size()) texts.clear();
  return SheetPackage(bytes, path, std::move(*directory), std::move(texts));
}

Result<std::optional<std::string>> SheetPackage::part(std::string_view name) {
  const auto found = std::ranges::find(directory_.names, name);
  if (found == directory_.names.end()) return std::optional<std::string>();
  const auto index = static_cast<std::size_t>(found - directory_.names.begin());
  if (index < texts_.size() && texts_[index]) {
    std::optional<std::string> walked = std::move(texts_[index]);
    // Moving out of the optional leaves it engaged with a moved-from string; without the reset a
    // second request would get that string instead of a fresh decompression.
    texts_[index].reset();
    return walked;
  }
  MemoryDetectionFile file(bytes_);
  auto member = ZipMemberStream::open(file, directory_, index, *path_);
  if (!member) return std::unexpected(classify_reader_message(member.error().detail, *path_));
  // The header's size serves only as a reservation, capped at 1024 times the package: 10,000
  // packed bytes reserve at most 10,240,000.
  std::string out;
  // The pre-parse walk has measured every member against the byte ceiling.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(member->header().unpacked_size, bytes_.size() * 1024)));
  std::array<char, 65536> buffer{};
  for (;;) {
    auto read = member->read(buffer);
    if (!read) return std::unexpected(classify_reader_message(read.error().detail, *path_));
    if (*read == 0) break;
    out.append(buffer.data(), *read);
  }
  QV_TRY(utf16_member_to_utf8(out, *path_, nullptr));
  return std::optional<std::string>(std::move(out));
}

}  // namespace quorvanta::core::sheet
