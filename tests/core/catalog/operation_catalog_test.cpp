// Whole-table checks of the operation catalog: its content, the rules the
// engines derive their operation sets from, the order that first-match scans
// depend on, and the lookups.
#include "core/catalog/operation_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/format/format_table.h"

namespace quorvanta::core {
namespace {

std::vector<std::string> ids_where(bool (*predicate)(const OperationRecord&)) {
  std::vector<std::string> ids;
  for (const OperationRecord* row : operations_where(predicate)) ids.emplace_back(row->id);
  return ids;
}

bool is_convert(const OperationRecord& row) { return row.op_class == OperationClass::Convert; }

std::string_view convert_target(std::string_view id) {
  return id.substr(id.find('.', id.find('.') + 1) + 1);
}
std::string_view convert_source(std::string_view id) {
  const std::size_t first = id.find('.');
  return id.substr(first + 1, id.find('.', first + 1) - first - 1);
}

TEST(OperationCatalog, Holds384DistinctOperationsOfThreeClasses) {
  const auto rows = operation_catalog();
  ASSERT_EQ(rows.size(), kOperationCount);
  std::set<std::string_view> ids;
  std::map<OperationClass, int> by_class;
  for (const OperationRecord& row : rows) {
    EXPECT_TRUE(ids.insert(row.id).second) << "duplicate " << row.id;
    ++by_class[row.op_class];
    const std::string_view prefix = row.op_class == OperationClass::Convert ? "convert."
                                    : row.op_class == OperationClass::Tool  ? "tool."
                                                                            : "action.";
    EXPECT_TRUE(row.id.starts_with(prefix)) << row.id;
    EXPECT_TRUE(std::ranges::all_of(row.id, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    })) << row.id;
  }
  EXPECT_EQ(by_class[OperationClass::Convert], 333);
  EXPECT_EQ(by_class[OperationClass::Tool], 44);
  EXPECT_EQ(by_class[OperationClass::Action], 7);
}

// Every format a row names is a row of the format table, and a conversion
// reads from the source and writes the target its id names.
TEST(OperationCatalog, RowsNameOnlyKnownFormatsAndConversionsMatchTheirIds) {
  for (const OperationRecord& row : operation_catalog()) {
    for (FormatId id : row.selector.formats) {
      EXPECT_TRUE(canonical_format_id(id.as_str()).has_value()) << row.id;
    }
    if (row.output_format.tag == OutputFormatTag::Fixed && !row.output_format.fixed.empty()) {
      EXPECT_TRUE(canonical_format_id(row.output_format.fixed).has_value()) << row.id;
    }
    for (std::string_view ext : row.output_format.list) {
      EXPECT_TRUE(canonical_format_id(ext).has_value()) << row.id;
    }
    const bool writes_files =
        row.output_kind == OutputKind::Files || row.output_kind == OutputKind::FilesInFolder;
    if (row.output_format.tag == OutputFormatTag::Fixed) {
      EXPECT_EQ(row.output_format.fixed.empty(), !writes_files) << row.id;
    }
    // Inputs that are or may be folders (packages, archives' trees) are
    // re-checked through their identity around the run.
    const bool folder_inputs = row.selector.kind == SelectorKind::FoldersOnly ||
                               row.selector.kind == SelectorKind::FilesOrFolders ||
                               std::ranges::any_of(row.selector.formats, [](FormatId id) {
                                 return id.as_str() == "rtfd" || id.as_str() == "pages";
                               });
    if (folder_inputs || row.domain == domain::kArchive) {
      EXPECT_TRUE(row.archive_or_folder) << row.id;
    }
    if (row.op_class != OperationClass::Convert) continue;
    EXPECT_TRUE(row.default_suffix.empty()) << row.id;
    EXPECT_EQ(row.output_format.tag, OutputFormatTag::Fixed) << row.id;
    if (row.id.starts_with("convert.folder.")) {
      EXPECT_EQ(row.selector.kind, SelectorKind::FoldersOnly) << row.id;
      EXPECT_EQ(row.combined_naming, CombinedNaming::Archive) << row.id;
      continue;
    }
    EXPECT_EQ(row.arity.kind, ArityKind::Each) << row.id;
    EXPECT_EQ(row.combined_naming, CombinedNaming::Source) << row.id;
    EXPECT_EQ(row.output_format.fixed, convert_target(row.id)) << row.id;
    ASSERT_EQ(row.selector.kind, SelectorKind::Formats) << row.id;
    ASSERT_FALSE(row.selector.formats.empty()) << row.id;
    EXPECT_EQ(row.selector.formats.front().as_str(), convert_source(row.id)) << row.id;
  }
}

// Declarations must be usable by validation and the option forms: unique
// snake_case keys, ranges that hold their defaults, defaults among the choices.
TEST(OperationCatalog, ParameterDeclarationsAreConsistent) {
  for (const OperationRecord& row : operation_catalog()) {
    std::set<std::string_view> keys;
    for (const ParamSpec& spec : row.params) {
      EXPECT_TRUE(keys.insert(spec.key).second) << row.id << " " << spec.key;
      EXPECT_TRUE(!spec.key.empty() && std::ranges::all_of(spec.key,
                                                           [](char c) {
                                                             return (c >= 'a' && c <= 'z') ||
                                                                    (c >= '0' && c <= '9') ||
                                                                    c == '_';
                                                           }))
          << row.id << " " << spec.key;
      if (spec.kind == ParamKind::Int) {
        const IntBounds& b = spec.int_bounds;
        EXPECT_LE(b.min, b.max) << row.id << " " << spec.key;
        if (b.default_value) {
          EXPECT_TRUE(b.min <= *b.default_value && *b.default_value <= b.max)
              << row.id << " " << spec.key;
        }
      } else if (spec.kind == ParamKind::Float) {
        const FloatBounds& b = spec.float_bounds;
        EXPECT_LE(b.min, b.max) << row.id << " " << spec.key;
        if (b.default_value) {
          EXPECT_TRUE(b.min <= *b.default_value && *b.default_value <= b.max)
              << row.id << " " << spec.key;
        }
      } else if (spec.kind == ParamKind::Choice) {
        EXPECT_FALSE(spec.choices.empty()) << row.id << " " << spec.key;
        if (spec.choice_default) {
          EXPECT_TRUE(spec.choices.contains(*spec.choice_default)) << row.id << " " << spec.key;
        }
      }
    }
    // A `format` choice picks one of the row's output formats.
    const ParamSpec* format = row.param("format");
    if (format != nullptr && row.output_format.tag == OutputFormatTag::List) {
      for (std::string_view choice : format->choices) {
        if (choice == "source") continue;
        EXPECT_NE(std::ranges::find(row.output_format.list, choice), row.output_format.list.end())
            << row.id << " " << choice;
      }
    }
  }
}

// The engines take their operation sets from the catalog by rules of their
// own; each rule must find exactly the rows its engine is built for.
TEST(OperationCatalog, EngineRulesFindTheirRows) {
  // Built-in raster: one source format, plain files of one fixed extension,
  // domain 0, source among six formats, target among six, source != target.
  const auto raster = operations_where([](const OperationRecord& row) {
    static constexpr std::string_view sources[] = {"jpg", "png", "bmp", "jxl", "webp", "tiff"};
    static constexpr std::string_view targets[] = {"jpg", "png", "bmp", "webp", "tiff", "avif"};
    return row.selector.kind == SelectorKind::Formats && row.selector.formats.size() == 1 &&
           row.output_kind == OutputKind::Files &&
           row.output_format.tag == OutputFormatTag::Fixed &&
           row.domain == domain::kImageConversion &&
           std::ranges::count(sources, row.selector.formats[0].as_str()) == 1 &&
           std::ranges::count(targets, row.output_format.fixed) == 1 &&
           row.output_format.fixed != row.selector.formats[0].as_str();
  });
  EXPECT_EQ(raster.size(), 31u);

  // Media: audio conversions are never in the video group (the engine tries
  // the video family first); the video family is group 3 conversions.
  static constexpr std::string_view audio[] = {"aiff", "flac", "m4a", "mp3",
                                               "ogg",  "opus", "wav", "wma"};
  int audio_pairs = 0;
  for (std::string_view from : audio) {
    for (std::string_view to : audio) {
      if (from == to) continue;
      const OperationRecord* row =
          find_operation(std::string("convert.") + std::string(from) + "." + std::string(to));
      ASSERT_NE(row, nullptr) << from << " " << to;
      EXPECT_EQ(row->domain, domain::kMedia);
      EXPECT_NE(row->display_group, DisplayGroup::Video) << row->id;
      ++audio_pairs;
    }
  }
  EXPECT_EQ(audio_pairs, 56);
  EXPECT_EQ(ids_where([](const OperationRecord& row) {
              return is_convert(row) && row.display_group == DisplayGroup::Video;
            }).size(),
            51u);

  // HEIC/AVIF: HEIC or AVIF source, or HEIC target, in domain 0.
  const auto heic = operations_where([](const OperationRecord& row) {
    return row.domain == domain::kImageConversion &&
           (row.id.starts_with("convert.heic.") || row.id.starts_with("convert.avif.") ||
            row.id.ends_with(".heic"));
  });
  EXPECT_EQ(heic.size(), 20u);
  // libheif is linked: none of them waits for a system codec.
  for (const OperationRecord* row : heic) EXPECT_FALSE(row->platform_decoder) << row->id;

  // Sheets: csv, tsv, xlsx, xls, ods to csv, tsv, xlsx, ods, pdf.
  int sheet = 0;
  for (std::string_view from : {"csv", "tsv", "xlsx", "xls", "ods"}) {
    for (std::string_view to : {"csv", "tsv", "xlsx", "ods", "pdf"}) {
      if (from == to) continue;
      const OperationRecord* row =
          find_operation(std::string("convert.") + std::string(from) + "." + std::string(to));
      ASSERT_NE(row, nullptr) << from << " " << to;
      EXPECT_EQ(row->domain, domain::kDocuments);
      ++sheet;
    }
  }
  EXPECT_EQ(sheet, 21);

  // Rows per domain, and tools per domain as their engines count them.
  std::map<std::uint8_t, int> tools;
  for (const OperationRecord& row : operation_catalog()) {
    if (row.op_class == OperationClass::Tool) ++tools[row.domain];
  }
  EXPECT_EQ(tools, (std::map<std::uint8_t, int>{{1, 14}, {2, 15}, {3, 8}, {6, 2}, {7, 4}, {9, 1}}));
  EXPECT_EQ(operations_in_domain(domain::kArchive).size(), 19u);
  EXPECT_EQ(operations_in_domain(domain::kFileActions).size(), 8u);
  EXPECT_EQ(operations_in_domain(domain::kSubtitles).size(), 4u);
}

// What the first-match scans over the catalog order must find.
TEST(OperationCatalog, FirstMatchScansFindTheIntendedRows) {
  // The command line validates --quality and --background for "--to jpg"
  // (and --quality for avif) against the first conversion writing it.
  for (std::string_view target : {"jpg", "avif"}) {
    const OperationRecord* first = find_first_operation([target](const OperationRecord& row) {
      return is_convert(row) && row.output_format.tag == OutputFormatTag::Fixed &&
             row.output_format.fixed == target;
    });
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->param("quality"), nullptr) << first->id;
  }
  EXPECT_NE(find_first_operation([](const OperationRecord& row) {
              return is_convert(row) && row.output_format.fixed == "jpg";
            })->param("background"),
            nullptr);

