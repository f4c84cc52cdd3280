// The multi-line text editor the reconciler mounts: a QPlainTextEdit that
// keeps its document, cursor and selection across renders (it is reused by
// id or key) and reports each user action as a TextEditAction. Text set
// from the element (a reset) never reports back. It paints no box of its
// own: the view puts it in a styled container. Interface thread.
#pragma once

#include <QPlainTextEdit>

#include <functional>

#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::ui {

class TextEditorWidget : public QPlainTextEdit, public Mountable {
 public:
  explicit TextEditorWidget(QWidget* parent);
  QWidget* widget() override { return this; }
  void apply(const Node& node) override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void report(TextEditAction::Kind kind, bool edit);

  std::function<void(TextEditAction)> on_action_;
  bool applying_ = false;  // the element is setting the text
  int last_cursor_ = 0, last_anchor_ = 0;  // the place last reported
  TextEditAction::Kind pending_ = TextEditAction::Kind::Insert;
  TextEditAction::Kind motion_ = TextEditAction::Kind::Move;
};

}  // namespace quorvanta::desktop::ui
