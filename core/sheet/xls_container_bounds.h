// The pre-parse walk of an XLS compound file held in memory: the header, the
// DIFAT and the FAT rebuilt and checked for cycles, the directory read,
// encrypted files and ambiguous workbooks refused, and the one workbook
// stream extracted (from the FAT or the mini stream) and handed to the BIFF
// scan.
//
// Every table is bounded by the file: the DIFAT list by the sector count,
// each chain by the sector count and the file length, the directory by the
// entry limit; the cycle check visits each table index at most twice.
// Stateless; each call belongs to the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/sheet_budget.h"

namespace quorvanta::core::sheet {

// What a sector chain is read from.
struct CompoundView {
  std::string_view bytes;
  std::uint64_t sector_size = 512;
  std::uint64_t sector_count = 0;  // file length / sector size
  const std::vector<std::uint32_t>* fat = nullptr;
  const std::filesystem::path* path = nullptr;
  const SheetBudget* budget = nullptr;
};

// Answers the workbook stream once it has passed the BIFF scan.
Result<std::string> bound_xls_container(std::string_view bytes, const std::filesystem::path& path,
                                 const SheetBudget& budget);

// The bytes of the chain from `start` (an empty stream for end-of-chain), at
// most `byte_limit` of them.
Result<std::string> read_sector_chain(const CompoundView& view, std::uint32_t start,
                                      std::uint64_t byte_limit);

// Fails with "cyclic XLS sector chain" when following successors anywhere in
// `table` returns to an index of the same walk.
Result<void> check_sector_chains(const std::vector<std::uint32_t>& table,
                                 const std::filesystem::path& path, const SheetBudget& budget);

// ASCII case-insensitive "encryptioninfo" (14 bytes), "encryptedpackage" (16 bytes).
bool is_encryption_info_name(std::string_view name);
bool is_encrypted_package_name(std::string_view name);

}  // namespace quorvanta::core::sheet
