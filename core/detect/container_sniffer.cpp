/*
 * Decides a file's format from its content, using the extension only as a hint. sniff_container
 * reads a prefix and branches on it: ZIP signatures lead to decide_zip, which judges by the names
 * of the members, compound files lead to decide_compound_file, and the rest goes to the signature
 * recogniser in fallback. A ZIP that cannot be read as it stands is tried again through a view of
 * its embedded span, or through a directory rebuilt from its members. The order of the branches
 * matters, because several formats share the same first bytes.
 */
#include "core/detect/container_sniffer.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/detect/archive_sniffer.h"
#include "core/detect/compound_file.h"
#include "core/detect/office_main_part.h"
#include "core/detect/text_clipping.h"
#include "core/detect/zip_directory.h"
#include "core/detect/zip_local_walk.h"
#include "core/format/signature_sniffer.h"

namespace quorvanta::core {

namespace {

// The part that marks an Office package; without it, decide_zip does not look for Word, PowerPoint
// or Excel parts.
constexpr std::string_view kContentTypes = "[Content_Types].xml";

struct MimetypeFormat {
  std::string_view mime;
  std::string_view format;
};
constexpr MimetypeFormat kOpenDocument[] = {
    {"application/vnd.oasis.opendocument.text", "odt"},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
    {"application/vnd.oasis.opendocument.presentation", "odp"},
};

// Dereferences the answer unchecked, so pass only names that canonical_format_id knows.
FormatId id(std::string_view text) { return *canonical_format_id(text); }

// False when the path gave no hint, so callers need not test for one first.
bool is_hint(std::optional<FormatId> hint, std::string_view format) {
  return hint && hint->as_str() == format;
}

// True for a name that occurs in a Pages package. "Name.pages/Index/Document.iwa" is judged as
// "Index/Document.iwa"; only the folder before the first slash is dropped.
bool is_pages_part(std::string_view name) {
  // A package inside one folder "Name.pages/" is the same package.
  if (const std::size_t slash = name.find('/'); slash != std::string_view::npos &&
                                                name.substr(0, slash).ends_with(".pages")) {
    name.remove_prefix(slash + 1);
  }
  return (name.starts_with("Index/") && name.ends_with(".iwa")) || name == ".iwph" ||
         name == ".iwpv2" || name == "index.xml" || name == "index.xml.gz" || name == "Index.zip";
}

// A Pages document's package in a ZIP archive of its own: the newer form
// (Index/Document.iwa), the Pages 2013 to 2015 form (Index.zip beside
// Metadata/), either inside one folder "Name.pages/".
bool holds_pages_package(const ZipDirectory& directory) {
  if (directory.contains("Index/Document.iwa")) return true;
  const auto metadata = std::any_of(directory.names.begin(), directory.names.end(),
                                    [](std::string_view name) { return name.starts_with("Metadata/"); });
  // Index.zip at the top level needs a Metadata/ entry beside it, since the name alone could occur
  // in any archive. Inside a ".pages" folder, below, the folder's name serves as that evidence.
  if (directory.contains("Index.zip") && metadata) return true;
  if (directory.names.empty()) return false;
  const std::string_view first = directory.names.front();
  const std::size_t slash = first.find('/');
  if (slash == std::string_view::npos || !first.substr(0, slash).ends_with(".pages")) return false;
  // The slash stays in the prefix, so that "A.pages/" does not also accept names under
  // "A.pages2/".
  const std::string_view folder = first.substr(0, slash + 1);
  if (!std::all_of(directory.names.begin(), directory.names.end(),
                   [&](std::string_view name) { return name.starts_with(folder); })) {
    return false;
  }
  return directory.contains(std::string(folder) + "Index/Document.iwa") ||
         directory.contains(std::string(folder) + "Index.zip");
}

// Step 5: a Pages archive named as one. An archive so named whose directory
// cannot be read (cut short, say) counts as one too: the Pages reader says
// what is wrong with it. Read failures are returned.
Result<bool> is_pages_archive(DetectionFile& file, const std::filesystem::path& path) {
  auto directory = read_zip_directory(file, path, ZipWalk::Pages);
  if (!directory) {
    // Only an I/O failure is passed on as an error; any other failure falls through to the true
    // below.
    if (directory.error().io) return std::unexpected(std::move(directory.error().error));
    return true;
  }
  return std::any_of(directory->names.begin(), directory->names.end(), is_pages_part);
}

// Goes from the most specific evidence to the least: Office parts, a Pages package, then the
// mimetype member. An archive that matches none of them is a plain ZIP, while one that cannot be
// read is an error, which the caller may try to recover from.
Result<FormatId> decide_zip(DetectionFile& file, const std::filesystem::path& path) {
  auto walked = read_zip_directory(file, path, ZipWalk::Strict);
  if (!walked) return std::unexpected(std::move(walked.error().error));
  const ZipDirectory& directory = *walked;
  if (directory.contains(kContentTypes)) {
    if (directory.contains("word/document.xml")) return id("docx");
    if (directory.contains("ppt/presentation.xml")) return id("pptx");
    if (directory.contains("xl/workbook.xml")) return id("xlsx");
    // Asked only when none of the three usual main parts is present. An empty answer is no error:
    // the checks below still run.
    if (const auto kind = QV_TRY(office_package_kind(file, path, directory))) return id(*kind);
  }
  if (holds_pages_package(directory)) return id("pages");
  if (!directory.mimetype) return id("zip");
  const std::string mime = QV_TRY(read_zip_mimetype(file, path, directory));
  // The declared type is not enough by itself. An archive that claims to be EPUB but lacks its
  // container part ends as "zip", and so does an OpenDocument one without content.xml.
  if (mime == "application/epub+zip" && directory.contains("META-INF/container.xml")) {
    return id("epub");
  }
  for (const MimetypeFormat& open_document : kOpenDocument) {
    if (mime == open_document.mime && directory.contains("content.xml")) {
      return id(open_document.format);
    }
  }
  return id("zip");
}

// Step 9: answers doc, or none to leave the decision to the fallback.
Result<std::optional<FormatId>> decide_compound_file(DetectionFile& file,
                                                     const std::filesystem::path& path) {
  auto size = file.seek_end();
  if (!size) {
    return std::unexpected(error_from_io("seek DOC compound file", path, std::move(size).error(), false));
  }
  // Checked before any parsing; a file of exactly the limit still passes.
  if (*size > kCompoundFileMaxBytes) return std::unexpected(compound_file_limit_error(path));
  switch (compound_root_has_stream(file, *size, "WordDocument", kCompoundFileReadBudget)) {
    case CompoundLookup::Found: return id("doc");
    case CompoundLookup::BudgetExceeded: return std::unexpected(compound_file_limit_error(path));
    case CompoundLookup::Missing:
    // Neither case is an error here: a compound file without the stream may be another format, so
    // the caller goes on.
    case CompoundLookup::NotParsed: break;
  }
  return std::nullopt;
}

// Folds only the name, so the suffix must be given in lower case: "A.TAR.GZ" ends with ".tar.gz",
// but no name ends with ".TAR.GZ".
bool ends_with_ascii_lower(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
  });
}

