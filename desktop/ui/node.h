// The toolkit-facing form of an element tree: the same properties, with the
// messages already bound to a sink, so the reconciler needs no message type.
// Built on the interface thread for each render.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ui/element.h"

namespace quorvanta::desktop::ui {

// A callback is empty when its element sets no message for it. Calling an empty std::function
// throws, so test each before use.
struct Node {
  Props props;
  std::vector<Node> children;
  std::function<void()> on_press;
  std::function<void(std::string)> on_input;
  std::function<void()> on_submit;
  std::function<void(bool)> on_toggle;
  std::function<void(double)> on_change;
  std::function<void()> on_slide_press;
  std::function<void()> on_slide_release;
  std::function<void(int)> on_select;
  std::function<void(QPainter&, const Rect&, std::optional<Point>, const CanvasState&)> draw;
  // The state is passed by reference: the canvas program may change it while it handles the event.
  std::function<CanvasRequest(const CanvasEvent&, const Rect&, CanvasState&)> on_canvas_event;
  std::function<CanvasState()> canvas_state;
  std::function<void(bool)> on_hover;
  // Builds the node of one row when asked, so rows need not exist up front.
  std::function<Node(std::size_t)> row;
  std::function<void(double)> on_scroll;
  std::function<void(TextEditAction)> on_text_action;
  // Disclosure: the widget installs its flip here; the children's messages call it.
  std::shared_ptr<std::function<void()>> flip;
};

// Binds every message of the tree to `sink`.
template <class Msg>
Node bind_messages(const Element<Msg>& element, const std::function<void(Msg)>& sink) {
  // Each lambda below owns copies of the sink and of the message or function it needs, so the node
  // does not depend on the element staying alive.
  Node node;
  node.props = element.props;
  node.children.reserve(element.children.size());
  if (element.props.kind == Kind::Disclosure) {
    // Shared because the children are bound before the flip exists: they hold the pointer and find
    // whatever is installed later. Until then their messages do nothing.
    node.flip = std::make_shared<std::function<void()>>();
    // The message's value is dropped; any message from below means only "flip". In a nested
    // disclosure, the inner one's children flip the inner one, while its own messages flip the
    // outer one.
    const std::function<void(Msg)> flip_sink = [flip = node.flip](Msg) {
      if (*flip) (*flip)();
    };
    for (const Element<Msg>& child : element.children) node.children.push_back(bind_messages(child, flip_sink));
  } else {
    for (const Element<Msg>& child : element.children) node.children.push_back(bind_messages(child, sink));
  }
  // From here on the element's own messages go to `sink`, for a disclosure as well; only its
  // children were redirected.
  if (element.on_hover) node.on_hover = [sink, f = element.on_hover](bool b) { sink(f(b)); };
  // A press carries no value, so its message is fixed now and copied out each time. Handlers that
  // take a value call the element's function at the event to make the message.
  if (element.on_press) node.on_press = [sink, m = *element.on_press] { sink(m); };
  if (element.on_submit) node.on_submit = [sink, m = *element.on_submit] { sink(m); };
  if (element.on_slide_press) node.on_slide_press = [sink, m = *element.on_slide_press] { sink(m); };
  if (element.on_slide_release) node.on_slide_release = [sink, m = *element.on_slide_release] { sink(m); };
  if (element.on_input) {
    node.on_input = [sink, f = element.on_input](std::string s) { sink(f(std::move(s))); };
  }
  if (element.on_toggle) node.on_toggle = [sink, f = element.on_toggle](bool b) { sink(f(b)); };
  if (element.on_change) node.on_change = [sink, f = element.on_change](double v) { sink(f(v)); };
  if (element.on_select) node.on_select = [sink, f = element.on_select](int i) { sink(f(i)); };
  // Rows made later are bound to the same sink as this element, so inside a disclosure they flip
  // it too.
  if (element.row) node.row = [sink, g = element.row](std::size_t i) { return bind_messages(g(i), sink); };
  if (element.on_text_action) {
    node.on_text_action = [sink, f = element.on_text_action](TextEditAction a) { sink(f(std::move(a))); };
  }
  if (element.on_scroll) node.on_scroll = [sink, f = element.on_scroll](double y) { sink(f(y)); };
  if (element.canvas) {
    node.draw = [program = element.canvas](QPainter& p, const Rect& b, std::optional<Point> c,
                                           const CanvasState& s) { program->paint(p, b, c, s); };
    node.on_canvas_event = [sink, program = element.canvas](const CanvasEvent& e, const Rect& b,
                                                            CanvasState& s) {
      // The message is delivered before the request is returned, so the sink has already run when
      // the caller acts on the request.
      CanvasReply<Msg> reply = program->handle(s, e, b);
      if (reply.message) sink(std::move(*reply.message));
      return reply.request;
    };
    node.canvas_state = [program = element.canvas] { return program->initial_state(); };
  }
  return node;
}

}  // namespace quorvanta::desktop::ui
