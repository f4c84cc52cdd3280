/*
 * Turns an operation id, and where needed a count or a subject, into English display titles.
 * split_convert_operation_id recognises conversions between two known formats; other ids are
 * looked up in a fixed table by operation_title, whose wording the job and panel titles reuse.
 * Those two functions test their special ids first and then fall back to a general form. Nothing
 * here keeps state between calls.
 */
#include "core/texts/operation_titles.h"

#include <array>

#include <fmt/format.h>

#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

struct TitleRow {
  std::string_view id;
  std::string_view title;
};

// Every tool and action of the catalog, and the folder conversions (whose
// target is no format). Searched in order for an exact id.
constexpr std::array<TitleRow, 56> kOperationTitles{{
    {"tool.image.compress", "Compress"},
    {"tool.image.optimize_png", "Optimize PNG"},
    {"tool.audio.compress", "Compress"},
    {"tool.video.compress", "Compress"},
    {"tool.pdf.compress", "Compress"},
    {"tool.image.edit_metadata", "Remove metadata"},
    {"tool.audio.edit_metadata", "Edit metadata"},
    {"tool.video.edit_metadata", "Edit metadata"},
    {"tool.pdf.edit_metadata", "Edit metadata"},
    {"tool.image.adjust_colors", "Adjust colors"},
    {"tool.image.annotate", "Annotate"},
    {"tool.image.add_background", "Add backdrop"},
    {"tool.image.remove_background", "Remove background"},
    {"tool.image.crop", "Crop"},
    {"tool.image.vectorize", "Vectorize"},
    {"tool.image.palette", "Get colors"},
    {"tool.image.fit", "Fit to size"},
    {"tool.audio.normalize_loudness", "Normalize audio"},
    {"tool.video.remove_audio", "Remove audio"},
    {"tool.video.trim", "Trim"},
    {"tool.pdf.split_pages", "Split pages"},
    {"tool.pdf.organize_pages", "Organize pages"},
    {"tool.archive.extract", "Extract"},
    {"tool.archive.compress", "Archive"},
    {"convert.folder.zip", "ZIP"},
    {"convert.folder.7z", "7Z"},
    {"convert.folder.tar_gz", "TAR.GZ"},
    {"convert.folder.tar_xz", "TAR.XZ"},
    {"convert.folder.tar_zst", "TAR.ZST"},
    {"tool.image.assemble_pdf", "Create PDF"},
    {"tool.pdf.merge", "Merge PDFs"},
    {"tool.pdf.add_page_numbers", "Add page numbers"},
    {"tool.pdf.add_watermark", "Add watermark"},
    {"tool.pdf.make_searchable", "Make searchable"},
    {"tool.video.crop", "Crop"},
    {"tool.video.change_speed", "Change speed"},
    {"tool.video.join", "Join videos"},
    {"tool.video.extract_frames", "Extract frames"},
    {"tool.video.split", "Split video"},
    {"tool.audio.visualize", "Visualize audio"},
    {"tool.audio.trim", "Trim"},
    {"tool.audio.mix_channels", "Mix channels"},
    {"tool.image.collage", "Create collage"},
    {"tool.image.decode_qr", "Read QR codes"},
    {"tool.image.redact", "Redact"},
    {"tool.image.clean_for_sharing", "Clean for sharing"},
    {"tool.video.redact", "Redact"},
    {"tool.audio.bleep", "Bleep audio"},
    {"tool.image.duplicates", "Find duplicates"},
    {"action.checksums", "Checksums"},
    {"action.airdrop", "AirDrop"},
    {"action.floating_shelf", "Float files"},
    {"action.copy", "Copy"},
    {"action.move", "Move"},
    {"action.copy_path", "Copy path"},
    {"action.open_terminal", "Open terminal"},
}};

constexpr std::string_view kConvertPrefix = "convert.";
constexpr std::string_view kFolderPrefix = "convert.folder.";

std::string files_label(std::uint64_t n) { return count_label(n, "file", "files"); }

}  // namespace

std::optional<std::pair<FormatId, FormatId>> split_convert_operation_id(std::string_view id) {
  if (!id.starts_with(kConvertPrefix)) return std::nullopt;
  const std::string_view rest = id.substr(kConvertPrefix.size());
  // "convert.jpg.png" leaves "jpg.png" with the dot at 3, so the parts are "jpg" and "png". A
  // second dot would stay in the target part, which then has to be a known id as a whole.
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::optional<FormatId> from = canonical_format_id(rest.substr(0, dot));
  const std::optional<FormatId> to = canonical_format_id(rest.substr(dot + 1));
  if (!from || !to) return std::nullopt;
  return std::pair{*from, *to};
}