// Step 10: the signature recogniser, with compound tar names.
Result<FormatDetection> fallback(std::string_view prefix, std::optional<FormatId> hint,
                                 const std::filesystem::path& path) {
  auto found = sniff_signature(prefix, hint);
  // Tried second, so a known signature wins over the structural checks.
  if (!found) found = sniff_archive_without_magic(prefix);
  if (!found) {
    // A text in a single-byte encoding, named as a text: say what to change.
    static constexpr std::array<std::string_view, 6> kTexts = {"txt", "csv", "tsv", "srt", "vtt", "md"};
    // The message is limited to names that promise text; the same bytes under another extension
    // get the general unknown-format error.
    if (hint && std::ranges::find(kTexts, hint->as_str()) != kTexts.end() && looks_like_single_byte_text(prefix)) {
      return std::unexpected(error_new(ErrorKind::UnsupportedInput, "sniff input", path,
                                       std::string(path_file_name(path).value_or("the file")) +
                                           " is not UTF-8 or UTF-16 text"));
    }
    return std::unexpected(unknown_format_error(path));
  }
  FormatId format = found->format;
  const std::string_view name = path_file_name(path).value_or("");
  const std::string_view detected = format.as_str();
  // The content shows only the compression, so the name decides whether a TAR is inside: gzip data
  // named "backup.tgz" becomes "tar.gz", and named "backup.gz" it stays "gz".
  if (detected == "zst" &&
      (ends_with_ascii_lower(name, ".tar.zst") || ends_with_ascii_lower(name, ".tzst"))) {
    format = id("tar.zst");
  } else if (detected == "gz" &&
             (ends_with_ascii_lower(name, ".tar.gz") || ends_with_ascii_lower(name, ".tgz"))) {
    format = id("tar.gz");
  } else if (detected == "xz" &&
             (ends_with_ascii_lower(name, ".tar.xz") || ends_with_ascii_lower(name, ".txz"))) {
    format = id("tar.xz");
  }
  return detection_with_extension_check(format, found->confidence, path);
}

}  // namespace

