/*
 * Turns a node tree into widgets by comparing it with the Mounted tree left by the previous
 * render. Ownership of a widget record passes from the old tree to the new one, and a null widget
 * in an old record means it has been taken over. Once the new tree stands, render() rebuilds the
 * id index and the Tab chain from it. Lookups, focus order and operations then read that tree, and
 * ask virtual lists about the rows they mount themselves.
 */
#include "desktop/ui/reconciler.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::ui {

Reconciler::Reconciler(QWidget* host) : host_(host) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void Reconciler::render(const Node& root) {
  created_ = 0;
  // Read before reconcile(), which clears the widget pointer in the old record. Null on the first
  // render, so the root is then added to the layout.
  QWidget* before = mounted_ ? root_.widget : nullptr;
  root_ = reconcile(mounted_ ? &root_ : nullptr, root, host_);
  mounted_ = true;
  if (root_.widget != before) {
    auto* layout = static_cast<QVBoxLayout*>(host_->layout());
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
    layout->addWidget(root_.widget);
  }
  // Both hold raw pointers that the reconcile may have retired, so they are refilled from the new
  // tree before anyone looks up an id.
  by_id_.clear();
  self_mounting_.clear();
  index(root_);
  chain_tab_order();
}

// Qt appends a new widget to the end of the window's focus chain, so a
// button inserted between two others would be reached last. After each
// render the chain is laid along the element tree's order.
void Reconciler::chain_tab_order() {
  std::vector<QWidget*> order;
  append_focus_chain(order);
  chain_in_order(order);
}

// Links neighbours pairwise: a, b, c gives (a, b) and (b, c). With fewer than two widgets nothing
// is called.
void chain_in_order(const std::vector<QWidget*>& order) {
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void Reconciler::append_focus_chain(std::vector<QWidget*>& out) const {
  if (mounted_) collect_focusable(root_, out);
}

void Reconciler::collect_focusable(const Mounted& mounted, std::vector<QWidget*>& out) {
  if (!mounted.widget) return;
  // A bit test: StrongFocus contains TabFocus and passes, ClickFocus does not.
  if ((mounted.widget->focusPolicy() & Qt::TabFocus) != 0) out.push_back(mounted.widget);
  // A virtual list's rows are mounted by the list itself.
  if (mounted.kind == Kind::VirtualList) as_mountable(mounted.widget)->append_focus_chain(out);
  for (const Mounted& child : mounted.children) collect_focusable(child, out);
}

QWidget* Reconciler::widget_by_id(std::string_view id) const {
  const auto it = by_id_.find(std::string(id));
  if (it != by_id_.end()) return it->second;
  for (const Mountable* list : self_mounting_) {
    if (QWidget* hit = list->find_by_id(id)) return hit;
  }
  return nullptr;
}

Reconciler::Mounted Reconciler::reconcile(Mounted* old, const Node& node, QWidget* parent) {
  // A memo of 0 turns this shortcut off. Otherwise the whole subtree is skipped, without apply()
  // or a look at the children, so a memo must change whenever anything below the node does.
  if (old && old->widget && node.props.memo != 0 && old->memo == node.props.memo && old->kind == node.props.kind &&
      old->id == node.props.id && old->key == node.props.key) {
    // Unchanged since the last render: the mounted widgets stay as they are.
    Mounted kept = std::move(*old);
    // Moving the record only copies the raw pointer; clearing it keeps a later discard() of the
    // old record from deleting a widget still in use.
    old->widget = nullptr;
    return kept;
  }
  Mounted out;
  out.kind = node.props.kind;
  out.id = node.props.id;
  out.key = node.props.key;
  out.memo = node.props.memo;
  std::vector<Mounted> old_children;
  if (old && old->kind == node.props.kind && old->widget) {
    out.widget = old->widget;
    old_children = std::move(old->children);
    old->widget = nullptr;
  } else {
    // A change of kind drops the whole old subtree: old_children stays empty, so the children
    // below are created anew.
    if (old) discard(*old);
    out.widget = create_widget(node, parent)->widget();
    ++created_;
  }
  Mountable* mountable = as_mountable(out.widget);
  mountable->apply(node);

  // Match each new child against the old ones: key, then id, then position.
  std::vector<bool> used(old_children.size(), false);
  // `from`: where to look first. Children mostly keep their place, so the
  // old child at the same position is tried before the scan from the start;
  // a long column then matches in one pass instead of one scan per child.
  auto take = [&](auto pred, std::size_t from = 0) -> Mounted* {
    if (from < old_children.size() && !used[from] && pred(old_children[from], from)) {
      used[from] = true;
      return &old_children[from];
    }
    for (std::size_t i = 0; i < old_children.size(); ++i) {
      if (!used[i] && pred(old_children[i], i)) {
        used[i] = true;
        return &old_children[i];
      }
    }
    return nullptr;
  };
  std::vector<QWidget*> widgets;
  std::vector<const Node*> nodes;
  QWidget* child_parent = mountable->child_parent();
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const Node& child = node.children[i];
    Mounted* match = nullptr;
    // A keyed child without a match gets a new widget and no positional fallback. With old keys a,
    // b, c and new a, x, b, c, only x is created; b misses at position 2 and is found by the scan
    // at 1.
    if (!child.props.key.empty()) {
      match = take([&](const Mounted& m, std::size_t) { return m.key == child.props.key; }, i);
    } else if (!child.props.id.empty()) {
      match = take([&](const Mounted& m, std::size_t) { return m.id == child.props.id; }, i);
    }
    if (!match && child.props.key.empty()) {
      // Position serves only unkeyed pairs, and an old child with an id is not handed to a child
      // with another id, whose focus or scroll offset would be wrong.
      match = take([&](const Mounted& m, std::size_t j) {
        return j == i && m.key.empty() && (m.id.empty() || m.id == child.props.id);
      });
    }
    out.children.push_back(reconcile(match, child, child_parent));
    widgets.push_back(out.children.back().widget);
    nodes.push_back(&child);
  }
  // Leftovers are hidden now but deleted later, so their pointers are still valid while
  // set_children() swaps the layout.
  for (std::size_t i = 0; i < old_children.size(); ++i) {
    if (!used[i]) discard(old_children[i]);
  }
  mountable->set_children(widgets, nodes);
  // Applied to reused and memo-kept children too, since the container may show a different child
  // than before.
  for (std::size_t i = 0; i < widgets.size(); ++i) widgets[i]->setVisible(mountable->child_visible(i));
  return out;
}

