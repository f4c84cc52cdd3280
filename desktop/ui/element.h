// The value tree a view returns: Element<Msg>.
//
// An element has a kind, an optional widget id (kebab-case) and key (for
// lists), the kind's properties, children, and the messages it emits. Views
// build trees with the free builders below; tests query them by id without
// any toolkit running. The reconciler (reconciler.h) maps trees onto
// widgets. Values; thread-compatible.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/ui/image_cache.h"
#include "desktop/ui/style.h"
#include "desktop/ui/text_editor.h"
#include "desktop/ui/window.h"

class QPainter;

namespace quorvanta::desktop::ui {

enum class Kind : std::uint8_t {
  Column,
  Row,
  Container,
  Stack,
  Scrollable,
  Text,
  Button,
  TextInput,
  Checkbox,
  Toggle,
  Slider,
  PickList,
  ProgressBar,
  Space,
  Rule,
  Canvas,
  Disclosure,  // two children, one shown; a message of the shown one flips it
  VirtualList,  // rows of one height built on demand; only the visible ones are mounted
  Image,
  PressArea,  // one child; its pointer input goes to the element's program (press_area.h)
  TextEditor,  // multi-line text; its actions go to on_text_action (text_editor.h)
};

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

enum class MouseButton : std::uint8_t { None, Left, Right, Middle, Back, Forward };

enum class CursorShape : std::uint8_t {
  Default, Pointer, Crosshair, Text, Grab, Grabbing, Move, NotAllowed,
  ResizeHorizontal, ResizeVertical, ResizeDiagonal, ResizeAntiDiagonal, Hidden,
};

struct TouchPoint {
  enum class State : std::uint8_t { Pressed, Moved, Stationary, Released };
  int id = 0;
  Point position;
  State state = State::Moved;
  bool operator==(const TouchPoint&) const = default;
};

// Input a canvas receives, in its own coordinates. Keys arrive while the
// canvas has the keyboard focus; Resized carries the new size; a redraw the
// canvas asked for arrives as RedrawRequested.
struct CanvasEvent {
  enum class Type : std::uint8_t {
    Pressed, Released, Moved, Left, Wheel, KeyPressed, KeyReleased, Touch, FocusLost, Resized,
    RedrawRequested,
  };
  Type type = Type::Moved;
  Point position;
  MouseButton button = MouseButton::None;  // Pressed, Released: the button that changed
  std::uint32_t modifiers = 0;             // Modifiers bits (window.h)
  // Pressed, Released, Moved: when the platform stamped the event, in ms on
  // its own clock (0: not known). Double clicks are told by these.
  std::uint64_t timestamp = 0;
  Point wheel_lines;                       // Wheel: notches, positive away from the user
  Point wheel_pixels;                      // Wheel: exact pixels when the device has them
  Key key;                                 // KeyPressed, KeyReleased
  bool repeat = false;                     // KeyPressed: the key is held (auto-repeat)
  std::vector<TouchPoint> touches;         // Touch
  double width = 0, height = 0;            // Resized
  double scale_factor = 1;                 // every event: the widget's device pixel ratio
  bool operator==(const CanvasEvent&) const = default;
};

// What a canvas asks of the widget it is mounted in, after an event.
struct CanvasRequest {
  enum class Capture : std::uint8_t { Keep, Grab, Release };
  std::optional<CursorShape> cursor;
  // Grab: pointer input keeps coming to the canvas wherever the pointer goes
  // until Release.
  Capture capture = Capture::Keep;
  // A RedrawRequested event and a repaint after this delay (a spinner).
  std::optional<std::chrono::milliseconds> redraw_after;
  bool take_focus = false;
};

template <class Msg>
struct CanvasReply {
  std::optional<Msg> message;
  CanvasRequest request;
};

// A canvas's own state (drag in progress, hover), kept by the mounted widget
// under the element's id: a re-render with the same id keeps it, another id
// starts from the program's initial state.
using CanvasState = std::any;

// A custom-painted area: draws with QPainter and turns input into messages.
// Shared between renders; must not hold widget pointers. Simple canvases
// override `draw` and `on_event`; canvases with state or requests override
// `paint`, `handle` and `initial_state`.
template <class Msg>
class CanvasProgram {
 public:
  virtual ~CanvasProgram() = default;
  virtual void draw(QPainter&, const Rect&, std::optional<Point>) const {}
  virtual std::optional<Msg> on_event(const CanvasEvent&, const Rect&) const {
    return std::nullopt;
  }
  virtual CanvasState initial_state() const { return {}; }
  virtual void paint(QPainter& painter, const Rect& bounds, std::optional<Point> cursor,
                     const CanvasState&) const {
    draw(painter, bounds, cursor);
  }
  virtual CanvasReply<Msg> handle(CanvasState&, const CanvasEvent& event, const Rect& bounds) const {
    return CanvasReply<Msg>{on_event(event, bounds), {}};
  }
};

// How a picture meets its element's box: Fit shows all of it (letterboxed),
// Fill covers the box (cropped at the centre).
enum class ImageFit : std::uint8_t { Fit, Fill };

// Everything about an element that does not depend on the message type.
struct Props {
  Kind kind = Kind::Space;
  std::string id;   // widget id; matching and queries
  std::string key;  // list identity
  std::string text;         // label, button label, input value, placeholder below
  std::string placeholder;
  Font font;
  std::optional<Color> text_color;
  Align align_x = Align::Start;
  Align align_y = Align::Start;
  Length width = Length::shrink();
  Length height = Length::shrink();
  Padding padding;
  float spacing = 0;
  bool enabled = true;
  bool focusable = false;  // Canvas: takes the keyboard focus (click, Tab, focus task)
  // Canvas: a RedrawRequested event after each render that mounts or updates
  // it, so an animation that follows the state starts without any input.
  bool redraw_on_apply = false;
  bool own_keys = true;    // Slider: false leaves its keys to the window's keyboard handling
  bool checked = false;
  double value = 0, min = 0, max = 1, step = 0;
  std::optional<double> progress;  // ProgressBar; none = indeterminate
  std::vector<std::string> options;  // PickList
  int selected = -1;
  ContainerStyle container;
  std::function<ButtonStyle(ButtonStatus)> button_style;
  // Button: the look while it has the keyboard focus (not after a click).
  std::function<ButtonStyle(ButtonStatus)> focused_button_style;
  std::function<SliderStyle(ButtonStatus)> slider_style;
  std::function<ToggleStyle(ButtonStatus, bool checked)> toggle_style;
  std::string tooltip;
  ImageData image;                  // Image
  ImageFit image_fit = ImageFit::Fit;
  float opacity = 1;
  float corner_radius = 0;
  // Container: pointer input outside its children goes to the layers below
  // it in a stack (an overlay that only places a field over a canvas).
  bool pass_through = false;
  // In a column: a fixed height this child gives up first, down to this
  // many pixels, when the column is too short for every other child's
  // natural height (a scrolled child's is its content's). 0: never yields.
  float yield_to = 0;
  std::size_t row_count = 0;  // VirtualList
  float row_height = 0;       // VirtualList
  // A fingerprint of everything the subtree shows and sends, or 0. When it
  // is not 0 and equals that of the subtree mounted in its place (same kind,
  // id and key), the reconciler keeps the mounted widgets as they are,
  // children included: a long form reconciles only the rows that changed.
  std::uint64_t memo = 0;
};

template <class Msg>
struct Element {
  Props props;
  std::vector<Element> children;
  std::optional<Msg> on_press;                       // Button, Checkbox (fallback)
  std::function<Msg(std::string)> on_input;          // TextInput
  std::optional<Msg> on_submit;                      // TextInput (Enter)
  std::function<Msg(bool)> on_toggle;                // Checkbox
  std::function<Msg(double)> on_change;              // Slider
  std::optional<Msg> on_slide_press;                 // Slider: before the first change of a drag
  std::optional<Msg> on_slide_release;               // Slider: after its last change
  std::function<Msg(int)> on_select;                 // PickList
  std::shared_ptr<const CanvasProgram<Msg>> canvas;  // Canvas
  std::function<Msg(bool)> on_hover;                 // Container: pointer entered / left
  std::function<Element(std::size_t)> row;           // VirtualList: the row at an index
  std::function<Msg(double)> on_scroll;              // VirtualList: the new scroll offset
  std::function<Msg(TextEditAction)> on_text_action;  // TextEditor

