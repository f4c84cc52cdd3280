// The archives the engine writes from a member list:
// - write_compressed_archive transcodes the staged ZIP of archive creation
//   into TAR.GZ, TAR.XZ, TAR.ZST or 7Z, member by member in list order, the
//   data read back from the ZIP (whose reader checks every CRC-32);
// - repack_staged_members writes the members of an extracted archive, from
//   its staging folder, as a ZIP, TAR or gzip-compressed TAR, keeping every
//   field the target can hold and refusing members whose times it cannot.
// Both write through the bounded output writer and run on the calling
// thread; StreamedTarRepack writes a TAR target as repack_staged_members
// does, on a helper thread, while the members are still being staged.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error/result.h"
#include "core/output/output_validator.h"
#include "core/output/staged_output.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/bounded_output.h"
#include "engines/archive/staged_member.h"
#include "engines/archive/stream_encoders.h"
#include "engines/archive/tar_builder.h"

namespace quorvanta::engines::archive {

// Whether a conversion writes a member of `size` bytes with ZIP64 sizes:
// when the size plus a thousandth of it passes 4,294,901,758.
bool conversion_needs_zip64(std::uint64_t size);

// `zip_fd` is the staged ZIP whose i-th entry is the i-th member; `format`
// is "tar.gz", "tar.xz", "tar.zst" or "7z".
core::Result<void> write_compressed_archive(int zip_fd, BoundedOutputWriter& out,
                                            std::string_view format,
                                            const std::vector<StagedMember>& members,
                                            const std::filesystem::path& display_path,
                                            const ArchiveBudget& budget);

// Removes the staged files of a conversion (or its emptied folders) on
// helper threads once they are written, so the removal runs beside the writing instead of after it. A
// held remover only collects the files until release(): removing files
// while others are created in the same folders slows the creation down.
// Released, each worker removes its own contiguous run of the files
// collected (files of one folder lie together). A removal that fails is
// left to the staging folder's own removal. The destructor waits for every
// file handed over (a held remover is released first).
inline constexpr unsigned kHeldRemovalThreads = 4;

class StagedFileRemover {
 public:
  explicit StagedFileRemover(unsigned threads = 1, bool held = false);
  ~StagedFileRemover();
  StagedFileRemover(const StagedFileRemover&) = delete;
  StagedFileRemover& operator=(const StagedFileRemover&) = delete;

  void remove(std::filesystem::path file);
  void release();

 private:
  void work(std::size_t index);

  std::mutex mutex_;
  std::condition_variable queued_;
  std::vector<std::deque<std::filesystem::path>> runs_;  // one per worker
  bool held_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The check of a conversion's written archive, which also owns the
// conversion's staging folder and the remover of its files: the files, then
// the members' folders (a depth at a time, on the remover's workers), then
// the staging folder are removed on a helper thread while the archive is
// checked, and the check waits for the removal when it is dropped (after
// publication or a failed check).
core::CustomWithProgressValidator check_beside_removal(core::CustomWithProgressValidator check,
                                                       core::StagedOutputs folder,
                                                       std::unique_ptr<StagedFileRemover> remover,
                                                       const std::vector<StagedMember>& members);

// A TAR ("tar") or gzip-compressed TAR ("gz") conversion target written
// on a helper thread while the members are still being staged: each member
// added is appended, in the order added, as repack_staged_members appends it,
// so the bytes are the same. add and finish belong to the job's thread; the
// helper reads only the staged files of members already added. Dropping it
// stops the helper after its current member.
class StreamedTarRepack {
 public:
  // None when no thread could be started (nothing is written then).
  static core::Result<std::unique_ptr<StreamedTarRepack>> start(
      BoundedOutputWriter& out, std::string_view target, std::filesystem::path staging_root,
      std::filesystem::path display_path, const ArchiveBudget& budget, StagedFileRemover* remover);
  ~StreamedTarRepack();
  StreamedTarRepack(const StreamedTarRepack&) = delete;
  StreamedTarRepack& operator=(const StreamedTarRepack&) = delete;

  // A member whose staging is finished.
  void add(const StagedMember& member);
  // Waits for every member added, then writes the TAR end (and the gzip
  // end); the first failure of a member comes back here instead.
  core::Result<void> finish();

 private:
  StreamedTarRepack(BoundedOutputWriter& out, std::unique_ptr<StreamEncoder> encoder,
                    std::filesystem::path staging_root, std::filesystem::path display_path,
                    const ArchiveBudget& budget, StagedFileRemover* remover);
  void work();

  std::unique_ptr<StreamEncoder> encoder_;
  std::filesystem::path staging_root_;
  std::filesystem::path path_;
  ArchiveBudget budget_;
  StagedFileRemover* remover_;
  TarBuilder builder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<StagedMember> queued_;
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<core::Error> failure_;
  std::thread worker_;  // started once the rest is ready
};

// `target` is "zip", "tar" or "gz" (a gzip-compressed TAR); member data is
// the file `staging_root` / name. With a `remover`, each staged file goes
// to it once its data is written.
core::Result<void> repack_staged_members(BoundedOutputWriter& out, std::string_view target,
                                         const std::filesystem::path& staging_root,
                                         const std::vector<StagedMember>& members,
                                         const std::filesystem::path& display_path,
                                         const ArchiveBudget& budget,
                                         StagedFileRemover* remover = nullptr);

}  // namespace quorvanta::engines::archive
