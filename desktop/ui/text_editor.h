// The multi-line text editor's content and actions, as update code sees
// them. The widget reports every user action on its text: an edit (typing,
// paste, Enter, indent, Backspace, Delete) carries the whole text after it,
// a motion (cursor keys, selection, click, drag, scroll) only where the
// cursor and the selection anchor went. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace quorvanta::desktop::ui {

struct TextEditAction {
  enum class Kind : std::uint8_t {
    Insert, Paste, Enter, Indent, Unindent, Backspace, Delete,  // edits
    Move, Select, Click, Drag, Scroll,                          // motions
  };
  Kind kind = Kind::Move;
  std::string text;  // edits: the whole text after the edit
  int cursor = 0;    // character positions after the action
  int anchor = 0;

  bool is_edit() const { return kind <= Kind::Delete; }
  bool operator==(const TextEditAction&) const = default;
};

// The buffer behind a multi-line editor: its text, the cursor and the
// selection anchor (character positions).
struct TextEditorContent {
  std::string text;
  int cursor = 0;
  int anchor = 0;

  static TextEditorContent with_text(std::string text) {
    TextEditorContent content;
    content.text = std::move(text);
    return content;
  }
  // An edit replaces the text; every action moves the cursor and anchor.
  void perform(const TextEditAction& action) {
    if (action.is_edit()) text = action.text;
    cursor = action.cursor;
    anchor = action.anchor;
  }
  bool operator==(const TextEditorContent&) const = default;
};

}  // namespace quorvanta::desktop::ui
