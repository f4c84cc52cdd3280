/*
 * Maps a catalog record to the code that decides how it is handled. Ids with a code of their own
 * are matched first, then the editor kind decides, and most editors also require a listed id. The
 * lookup by id ends in the same function, so both entry points agree.
 */
#include "desktop/panel/editor_kind.h"

#include <algorithm>
#include <initializer_list>

#include "core/catalog/operation_catalog.h"

namespace quorvanta::desktop::panel {
namespace {

using core::EditorKind;
using core::ParamKind;

bool one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Kinds whose values only an editor can produce.
bool needs_editor_value(ParamKind kind) {
  return kind == ParamKind::TimeRange || kind == ParamKind::Rect || kind == ParamKind::PageList ||
         kind == ParamKind::Regions || kind == ParamKind::TimeList;
}

}  // namespace

std::uint8_t tool_editor_kind(const core::OperationRecord& record) {
  const std::string_view id = record.id;
  // Operations classified by id come first, whatever their editor kind.
  if (id == "action.airdrop") return 8;
  if (id == "action.checksums") return 10;
  if (id == "tool.video.redact") return 2;
  if (id == "tool.image.palette") return 6;
  if (id == "tool.image.duplicates") return 11;
  if (id == "action.floating_shelf") return 9;
  if (id == "tool.image.add_background") return 5;
  // The ids above are matched before this check, so they get their codes even when the record
  // names no editor.
  if (!record.editor) return 0;
  switch (*record.editor) {
    case EditorKind::OptionsFamily:
    case EditorKind::PageOrder:
    case EditorKind::Adjust: {
      // One editor-only parameter is enough for 12: an Int with a Rect gives 12, the Int alone
      // gives 1. An empty parameter list gives 1 too, since none_of holds for an empty range.
      const bool form_can_show = std::none_of(record.params.begin(), record.params.end(),
                                              [](const core::ParamSpec& p) { return needs_editor_value(p.kind); });
      return form_can_show ? 1 : 12;
    }
    case EditorKind::Crop: return one_of(id, {"tool.image.crop", "tool.video.crop"}) ? 2 : 12;
    case EditorKind::Trim: return one_of(id, {"tool.video.trim", "tool.audio.trim"}) ? 2 : 12;
    case EditorKind::Redaction:
      return one_of(id, {"tool.image.redact", "tool.image.clean_for_sharing", "tool.audio.bleep"}) ? 2 : 12;
    case EditorKind::Annotate: return id == "tool.image.annotate" ? 4 : 12;
    case EditorKind::Metadata: return 7;
    case EditorKind::Vectorize: return id == "tool.image.vectorize" ? 3 : 12;
  }
  return 0;
}

std::uint8_t tool_editor_kind_of(std::string_view operation_id) {
  const core::OperationRecord* record = core::find_operation(operation_id);
  return record ? tool_editor_kind(*record) : 0;
}

}  // namespace quorvanta::desktop::panel
