// A python-docx script (argument: the file to write) for a Word document
// with a table caption and a table whose cell holds two paragraphs, a bullet
// and a table of its own, followed by "After the table.".
#pragma once

#include <string_view>

namespace quorvanta::testing {

inline constexpr std::string_view kRichTablesDocxScript =
    "import docx, sys\n"
    "d = docx.Document()\n"
    "d.add_paragraph('Table 1: Values', style='Caption')\n"
    "t = d.add_table(rows=2, cols=2)\n"
    "t.cell(0, 0).text = 'Name'\n"
    "t.cell(0, 1).text = 'Notes'\n"
    "t.cell(1, 0).text = 'alpha'\n"
    "c = t.cell(1, 1)\n"
    "c.text = 'first paragraph'\n"
    "c.add_paragraph('second paragraph')\n"
    "c.add_paragraph('bullet one', style='List Bullet')\n"
    "inner = c.add_table(rows=1, cols=2)\n"
    "inner.cell(0, 0).text = 'inner a'\n"
    "inner.cell(0, 1).text = 'inner b'\n"
    "d.add_paragraph('After the table.')\n"
    "d.save(sys.argv[1])\n";

}  // namespace quorvanta::testing
