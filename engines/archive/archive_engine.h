// The archive engine (`archive-builtin`, domain 6): extraction of ZIP, 7Z,
// TAR, TAR.GZ/XZ/ZST, RAR and single compressed files; conversion between
// ZIP, TAR, gzip and RAR archives and ZIP, TAR and TAR.GZ targets; and
// creation of ZIP, 7Z, TAR.GZ, TAR.XZ and TAR.ZST archives. The engine value
// holds only what construction found (bsdtar for RAR, the free-space probe)
// and is shared read-only by every worker; each job builds its own budget,
// guard, tracker and tally.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "engines/archive/bsdtar_tool.h"
#include "engines/archive/compress_selection.h"
#include "engines/archive/disk_guard.h"
#include "engines/archive/staged_member.h"

namespace quorvanta::engines::archive {

inline constexpr std::string_view kArchiveEngineId = "archive-builtin";
inline constexpr std::string_view kRarMissingText =
    "RAR needs the system's libarchive (bsdtar), which wasn't found";

// Skipped members of one extraction, by kind: a count and up to three
// examples (quoted, cut at 80 characters).
class SkippedEntryTally {
 public:
  void record(const SkippedMember& member);
  bool empty() const { return entries_.empty(); }
  // "Skipped archive entries — fifo: 1 ("p"); symlink: 5 ("a", "b", "c")."
  std::string note() const;

 private:
  struct Entry {
    std::uint64_t count = 0;
    std::vector<std::string> examples;
  };
  std::map<std::string, Entry> entries_;
};

class ArchiveEngine final : public core::Engine {
 public:
  ArchiveEngine(std::optional<BsdtarTool> bsdtar, std::shared_ptr<const FreeSpaceProbe> probe,
                CompressionSeam seam = {});

  std::string_view engine_id() const override { return kArchiveEngineId; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Archive; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job,
                                              core::JobContext& context) const override;

 private:
  core::Result<core::EngineOutput> process_archive(const core::PlannedJob& plan,
                                                   core::JobContext& context,
                                                   const DiskGuard& guard,
                                                   std::shared_ptr<ProgressTracker> tracker,
                                                   SharedFlag clamped_time) const;

  std::optional<BsdtarTool> bsdtar_;
  std::shared_ptr<const FreeSpaceProbe> probe_;
  CompressionSeam seam_;
};

// The engine as the registry builds it: bsdtar looked for once, statfs as
// the free-space probe.
std::shared_ptr<const core::Engine> new_archive_engine();
// The same with the outcome of a bsdtar search made elsewhere (locate_bsdtar).
std::shared_ptr<const core::Engine> new_archive_engine(std::optional<BsdtarTool> bsdtar);

}  // namespace quorvanta::engines::archive
