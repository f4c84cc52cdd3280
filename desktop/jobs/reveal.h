// Showing a path's folder in the desktop's file manager through xdg-open,
// until the platform layer's opener takes this over. Blocks until xdg-open
// exits; call it from a background task. Thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quorvanta::desktop::jobs {

// Fails with "reveal {}: an absolute path is required", "inspect reveal path
// {}: {}", "reveal {}: {}" (xdg-open could not start) or "reveal {}: file
// manager exited with {}".
std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace quorvanta::desktop::jobs
