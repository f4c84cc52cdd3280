// The application's widget operations: revealing a row inside a scrollable
// (the settings page, or any scrollable by id), scrolling the results list to
// a job's row, and asking which widget has the keyboard focus.
// Values created by update code; run by the runtime on the interface thread.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ui/operation.h"

namespace quorvanta::desktop::ui {

// The scroll that brings `target` fully into the visible part of `page`
// (top edge for a target above, bottom edge for one below); none when it is
// visible already.
inline std::optional<double> scroll_offset_to_reveal(const Rect& page, Point translation, const Rect& target) {
  const double t = target.y - translation.y;
  double delta = 0;
  if (page.y > t) {
    delta = t - page.y;
  } else if (t + target.height > page.y + page.height) {
    delta = t + target.height - page.y - page.height;
  } else {
    return std::nullopt;
  }
  return std::max(translation.y + delta, 0.0);
}

// Reveals the container `target` inside the scrollable `scrollable`.
template <class Msg>
class RevealOperation final : public WidgetOperation<Msg> {
 public:
  RevealOperation(std::string scrollable, std::string target)
      : scrollable_id_(std::move(scrollable)), target_id_(std::move(target)) {}
  void scrollable(const std::string& id, const Rect& bounds, Point translation) override {
    if (id == scrollable_id_) page_ = std::pair{bounds, translation};
  }
  void container(const std::string& id, const Rect& bounds) override {
    if (id == target_id_) target_ = bounds;
  }
  OperationOutcome<Msg> finish() override {
    if (!target_ || !page_) return {};
    const auto offset = scroll_offset_to_reveal(page_->first, page_->second, *target_);
    if (!offset) return {};
    return {std::nullopt, ScrollRequest{scrollable_id_, page_->second.x, *offset}};
  }

 private:
  std::string scrollable_id_, target_id_;
  std::optional<std::pair<Rect, Point>> page_;
  std::optional<Rect> target_;
};

template <class Msg>
std::shared_ptr<WidgetOperation<Msg>> settings_page_reveal(std::string target) {
  return std::make_shared<RevealOperation<Msg>>("settings-page", std::move(target));
}

// Scrolls "hud-results" so that the container `target` is at its top.
template <class Msg>
class ResultsScrollOperation final : public WidgetOperation<Msg> {
 public:
  explicit ResultsScrollOperation(std::string target) : target_id_(std::move(target)) {}
  void scrollable(const std::string& id, const Rect& bounds, Point) override {
    if (id == "hud-results") list_y_ = bounds.y;
  }
  void container(const std::string& id, const Rect& bounds) override {
    if (id == target_id_ && list_y_) offset_ = std::max(bounds.y - *list_y_, 0.0);
  }
  OperationOutcome<Msg> finish() override {
    if (!offset_) return {};
    return {std::nullopt, ScrollRequest{"hud-results", 0, *offset_}};
  }

 private:
  std::string target_id_;
  std::optional<double> list_y_;
  std::optional<double> offset_;
};

// Whether the focusable widget `target` has the focus; nothing when absent.
template <class Msg>
class FocusCheckOperation final : public WidgetOperation<Msg> {
 public:
  FocusCheckOperation(std::string target, std::function<Msg(bool)> map)
      : target_id_(std::move(target)), map_(std::move(map)) {}
  void focusable(const std::string& id, bool focused) override {
    if (!answer_ && id == target_id_) answer_ = focused;
  }
  OperationOutcome<Msg> finish() override {
    if (!answer_) return {};
    return {map_(*answer_), std::nullopt};
  }

 private:
  std::string target_id_;
  std::function<Msg(bool)> map_;
  std::optional<bool> answer_;
};

// Which of the candidates has the focus (the last one found), or none.
template <class Msg>
class FocusedCandidateOperation final : public WidgetOperation<Msg> {
 public:
  FocusedCandidateOperation(std::vector<std::string> candidates, std::function<Msg(std::optional<std::string>)> map)
      : candidates_(std::move(candidates)), map_(std::move(map)) {}
  void focusable(const std::string& id, bool focused) override {
    if (focused && std::find(candidates_.begin(), candidates_.end(), id) != candidates_.end()) answer_ = id;
  }
  OperationOutcome<Msg> finish() override { return {map_(answer_), std::nullopt}; }

 private:
  std::vector<std::string> candidates_;
  std::function<Msg(std::optional<std::string>)> map_;
  std::optional<std::string> answer_;
};

}  // namespace quorvanta::desktop::ui
