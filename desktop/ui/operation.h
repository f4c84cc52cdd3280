// Widget operations: a visitor walks the widget tree of a window after a
// render, is told about every container, scrollable and focusable widget
// with its id and bounds, and ends with an outcome: nothing, a message, or a
// scroll of a scrollable to an offset. Bounds are in window coordinates with
// the scrolling of enclosing scrollables taken out (content coordinates).
// Interface thread only.
#pragma once

#include <optional>
#include <string>

#include "desktop/ui/element.h"

namespace quorvanta::desktop::ui {

class WidgetVisitor {
 public:
  virtual ~WidgetVisitor() = default;
  virtual void container(const std::string& /*id*/, const Rect& /*bounds*/) {}
  virtual void scrollable(const std::string& /*id*/, const Rect& /*bounds*/, Point /*translation*/) {}
  virtual void focusable(const std::string& /*id*/, bool /*focused*/) {}
};

struct ScrollRequest {
  std::string widget_id;
  double x = 0, y = 0;
  bool operator==(const ScrollRequest&) const = default;
};

template <class Msg>
struct OperationOutcome {
  std::optional<Msg> message;
  std::optional<ScrollRequest> scroll;
};

template <class Msg>
class WidgetOperation : public WidgetVisitor {
 public:
  virtual OperationOutcome<Msg> finish() = 0;
};

}  // namespace quorvanta::desktop::ui
