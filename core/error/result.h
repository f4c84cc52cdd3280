// Result<T>: the return type of every fallible step, and QV_TRY to propagate.
//
//   Result<Header> read_header(Reader& r) {
//     auto bytes = QV_TRY(r.read_exact(16));   // returns the Error on failure
//     ...
//   }
//
// QV_TRY works for any std::expected whose error type converts into the
// enclosing function's error type; for Result<void> it is a statement.
#pragma once

#include <expected>
#include <utility>

#include "core/error/error.h"

namespace quorvanta::core {

template <class T>
using Result = std::expected<T, Error>;

}  // namespace quorvanta::core

// A GCC statement expression, marked with __extension__ so that -Wpedantic
// accepts it. The operand is evaluated once.
#define QV_TRY(expr)                                                  \
  __extension__({                                                     \
    auto&& qv_try_result_ = (expr);                                   \
    if (!qv_try_result_) {                                            \
      return ::std::unexpected(::std::move(qv_try_result_).error());  \
    }                                                                 \
    ::std::move(qv_try_result_).value();                              \
  })
