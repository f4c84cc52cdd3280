#include "engines/actions/moving/move_copy.h"

namespace quorvanta::engines::actions {

core::Result<MovedItem> copy_selected_items(const core::IntakeRecord& item, const platform::EntryRoute&,
                                            const platform::DirectoryRoute&, CopyReason, core::CollisionStyle,
                                            core::JobContext&, const std::shared_ptr<MoveFileOps>&,
                                            JobCreatedEntries&) {
  // Copying through private staging is not built yet: the item stays where
  // it is and says why.
  return std::unexpected(core::error_new(core::ErrorKind::UnsupportedConversion, "move selected item", item.path,
                                         "moving across volumes is not included in this build"));
}

}  // namespace quorvanta::engines::actions
