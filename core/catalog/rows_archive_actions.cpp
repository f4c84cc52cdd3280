// Catalog rows of the archive engine and of the file-actions engine.
#include "core/catalog/catalog_rows.h"

namespace quorvanta::core::catalog_rows {
namespace {

using Sv = std::string_view;

// A gzipped tar has its own format id, so a Formats selector listing gz alone would not take it.
// An id absent from the format table fails to compile here.
constexpr FormatId kGzOrTarGz[] = {known_format_id("gz"), known_format_id("tar.gz")};
constexpr FormatId kExtractInputs[] = {known_format_id("zip"),    known_format_id("tar"),
                                       known_format_id("gz"),     known_format_id("rar"),
                                       known_format_id("7z"),     known_format_id("xz"),
                                       known_format_id("zst"),    known_format_id("tar.gz"),
                                       known_format_id("tar.xz"), known_format_id("tar.zst")};
// Holds the same five texts as the choices of the `format` parameter in archive_rows. The row
// carries both lists, so a format added to one must be added to the other.
constexpr Sv kCompressFormats[] = {"zip", "7z", "tar.gz", "tar.xz", "tar.zst"};

// Archive rows re-check every pinned input through its identity before and
// after the engine runs.
template <Lit Id>
constexpr OperationRecord repack(std::span<const FormatId> inputs = kSourceOf<Id>) {
  // convert reads both formats from the id: in "convert.gz.zip" the dots stand at 7 and 10, so the
  // source is "gz" and the target "zip". No group is passed, so the row is listed under the family
  // of its source format.
  OperationRecord row = convert<Id>({.domain = domain::kArchive, .fidelity = Fidelity::Lossless});
  // Widens only what the row accepts. For "convert.gz.zip" called with kGzOrTarGz, tar.gz inputs
  // match too, while the display group still comes from gz. Without an argument this stores the
  // same one-element list again.
  row.selector.formats = inputs;
  row.archive_or_folder = true;
  return row;
}

// An archive-engine row: lossless, listed with the archives, and every
// pinned input is re-checked through its identity around the run.
constexpr OperationRecord archive_row(Sv id, OperationClass op_class, Arity arity,
                                      Selector selector, OutputKind output_kind,
                                      OutputFormat output,
                                      CombinedNaming naming = CombinedNaming::Source,
                                      std::span<const ParamSpec> params = {}) {
  // The selector, output and params hold views that are stored as they are, so callers must pass
  // arrays with static storage.
  return OperationRecord{
      .id = id,
      .op_class = op_class,
      .arity = arity,
      .selector = selector,
      .output_kind = output_kind,
      .output_format = output,
      .combined_naming = naming,
      .params = params,
      .default_suffix = {},
      .fidelity = Fidelity::Lossless,
      .editor = std::nullopt,
      .archive_or_folder = true,
      .platform_decoder = false,
      .domain = domain::kArchive,
      .display_group = DisplayGroup::Archive,
  };
}

// A folder packed into one archive; several folders make one "Archive".
constexpr OperationRecord pack_folder(Sv id, Sv extension) {
  // The extension is passed separately because the id cannot supply it: "convert.folder.tar_zst"
  // writes "tar.zst", and a further dot in the id would change how it splits. With arity at least
  // 1, three selected folders become one job and one archive, whereas repack rows run one job per
  // input.
  return archive_row(id, OperationClass::Convert, arity_at_least(1),
                     {SelectorKind::FoldersOnly, {}, FormatCategory::Image}, OutputKind::Files,
                     {OutputFormatTag::Fixed, extension, {}}, CombinedNaming::Archive);
}

// The file actions take one or more files or folders in one job.
constexpr OperationRecord file_action(Sv id, OutputKind output_kind, OutputFormat output = {},
                                      CombinedNaming naming = CombinedNaming::Source) {
  // The default output is Fixed with an empty text, which stands for output without files; an
  // action that writes a file must pass its own format.
  return OperationRecord{
      .id = id,
      .op_class = OperationClass::Action,
      .arity = arity_at_least(1),
      .selector = {SelectorKind::FilesOrFolders, {}, FormatCategory::Image},
      .output_kind = output_kind,
      .output_format = output,
      .combined_naming = naming,
      .params = {},
      .default_suffix = {},
      .fidelity = Fidelity::Neither,
      .editor = std::nullopt,
      .archive_or_folder = true,
      .platform_decoder = false,
      .domain = domain::kFileActions,
      .display_group = DisplayGroup::File,
  };
}

}  // namespace

// Archive engine (`archive-builtin`): archive to archive, extraction, folder
// packing and compression of a selection, in the engine's own order.
std::span<const OperationRecord> archive_rows() {
  // Static because the compress row below keeps a view of this array, and a compile-time row can
  // only refer to objects with static storage.
  static constexpr ParamSpec compress[] = {
      param_choice("format", {"zip", "7z", "tar.gz", "tar.xz", "tar.zst"}, "zip")};
  // Position matters: scans return the first match and ranking ties go to the earlier row, so
  // reordering can change which operation is chosen. In "convert.tar.gz" the source is tar and the
  // target gz, not tar.gz.
  static constexpr OperationRecord rows[] = {
      repack<"convert.zip.tar">(),
      repack<"convert.zip.gz">(),
      repack<"convert.zip.rar">(),
      repack<"convert.tar.zip">(),
      repack<"convert.tar.gz">(),
      repack<"convert.tar.rar">(),
      repack<"convert.gz.zip">(kGzOrTarGz),
      repack<"convert.gz.tar">(kGzOrTarGz),
      repack<"convert.gz.rar">(),
      repack<"convert.rar.zip">(),
      repack<"convert.rar.tar">(),
      repack<"convert.rar.gz">(),
      archive_row("tool.archive.extract", OperationClass::Tool, arity_each(),
                  {SelectorKind::Formats, kExtractInputs, FormatCategory::Image},
                  OutputKind::FolderTree, {}),
      pack_folder("convert.folder.tar_zst", "tar.zst"),
      pack_folder("convert.folder.tar_xz", "tar.xz"),
      pack_folder("convert.folder.tar_gz", "tar.gz"),
      pack_folder("convert.folder.7z", "7z"),
      pack_folder("convert.folder.zip", "zip"),
      archive_row("tool.archive.compress", OperationClass::Tool, arity_at_least(1),
                  {SelectorKind::FilesOrFolders, {}, FormatCategory::Image}, OutputKind::Files,
                  {OutputFormatTag::List, {}, kCompressFormats}, CombinedNaming::Archive, compress),
  };
  return rows;
}

// File-actions engine (`platform-actions`): the seven actions and the
// duplicates scan.
std::span<const OperationRecord> platform_actions_rows() {
  // Of these rows only the checksums one leaves a file, so it alone names an extension and a
  // combined naming.
  static constexpr OperationRecord rows[] = {
      file_action("action.open_terminal", OutputKind::None),
      file_action("action.copy_path", OutputKind::ClipboardText),
      file_action("action.copy", OutputKind::ClipboardFiles),
      file_action("action.checksums", OutputKind::Files, {OutputFormatTag::Fixed, "sha256", {}},
                  CombinedNaming::Checksums),
      file_action("action.move", OutputKind::MoveTo),
      file_action("action.floating_shelf", OutputKind::None),
      file_action("action.airdrop", OutputKind::Share),
      [] {
        // Starts from an action row and changes two fields, so the scan keeps the one-job arity,
        // takes files or folders, and stays in the file-actions domain although it is a tool
        // listed with the images.
        OperationRecord row = file_action("tool.image.duplicates", OutputKind::None);
        row.op_class = OperationClass::Tool;
        row.display_group = DisplayGroup::Image;
        return row;
      }(),
  };
  return rows;
}

}  // namespace quorvanta::core::catalog_rows
