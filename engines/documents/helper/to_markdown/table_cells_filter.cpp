/*
 * Gives each table cell a form that fits on one line, by way of a Lua program held as a string and
 * run by pandoc. Its three passes depend on their order: divs are unwrapped first, so a cell
 * holding one paragraph in a div already counts as simple when the tables are visited. The table
 * pass goes from the outside in and stops at each table it has handled, because a nested table has
 * by then become text of its cell. The last pass writes out the count that the table pass has kept
 * in a shared local.
 */
#include "engines/documents/helper/to_markdown/table_cells_filter.h"

namespace quorvanta::engines::documents {

// Inside the filter, inlines_of calls itself for lists, nested tables, quotes and definitions.
// Parts are joined with "; " and the cells of a nested row with ", ", and append skips empty parts
// so that no separator stands alone. A bullet list of a and b becomes "• a; • b", an ordered list
// starting at 3 becomes "3. a; 4. b", and a nested table with rows 1 2 and 3 4 becomes "1, 2; 3,
// 4". The extra parentheses around gsub drop its second result, the number of replacements. A
// table counts once, however many of its cells are joined.
const std::string_view kTableCellsFilter = R"lua(-- Tables whose cells hold lists, paragraphs or tables have no Markdown pipe
-- form; each such cell becomes one line so the table keeps its grid. A line
-- break inside a cell has none either: it is written as the "<br>" that
-- Markdown tables use for one.
local joined = 0

local cell_break = pandoc.RawInline('gfm', '<br>')

local function breaks_kept(inlines)
  return pandoc.walk_inline(pandoc.Span(inlines), {LineBreak = function() return cell_break end}).content
end

local function is_simple(cell)
  local blocks = cell.contents
  return #blocks == 0 or (#blocks == 1 and (blocks[1].t == 'Plain' or blocks[1].t == 'Para'))
end

local function one_line(inlines)
  local out = pandoc.List()
  for _, inline in ipairs(inlines) do
    if inline.t == 'SoftBreak' then out:insert(pandoc.Space()) else out:insert(inline) end
  end
  return breaks_kept(out)
end

local inlines_of

local function append(out, more, separator)
  if #more == 0 then return end
  if #out > 0 then out:extend(separator) end
  out:extend(more)
end

local function table_rows(tbl)
  local rows = pandoc.List()
  rows:extend(tbl.head.rows)
  for _, body in ipairs(tbl.bodies) do rows:extend(body.head); rows:extend(body.body) end
  rows:extend(tbl.foot.rows)
  return rows
end

inlines_of = function(blocks)
  local out = pandoc.List()
  local paragraph = {pandoc.Str(';'), pandoc.Space()}
  for _, block in ipairs(blocks) do
    local t = block.t
    if t == 'Plain' or t == 'Para' or t == 'Header' then
      append(out, one_line(block.content), paragraph)
    elseif t == 'BulletList' or t == 'OrderedList' then
      local number = t == 'OrderedList' and block.listAttributes.start or nil
      for _, item in ipairs(block.content) do
        local mark = number and (tostring(number) .. '.') or '•'
        local line = pandoc.List({pandoc.Str(mark), pandoc.Space()})
        line:extend(inlines_of(item))
        append(out, line, paragraph)
        if number then number = number + 1 end
      end
    elseif t == 'Table' then
      for _, row in ipairs(table_rows(block)) do
        local line = pandoc.List()
        for _, cell in ipairs(row.cells) do append(line, inlines_of(cell.contents), {pandoc.Str(','), pandoc.Space()}) end
        append(out, line, paragraph)
      end
    elseif t == 'Div' or t == 'BlockQuote' then
      append(out, inlines_of(block.content), paragraph)
    elseif t == 'LineBlock' then
      for _, line in ipairs(block.content) do append(out, one_line(line), paragraph) end
    elseif t == 'CodeBlock' then
      append(out, {pandoc.Code((block.text:gsub('\n', ' ')))}, paragraph)
    elseif t == 'DefinitionList' then
      for _, entry in ipairs(block.content) do
        append(out, one_line(entry[1]), paragraph)
        for _, definition in ipairs(entry[2]) do append(out, inlines_of(definition), paragraph) end
      end
    end
  end
  return out
end

function Table(tbl)
  local simple = true
  for _, row in ipairs(table_rows(tbl)) do
    for _, cell in ipairs(row.cells) do simple = simple and is_simple(cell) end
  end
  if not simple then joined = joined + 1 end
  for _, row in ipairs(table_rows(tbl)) do
    for _, cell in ipairs(row.cells) do
      if not is_simple(cell) then
        cell.contents = {pandoc.Plain(inlines_of(cell.contents))}
      elseif #cell.contents == 1 then
        cell.contents = {pandoc.Plain(breaks_kept(cell.contents[1].content))}
      end
    end
  end
  return tbl, false
end

-- A book's sections and other wrappers hold blocks, not text of their own;
-- the Markdown writer would still write their tags.
function Div(div)
  return div.content
end

-- The count goes to a file in the working folder, which the caller reads.
function Pandoc(doc)
  local file = io.open('joined-tables', 'w')
  if file then
    file:write(tostring(joined))
    file:close()
  end
  return doc
end

return {{Div = Div}, {traverse = 'topdown', Table = Table}, {Pandoc = Pandoc}}
)lua";

}  // namespace quorvanta::engines::documents
