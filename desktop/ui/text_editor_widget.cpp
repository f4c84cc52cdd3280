/*
 * Turns Qt's text and cursor signals into one callback that carries a TextEditAction. The signals
 * don't say what caused them, so the event handlers note the cause in pending_ (edits) or motion_
 * (cursor moves) before they call the base class, which emits the signals from inside that call.
 * report() then builds the action and remembers the place it reported. apply() writes the
 * element's state into the widget with applying_ set, which silences both signals.
 */
#include "desktop/ui/text_editor_widget.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTextCursor>

namespace quorvanta::desktop::ui {

TextEditorWidget::TextEditorWidget(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  // Tab leaves the field for the next widget instead of typing a tab character.
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  connect(this, &QPlainTextEdit::textChanged, [this] {
    if (applying_) return;
    report(pending_, true);
  });
  connect(this, &QPlainTextEdit::cursorPositionChanged, [this] {
    // An edit moves the cursor too; a place already reported is not news.
    const QTextCursor cursor = textCursor();
    if (applying_ || (cursor.position() == last_cursor_ && cursor.anchor() == last_anchor_)) return;
    // A selection made without the mouse counts as Select: Shift+Right arrives with motion_ at
    // Move and a selection present. Click and Drag keep their own kind even when they select.
    report(textCursor().hasSelection() && motion_ == TextEditAction::Kind::Move ? TextEditAction::Kind::Select
                                                                                 : motion_,
           false);
  });
}

void TextEditorWidget::apply(const Node& node) {
  apply_size(this, node.props);
  setFont(to_qfont(node.props.font));
  const QString wanted = QString::fromStdString(node.props.text);
  // Setting the text resets the cursor and the undo history, so it is done only when the element's
  // text really differs from what is on screen.
  if (toPlainText() != wanted) {
    applying_ = true;
    setPlainText(wanted);
    moveCursor(QTextCursor::End);
    applying_ = false;
    // The cursor signal was silenced above, so the place is recorded by hand; otherwise the next
    // signal would be compared with a position in the old text.
    last_cursor_ = last_anchor_ = textCursor().position();
  }
  setPlaceholderText(QString::fromStdString(node.props.placeholder));
  QPalette pal = palette();
  if (const auto& c = node.props.text_color) {
    pal.setColor(QPalette::Text, to_qcolor(*c));
    pal.setColor(QPalette::PlaceholderText, to_qcolor(c->with_alpha(0.55f)));
  }
  pal.setColor(QPalette::Base, Qt::transparent);
  setPalette(pal);
  viewport()->setAutoFillBackground(false);
  const Padding& p = node.props.padding;
  setViewportMargins(static_cast<int>(p.left), static_cast<int>(p.top), static_cast<int>(p.right),
                     static_cast<int>(p.bottom));
  on_action_ = node.on_text_action;
  // Without a handler an edit could not reach the program, so the field only shows its text.
  setReadOnly(!on_action_);
  setFocusPolicy(isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
  update();
}

void TextEditorWidget::report(TextEditAction::Kind kind, bool edit) {
  if (!on_action_) return;
  const QTextCursor cursor = textCursor();
  TextEditAction action;
  action.kind = edit ? kind : (kind <= TextEditAction::Kind::Delete ? TextEditAction::Kind::Move : kind);
  if (edit) action.text = toPlainText().toStdString();
  action.cursor = cursor.position();
  action.anchor = cursor.anchor();
  // Recorded before the callback runs, so the cursor signal that belongs to the same edit finds
  // nothing new and is dropped.
  last_cursor_ = action.cursor;
  last_anchor_ = action.anchor;
  on_action_(std::move(action));
}

void TextEditorWidget::keyPressEvent(QKeyEvent* e) {
  using K = TextEditAction::Kind;
  // Tested before the single keys, since the paste shortcut is a combination that may differ by
  // platform.
  if (e->matches(QKeySequence::Paste)) {
    pending_ = K::Paste;
  } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    pending_ = K::Enter;
  } else if (e->key() == Qt::Key_Backspace) {
    pending_ = K::Backspace;
  } else if (e->key() == Qt::Key_Delete) {
    pending_ = K::Delete;
  } else {
    pending_ = K::Insert;
  }
  motion_ = K::Move;
  QPlainTextEdit::keyPressEvent(e);
  // Back to the default, so a text change that comes without a key press is reported as Insert.
  pending_ = K::Insert;
}

void TextEditorWidget::insertFromMimeData(const QMimeData* source) {
  // Covers pastes and drops that arrive without the paste shortcut, such as from the context menu.
  pending_ = TextEditAction::Kind::Paste;
  QPlainTextEdit::insertFromMimeData(source);
  pending_ = TextEditAction::Kind::Insert;
}

void TextEditorWidget::mousePressEvent(QMouseEvent* e) {
  motion_ = TextEditAction::Kind::Click;
  QPlainTextEdit::mousePressEvent(e);
  motion_ = TextEditAction::Kind::Move;
}

void TextEditorWidget::mouseMoveEvent(QMouseEvent* e) {
  motion_ = TextEditAction::Kind::Drag;
  QPlainTextEdit::mouseMoveEvent(e);
  motion_ = TextEditAction::Kind::Move;
}

}  // namespace quorvanta::desktop::ui
