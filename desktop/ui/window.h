// Window ids, window settings and the runtime events the toolkit reports.
// Plain values; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvanta::desktop::ui {

// Opaque window identity from a process-wide counter.
struct WindowId {
  std::uint64_t value = 0;
  static WindowId unique();
  auto operator<=>(const WindowId&) const = default;
};

struct WindowSettings {
  int width = 1024;
  int height = 768;
  std::optional<std::pair<int, int>> min_size;
  std::optional<std::pair<int, int>> position;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool visible = true;
  bool override_redirect = false;  // X11: not managed by the window manager
  // False: shown without taking the keyboard focus (no input hint) and not
  // focusable until the user clicks into it.
  bool focus_on_show = true;
  bool accepts_drops = true;  // false: a file drag over the window is refused
  bool exit_on_close_request = false;
  // True: the program handles Tab. The key watcher swallows Tab and
  // Shift+Tab before the toolkit's focus chain sees them and reports them
  // to the window's update, which moves the focus with a focus task.
  bool program_handles_tab = false;
};

// A window that belongs to another one: it opens over its parent (in the
// middle of the work area without one), wholly inside the work area, and is
// transient for the parent.
struct SecondaryWindow {
  std::optional<WindowId> parent;
};

// Modifier bits as the update code sees them.
enum Modifiers : std::uint32_t {
  kShift = 0x04,
  kCtrl = 0x20,
  kAlt = 0x100,
  kLogo = 0x800,
};

struct Key {
  enum class Named : std::uint8_t {
    None,  // a character key: see text
    Tab, Escape, Enter, Space, Backspace, Delete,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp, PageDown,
    Unidentified,
  };
  Named named = Named::Unidentified;
  std::string text;  // the character(s) of a character key

  static Key character(std::string t) { return Key{Named::None, std::move(t)}; }
  static Key of(Named n) { return Key{n, {}}; }
  bool operator==(const Key&) const = default;
};

struct WindowEvent {
  enum class Type : std::uint8_t {
    Opened, Closed, Moved, Resized, RedrawRequested, CloseRequested, Focused, Unfocused,
    FileHovered, FileDropped, FilesHoveredLeft,
  };
  WindowEvent() = default;
  explicit WindowEvent(Type t, std::filesystem::path p = {}, int px = 0, int py = 0)
      : type(t), path(std::move(p)), x(px), y(py) {}

  Type type = Type::Opened;
  std::filesystem::path path;  // file hovered or dropped
  int x = 0, y = 0;            // moved / resized
  bool operator==(const WindowEvent&) const = default;
};

struct KeyPress {
  WindowId window;
  Key key;
  std::uint32_t modifiers = 0;
  bool captured = false;  // a widget (a text field) had the focus
};

struct ModifiersChange {
  WindowId window;
  std::uint32_t modifiers = 0;
};

// A window's inner size, as its last Resized event reported it.
struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct WindowNotice {
  WindowId window;
  WindowEvent event;
};

}  // namespace quorvanta::desktop::ui
