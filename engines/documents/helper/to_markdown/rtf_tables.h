// RTF tables made readable for LibreOffice, which reads RTF tables on the
// helper's RTF road (pandoc's RTF reader loses cells with several paragraphs
// or nested tables) but drops the words of rows it cannot place.
//
// Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::engines::documents {

// True when the RTF holds a table row (\trowd).
bool rtf_holds_tables(std::string_view rtf);

// `rtf` with each table row (up to its \row) put in a form LibreOffice reads
// whole:
// - A row whose nested cells do not nest as their own depths (\itapN) say is
//   flattened: every depth above 1, and a negative one, becomes 1, its nested
//   cells end as paragraphs and its nested rows' properties go, so that its
//   texts are paragraphs of the cell its \cell closes, in their order. A
//   nested table nests when each depth opens one level below the cell it is
//   in, each of its rows ends with \nestrow after its cells, and the table is
//   over (its last row ended) before the text of a shallower depth follows.
//   LibreOffice reads nothing of a file whose depths skip a level and drops
//   the texts of rows it cannot place in a table.
// - A row definition (\trowd and its \cellx boundaries, nested ones in their
//   properties) with fewer boundaries than the row has cells gets one for
//   each cell more, sharing its last cell's width (an inch apiece when it
//   has none), as LibreOffice drops a cell no boundary ends.
// Rows that nest for real and have their boundaries come back unchanged.
std::string rtf_with_readable_tables(std::string_view rtf);

}  // namespace quorvanta::engines::documents
