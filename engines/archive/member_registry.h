// MemberRegistry: every member path of one pass over an archive, with its
// ancestors. It refuses duplicates and files that collide with folders and,
// where the destination folds letter case, names that differ only in case
// (Readme.txt and README.TXT, Straße and STRASSE, by a full Unicode case
// fold), and it counts members, declared bytes
// and its own memory against the job's budget. choose_member_output_path
// numbers a conflicting name instead ("report 2.txt") where a pass renames.
//
// A registry and its directory map belong to the one thread of the pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error/result.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

struct RegisteredPath {
  std::string stored_path;  // exactly as registered
  bool is_directory = false;
  bool is_explicit = false;  // listed as a member itself, not only implied
};

struct MemberRegistry {
  // Whether names that differ only in case collide: a pass that writes sets
  // it from its destination; listing and archive creation keep names exact.
  bool fold_case = false;
  std::unordered_map<std::string, RegisteredPath> paths;  // key: registry_key
  std::uint64_t member_count = 0;
  std::uint64_t declared_bytes = 0;
  std::uint64_t metadata_bytes = 0;  // 1024 + 8 x length per entry
};

// Source folder prefix -> the output path it was staged under.
using DirectoryMap = std::map<std::string, std::string>;

// Upper case, then lower case, with the full Unicode default mappings, so
// that ß, SS and ss fold alike. `path` is valid UTF-8.
std::string fold_member_path(std::string_view path);

// The key `path` is registered under: its fold when the registry folds case.
std::string registry_key(const MemberRegistry& registry, std::string_view path);

// Registers one normalised member name (and its ancestors as folders).
core::Result<void> register_member_path(MemberRegistry& registry, std::string_view name,
                                        bool is_directory, std::uint64_t declared_size,
                                        const std::filesystem::path& display_path,
                                        const ArchiveBudget& budget);

// The first free numbered form of `name` ("docs 2", "report 2.txt"); children
// of a renamed folder follow it. The result still has to be registered.
core::Result<std::string> choose_member_output_path(const MemberRegistry& registry,
                                                    DirectoryMap& directories,
                                                    std::string_view name, bool is_directory,
                                                    const std::filesystem::path& display_path,
                                                    const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
