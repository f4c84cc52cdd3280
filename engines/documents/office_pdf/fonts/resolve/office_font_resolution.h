// Office font resolution before an Office package goes to the converter:
// every family the package names in its run-font parts is checked against
// the system's fonts, the built-in Inter faces and the package's embedded
// fonts; a missing family is replaced by a similar sans-serif, serif or
// monospaced one (East Asian and symbol families are kept); the default
// family is made explicit; one warning names the substitutions of the
// families some text uses (office_font_use.h). A package
// with nothing to change comes back as the same bytes.
//
// Reads at most 64 MiB of entry content and writes nothing to disk. Safe on
// any thread (installed_font_families is built once and only read).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engines/documents/office_pdf/fonts/office_font_data.h"

namespace quorvanta::documents::office_fonts {

inline constexpr std::size_t kMaxOfficeEntries = 65536;
inline constexpr std::size_t kMaxFontReferences = 65536;
inline constexpr std::uint64_t kMaxSubstitutedPackageBytes = 536870912;  // 512 MiB

inline constexpr std::string_view kSansSerifCandidates[] = {
    "Helvetica Neue", "Helvetica", "Arial", "Liberation Sans", "DejaVu Sans", "Noto Sans", "Inter"};
inline constexpr std::string_view kSerifCandidates[] = {
    "Times New Roman", "Times", "Georgia", "Liberation Serif", "DejaVu Serif", "Noto Serif", "Inter"};
inline constexpr std::string_view kMonospacedCandidates[] = {
    "Menlo", "Consolas", "Courier New", "Liberation Mono", "DejaVu Sans Mono", "Inter"};

// Family key -> (the family as first written, its substitute), in key order.
using FontSubstitutions = std::map<std::string, std::pair<std::string, std::string>>;

struct OfficeFontResolution {
  // The input bytes (borrowed) when nothing changed, else the new package.
  std::variant<std::string_view, std::string> package;
  std::optional<std::string> warning;

  std::string_view bytes() const;
  bool rewritten() const { return std::holds_alternative<std::string>(package); }
};

// The package again with the entries of `rewritten` (by index) replaced and
// `new_parts` added at its end; every other entry is copied as it was packed.
OfficeResult<std::string> write_office_package(const OfficePackage& package, const RewrittenEntries& rewritten,
                                               const NewParts& new_parts, const DocHelperRequest& request);

// The first candidate whose key is in `available`.
std::optional<std::string_view> find_available_family(std::span<const std::string_view> candidates,
                                                      const FontFamilySet& available);

// "Some fonts weren't installed, so similar fonts were used (A → B, …)", or
// nothing for no substitutions.
std::optional<std::string> office_font_warning(const FontSubstitutions& substitutions);

// True for a family key never substituted: empty, CJK or Hangul, symbol and
// East Asian families.
bool is_kept_office_family(std::string_view key);

// Resolves the fonts of a DOCX, XLSX or PPTX (the request's input_format)
// against installed_font_families().
OfficeResult<OfficeFontResolution> resolve_office_fonts(std::string_view package, const DocHelperRequest& request);

// The same against a given set of installed families.
OfficeResult<OfficeFontResolution> resolve_office_fonts(std::string_view package, const DocHelperRequest& request,
                                                        const FontFamilySet& installed);

}  // namespace quorvanta::documents::office_fonts
