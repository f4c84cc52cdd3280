/*
 * Puts text and file lists on the Wayland clipboard, and reads file lists back, by running one
 * short-lived wl-clipboard command per call. The object keeps only its options, so calls do not
 * depend on each other or on their order. Both setters go through copy, and a command that starts
 * but ends badly is reported through failure.
 */
#include "platform/clipboard/wayland_clipboard.h"

#include <sys/wait.h>

#include <fmt/format.h>

#include "platform/launch/launch_command.h"
#include "platform/x11/uri_list.h"

namespace quorvanta::platform {
namespace {

class WaylandClipboard final : public ClipboardBackend {
 public:
  explicit WaylandClipboard(ClipboardOptions options) : options_(options) {}

  std::expected<void, std::string> set_text(const std::string& text) override {
    return copy("text/plain;charset=utf-8", text);
  }
  std::expected<void, std::string> set_file_list(const std::string& uri_list) override {
    return copy("text/uri-list", uri_list);
  }
  std::expected<std::string, std::string> get_file_list() override {
    // wl-paste can add a newline of its own after text; --no-newline keeps the list as the owner
    // wrote it.
    auto run = run_launch_piped({"wl-paste", {"--no-newline", "--type", "text/uri-list"}}, {}, kUriListByteLimit,
                                options_.timeout);
    if (!run) return std::unexpected(fmt::format("wl-paste: {}", run.error().message()));
    // WIFEXITED has to come first: a command killed by signal 9 has wait status 9, from which
    // WEXITSTATUS alone would read 0 and look like success.
    if (!WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) {
      return std::unexpected(failure("wl-paste", *run));
    }
    return std::move(run->output);
  }

 private:
  std::expected<void, std::string> copy(const char* type, const std::string& bytes) {
    // Nothing is read from wl-copy, hence the 0 where get_file_list passes kUriListByteLimit.
    auto run = run_launch_piped({"wl-copy", {"--type", type}}, bytes, 0, options_.timeout);
    if (!run) return std::unexpected(fmt::format("wl-copy: {}", run.error().message()));
    if (!WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) {
      return std::unexpected(failure("wl-copy", *run));
    }
    return {};
  }

  static std::string failure(const char* program, const PipedOutput& run) {
    // Trailing line ends are cut so the text fits inside the brackets: "No selection\n" becomes
    // "wl-paste: <exit status> (No selection)".
    std::string tail = run.error_tail;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
    return tail.empty() ? fmt::format("{}: {}", program, exit_status_text(run.wait_status))
                        : fmt::format("{}: {} ({})", program, exit_status_text(run.wait_status), tail);
  }

  ClipboardOptions options_;
};

}  // namespace

std::expected<std::unique_ptr<ClipboardBackend>, std::string> open_wayland_clipboard(const ClipboardOptions& options) {
  // Both commands are looked up now, so a missing one fails the opening instead of a later copy or
  // paste.
  for (const char* program : {"wl-copy", "wl-paste"}) {
    if (auto found = resolve_launch_program(program); !found) {
      return std::unexpected(fmt::format("{}: {}", program, found.error().message()));
    }
  }
  return std::make_unique<WaylandClipboard>(options);
}

}  // namespace quorvanta::platform