  // Builder-style setters, so views read as one expression.
  Element&& id(std::string v) && { props.id = std::move(v); return std::move(*this); }
  Element&& key(std::string v) && { props.key = std::move(v); return std::move(*this); }
  Element&& memo(std::uint64_t v) && { props.memo = v; return std::move(*this); }
  Element&& width(Length v) && { props.width = v; return std::move(*this); }
  Element&& height(Length v) && { props.height = v; return std::move(*this); }
  Element&& padding(Padding v) && { props.padding = v; return std::move(*this); }
  Element&& spacing(float v) && { props.spacing = v; return std::move(*this); }
  Element&& enabled(bool v) && { props.enabled = v; return std::move(*this); }
  Element&& focusable(bool v) && { props.focusable = v; return std::move(*this); }
  Element&& font(Font v) && { props.font = std::move(v); return std::move(*this); }
  Element&& color(Color v) && { props.text_color = v; return std::move(*this); }
  Element&& align_x(Align v) && { props.align_x = v; return std::move(*this); }
  Element&& align_y(Align v) && { props.align_y = v; return std::move(*this); }
  Element&& style(ContainerStyle v) && { props.container = std::move(v); return std::move(*this); }
  Element&& tooltip(std::string v) && { props.tooltip = std::move(v); return std::move(*this); }
  Element&& on_hover_change(std::function<Msg(bool)> f) && { on_hover = std::move(f); return std::move(*this); }
  Element&& button_style(std::function<ButtonStyle(ButtonStatus)> v) && {
    props.button_style = std::move(v);
    return std::move(*this);
  }
  Element&& focused_button_style(std::function<ButtonStyle(ButtonStatus)> v) && {
    props.focused_button_style = std::move(v);
    return std::move(*this);
  }
  Element&& slider_style(std::function<SliderStyle(ButtonStatus)> v) && {
    props.slider_style = std::move(v);
    return std::move(*this);
  }
  Element&& toggle_style(std::function<ToggleStyle(ButtonStatus, bool)> v) && {
    props.toggle_style = std::move(v);
    return std::move(*this);
  }
  Element&& fit(ImageFit v) && { props.image_fit = v; return std::move(*this); }
  Element&& opacity(float v) && { props.opacity = v; return std::move(*this); }
  Element&& corner_radius(float v) && { props.corner_radius = v; return std::move(*this); }
  Element&& pass_through(bool v) && { props.pass_through = v; return std::move(*this); }
  Element&& yields_to(float min_height) && { props.yield_to = min_height; return std::move(*this); }
  // Slider: values are min + k × step (0: continuous).
  Element&& step(double v) && { props.step = v; return std::move(*this); }
  Element&& own_keys(bool v) && { props.own_keys = v; return std::move(*this); }
  Element&& on_slide(std::optional<Msg> press, std::optional<Msg> release) && {
    on_slide_press = std::move(press);
    on_slide_release = std::move(release);
    return std::move(*this);
  }

