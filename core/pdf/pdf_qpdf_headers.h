// The qpdf headers, for the few files of core/pdf that talk to qpdf.
//
// clang before 17 instantiates std::vector's C++20 constexpr destructor for
// qpdf's JSON inside JSON.hh, while JSON is still incomplete, and refuses the
// header. Declaring that destructor as specialised elsewhere keeps clang from
// instantiating it; nothing here destroys a JSON value, and the library that
// does has its own definition. GCC needs none of this.
#pragma once

#include <vector>

#if defined(__clang__) && __clang_major__ < 17
class JSON;
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wundefined-inline"
template <>
constexpr std::vector<JSON>::vector::~vector() noexcept;
#pragma clang diagnostic pop
#endif

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>
