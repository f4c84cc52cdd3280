// desktop-shot: runs a desktop program on a private Xvfb through the
// desktop driver, optionally drops files on a wheel slot, and saves one of
// its windows as PNG. Used by scripts/screenshot-desktop and
// scripts/screenshot-editor.
//
//   desktop-shot OUT.png [--settings JSON] [--window TITLE] [--size WxH]
//                [--drop Shift|Ctrl|Alt OPERATION FILE...] -- PROGRAM [ARG...]
//
// Without --window the window shot is the first one that appears after the
// drop (or the program's first window when nothing is dropped).
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_driver.h"

namespace {

using namespace quorvanta::testing;

int usage() {
  std::fprintf(stderr,
               "usage: desktop-shot OUT.png [--settings JSON] [--window TITLE] [--size WxH]\n"
               "                    [--drop Shift|Ctrl|Alt OPERATION FILE...] -- PROGRAM [ARG...]\n");
  return 2;
}

std::optional<Modifier> modifier_named(const std::string& name) {
  for (const Modifier m : {Modifier::Shift, Modifier::Ctrl, Modifier::Alt}) {
    if (modifier_name(m) == name) return m;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::filesystem::path out = args[0];
  DesktopLaunch launch;
  std::optional<std::string> title;
  std::optional<WindowSize> size;
  std::optional<Modifier> modifier;
  std::string operation;
  std::vector<std::filesystem::path> files;
  std::size_t i = 1;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--settings" && has_value) {
      launch.settings = args[++i];
    } else if (a == "--window" && has_value) {
      title = args[++i];
    } else if (a == "--size" && has_value) {
      WindowSize s;
      if (std::sscanf(args[++i].c_str(), "%dx%d", &s.width, &s.height) != 2) return usage();
      size = s;
    } else if (a == "--drop" && i + 3 < args.size()) {
      modifier = modifier_named(args[++i]);
      if (!modifier) return usage();
      operation = args[++i];
      while (i + 1 < args.size() && !args[i + 1].starts_with("--")) files.emplace_back(args[++i]);
      if (files.empty()) return usage();
    } else {
      return usage();
    }
  }
  if (i + 1 >= args.size()) return usage();
  launch.program = args[i + 1];
  launch.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 2, args.end());

  DesktopDriver desktop(launch);
  if (!desktop.ok()) {
    std::fprintf(stderr, "desktop-shot: %s\n", desktop.error().c_str());
    return 1;
  }
  std::set<std::uint32_t> before;
  if (modifier) {
    for (const DesktopWindow& w : desktop.windows()) before.insert(w.id);
    if (auto dropped = desktop.drag_to_operation(files, *modifier, operation); !dropped) {
      std::fprintf(stderr, "desktop-shot: %s\n", dropped.error().c_str());
      return 1;
    }
  }
  std::optional<DesktopWindow> shot;
  if (title) {
    auto found = desktop.wait_for_window(*title, size);
    if (!found) {
      std::fprintf(stderr, "desktop-shot: %s\n", found.error().c_str());
      return 1;
    }
    shot = *found;
  } else {
    desktop.wait_until([&] {
      for (const DesktopWindow& w : desktop.windows()) {
        if (!before.contains(w.id) && (!size || (w.width == size->width && w.height == size->height))) {
          shot = w;
          return true;
        }
      }
      return false;
    });
    if (!shot) {
      std::fprintf(stderr, "desktop-shot: no new window appeared\n%s", desktop.log().c_str());
      return 1;
    }
  }
  if (auto saved = desktop.screenshot(*shot, out); !saved) {
    std::fprintf(stderr, "desktop-shot: %s\n", saved.error().c_str());
    return 1;
  }
  std::printf("saved \"%s\" (%d×%d) to %s\n", shot->title.c_str(), shot->width, shot->height, out.c_str());
  return 0;
}
