#include <gtest/gtest.h>

#include <map>

#include "core/catalog/operation_catalog.h"
#include "desktop/panel/editor_kind.h"

namespace quorvanta::desktop::panel {
namespace {

// Every catalog row: the rows listed here have their code, every other row
// is a plain options form (0). The list holds every row with an editor kind.
TEST(ToolEditorKind, ClassifiesEveryCatalogRow) {
  const std::map<std::string_view, std::uint8_t> expected = {
      {"tool.image.adjust_colors", 1},   {"tool.image.fit", 1},
      {"tool.image.redact", 2},          {"tool.image.clean_for_sharing", 2},
      {"tool.image.crop", 2},            {"tool.video.crop", 2},
      {"tool.video.trim", 2},            {"tool.audio.trim", 2},
      {"tool.audio.bleep", 2},           {"tool.video.redact", 2},
      {"tool.image.vectorize", 3},       {"tool.image.annotate", 4},
      {"tool.image.add_background", 5},  {"tool.image.palette", 6},
      {"tool.image.edit_metadata", 7},   {"tool.pdf.edit_metadata", 7},
      {"tool.audio.edit_metadata", 7},   {"tool.video.edit_metadata", 7},
      {"action.airdrop", 8},             {"action.floating_shelf", 9},
      {"action.checksums", 10},          {"tool.image.duplicates", 11},
      {"tool.pdf.organize_pages", 12},
  };
  std::size_t rows = 0;
  for (const core::OperationRecord& record : core::operation_catalog()) {
    ++rows;
    const auto it = expected.find(record.id);
    if (record.editor) {
      EXPECT_NE(it, expected.end()) << record.id << " has an editor kind";
    }
    EXPECT_EQ(tool_editor_kind(record), it == expected.end() ? 0 : it->second) << record.id;
  }
  EXPECT_EQ(rows, 384u);
  EXPECT_EQ(tool_editor_kind_of("tool.image.none"), 0);
}

TEST(ToolEditorKind, IdTestsComeBeforeTheEditorKind) {
  // Palette and add-background are classified by id whatever their kind;
  // the metadata kind always opens the metadata editor.
  for (const core::EditorKind kind : {core::EditorKind::OptionsFamily, core::EditorKind::Crop}) {
    core::OperationRecord palette = *core::find_operation("tool.image.palette");
    palette.editor = kind;
    EXPECT_EQ(tool_editor_kind(palette), 6);
    core::OperationRecord background = *core::find_operation("tool.image.add_background");
    background.editor = kind;
    EXPECT_EQ(tool_editor_kind(background), 5);
  }
  core::OperationRecord other = *core::find_operation("tool.image.optimize_png");
  other.editor = core::EditorKind::Metadata;
  EXPECT_EQ(tool_editor_kind(other), 7);
  other.editor = core::EditorKind::Crop;
  EXPECT_EQ(tool_editor_kind(other), 12);
}

}  // namespace
}  // namespace quorvanta::desktop::panel
