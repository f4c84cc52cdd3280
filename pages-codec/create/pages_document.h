// The object set of a new, empty Pages document in A4 or US Letter: the
// stylesheet with its styles and presets, the calculation engine, the body
// text storage, the theme and the document object. No random value is drawn:
// two calls with the same paper give the same objects; only the package
// metadata added by iwork_build_metadata_stream carries fresh UUIDs.
#pragma once

#include "pages-codec/create/new_objects.h"
#include "pages-codec/document/object_store.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkPagesDocumentType = 10000;
inline constexpr std::uint32_t kIworkPagesThemeType = 10001;
inline constexpr std::uint32_t kIworkCalculationEngineType = 4000;

// The builder of a new Pages document; `us_letter` picks US Letter over A4.
IworkDocumentBuilder iwork_create_pages_document(bool us_letter);

// A new Pages document, opened: the builder made into a package (UUIDs from
// `source`) and opened as a document.
IworkResult<IworkDocument> iwork_new_pages_document(
    bool us_letter, const IworkRandomSource& source = iwork_system_random);

}  // namespace quorvanta::pages_codec
