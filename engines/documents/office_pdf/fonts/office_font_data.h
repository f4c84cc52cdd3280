// What the resolution of an Office package's fonts shares: the family names
// available on this system (installed faces and the built-in Inter faces),
// the byte budget under which package parts are read, the scanned entries
// with their font references, the maps from which a changed package is
// written, and the chosen default font.
//
// installed_font_families() is built once per process and only read
// afterwards; everything else is plain values. Safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_entry_reader.h"
#include "engines/documents/office_pdf/fonts/office_xml.h"

namespace quorvanta::documents::office_fonts {

inline constexpr std::uint64_t kOfficeFontScanBudget = 67108864;  // 64 MiB
inline constexpr std::string_view kScanLimitText = "Office font scan byte limit exceeded";
inline constexpr std::string_view kBuiltinFamily = "Inter";

// The built-in faces offered to the converter: Inter Regular, then Inter Bold.
std::array<std::span<const std::uint8_t>, 2> builtin_fallback_fonts();

// The form in which families are compared: trimmed of Unicode white space,
// then lower-cased with Unicode's full mapping.
std::string office_family_key(std::string_view family);

using FontFamilySet = std::unordered_set<std::string>;

// Every family name (name IDs 1 and 16, all languages) of every face that
// the current fontconfig configuration lists, and of the built-in faces, as
// keys. Reads the configuration now; a configuration that finds nothing
// still gives "inter".
FontFamilySet build_installed_font_families();

// build_installed_font_families() on first use in the process, then the same
// set.
const FontFamilySet& installed_font_families();

struct OfficeFontReference {
  std::string family;  // unescaped, untrimmed
  std::size_t value_start = 0;
  std::size_t value_end = 0;
  std::optional<std::string> theme_slot;  // "+mj-lt", "+mn-ea", ...
  bool keep_as_is = false;
};

struct OfficeEntry {
  std::string name;
  std::string content;
  std::vector<OfficeFontReference> references;
  std::size_t index = 0;
};

using RewrittenEntries = std::map<std::size_t, std::string>;
using NewParts = std::map<std::string, std::string>;

struct OfficeDefaultFont {
  bool needs_latin_default = false;
  std::string family;
};

// An Office package held in memory, its central directory read.
class OfficePackage {
 public:
  static OfficeResult<OfficePackage> open(std::string_view bytes, const DocHelperRequest& request);

  OfficePackage(OfficePackage&&) noexcept;
  OfficePackage& operator=(OfficePackage&&) noexcept;
  ~OfficePackage();

  std::string_view bytes() const { return bytes_; }
  std::size_t entry_count() const;
  const core::ZipEntryInfo& entry(std::size_t index) const;
  const core::ZipArchiveReader& reader() const;

 private:
  struct State;
  explicit OfficePackage(std::string_view bytes);
  std::string_view bytes_;
  std::unique_ptr<State> state_;
};

// The entry's bytes, read under the remaining `budget`, which shrinks by
// what was read: a declared size above the budget is refused before reading,
// and at most budget + 1 bytes are inflated.
OfficeResult<std::string> read_office_font_part(const OfficePackage& package, std::size_t index,
                                                std::uint64_t& budget, const DocHelperRequest& request);

}  // namespace quorvanta::documents::office_fonts