  // The family word of an image format: the first one-file conversion with
  // that fixed extension and a lossless or lossy fidelity decides.
  const auto family_word = [](std::string_view format) -> std::string {
    for (const OperationRecord& row : operation_catalog()) {
      if (!is_convert(row) || row.output_kind != OutputKind::Files ||
          row.output_format.tag != OutputFormatTag::Fixed || row.output_format.fixed != format) {
        continue;
      }
      if (row.fidelity == Fidelity::Lossless) return "lossless";
      if (row.fidelity == Fidelity::Lossy) return "lossy";
    }
    return "image";
  };
  const std::map<std::string, std::string> expected = {
      {"jpg", "lossy"},     {"avif", "lossy"},   {"png", "lossless"}, {"webp", "lossless"},
      {"tiff", "lossless"}, {"bmp", "lossless"}, {"jxl", "image"}};
  for (const auto& [format, word] : expected) EXPECT_EQ(family_word(format), word) << format;

  // Planning takes the first conversion with a given output that accepts an
  // input: no two conversions with the same output accept the same format.
  std::set<std::tuple<OutputKind, std::string_view, std::string_view>> seen;
  for (const OperationRecord& row : operation_catalog()) {
    if (!is_convert(row)) continue;
    for (FormatId input : row.selector.formats) {
      EXPECT_TRUE(seen.insert({row.output_kind, row.output_format.fixed, input.as_str()}).second)
          << row.id;
    }
  }
}