std::string operation_title(std::string_view id) {
  if (const auto split = split_convert_operation_id(id)) {
    return fmt::format("To {}", format_display_name(split->second.as_str()));
  }
  for (const TitleRow& row : kOperationTitles) {
    if (row.id == id) return std::string(row.title);
  }
  return "Operation";
}

std::string job_operation_title(std::string_view id, std::optional<std::string_view> subject) {
  // Folder ids are no format pair, so without this branch "convert.folder.zip" would get the bare
  // table title "ZIP" plus the subject. Here it reads "Convert folder to ZIP", and the subject is
  // dropped, as it is for a format conversion.
  if (id.starts_with(kFolderPrefix)) return "Convert folder to " + operation_title(id);
  if (const auto split = split_convert_operation_id(id)) {
    return fmt::format("Convert {} to {}", format_display_name(split->first.as_str()),
                       format_display_name(split->second.as_str()));
  }
  std::string title = operation_title(id);
  if (!subject) return title;
  // The dot keeps a file name from running on from the title, as in "Remove background photo.jpg";
  // other titles take the subject after a plain space: "Compress 3 items".
  const std::string_view separator = id == "tool.image.remove_background" ? " · " : " ";
  return fmt::format("{}{}{}", title, separator, *subject);
}

// Ids that need their own noun, verb or preposition are tested before the general forms at the
// end. A count of 0 takes the plural, as in "Merge 0 PDFs".
std::string panel_selection_title(std::string_view id, std::uint64_t n) {
  if (id == "tool.pdf.merge") return fmt::format("Merge {} {}", n, count_word(n, "PDF", "PDFs"));
  if (id == "tool.image.collage") {
    return fmt::format("Make collage from {} {}", n, count_word(n, "image", "images"));
  }
  // The wording differs from the table, whose title for this id is "Archive".
  if (id == "tool.archive.compress") {
    return fmt::format("Compress {} {}", n, count_word(n, "item", "items"));
  }
  if (id == "tool.image.assemble_pdf") {
    return fmt::format("Create PDF from {} {}", n, count_word(n, "image", "images"));
  }
  if (id == "tool.image.add_background") return "Add background to " + files_label(n);
  if (id == "tool.image.duplicates") return "Find duplicates in " + files_label(n);
  // These table titles already name what is added, so only "to" is missing before the count: "Add
  // watermark to 3 files".
  if (id == "tool.pdf.add_watermark" || id == "tool.pdf.add_page_numbers") {
    return fmt::format("{} to {}", operation_title(id), files_label(n));
  }
  if (const auto split = split_convert_operation_id(id)) {
    return fmt::format("Convert {} to {}", files_label(n),
                       format_display_name(split->second.as_str()));
  }
  return fmt::format("{} {}", operation_title(id), files_label(n));
}

// Returns one of the two arguments as a view, so the caller's strings must outlive the result.
std::string_view count_word(std::uint64_t n, std::string_view singular, std::string_view plural) {
  return n == 1 ? singular : plural;
}

std::string count_label(std::uint64_t n, std::string_view singular, std::string_view plural) {
  return fmt::format("{} {}", n, count_word(n, singular, plural));
}

std::string selection_items_label(std::uint64_t files, std::uint64_t folders) {
  if (files == 0 && folders == 0) return "files";
  if (folders == 0) return files_label(files);
  if (files == 0) return count_label(folders, "folder", "folders");
  // Both counts are at least 1 here, so the fixed plural fits: 1 file and 1 folder read "2 items".
  return fmt::format("{} items", files + folders);
}

std::string option_choice_label(std::string_view value) {
  if (value == "source") return "Same as source";
  // A name that differs from the value is taken as a format's display name; an equal one falls
  // through to the plain wording.
  if (const std::string_view name = format_display_name(value); name != value) return std::string(name);
  std::string text(value);
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  // Raises ASCII letters only, without a locale: 'k' (107) - 97 + 65 gives 'K' (75). The bytes of
  // other UTF-8 characters lie outside a to z and stay intact.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace quorvanta::core
