/*
 * Keeps track of the paths an archive's members occupy, and finds free output names when some
 * collide. register_member_path enters a member and its parent folders under their registry keys,
 * and refuses conflicts and exceeded limits. choose_member_output_path looks candidates up under
 * the same keys but only reads the registry, so a chosen path has to be registered before the next
 * one is chosen, or two members could get the same name. The directory map carries a folder's
 * chosen name over to the members that follow inside it.
 */
#include "engines/archive/member_registry.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_name.h"
#include "engines/archive/saturating.h"

namespace quorvanta::engines::archive {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's case mapping, shared read-only by every thread.
const UCaseMap* root_case_map() {
  // Opened once, on first use; initialisation of a local static is thread-safe. If opening fails
  // the pointer stays null and map_case returns its text unchanged.
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

using Utf8CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                    UErrorCode*);

std::string map_case(Utf8CaseMapping mapping, std::string_view text) {
  const UCaseMap* map = root_case_map();
  if (map == nullptr || text.empty()) return std::string(text);
  std::string out(text.size() * 3 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = mapping(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the length it needs, so the second attempt fits. Having no room
      // for a terminator is a warning there, which U_FAILURE does not count.
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(text);
}

// The views point into the caller's text, which must outlive them. There is at least one
// component, even for empty text, and fold_member_path relies on that when it drops its last
// slash.
std::vector<std::string_view> split_components(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t slash = name.find('/');
    parts.push_back(name.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    name.remove_prefix(slash + 1);
  }
}

core::Error nesting_error(const std::filesystem::path& path) {
  return archive_error(core::ErrorKind::LimitsExceeded, path, "archive nesting depth limit exceeded");
}

// Candidate k of one component: the component itself, then "docs 2",
// "report 2.txt", ".hidden 2".
std::string numbered(std::string_view component, std::uint64_t k, bool is_directory) {
  if (k == 1) return std::string(component);
  if (!is_directory && component != "..") {
    const std::size_t dot = component.rfind('.');
    // The number goes before the last extension: "a.tar.gz" becomes "a.tar 2.gz". A folder "v1.2"
    // is numbered at its end, as "v1.2 2".
    if (dot != std::string_view::npos && dot != 0) {
      return fmt::format("{} {}.{}", component.substr(0, dot), k, component.substr(dot + 1));
    }
  }
  return fmt::format("{} {}", component, k);
}

std::string fold_component(std::string_view component) {
  // ASCII folds to its lower case under the root locale's full mappings.
  if (std::all_of(component.begin(), component.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string folded(component);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  // Upper case first, then lower, so that spellings that meet only in upper case share a key:
  // "straße" and "STRASSE" both become "strasse".
  return map_case(ucasemap_utf8ToLower, map_case(ucasemap_utf8ToUpper, component));
}

}  // namespace

// Component by component, so that a fold never looks across a slash.
std::string fold_member_path(std::string_view path) {
  std::string folded;
  for (const std::string_view component : split_components(path)) {
    folded += fold_component(component);
    folded += '/';
  }
  folded.pop_back();
  return folded;
}

// Has to build the same key as the loop in register_member_path, or lookups would miss registered
// paths.
std::string registry_key(const MemberRegistry& registry, std::string_view path) {
  return registry.fold_case ? fold_member_path(path) : std::string(path);
}

core::Result<void> register_member_path(MemberRegistry& registry, std::string_view name,
                                        bool is_directory, std::uint64_t declared_size,
                                        const std::filesystem::path& display_path,
                                        const ArchiveBudget& budget) {
  QV_TRY(check_archive_deadline(budget, display_path));
  if (name.empty()) return {};  // the archive's own folder ("./")
  registry.member_count = sat_add(registry.member_count, 1);
  registry.declared_bytes = sat_add(registry.declared_bytes, declared_size);
  if (registry.member_count > budget.max_output_entries ||
      registry.declared_bytes > budget.max_output_bytes) {
    return std::unexpected(expansion_error(display_path));
  }
  const std::vector<std::string_view> components = split_components(name);
  if (components.size() > budget.max_output_depth) {
    return std::unexpected(nesting_error(display_path));
  }
  const std::uint64_t metadata_budget = budget.memory_budget_bytes / 2;
  std::string prefix;
  std::string folded;
  // Visits each leading path in turn: "a/b/c.txt" is checked as "a", "a/b" and "a/b/c.txt". Paths
  // entered before a refusal stay in the registry.
  for (std::size_t i = 1; i <= components.size(); ++i) {
    if (i > 1) {
      prefix += '/';
      folded += '/';
    }
    prefix += components[i - 1];
    if (registry.fold_case) {
      folded += fold_component(components[i - 1]);
    } else {
      folded += components[i - 1];
    }
    const bool last = i == components.size();
    const bool prefix_is_directory = !last || is_directory;
    if (auto found = registry.paths.find(folded); found != registry.paths.end()) {
      RegisteredPath& stored = found->second;
      // Equal keys with different spellings occur only when folding: after "docs/a", the member
      // "Docs/b" is refused at its folder.
      if (stored.stored_path != prefix) {
        return std::unexpected(archive_error(
            core::ErrorKind::ValidationFailed, display_path,
            "members " + core::debug_quote(stored.stored_path) + " and " + core::debug_quote(prefix) +
                " differ only in letter case, which the destination folder does not tell apart"));
      }
      // A path may be met again only as a folder, and may be named by a member of its own just
      // once. "docs/" after "docs/a.txt" is accepted, a second "docs/" is not, and neither is
      // "docs/a.txt" after a file "docs".
      if (!stored.is_directory || !prefix_is_directory || (last && stored.is_explicit)) {
        return std::unexpected(
            archive_error(core::ErrorKind::ValidationFailed, display_path,
                          "duplicate, case-colliding or conflicting member " + core::debug_quote(name)));
      }
      if (last) stored.is_explicit = true;
      continue;
    }
    // An estimate per new path: "docs" costs 1024 + 8 * 4 = 1056 bytes. Implied folders are
    // charged too, so deep names can reach this limit long before the member count does.
    registry.metadata_bytes =
        sat_add(registry.metadata_bytes, sat_add(1024, sat_mul(8, prefix.size())));
    if (registry.metadata_bytes > metadata_budget ||
        registry.paths.size() >= budget.max_output_entries) {
      return std::unexpected(
          archive_error(core::ErrorKind::LimitsExceeded, display_path,
                        "archive metadata memory or implied directory limit exceeded"));
    }
    registry.paths.emplace(folded, RegisteredPath{prefix, prefix_is_directory, last});
  }
  return {};
}

core::Result<std::string> choose_member_output_path(const MemberRegistry& registry,
                                                    DirectoryMap& directories,
                                                    std::string_view name, bool is_directory,
                                                    const std::filesystem::path& display_path,
                                                    const ArchiveBudget& budget) {
  const std::vector<std::string_view> components = split_components(name);
  if (components.size() > budget.max_output_depth) {
    return std::unexpected(nesting_error(display_path));
  }
  // A registry filled under the same budget holds at most max_output_entries paths, so one
  // candidate more than that is enough to find a free one.
  const std::uint64_t last_number = sat_add(budget.max_output_entries, 1);
  std::string source_prefix;
  std::string output_prefix;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) source_prefix += '/';
    source_prefix += components[i];
    const bool last = i + 1 == components.size();
    const bool component_is_directory = !last || is_directory;
    if (!last) {
      // Parent folders reuse the name chosen earlier. The last component is not looked up here,
      // since a folder named by its own member must still be tested against the registry.
      if (auto mapped = directories.find(source_prefix); mapped != directories.end()) {
        output_prefix = mapped->second;
        continue;
      }
    }
    std::string chosen;
    for (std::uint64_t k = 1; k <= last_number; ++k) {
      QV_TRY(check_archive_deadline(budget, display_path));
      const std::string candidate = numbered(components[i], k, component_is_directory);
      chosen = output_prefix.empty() ? candidate : output_prefix + "/" + candidate;
      const auto found = registry.paths.find(registry_key(registry, chosen));
      if (found == registry.paths.end()) break;
      const RegisteredPath& stored = found->second;
      // A taken path is still usable when both sides are folders of the same spelling and it is
      // not a second member naming that folder. With a file "docs" registered, "docs/a.txt"
      // therefore goes to "docs 2/a.txt".
      if (stored.stored_path == chosen && stored.is_directory && component_is_directory &&
          (!last || !stored.is_explicit)) {
        break;
      }
      if (k == last_number) break;  // every number taken: registration reports it
    }
    // Checked again because numbering lengthens the path: 4095 bytes plus " 2" makes 4097, above
    // the limit.
    QV_TRY(normalize_member_name(chosen, component_is_directory, display_path));
    // Later members of the source folder follow this choice: once "docs" maps to "docs 2",
    // "docs/b.txt" goes to "docs 2/b.txt". A repeated folder member overwrites the entry, so what
    // follows goes to the newest folder.
    if (component_is_directory) directories[source_prefix] = chosen;
    output_prefix = std::move(chosen);
  }
  return output_prefix;
}

}  // namespace quorvanta::engines::archive
