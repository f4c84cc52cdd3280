// The bridge to qpdf, which parses PDF syntax for us: conversion of its
// objects into our model and of small direct values back, and the version
// found at run time.
//
// qpdf reports failures by throwing; every function here that calls into it
// catches at the call and answers a PdfLibraryError, so no exception leaves
// this file. Conversions never resolve an indirect reference: a reference
// becomes a PdfObjectId, whatever it points to.
//
// Thread-safety: a QPDF object belongs to one thread; the functions keep no
// state of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/pdf/pdf_qpdf_headers.h"

#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_source.h"

namespace quorvanta::core {

// The mapped file an object was read from and the offset of the object in it.
struct PdfStreamSource {
  PdfSource bytes;
  std::uint64_t object_offset = 0;
};

// Converts one object qpdf holds. An indirect handle at the top is read as
// its value (qpdf parses it now); inner indirect handles become references.
// Operators and inline images, which only content streams hold, become Null.
// A stream's content is read once; its buffer is sized ahead from a direct
// Length up to `reserve_ceiling` bytes (the source's size, say). With the
// mapped `source`, data the file holds as it is stays a slice of the mapping.
PdfResult<PdfObject> pdf_from_qpdf(QPDFObjectHandle handle, std::uint64_t reserve_ceiling = 0,
                                   const PdfStreamSource* source = nullptr);

// A direct qpdf value for one of our values; references are looked up once in
// `document` (null when absent or when it is null) and nothing nests deeper
// than `depth` levels.
QPDFObjectHandle pdf_to_qpdf(const PdfObject& object, const PdfDocument* document,
                             std::uint64_t depth);

// Parses the first object of `text` (what follows it is ignored) in the
// context of `context`, without resolving references. Empty text fails.
PdfResult<PdfObject> pdf_parse_object_text(QPDF& context, std::string text,
                                           const std::string& description);

// A qpdf failure message as a library error.
PdfLibraryError pdf_qpdf_failure(const std::exception& error);

}  // namespace quorvanta::core
