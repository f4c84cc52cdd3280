// The widgets the reconciler mounts: small QWidget subclasses painted by us
// from the element's style values. Each takes a whole Node in `apply` and
// changes only what differs, so focus, cursor, selection and scroll offsets
// stay in the widget across renders. Interface thread only.
#pragma once

#include <QWidget>

#include <cstddef>
#include <string_view>

#include "desktop/ui/node.h"
#include "desktop/ui/operation.h"

class QFont;
class QColor;
class QAbstractScrollArea;

namespace quorvanta::desktop::ui {

QFont to_qfont(const Font& font);
QColor to_qcolor(const Color& color);
// Size policy, fixed sizes, enabled state and tool tip of any mounted widget.
void apply_size(QWidget* widget, const Props& props);
// The look of every vertical scroll bar: 10 px wide, a rounded handle in the
// window's control tone on no track, no arrow buttons.
void style_scroll_bar(QAbstractScrollArea* area);

// What every mounted widget offers the reconciler.
class Mountable {
 public:
  virtual ~Mountable() = default;
  virtual QWidget* widget() = 0;
  virtual void apply(const Node& node) = 0;
  // Places the (already parented) child widgets in order; only containers
  // have children.
  virtual void set_children(const std::vector<QWidget*>&, const std::vector<const Node*>&) {}
  virtual QWidget* child_parent() { return widget(); }
  // Whether the child at this position is shown after a render.
  virtual bool child_visible(std::size_t) const { return true; }
  // Widgets the widget mounts itself (a virtual list's rows): lookup by id
  // and the walk of widget operations.
  virtual QWidget* find_by_id(std::string_view) const { return nullptr; }
  virtual void operate_inside(WidgetVisitor&) const {}
  virtual void append_focus_chain(std::vector<QWidget*>&) const {}
  // Whether the widget acts on this key itself while it has the focus; the
  // window's program then does not get the key as well.
  virtual bool takes_key(int /*qt_key*/) const { return false; }
};

// A new widget for the node's kind, parented to `parent`.
Mountable* create_widget(const Node& node, QWidget* parent);

// The Mountable behind a widget made by create_widget, or null.
Mountable* as_mountable(QWidget* widget);

}  // namespace quorvanta::desktop::ui