// One engine's rows stand together, and the archive engine's rows keep the
// order in which that engine lists them.
TEST(OperationCatalog, RowsOfOneEngineStandTogether) {
  const auto archive = operations_in_domain(domain::kArchive);
  const std::vector<std::string_view> expected = {
      "convert.zip.tar",       "convert.zip.gz",         "convert.zip.rar",
      "convert.tar.zip",       "convert.tar.gz",         "convert.tar.rar",
      "convert.gz.zip",        "convert.gz.tar",         "convert.gz.rar",
      "convert.rar.zip",       "convert.rar.tar",        "convert.rar.gz",
      "tool.archive.extract",  "convert.folder.tar_zst", "convert.folder.tar_xz",
      "convert.folder.tar_gz", "convert.folder.7z",      "convert.folder.zip",
      "tool.archive.compress"};
  std::vector<std::string_view> ids;
  for (const OperationRecord* row : archive) ids.push_back(row->id);
  EXPECT_EQ(ids, expected);

  // Contiguous blocks: the rows of a domain that one engine serves alone
  // occupy consecutive positions.
  for (std::uint8_t domain : {domain::kArchive, domain::kSubtitles, domain::kFileActions}) {
    const auto rows = operations_in_domain(domain);
    const std::size_t first = *operation_position(rows.front()->id);
    const std::size_t last = *operation_position(rows.back()->id);
    EXPECT_EQ(last - first + 1, rows.size()) << int{domain};
  }
  // The built-in raster conversions lead the catalog.
  EXPECT_EQ(operation_catalog().front().id, "convert.jpg.png");
}

