// FormatId: a format's lowercase id text ("jpg", "tar.gz", "text_clipping").
//
// A FormatId only ever wraps one of the static id texts of the format table,
// which is the one place that makes them; anywhere else, get a FormatId from
// that table. It is a small trivially copyable value, compared by its text.
#pragma once

#include <compare>
#include <string_view>

namespace quorvanta::core {

class FormatId {
 public:
  // For the format table only: `id` must have static storage duration.
  constexpr explicit FormatId(std::string_view id) : id_(id) {}

  constexpr std::string_view as_str() const { return id_; }

  friend constexpr bool operator==(FormatId a, FormatId b) { return a.id_ == b.id_; }
  friend constexpr auto operator<=>(FormatId a, FormatId b) { return a.id_ <=> b.id_; }

 private:
  std::string_view id_;
};

}  // namespace quorvanta::core