void Reconciler::operate(WidgetVisitor& visitor) const {
  if (mounted_) operate(root_, visitor, Point{});
}

void Reconciler::operate(const Mounted& mounted, WidgetVisitor& visitor, Point scrolled) const {
  if (!mounted.widget) return;
  // mapTo() gives the position as scrolled now; adding the enclosing offsets undoes that. A row
  // seen at y 40 in a page scrolled by 300 is reported at 340.
  const QPoint at = mounted.widget->mapTo(host_, QPoint(0, 0));
  const Rect bounds{at.x() + scrolled.x, at.y() + scrolled.y, static_cast<double>(mounted.widget->width()),
                    static_cast<double>(mounted.widget->height())};
  switch (mounted.kind) {
    case Kind::Column:
    case Kind::Row:
    case Kind::Container:
    case Kind::Stack:
    case Kind::Disclosure: visitor.container(mounted.id, bounds); break;
    case Kind::VirtualList:
      if (const auto* area = dynamic_cast<const QAbstractScrollArea*>(mounted.widget)) {
        visitor.scrollable(mounted.id, bounds, Point{0, static_cast<double>(area->verticalScrollBar()->value())});
        // The list is reported before its rows because ResultsScrollOperation ignores containers
        // met before it knows the list's y.
        as_mountable(mounted.widget)->operate_inside(visitor);
      }
      break;
    case Kind::Scrollable:
      if (const auto* area = dynamic_cast<const QAbstractScrollArea*>(mounted.widget)) {
        const Point translation{static_cast<double>(area->horizontalScrollBar()->value()),
                                static_cast<double>(area->verticalScrollBar()->value())};
        visitor.scrollable(mounted.id, bounds, translation);
        // Added after the scrollable's own report, so its offset shifts only its descendants;
        // `scrolled` is a copy, so siblings are unaffected.
        scrolled.x += translation.x;
        scrolled.y += translation.y;
      }
      break;
    case Kind::Button:
    case Kind::TextInput:
    case Kind::Checkbox:
    case Kind::Toggle:
    case Kind::Slider:
    case Kind::PickList:
    case Kind::TextEditor: visitor.focusable(mounted.id, mounted.widget->hasFocus()); break;
    case Kind::Canvas:
      if (mounted.widget->focusPolicy() != Qt::NoFocus) visitor.focusable(mounted.id, mounted.widget->hasFocus());
      break;
    default: break;
  }
  for (const Mounted& child : mounted.children) operate(child, visitor, scrolled);
}

void Reconciler::index(const Mounted& mounted) {
  // emplace() keeps the first entry, so for a duplicate id the widget met first in tree order
  // wins.
  if (!mounted.id.empty()) by_id_.emplace(mounted.id, mounted.widget);
  if (mounted.kind == Kind::VirtualList) self_mounting_.push_back(as_mountable(mounted.widget));
  for (const Mounted& child : mounted.children) index(child);
}

void Reconciler::discard(Mounted& mounted) {
  if (mounted.widget) {
    mounted.widget->hide();
    // Deferred: the widget may be the sender of the signal being handled.
    mounted.widget->deleteLater();
    mounted.widget = nullptr;
  }
  // Only records are dropped here; the descendant widgets go with their Qt parent.
  mounted.children.clear();
}

}  // namespace quorvanta::desktop::ui