  // The first element with this widget id, depth first; null when absent.
  const Element* find(std::string_view wanted) const {
    if (props.id == wanted) return this;
    for (const Element& child : children) {
      if (const Element* hit = child.find(wanted)) return hit;
    }
    return nullptr;
  }

  // A copy whose messages are mapped into another type (a window's view
  // tagged with its window id).
  template <class F>
  auto map(const F& f) const -> Element<std::invoke_result_t<F, Msg>> {
    using Out = std::invoke_result_t<F, Msg>;
    Element<Out> out;
    out.props = props;
    for (const Element& child : children) out.children.push_back(child.map(f));
    if (on_press) out.on_press = f(*on_press);
    if (on_submit) out.on_submit = f(*on_submit);
    if (on_slide_press) out.on_slide_press = f(*on_slide_press);
    if (on_slide_release) out.on_slide_release = f(*on_slide_release);
    if (on_input) out.on_input = [g = on_input, f](std::string s) { return f(g(std::move(s))); };
    if (on_toggle) out.on_toggle = [g = on_toggle, f](bool b) { return f(g(b)); };
    if (on_change) out.on_change = [g = on_change, f](double v) { return f(g(v)); };
    if (on_select) out.on_select = [g = on_select, f](int i) { return f(g(i)); };
    if (on_hover) out.on_hover = [g = on_hover, f](bool b) { return f(g(b)); };
    if (row) out.row = [g = row, f](std::size_t i) { return g(i).map(f); };
    if (on_scroll) out.on_scroll = [g = on_scroll, f](double y) { return f(g(y)); };
    if (on_text_action) out.on_text_action = [g = on_text_action, f](TextEditAction a) { return f(g(std::move(a))); };
    if (canvas) out.canvas = std::make_shared<MappedCanvas<Msg, Out, F>>(canvas, f);
    return out;
  }

