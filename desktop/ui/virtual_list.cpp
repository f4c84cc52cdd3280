/*
 * Shows a long list by mounting widgets only for the rows that cross the viewport. The scroll bar
 * holds the offset in pixels; apply(), a resize and a scroll each end in layout_rows(), which
 * works out the visible index range, asks row_ for those nodes, and mounts, moves or drops hosts
 * to match. Rows are stored by key, so code that needs them in screen order goes through
 * rows_in_order(). update_range() has to run before layout_rows() when the data or the size
 * changes, because it may clamp the offset.
 */
#include "desktop/ui/virtual_list.h"

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace quorvanta::desktop::ui {

VirtualListWidget::VirtualListWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // Tab goes through the rows' own controls, not the list.
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  // Fires for the user's scrolling and for changes made by code alike. The rows are laid out
  // either way; only the report is held back while apply() is at work.
  QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    layout_rows(false);
    if (on_scroll_ && !applying_) on_scroll_(value);
  });
}

VirtualListWidget::~VirtualListWidget() = default;

void VirtualListWidget::changeEvent(QEvent* e) {
  if (e->type() == QEvent::PaletteChange) style_scroll_bar(this);
  QAbstractScrollArea::changeEvent(e);
}

void VirtualListWidget::apply(const Node& node) {
  apply_size(this, node.props);
  style_scroll_bar(this);
  row_ = node.row;
  on_scroll_ = node.on_scroll;
  // Without a row builder the list counts as empty, so layout_rows() has nothing to ask for.
  count_ = node.row ? node.props.row_count : 0;
  // At least one pixel, because layout_rows() divides by the height.
  row_height_ = std::max(1.0f, node.props.row_height);
  // A shorter list can make the bar clamp its value and signal a scroll that the user did not
  // make; the flag keeps it from being reported.
  applying_ = true;
  update_range();
  applying_ = false;
  layout_rows(true);
}

void VirtualListWidget::update_range() {
  // Worked out in double, as many rows times their height can pass the range of int. For 1000 rows
  // of 30 px in a 600 px view the bar ends at 30000 - 600 = 29400.
  const double content = static_cast<double>(count_) * row_height_;
  const int view = viewport()->height();
  const double top = std::max(0.0, content - view);
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, static_cast<int>(std::min<double>(std::ceil(top), std::numeric_limits<int>::max())));
  bar->setPageStep(std::max(1, view));
  bar->setSingleStep(std::max(1, static_cast<int>(row_height_)));
}

void VirtualListWidget::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  update_range();
  layout_rows(false);
}

void VirtualListWidget::layout_rows(bool rebuild) {
  const double offset = verticalScrollBar()->value();
  const int width = viewport()->width();
  const int view = viewport()->height();
  std::size_t first = 0, last = 0;
  if (count_ > 0 && row_) {
    // Rows partly in view count as well. With offset 95, view 100 and rows of 30, first is 3 and
    // last is ceil(195 / 30) = 7, so rows 3 to 6 are mounted.
    first = std::min(count_, static_cast<std::size_t>(offset / row_height_));
    last = std::min(count_, static_cast<std::size_t>(std::ceil((offset + view) / row_height_)));
  }
  QWidget* focused = QApplication::focusWidget();
  std::set<std::string> shown;
  for (std::size_t i = first; i < last; ++i) {
    Node node = row_(i);
    // A row without a key is known by its index. Keys must differ between rows in view, since
    // equal keys would share one host.
    std::string key = node.props.key.empty() ? "#" + std::to_string(i) : node.props.key;
    auto it = rows_.find(key);
    const bool fresh = it == rows_.end();
    if (fresh) {
      Row row;
      row.host = std::make_unique<QWidget>(viewport());
      row.reconciler = std::make_unique<Reconciler>(row.host.get());
      it = rows_.emplace(key, std::move(row)).first;
    }
    Row& row = it->second;
    // A mounted row that only moves on screen is not rendered again. One whose key now stands at
    // another index is, because its node was built for the new index.
    if (fresh || rebuild || row.index != i) row.reconciler->render(node);
    row.index = i;
    row.host->setGeometry(0, static_cast<int>(std::lround(i * row_height_ - offset)), width,
                          static_cast<int>(std::lround(row_height_)));
    row.host->show();
    shown.insert(std::move(key));
  }
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (shown.contains(it->first)) {
      ++it;
      continue;
    }
    QWidget* host = it->second.host.get();
    // The row with the focus stays mounted out of sight (hiding it would
    // move the focus), so scrolling back finds its field as it was.
    if (focused != nullptr && host->isAncestorOf(focused) && it->second.index < count_) {
      host->move(0, -2 * static_cast<int>(row_height_) - host->height());
      ++it;
      continue;
    }
    host->hide();
    // Deferred: the row may hold the sender of the signal being handled.
    it->second.reconciler.reset();
    // Ownership passes from the unique_ptr to Qt's deferred delete, so the host must be released
    // before the map entry is erased.
    it->second.host.release()->deleteLater();
    it = rows_.erase(it);
  }
  // Rows mounted by a scroll join the Tab chain at its end; put them in
  // the order of their indexes.
  std::vector<QWidget*> chain;
  append_focus_chain(chain);
  chain_in_order(chain);
}

QWidget* VirtualListWidget::find_by_id(std::string_view id) const {
  // Only mounted rows can be searched; an id in a row scrolled out of view gives null.
  for (const auto& [key, row] : rows_) {
    if (QWidget* hit = row.reconciler->widget_by_id(id)) return hit;
  }
  return nullptr;
}

std::vector<const VirtualListWidget::Row*> VirtualListWidget::rows_in_order() const {
  std::vector<const Row*> ordered;
  // The map sorts by key text, which would put "#10" before "#2"; sorting by index restores the
  // order on screen.
  for (const auto& [key, row] : rows_) ordered.push_back(&row);
  std::sort(ordered.begin(), ordered.end(), [](const Row* a, const Row* b) { return a->index < b->index; });
  return ordered;
}

void VirtualListWidget::operate_inside(WidgetVisitor& visitor) const {
  for (const Row* row : rows_in_order()) row->reconciler->operate(visitor);
}

void VirtualListWidget::append_focus_chain(std::vector<QWidget*>& out) const {
  for (const Row* row : rows_in_order()) row->reconciler->append_focus_chain(out);
}

}  // namespace quorvanta::desktop::ui
