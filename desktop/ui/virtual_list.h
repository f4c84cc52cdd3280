// The widget a virtual list is mounted in: a vertical scroll area that
// builds and mounts only the rows in view, each row under a reconciler of
// its own kept by the row's key, so a row that stays in view keeps its
// widgets (focus, text cursor) while the list scrolls. Scroll offsets are
// reported to the list's scroll message; a scroll operation moves it.
// Interface thread.
#pragma once

#include <QAbstractScrollArea>

#include <map>
#include <memory>
#include <string>

#include "desktop/ui/reconciler.h"
#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::ui {

class VirtualListWidget : public QAbstractScrollArea, public Mountable {
 public:
  explicit VirtualListWidget(QWidget* parent);
  ~VirtualListWidget() override;

  QWidget* widget() override { return this; }
  void apply(const Node& node) override;
  QWidget* find_by_id(std::string_view id) const override;
  void operate_inside(WidgetVisitor& visitor) const override;
  void append_focus_chain(std::vector<QWidget*>& out) const override;

  // How many rows are mounted now (those in view, and a focused one).
  std::size_t mounted_rows() const { return rows_.size(); }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  struct Row {
    std::unique_ptr<QWidget> host;
    std::unique_ptr<Reconciler> reconciler;
    std::size_t index = 0;
  };

  void update_range();
  std::vector<const Row*> rows_in_order() const;
  // Mounts the rows in view; `rebuild` renders the rows already mounted
  // again too (new data), otherwise they only move.
  void layout_rows(bool rebuild);

  std::function<Node(std::size_t)> row_;
  std::function<void(double)> on_scroll_;
  std::size_t count_ = 0;
  double row_height_ = 0;
  std::map<std::string, Row> rows_;
  bool applying_ = false;
};

}  // namespace quorvanta::desktop::ui
