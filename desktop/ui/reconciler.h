// Maps element trees onto widgets and keeps them between renders.
//
// Children are matched by key, then id, then position; a match of the same
// kind is updated in place, anything else is replaced. Because widgets are
// reused, focus, text cursor, selection, hover and scroll offsets survive a
// re-render. The host widget owns every mounted widget (Qt parent
// ownership). Interface thread only.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/ui/node.h"
#include "desktop/ui/operation.h"

class QWidget;

namespace quorvanta::desktop::ui {

class Mountable;

// Lays the window's Tab chain along `order`.
void chain_in_order(const std::vector<QWidget*>& order);

class Reconciler {
 public:
  // `host` gets a layout holding the root widget.
  explicit Reconciler(QWidget* host);

  void render(const Node& root);

  // The widget mounted for a widget id in the last render, or null.
  QWidget* widget_by_id(std::string_view id) const;

  // Walks the mounted tree in order, reporting containers, scrollables and
  // focusable widgets with their ids and content-coordinate bounds.
  void operate(WidgetVisitor& visitor) const;

  // The widgets that take Tab focus, in element-tree order.
  void append_focus_chain(std::vector<QWidget*>& out) const;

  // How many widgets the last render created (reuse shows as 0).
  int created_last_render() const { return created_; }

 private:
  struct Mounted {
    Kind kind = Kind::Space;
    std::string id;
    std::string key;
    std::uint64_t memo = 0;
    QWidget* widget = nullptr;
    std::vector<Mounted> children;
  };

  Mounted reconcile(Mounted* old, const Node& node, QWidget* parent);
  void index(const Mounted& mounted);
  void chain_tab_order();
  static void collect_focusable(const Mounted& mounted, std::vector<QWidget*>& out);
  void operate(const Mounted& mounted, WidgetVisitor& visitor, Point scrolled) const;
  static void discard(Mounted& mounted);

  QWidget* host_;
  Mounted root_;
  bool mounted_ = false;
  int created_ = 0;
  std::unordered_map<std::string, QWidget*> by_id_;
  std::vector<Mountable*> self_mounting_;  // virtual lists: their rows are theirs
};

}  // namespace quorvanta::desktop::ui
