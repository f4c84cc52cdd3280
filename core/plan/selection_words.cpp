#include "core/plan/selection_words.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

std::string files(std::uint32_t n) { return n == 1 ? std::string("one file") : fmt::format("{} files", n); }

std::string_view category_noun(std::optional<FormatCategory> category) {
  if (!category) return "files";
  switch (*category) {
    case FormatCategory::Image: return "images";
    case FormatCategory::Pdf: return "files";
    case FormatCategory::Audio: return "audio files";
    case FormatCategory::Video: return "videos";
    case FormatCategory::Document: return "documents";
    case FormatCategory::Presentation: return "presentations";
    case FormatCategory::Spreadsheet: return "spreadsheets";
    case FormatCategory::Ebook: return "e-books";
    case FormatCategory::Subtitle: return "subtitle files";
    case FormatCategory::Archive: return "archives";
  }
  return "files";
}

constexpr std::size_t kListed = 8;
constexpr std::size_t kShownOfLong = 6;

// "takes PNG, JPEG or WEBP images"; past eight names, "takes images (PNG,
// JPEG, WEBP, GIF, BMP, TIFF and 3 more)".
std::string formats_phrase(const std::vector<std::string_view>& names, std::string_view noun) {
  std::string out;
  if (names.size() > kListed) {
    for (std::size_t i = 0; i < kShownOfLong; ++i) out += fmt::format("{}{}", i > 0 ? ", " : "", names[i]);
    return fmt::format("takes {} ({} and {} more)", noun, out, names.size() - kShownOfLong);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return fmt::format("takes {} {}", out, noun);
}

}  // namespace

std::string arity_words(const Arity& arity) {
  switch (arity.kind) {
    case ArityKind::One: return "needs exactly one file";
    case ArityKind::Each: return "needs at least one file";
    case ArityKind::AtLeast: return fmt::format("needs at least {}", files(arity.min));
    case ArityKind::Between:
      return arity.min == arity.max ? fmt::format("needs exactly {}", files(arity.min))
                                    : fmt::format("needs {} to {} files", arity.min, arity.max);
  }
  return "needs at least one file";
}

std::string selector_words(const Selector& selector) {
  switch (selector.kind) {
    case SelectorKind::Formats: {
      std::vector<std::string_view> names;
      std::optional<FormatCategory> shared;
      bool mixed = false;
      for (const FormatId format : selector.formats) {
        names.push_back(format_display_name(format.as_str()));
        const FormatRecord* record = format_record(format);
        if (record == nullptr || (shared && *shared != record->category)) mixed = true;
        if (record != nullptr && !shared) shared = record->category;
      }
      if (names.empty()) return "takes no files";
      return formats_phrase(names, category_noun(mixed ? std::nullopt : shared));
    }
    case SelectorKind::Category:
      if (selector.category == FormatCategory::Pdf) return "takes PDF files";
      return fmt::format("takes {}", category_noun(selector.category));
    case SelectorKind::AnyFile: return "takes files, not folders";
    case SelectorKind::FoldersOnly: return "takes folders";
    case SelectorKind::FilesOrFolders: return "takes files or folders";
  }
  return "takes files";
}

}  // namespace quorvanta::core
