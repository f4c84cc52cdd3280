/*
 * Works out the name a moved item takes on a given attempt and creates the hidden temporary
 * entries. The item's name depends on the arguments alone, so a higher attempt number is what
 * yields another candidate. Temporary names are random instead, and creation itself decides
 * whether one is free.
 */
#include "engines/actions/moving/move_naming.h"

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/output/staging_name.h"
#include "core/output/staging_owner.h"
#include "platform/files/route_io.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;

namespace {

// Drops the last character when the text is valid UTF-8, else the last byte.
void drop_last_character(std::string& stem) {
  // The stem must not be empty here; both the byte and the character branch take something off its
  // end.
  if (!core::is_valid_utf8(stem)) {
    stem.pop_back();
    return;
  }
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its first byte. For
  // "é", stored as C3 A9, it moves from A9 to C3 and both bytes go.
  std::size_t cut = stem.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  stem.resize(cut);
}

}  // namespace

core::Result<std::string> name_moved_item(const fs::path& source, bool is_folder, core::CollisionStyle style,
                                          std::uint64_t attempt, const std::optional<std::string>& fixed_name) {
  // A fixed name is returned before any check of the source name or the length.
  if (fixed_name) return *fixed_name;
  const std::string name = source.filename().native();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(
        core::error_new(core::ErrorKind::InvalidOptions, "move selected item", source, "source has no filename"));
  }
  if (attempt <= 1) return name;
  std::string stem = name;
  std::optional<std::string> extension;
  if (!is_folder) {
    const std::size_t dot = name.rfind('.');
    // With attempt 2 and the parenthesis style, "a.tar.gz" becomes "a.tar (2).gz". A leading dot
    // starts no extension, so ".profile" becomes ".profile (2)". A final dot gives an empty but
    // present extension, so "name." becomes "name (2).".
    if (dot != std::string::npos && dot != 0) {
      stem = name.substr(0, dot);
      extension = name.substr(dot + 1);
    }
  }
  std::string tail = style == core::CollisionStyle::ParenNumber ? fmt::format(" ({})", attempt)
                                                                 : fmt::format(" {}", attempt);
  if (extension) tail += "." + *extension;
  // A stem shortened to nothing would leave a name of only the suffix and the
  // extension: the extension alone is too long.
  const auto exhausted = [&] {
    return std::unexpected(core::error_new(core::ErrorKind::OutputNameExhausted, "name moved item", source,
                                           "extension exceeds filename limit"));
  };
  // The limit counts bytes, and the tail is kept whole. A 250-byte ASCII stem with the tail "
  // (2).txt" of 8 bytes makes 258, so three characters are dropped.
  while (stem.size() + tail.size() > kFileNameLimit) {
    if (stem.empty()) return exhausted();
    drop_last_character(stem);
    if (stem.empty()) return exhausted();
  }
  return stem + tail;
}

std::string next_move_temporary_name() {
  return ".quorvanta-" + core::random_name_part(6) + core::staging_owner_tag();
}

platform::IoResult<platform::EntryRoute> create_move_temporary(const platform::DirectoryRoute& folder,
                                                               bool create_folder, JobCreatedEntries& tracker) {
  constexpr int kTries = 1000;
  for (int i = 0; i < kTries; ++i) {
    platform::EntryRoute entry = QV_TRY(platform::route_child_entry(folder, next_move_temporary_name()));
    platform::IoResult<void> created;
    if (create_folder) {
      created = platform::route_create_private_directory(entry);
    } else if (auto file = platform::route_create_new_file(entry); !file) {
      created = std::unexpected(file.error());
    }
    if (!created) {
      // A taken name is the one failure a new random name can cure; other errors end the loop at
      // once.
      if (created.error().kind() == core::IoErrorKind::AlreadyExists) continue;
      return std::unexpected(created.error());
    }
    // Recording comes before the entry is returned, so the tracker's cleanup already covers it
    // when the caller gets it.
    QV_TRY(record_created_entry(tracker, entry));
    return entry;
  }
  return std::unexpected(core::IoError(core::IoErrorKind::AlreadyExists, "temporary name candidates exhausted"));
}

}  // namespace quorvanta::engines::actions
