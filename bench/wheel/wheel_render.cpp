// Paints one wheel into a PNG: wheel_render OUT.png [convert|tools|actions|recipes]
// [light|dark] [hovered slot] [file name...]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/wheel/wheel_scene.h"

int main(int argc, char** argv) {
  using quorvanta::desktop::wheel::DraggedItem;
  using quorvanta::desktop::wheel::WheelKind;
  if (argc < 2) {
    std::fprintf(stderr, "usage: wheel_render OUT.png [wheel] [light|dark] [slot] [files...]\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string wheel = argc > 2 ? argv[2] : "convert";
  const bool dark = argc > 3 && std::string(argv[3]) == "dark";
  std::optional<std::size_t> hovered;
  // The word "none" holds the slot's place, so that file names can follow without any slot being
  // hovered.
  if (argc > 4 && std::string(argv[4]) != "none") hovered = std::strtoul(argv[4], nullptr, 10);
  std::vector<DraggedItem> files;
  for (int i = 5; i < argc; ++i) files.push_back({argv[i], false});
  if (files.empty()) files.push_back({"/tmp/holiday.png", false});
  // An unrecognised wheel name falls back to Convert, which is also the default.
  const WheelKind kind = wheel == "tools"     ? WheelKind::Tools
                         : wheel == "actions" ? WheelKind::Actions
                         : wheel == "recipes" ? WheelKind::Recipes
                                              : WheelKind::Convert;
  // Qt is told of the program name only, so it does not interpret this tool's own arguments.
  // QGuiApplication keeps a reference to the count, so the variable has to outlive the
  // application; being declared first, it does.
  int qt_argc = 1;
  auto application = quorvanta::bench::wheel_scene_init(qt_argc, argv);
  quorvanta::desktop::wheel::WheelSession session;
  const QImage image = quorvanta::bench::gesture_to_first_paint(session, files, kind, dark, hovered);
  if (!image.save(QString::fromStdString(out), "PNG")) {
    std::fprintf(stderr, "could not write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
