// The least form of the operation catalog that the job framework reads: one
// row per operation, and the catalog as a fixed-order span of rows.
//
// The catalog module owns the real rows; until it is linked in, the process
// catalog is empty and callers that need rows pass their own table. Rows are
// immutable and shared by all threads without a lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/engine_domain.h"
#include "core/error/format_id.h"
#include "core/neighbours/param_map.h"

namespace quorvanta::core {

enum class OperationClass : std::uint8_t { Convert = 0, Tool = 1, Action = 2 };

enum class ArityKind : std::uint8_t { AtLeast, Between, Each, ExactlyOne };

struct Arity {
  ArityKind kind = ArityKind::ExactlyOne;
  std::uint32_t min = 1;  // N of "at least N" and "between N and M"
  std::uint32_t max = 1;  // M of "between N and M"
};

// FormatCategory as the format table groups formats.
enum class FormatCategory : std::uint8_t {
  Image,
  Audio,
  Video,
  Document,
  Spreadsheet,
  Presentation,
  Text,
  Archive,
  Pdf,
  Other
};

enum class SelectorKind : std::uint8_t { Formats, Category, AnyFile, FoldersOnly, FilesOrFolders };

struct Selector {
  SelectorKind kind = SelectorKind::AnyFile;
  std::vector<FormatId> formats;  // Formats
  FormatCategory category = FormatCategory::Other;  // Category
};

enum class OutputKind : std::uint8_t {
  OneFile = 0,
  SeveralFiles = 1,
  ExtractedTree = 2,
  NoFile = 3,
  ClipboardText = 4,
  ClipboardFiles = 5,
  Share = 6,
  Move = 7,
};

enum class OutputFormatKind : std::uint8_t { None, Fixed, List, Collage };

// The output format of one-file and several-files operations.
struct OutputFormat {
  OutputFormatKind kind = OutputFormatKind::None;
  std::vector<std::string_view> extensions;  // one for Fixed, several for List

  bool operator==(const OutputFormat&) const = default;
};

struct OperationRecord {
  std::string_view id;
  OperationClass op_class = OperationClass::Convert;
  Arity arity;
  Selector selector;
  OutputKind output_kind = OutputKind::OneFile;
  OutputFormat output_format;
  std::uint8_t combined_output_naming = 0;  // 0 none, 1 "Archive", 2 "checksums"
  std::string_view default_suffix;
  std::vector<ParamSpec> params;
  bool archive_or_folder = false;
  bool platform_decoder = false;
  EngineDomain domain = EngineDomain::ImageConversion;
};

// The process's catalog in its fixed order.
std::span<const OperationRecord> operation_catalog();

// The first row of `catalog` with exactly this id, or null.
const OperationRecord* find_operation(std::span<const OperationRecord> catalog,
                                      std::string_view id);

}  // namespace quorvanta::core
