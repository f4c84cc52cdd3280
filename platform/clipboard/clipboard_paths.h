// Placing selected paths on the clipboard as a file list: which paths can go
// (existing regular files and folders, by their canonical path), the
// `text/uri-list` text offered for them, and checking the read-back list.
//
// Stateless apart from the backend it is handed; runs on the service thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/clipboard/clipboard_backend.h"

namespace quorvanta::platform {

struct ClipboardPathsOutcome {
  std::vector<std::filesystem::path> placed;                              // as read back
  std::vector<std::pair<std::filesystem::path, std::string>> skipped;     // (path, reason)
};

struct ClassifiedPaths {
  std::vector<std::filesystem::path> accepted;  // canonical
  std::vector<std::pair<std::filesystem::path, std::string>> rejected;
};

// Each path in order: its canonical form when it is a regular file or a
// folder whose canonical text is UTF-8 without line breaks, else the reason.
ClassifiedPaths classify_clipboard_paths(const std::vector<std::filesystem::path>& paths);

// "file://" URIs of the paths, percent-encoded, joined by line feeds.
std::string clipboard_uri_list(const std::vector<std::filesystem::path>& paths);

// Sets the accepted paths as the clipboard's file list and reads them back.
std::expected<ClipboardPathsOutcome, std::string> copy_paths_to_clipboard(
    ClipboardBackend& backend, const std::vector<std::filesystem::path>& paths);

}  // namespace quorvanta::platform