// Serves both the size check and a spent read budget, which is why the text names the two limits
// together.
Error compound_file_limit_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::LimitsExceeded, "inspect DOC compound file", path,
                   "compound file exceeds the 64 MiB size or 4 MiB inspection read limit");
}

Result<FormatDetection> sniff_container(DetectionFile& file, const std::filesystem::path& path) {
  // The file may have been read before, so the position is set explicitly.
  if (auto at = file.seek_to(0); !at) {
    return std::unexpected(error_from_io("seek detection header", path, std::move(at).error(), false));
  }
  std::string prefix(kDetectionPrefixBytes, '\0');
  auto got = read_up_to(file, prefix);
  if (!got) return std::unexpected(error_from_io("sniff input", path, std::move(got).error(), false));
  // A file shorter than the prefix must not keep the NUL filler, or the checks would see bytes
  // that it does not have.
  prefix.resize(*got);

  const std::optional<FormatId> hint = extension_format_of_path(path);

  // Needs both the extension and the content, and comes before the length check, so it also sees
  // very short files.
  if (is_hint(hint, "text_clipping") && looks_like_text_clipping(prefix)) {
    return detection_with_extension_check(id("text_clipping"), SniffClass::Heuristic, path);
  }
  if (prefix.size() < 4) return fallback(prefix, hint, path);

  // The second signature is that of an end record: an archive without members starts with it.
  if (prefix.starts_with("PK\x03\x04") || prefix.starts_with("PK\x05\x06")) {
    // Runs before decide_zip, so that a damaged archive named as Pages is still reported as Pages
    // and not as an unreadable ZIP.
    if (is_hint(hint, "pages") && QV_TRY(is_pages_archive(file, path))) {
      return detection_with_extension_check(id("pages"), SniffClass::Container, path);
    }
    auto format = decide_zip(file, path);
    if (!format) {
      // Padding after the ZIP hides its end record from the strict walk.
      auto span = find_embedded_zip(file);
      if (!span) return std::unexpected(error_from_io("sniff input", path, std::move(span).error(), false));
      if (*span) {
        ShiftedDetectionFile embedded(file, (*span)->start, (*span)->end);
        // The second attempt sees only the bytes of the span. If it fails too, its error is the
        // one returned.
        format = QV_TRY(decide_zip(embedded, path));
      } else {
        // No end record at all: an archive of the members as their own
        // headers give them. Document readers need the real directory, so
        // the answer is a plain ZIP whatever the members are.
        auto rebuilt = rebuild_zip_directory(file, {kZipMaxEntries, kZipMaxDirectoryBytes, kZipMaxScannedBytes});
        if (!rebuilt) return std::unexpected(error_from_io("sniff input", path, std::move(rebuilt).error(), false));
        // Nothing could be rebuilt either, so the error from the first walk is reported.
        if (!*rebuilt) return std::unexpected(std::move(format).error());
        RebuiltZipFile whole(file, **rebuilt);
        // Run only for its errors; the format it finds is dropped in favour of "zip".
        QV_TRY(decide_zip(whole, path));
        format = id("zip");
      }
    }
    return detection_with_extension_check(*format, SniffClass::Container, path);
  }

  if (prefix.size() >= 8 && prefix.starts_with(kCompoundSignature)) {
    auto decided = decide_compound_file(file, path);
    if (!decided) {
      // With these extensions a failed inspection, such as one over the limits, does not end
      // detection: the signature decides instead.
      if (is_hint(hint, "xls") || is_hint(hint, "ppt")) return fallback(prefix, hint, path);
      return std::unexpected(std::move(decided).error());
    }
    if (*decided) return detection_with_extension_check(**decided, SniffClass::Container, path);
  }
  // An embedded ZIP is sought only when no signature is known, so a recognised file with a ZIP
  // appended keeps its own format.
  if (!sniff_signature(prefix, hint)) {
    // A ZIP after other data: a self-extracting archive.
    auto span = find_embedded_zip(file);
    if (!span) return std::unexpected(error_from_io("sniff input", path, std::move(span).error(), false));
    if (*span) {
      ShiftedDetectionFile embedded(file, (*span)->start, (*span)->end);
      // Unlike in the ZIP branch above, a failure here is dropped and fallback gives the answer.
      if (auto format = decide_zip(embedded, path)) {
        return detection_with_extension_check(*format, SniffClass::Container, path);
      }
    }
  }
  return fallback(prefix, hint, path);
}

Result<FormatDetection> sniff_container(int fd, const std::filesystem::path& path) {
  FdDetectionFile file(fd);
  // Passing the wrapper selects the DetectionFile overload, so both entry points share one
  // decision path.
  return sniff_container(file, path);
}

}  // namespace quorvanta::core