TEST(OperationCatalog, LookupIsExactAndFollowsCatalogOrder) {
  const OperationRecord* fit = find_operation("tool.image.fit");
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(fit->id, "tool.image.fit");
  EXPECT_EQ(&operation_catalog()[*operation_position("tool.image.fit")], fit);
  for (std::string_view missing : {"", "TOOL.IMAGE.FIT", "tool.image.fit ", "convert.png",
                                   "convert.png.png", "convert.tar.gz.zip", "tool.image.adjust"}) {
    EXPECT_EQ(find_operation(missing), nullptr) << missing;
    EXPECT_FALSE(operation_position(missing).has_value()) << missing;
  }
  // Filters answer rows in catalog order.
  const auto tools = operations_where(
      [](const OperationRecord& row) { return row.op_class == OperationClass::Tool; });
  ASSERT_EQ(tools.size(), 44u);
  EXPECT_TRUE(std::ranges::is_sorted(tools, std::less<>{}, [](const OperationRecord* row) {
    return *operation_position(row->id);
  }));
  // The first match wins: the first conversion writing png is a built-in one.
  EXPECT_EQ(find_first_operation([](const OperationRecord& row) {
              return row.output_format.fixed == "png";
            })->id,
            "convert.jpg.png");
}

TEST(OperationCatalog, FirstUseFromManyThreadsSeesOneTable) {
  std::vector<const OperationRecord*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = find_operation("action.move"); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const OperationRecord* row : seen) {
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, seen.front());
  }
}

}  // namespace
}  // namespace quorvanta::core
