// IworkPackage: a Pages, Numbers or Keynote package in memory, and the checks
// on its entry paths.
//
// A package is an ordered list of entries (a relative '/'-separated path and
// the file's bytes) and the form it was read from. The codec owns the paths
// under Index/, Data/ and Metadata/, every *.iwa and the top-level preview
// images; everything else in a package folder is the user's and is never
// removed. Plain values and pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pages-codec/iwa/iwork_error.h"

namespace quorvanta::pages_codec {

struct IworkPackageEntry {
  std::string path;
  std::string bytes;
  bool operator==(const IworkPackageEntry&) const = default;
};

struct IworkPackage {
  std::vector<IworkPackageEntry> entries;
  bool from_directory = false;
};

// Deepest folder level a package walk enters (the root is level 0).
inline constexpr int kIworkMaxPackageLevel = 8;

// Whether the codec owns `path` (compared as bytes, case-sensitive).
bool iwork_is_content_path(std::string_view path);

// `path` when it is a plain relative path (empty components and a "." that is
// not the first component are allowed and dropped); Invalid otherwise, with
// "package entry {name} {reason}, and this codec will not write it to disk".
IworkResult<std::string> iwork_check_package_path(std::string_view path);

// The components of a checked path: empty and "." components dropped.
std::vector<std::string_view> iwork_package_path_components(std::string_view path);

// Puts one entry: an entry with exactly this path gets the bytes in its
// place; otherwise the entry is appended.
void iwork_put_package_entry(std::vector<IworkPackageEntry>& entries, std::string_view path,
                             std::string bytes);

}  // namespace quorvanta::pages_codec
