#include "core/sheet/zip_spreadsheet_bounds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "core/detect/detection_file.h"
#include "core/detect/zip_directory.h"
#include "core/detect/zip_member.h"
#include "core/error/utf8.h"
#include "core/sheet/ods_content.h"

namespace quorvanta::core::sheet {

namespace {

std::unexpected<Error> fail(ErrorKind kind, const std::filesystem::path& path,
                            std::string detail) {
  return std::unexpected(sheet_error(kind, path, std::move(detail)));
}

std::uint64_t member_depth(std::string_view name) {
  std::uint64_t depth = 0;
  bool in_piece = false;
  for (const char c : name) {
    if (c == '/' || c == '\\') {
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      ++depth;
    }
  }
  return depth;
}

bool is_xml_member(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels");
}

// The position of the first `c` at or after `from`, or npos. Markup puts a
// few bytes between the bytes looked for, so the first ones are looked at
// here before the library search takes over.
std::size_t find_byte(const char* data, std::size_t size, std::size_t from, char c) {
  const std::size_t near_end = std::min(size, from + 16);
  for (std::size_t i = from; i < near_end; ++i) {
    if (data[i] == c) return i;
  }
  if (near_end == size) return std::string_view::npos;
  const void* found = std::memchr(data + near_end, c, size - near_end);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - data);
}

// The position of the first '>' outside quoted runs, from `from` on.
std::size_t find_tag_end(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  while (i < size) {
    const char c = data[i];
    if (c == '>') return i;
    if (c == '"' || c == '\'') {
      const std::size_t close = find_byte(data, size, i + 1, c);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 1;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

bool ends_name(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/';
}

Result<void> check_member_text(std::string_view text, const std::filesystem::path& path) {
  if (const auto fault = find_utf8_fault(text)) {
    return fail(ErrorKind::UnsupportedInput, path,
                "spreadsheet XML must be UTF-8: " + utf8_fault_text(*fault));
  }
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    return fail(ErrorKind::UnsupportedInput, path, "non-UTF-8 XML encoding is unsupported");
  }
  return {};
}

// The declaration at the start of `text` with its encoding named UTF-8.
void declare_utf8(std::string& text) {
  if (!text.starts_with("<?xml")) return;
  const std::size_t end = text.find("?>");
  if (end == std::string::npos) return;
  const std::size_t name = text.substr(0, end).find("encoding");
  if (name == std::string::npos) return;
  std::size_t open = name + 8;
  while (open < end && text[open] != '"' && text[open] != '\'') ++open;
  if (open >= end) return;
  const std::size_t close = text.find(text[open], open + 1);
  if (close == std::string::npos || close > end) return;
  text.replace(open + 1, close - open - 1, "UTF-8");
}

}  // namespace

Result<void> utf16_member_to_utf8(std::string& text, const std::filesystem::path& path, const SheetBudget* budget) {
  const bool little = text.starts_with("\xFF\xFE");
  if (!little && !text.starts_with("\xFE\xFF")) return {};
  auto decoded = utf16_to_utf8(std::string_view(text).substr(2), !little);
  if (!decoded) return fail(ErrorKind::UnsupportedInput, path, "spreadsheet XML is not valid UTF-16");
  if (budget != nullptr) QV_TRY(charge_sheet_bytes(*budget, decoded->size(), path));
  if (decoded->starts_with("\xEF\xBB\xBF")) decoded->erase(0, 3);
  declare_utf8(*decoded);
  text = std::move(*decoded);
  return {};
}

Error zip_member_error(const std::filesystem::path& path, const Error& reader_error) {
  return sheet_error(ErrorKind::UnsupportedInput, path,
                     "read ZIP member (encrypted/password-protected archives are unsupported): " +
                         reader_error.detail);
}

Result<void> scan_spreadsheet_xml(std::string_view text, const std::filesystem::path& path,
                                  const SheetBudget& budget, bool content_member) {
  OdsContentState ods;
  std::uint64_t depth = 0;
  std::size_t at = 0;
  std::uint64_t tags = 0;
  for (;;) {
    const std::size_t open = find_byte(text.data(), text.size(), at, '<');
    if (open == std::string_view::npos) {
      if (depth != 0) return fail(ErrorKind::DecodeFailed, path, "unbalanced XML");
      return {};
    }
    // Cancellation at every tag; the clock at every 256th, since reading it
    // at each of a large worksheet's millions of tags costs more than the
    // scan itself, and 256 tags take microseconds.
    if ((tags++ % kSheetChecksPerClockRead) == 0 || budget.cancelled()) {
      QV_TRY(check_sheet_deadline(budget, path));
    }
    // Sections and declarations all start with "<!" or "<?"; any other '<'
    // starts a tag.
    const char second = open + 1 < text.size() ? text[open + 1] : '\0';
    if (second == '!' || second == '?') {
      const std::string_view rest = text.substr(open);
      const auto skip_section = [&](std::size_t opener, std::string_view closer) -> Result<void> {
        const std::size_t end = rest.find(closer, opener);
        if (end == std::string_view::npos) {
          return fail(ErrorKind::DecodeFailed, path, "unterminated XML section");
        }
        at = open + end + closer.size();
        return {};
      };
      if (rest.starts_with("<!--")) {
        QV_TRY(skip_section(4, "-->"));
        continue;
      }
      if (rest.starts_with("<![CDATA[")) {
        QV_TRY(skip_section(9, "]]>"));
        continue;
      }
      if (rest.starts_with("<?")) {
        QV_TRY(skip_section(2, "?>"));
        continue;
      }
      return fail(ErrorKind::UnsupportedInput, path, "XML declarations/entities are unsupported");
    }
    const std::size_t close = find_tag_end(text, open + 1);
    if (close == std::string_view::npos) {
      return fail(ErrorKind::DecodeFailed, path, "unterminated XML tag");
    }
    const std::string_view content = text.substr(open + 1, close - open - 1);
    SheetXmlTag tag;
    tag.closing = content.starts_with('/');
    tag.self_closing = content.ends_with('/');
    const std::size_t slashes = content.find_first_not_of('/');
    tag.content = slashes == std::string_view::npos ? std::string_view() : content.substr(slashes);
    std::size_t name_end = 0;
    while (name_end < tag.content.size() && !ends_name(tag.content[name_end])) ++name_end;
    tag.name = tag.content.substr(0, name_end);
    if (tag.closing) {
      if (depth == 0) return fail(ErrorKind::DecodeFailed, path, "unbalanced XML");
      --depth;
    } else {
      if (tag.name == "manifest:encryption-data") {
        return fail(ErrorKind::UnsupportedInput, path,
                    "encrypted/password-protected spreadsheet is unsupported");
      }
      if (!tag.self_closing) {
        ++depth;
        if (depth > budget.depth_limit()) {
          return fail(ErrorKind::LimitsExceeded, path, "XML nesting depth exceeded");
        }
      }
    }
    if (content_member) {
      tag.length = close - open + 1;
      tag.following = text.substr(close + 1);
      QV_TRY(account_ods_tag(ods, tag, path, budget));
    }
    at = close + 1;
  }
}

Result<void> bound_zip_spreadsheet(std::string_view bytes, const std::filesystem::path& path,
                                   const SheetBudget& budget, bool ods, ZipMemberTexts* texts) {
  MemoryDetectionFile file(bytes);
  auto directory = read_zip_directory(file, path, ZipWalk::Members);
  if (!directory) return fail(ErrorKind::DecodeFailed, path, directory.error().error.detail);
  const std::size_t count = directory->entries.size();
  if (count > budget.entry_limit()) {
    return fail(ErrorKind::LimitsExceeded, path, "ZIP entry limit exceeded");
  }
  std::uint64_t declared_total = 0;
  std::array<char, 8192> buffer{};
  std::string kept;
  ZipMemberTexts passed;
  if (texts != nullptr) passed.resize(count);
  for (std::size_t index = 0; index < count; ++index) {
    QV_TRY(check_sheet_deadline(budget, path));
    auto member = ZipMemberStream::open(file, *directory, index, path);
    if (!member) return std::unexpected(zip_member_error(path, member.error()));
    if (member->encrypted()) {
      return fail(ErrorKind::UnsupportedInput, path,
                  "encrypted/password-protected spreadsheet is unsupported");
    }
    const std::string_view name = member->name();
    if (member_depth(name) > budget.depth_limit()) {
      return fail(ErrorKind::LimitsExceeded, path, "ZIP member depth limit exceeded");
    }
    const std::uint64_t declared = member->header().unpacked_size;
    if (__builtin_add_overflow(declared_total, declared, &declared_total)) {
      declared_total = std::numeric_limits<std::uint64_t>::max();
    }
    QV_TRY(charge_sheet_bytes(budget, declared_total, path));

    const bool xml = is_xml_member(name);
    kept.clear();
    // The declared size has been charged against the byte ceiling: holding
    // that much at once stays inside the budget and saves the regrowth.
    if (xml) kept.reserve(static_cast<std::size_t>(std::min(declared, budget.byte_ceiling())));
    // An XML member is decompressed in one call where it can be; where it
    // cannot, reading it as a stream finds out why.
    std::uint64_t actual = 0;
    if (xml && member->read_whole(bytes, declared, kept)) actual = kept.size();
    if (budget.cancelled()) QV_TRY(check_sheet_deadline(budget, path));
    for (;;) {
      QV_TRY(check_sheet_deadline(budget, path));
      auto read = member->read(buffer);
      if (!read) return fail(ErrorKind::DecodeFailed, path, read.error().detail);
      if (*read == 0) break;
      actual += *read;
      if (actual > declared) {
        return fail(ErrorKind::LimitsExceeded, path, "ZIP member exceeds its declared size");
      }
      if (xml) kept.append(buffer.data(), *read);
      if (budget.cancelled()) QV_TRY(check_sheet_deadline(budget, path));
    }
    if (xml) {
      QV_TRY(utf16_member_to_utf8(kept, path, &budget));
      QV_TRY(check_member_text(kept, path));
      QV_TRY(scan_spreadsheet_xml(kept, path, budget, ods && name == "content.xml"));
      if (texts != nullptr) passed[index] = std::exchange(kept, std::string());
    }
  }
  if (texts != nullptr) *texts = std::move(passed);
  return {};
}

}  // namespace quorvanta::core::sheet