 private:
  template <class In, class Out, class F>
  class MappedCanvas : public CanvasProgram<Out> {
   public:
    MappedCanvas(std::shared_ptr<const CanvasProgram<In>> inner, F f)
        : inner_(std::move(inner)), f_(std::move(f)) {}
    CanvasState initial_state() const override { return inner_->initial_state(); }
    void paint(QPainter& p, const Rect& b, std::optional<Point> c, const CanvasState& s) const override {
      inner_->paint(p, b, c, s);
    }
    CanvasReply<Out> handle(CanvasState& s, const CanvasEvent& e, const Rect& b) const override {
      CanvasReply<In> in = inner_->handle(s, e, b);
      CanvasReply<Out> out;
      if (in.message) out.message = f_(std::move(*in.message));
      out.request = in.request;
      return out;
    }

   private:
    std::shared_ptr<const CanvasProgram<In>> inner_;
    F f_;
  };
};

// ---- builders ----

template <class Msg>
Element<Msg> make(Kind kind, std::vector<Element<Msg>> children = {}) {
  Element<Msg> e;
  e.props.kind = kind;
  e.children = std::move(children);
  return e;
}

template <class Msg>
Element<Msg> column(std::vector<Element<Msg>> children) {
  return make(Kind::Column, std::move(children));
}
template <class Msg>
Element<Msg> row(std::vector<Element<Msg>> children) {
  return make(Kind::Row, std::move(children));
}
template <class Msg>
Element<Msg> container(Element<Msg> child) {
  std::vector<Element<Msg>> children;
  children.push_back(std::move(child));
  return make(Kind::Container, std::move(children));
}
template <class Msg>
Element<Msg> stack(std::vector<Element<Msg>> layers) {
  return make(Kind::Stack, std::move(layers));
}
template <class Msg>
Element<Msg> scrollable(Element<Msg> child) {
  std::vector<Element<Msg>> children;
  children.push_back(std::move(child));
  auto e = make(Kind::Scrollable, std::move(children));
  e.props.width = Length::fill();
  e.props.height = Length::fill();
  return e;
}
template <class Msg>
Element<Msg> text(std::string label) {
  auto e = make<Msg>(Kind::Text);
  e.props.text = std::move(label);
  return e;
}
template <class Msg>
Element<Msg> button(Element<Msg> content, std::optional<Msg> on_press) {
  std::vector<Element<Msg>> children;
  children.push_back(std::move(content));
  auto e = make(Kind::Button, std::move(children));
  e.on_press = std::move(on_press);
  e.props.enabled = e.on_press.has_value();
  return e;
}
template <class Msg>
Element<Msg> text_input(std::string placeholder, std::string value,
                        std::function<Msg(std::string)> on_input) {
  auto e = make<Msg>(Kind::TextInput);
  e.props.placeholder = std::move(placeholder);
  e.props.text = std::move(value);
  e.on_input = std::move(on_input);
  return e;
}
// Multi-line text over `content`; without `on_action` it is read-only.
template <class Msg>
Element<Msg> text_editor(const TextEditorContent& content, std::function<Msg(TextEditAction)> on_action) {
  auto e = make<Msg>(Kind::TextEditor);
  e.props.text = content.text;
  e.on_text_action = std::move(on_action);
  return e;
}
template <class Msg>
Element<Msg> checkbox(std::string label, bool checked, std::function<Msg(bool)> on_toggle) {
  auto e = make<Msg>(Kind::Checkbox);
  e.props.text = std::move(label);
  e.props.checked = checked;
  e.on_toggle = std::move(on_toggle);
  return e;
}
template <class Msg>
Element<Msg> slider(double min, double max, double value, std::function<Msg(double)> on_change) {
  auto e = make<Msg>(Kind::Slider);
  e.props.min = min;
  e.props.max = max;
  e.props.value = value;
  e.on_change = std::move(on_change);
  return e;
}
// A switch with a label; a click or Space sends the new state.
template <class Msg>
Element<Msg> toggle(std::string label, bool checked, std::function<Msg(bool)> on_toggle) {
  auto e = make<Msg>(Kind::Toggle);
  e.props.text = std::move(label);
  e.props.checked = checked;
  e.on_toggle = std::move(on_toggle);
  return e;
}
template <class Msg>
Element<Msg> pick_list(std::vector<std::string> options, int selected,
                       std::function<Msg(int)> on_select) {
  auto e = make<Msg>(Kind::PickList);
  e.props.options = std::move(options);
  e.props.selected = selected;
  e.on_select = std::move(on_select);
  return e;
}
template <class Msg>
Element<Msg> progress_bar(std::optional<double> value) {
  auto e = make<Msg>(Kind::ProgressBar);
  e.props.progress = value;
  e.props.width = Length::fill();
  e.props.height = Length::fixed(6);
  return e;
}
template <class Msg>
Element<Msg> space(Length width = Length::fill(), Length height = Length::fill()) {
  auto e = make<Msg>(Kind::Space);
  e.props.width = width;
  e.props.height = height;
  return e;
}
template <class Msg>
Element<Msg> rule(Color color, float thickness = 1) {
  auto e = make<Msg>(Kind::Rule);
  e.props.container.background = color;
  e.props.width = Length::fill();
  e.props.height = Length::fixed(thickness);
  return e;
}
// Shows `collapsed` first; any message its shown child sends is kept inside
// and flips to the other child. The choice lives in the widget, so it
// survives rebuilds while the element keeps its key.
template <class Msg>
Element<Msg> disclosure(Element<Msg> collapsed, Element<Msg> expanded) {
  std::vector<Element<Msg>> children;
  children.push_back(std::move(collapsed));
  children.push_back(std::move(expanded));
  return make(Kind::Disclosure, std::move(children));
}

// `count` rows of `row_height` pixels, scrolled vertically. `row(i)` builds
// the row at index i when it comes into view, and again on each render while
// it is in view; it may run after the view returned, so it captures what it
// reads by value or from the state, which outlives the render. A row's key
// (default: its index) keeps its widgets, focus and text cursor across
// scrolls; the row holding the focus stays mounted while scrolled away.
template <class Msg>
Element<Msg> virtual_list(std::size_t count, float row_height, std::function<Element<Msg>(std::size_t)> row,
                          std::function<Msg(double)> on_scroll = {}) {
  auto e = make<Msg>(Kind::VirtualList);
  e.props.row_count = count;
  e.props.row_height = row_height;
  e.props.width = Length::fill();
  e.props.height = Length::fill();
  e.row = std::move(row);
  e.on_scroll = std::move(on_scroll);
  return e;
}

// A picture from the shared image cache; its natural size unless sized.
template <class Msg>
Element<Msg> image(ImageData data) {
  auto e = make<Msg>(Kind::Image);
  e.props.image = std::move(data);
  return e;
}

template <class Msg>
Element<Msg> canvas(std::shared_ptr<const CanvasProgram<Msg>> program, Length width,
                    Length height) {
  auto e = make<Msg>(Kind::Canvas);
  e.canvas = std::move(program);
  e.props.width = width;
  e.props.height = height;
  return e;
}

}  // namespace quorvanta::desktop::ui
