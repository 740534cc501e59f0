/*
 * Columns keeps one width per header column. Measure grows the widths and PrintRow pads to them.
 * TextTable stores its rows and feeds them through the same Columns. Widths count the characters
 * of the escaped text, since that is what gets printed.
 */
#include "TextTable.h"

#include "Printable.h"

#include "host/Utf8.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace corv::corvane {
namespace {

void requireCells(const std::vector<std::string>& cells, std::size_t columns) {
    if (cells.size() != columns) throw std::logic_error("a table row with the wrong number of cells");
}

}  // namespace

// widths_ is declared after header_, so header_.size() here is the size of the moved-in header.
TextTable::Columns::Columns(std::vector<std::string> header) : header_(std::move(header)), widths_(header_.size(), 0) {
    Measure(header_);
}

void TextTable::Columns::Measure(const std::vector<std::string>& cells) {
    requireCells(cells, widths_.size());
    for (std::size_t column = 0; column < cells.size(); ++column)
        widths_[column] = std::max(widths_[column], utf8::length(Printable(cells[column])));
}

void TextTable::Columns::PrintHeader(std::ostream& out) const { PrintRow(out, header_); }

void TextTable::Columns::PrintRow(std::ostream& out, const std::vector<std::string>& cells) const {
    requireCells(cells, widths_.size());
    std::string line;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const std::string cell = Printable(cells[column]);
        line += cell;
        // The last column gets no padding; e.g. width 8 and "Smith" give 5 + 2 = 7 blanks.
        if (column + 1 < cells.size()) line += std::string(widths_[column] - utf8::length(cell) + 2, ' ');
    }
    // Drops the trailing blanks left by empty last cells; an all-blank line becomes empty, since
    // npos + 1 is 0.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
}

TextTable::TextTable(std::vector<std::string> header) : columns_(std::move(header)) {}

void TextTable::AddRow(std::vector<std::string> cells) {
    columns_.Measure(cells);
    rows_.push_back(std::move(cells));
}

void TextTable::Print(std::ostream& out) const {
    columns_.PrintHeader(out);
    for (const auto& row : rows_) columns_.PrintRow(out, row);
}

}  // namespace corv::corvane
