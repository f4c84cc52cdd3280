/*
 * Opens the folder holding a path in the file manager, in three steps: check the path, build the
 * xdg-open command, run it and judge its exit. An empty optional means success throughout;
 * otherwise a RevealError records the step that failed, and reveal_error_text later words it from
 * the kind and the field that belongs to it.
 */
#include "platform/launch/reveal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::platform {
namespace {

// For messages only: a Linux path may hold bytes that are not UTF-8, so the text may differ from
// the real path and must not be used to open it.
std::string shown(const std::filesystem::path& path) { return core::utf8_lossy(path.native()); }

// The parent by components: trailing separators are no component, and the
// root has no parent.
std::optional<std::string> parent_folder(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  // The loop above stops at one character, so "///" arrives here as "/".
  if (text == "/" || text.empty()) return std::nullopt;
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  // Repeated separators are trimmed again after the cut: "/a//b/" gives "/a". For "/a" the cut
  // leaves nothing, which stands for the root and becomes "/".
  std::string_view parent = text.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

}  // namespace

std::optional<RevealError> reveal_target_for_path(const std::filesystem::path& path) {
  if (path.empty() || path.native().front() != '/') {
    return RevealError{RevealError::Kind::NotAbsolute, path, std::nullopt, 0};
  }
  struct statx info {};
  // With no flags statx follows symbolic links, so a link whose target is gone is reported as
  // Inspect.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &info) != 0) {
    return RevealError{RevealError::Kind::Inspect, path, core::IoError::from_errno(errno), 0};
  }
  return std::nullopt;
}

LaunchCommand build_reveal_command(const std::filesystem::path& path) {
  std::string folder = parent_folder(path.native()).value_or(path.native());
  // A relative folder must never read as an option of the opener.
  if (folder.starts_with('-')) folder.insert(0, "./");
  return LaunchCommand{"xdg-open", {std::move(folder)}};
}

std::string reveal_error_text(const RevealError& error) {
  // With no default case, compilers can warn when a new Kind is left out here.
  switch (error.kind) {
    case RevealError::Kind::NotAbsolute:
      return fmt::format("reveal {}: an absolute path is required", shown(error.path));
    case RevealError::Kind::Inspect:
      return fmt::format("inspect reveal path {}: {}", shown(error.path),
                         error.io ? error.io->message() : std::string());
    case RevealError::Kind::Launch:
      return fmt::format("reveal {}: {}", shown(error.path),
                         error.io ? error.io->message() : std::string());
    case RevealError::Kind::Exit:
      return fmt::format("reveal {}: file manager exited with {}", shown(error.path),
                         exit_status_text(error.wait_status));
  }
  return {};
}

std::optional<RevealError> reveal_in_file_manager(const std::filesystem::path& path) {
  // Checked before launching so that a bad path gets a precise error; xdg-open would report no
  // more than an exit status.
  if (auto refused = reveal_target_for_path(path)) return refused;
  const auto status = run_launch_command(build_reveal_command(path));
  if (!status) return RevealError{RevealError::Kind::Launch, path, status.error(), 0};
  // WEXITSTATUS has meaning only after WIFEXITED holds, hence the order. Death by a signal is
  // reported as Exit as well.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    return RevealError{RevealError::Kind::Exit, path, std::nullopt, *status};
  }
  return std::nullopt;
}

}  // namespace quorvanta::platform
