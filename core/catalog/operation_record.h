// OperationRecord: one row of the static operation catalog, and the small
// value types its fields are made of.
//
// Every field is a plain value or a view into static storage owned by the
// catalog, so a record is cheap to copy and never needs freeing. Records are
// immutable and shared by all threads without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error/format_id.h"
#include "core/format/format_table.h"
#include "core/params/param_spec.h"

namespace quorvanta::core {

// Convert rows have ids "convert.*", tools "tool.*", actions "action.*".
enum class OperationClass : std::uint8_t { Convert = 0, Tool = 1, Action = 2 };

// How many inputs an operation takes and how they become jobs.
enum class ArityKind : std::uint8_t {
  AtLeast = 0,  // at least `min` inputs, all in one job
  Between = 1,  // `min` to `max` inputs, all in one job (unused by the catalog)
  Each = 2,     // any number of inputs, one job per input
  One = 3,      // exactly one input
};

struct Arity {
  ArityKind kind = ArityKind::One;
  std::uint32_t min = 1;
  std::uint32_t max = 1;  // meaningful for Between only

  friend constexpr bool operator==(const Arity&, const Arity&) = default;
};

constexpr Arity arity_each() { return {ArityKind::Each, 1, 0}; }
constexpr Arity arity_one() { return {ArityKind::One, 1, 1}; }
constexpr Arity arity_at_least(std::uint32_t min) { return {ArityKind::AtLeast, min, 0}; }

// Whether `count` inputs fit the arity.
constexpr bool arity_accepts(const Arity& arity, std::size_t count) {
  switch (arity.kind) {
    case ArityKind::AtLeast: return count >= arity.min;
    case ArityKind::Between: return count >= arity.min && count <= arity.max;
    case ArityKind::Each: return count != 0;
    case ArityKind::One: return count == 1;
  }
  return false;
}

// Which inputs an operation accepts.
enum class SelectorKind : std::uint8_t {
  Formats = 0,         // a detected format in `formats`
  Category = 1,        // a detected format of `category`
  AnyFile = 2,         // any file, not a folder
  FoldersOnly = 3,     // folders, not files
  FilesOrFolders = 4,  // anything
};

struct Selector {
  SelectorKind kind = SelectorKind::AnyFile;
  std::span<const FormatId> formats;                // Formats
  FormatCategory category = FormatCategory::Image;  // Category
};

// What a job of the operation leaves behind.
enum class OutputKind : std::uint8_t {
  Files = 0,           // one file
  FilesInFolder = 1,   // several files in one folder
  FolderTree = 2,      // an extracted tree or stream
  None = 3,            // no file output
  ClipboardText = 4,   // text for the clipboard
  ClipboardFiles = 5,  // files to the clipboard
  Share = 6,
  MoveTo = 7,
};

// The format of the files of output kinds Files and FilesInFolder.
enum class OutputFormatTag : std::uint8_t {
  Fixed = 0,    // one fixed extension text
  List = 1,     // a list of extension texts, chosen through the `format` parameter
  Collage = 2,  // the collage's form: no fixed extension
};

struct OutputFormat {
  OutputFormatTag tag = OutputFormatTag::Fixed;
  std::string_view fixed;                  // Fixed; empty for output without files
  std::span<const std::string_view> list;  // List

  // Two records with equal descriptors count as the same conversion target.
  friend bool operator==(const OutputFormat& a, const OutputFormat& b);
};

// How several inputs combined into one output file are named.
enum class CombinedNaming : std::uint8_t {
  Source = 0,     // after the primary input
  Archive = 1,    // "Archive" when several inputs are selected
  Checksums = 2,  // "checksums" when several inputs are selected
};

// What an output keeps of its source's samples.
enum class Fidelity : std::uint8_t { Lossless = 0, Lossy = 1, Neither = 2 };

// The editor an operation is configured in; the catalog's editor kind byte.
enum class EditorKind : std::uint8_t {
  OptionsFamily = 0,  // palette, fit and add-background family
  Crop = 1,
  Trim = 2,
  Redaction = 3,
  PageOrder = 4,
  Adjust = 5,
  Annotate = 6,
  Metadata = 7,
  Vectorize = 8,
};

// The family a row is listed under; the byte that ends each row. The words of
// 0 to 10 are "image", "pdf", "audio", "video", "document", "presentation",
// "spreadsheet", "ebook", "subtitle", "archive", "file".
enum class DisplayGroup : std::uint8_t {
  Image = 0,
  Pdf = 1,
  Audio = 2,
  Video = 3,
  Document = 4,
  Presentation = 5,
  Spreadsheet = 6,
  Ebook = 7,
  Subtitle = 8,
  Archive = 9,
  File = 10,
  ImageOther = 11,
};

// The engine domain bytes the catalog's rows carry (compared with an
// engine's domain).
namespace domain {
inline constexpr std::uint8_t kImageConversion = 0;
inline constexpr std::uint8_t kImageTools = 1;  // image tools, vision, vector, OCR
inline constexpr std::uint8_t kMedia = 2;
inline constexpr std::uint8_t kPdf = 3;
inline constexpr std::uint8_t kDocuments = 4;  // documents, spreadsheets, plain text
inline constexpr std::uint8_t kSubtitles = 5;
inline constexpr std::uint8_t kArchive = 6;
inline constexpr std::uint8_t kMetadata = 7;
inline constexpr std::uint8_t kFileActions = 9;
}  // namespace domain

struct OperationRecord {
  std::string_view id;  // unique, compared byte for byte
  OperationClass op_class = OperationClass::Convert;
  Arity arity;
  Selector selector;
  OutputKind output_kind = OutputKind::Files;
  OutputFormat output_format;
  CombinedNaming combined_naming = CombinedNaming::Source;
  std::span<const ParamSpec> params;  // in declaration order
  std::string_view default_suffix;    // empty for conversions
  Fidelity fidelity = Fidelity::Neither;
  std::optional<EditorKind> editor;
  // The job runner re-opens every pinned input through its identity check
  // before and after the engine runs.
  bool archive_or_folder = false;
  // Needs decoders only the host operating system provides.
  bool platform_decoder = false;
  std::uint8_t domain = domain::kImageConversion;
  DisplayGroup display_group = DisplayGroup::Image;

  // The declared parameter with this key, or null.
  const ParamSpec* param(std::string_view key) const;
};

}  // namespace quorvanta::core
