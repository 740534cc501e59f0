#pragma once
// A plain text table for the shell: a header line, then one line per row,
// columns padded to their widest cell (counted in characters) and two blanks
// apart. Every cell goes through Printable (Printable.h), so a row always
// stays on one line and no cell can act on the terminal.
//
// TextTable holds its rows until Print. A table too large to hold twice is
// written with TextTable::Columns instead: every row measured first, then
// every row printed, straight from where the rows live.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace corv::corvane {

class TextTable {
public:
    // The column widths of one table, and its lines.
    class Columns {
    public:
        explicit Columns(std::vector<std::string> header);

        // Widens the columns to a row's cells (as many as the header has).
        void Measure(const std::vector<std::string>& cells);
        // The header line.
        void PrintHeader(std::ostream& out) const;
        // A row's line; the row must have been measured.
        void PrintRow(std::ostream& out, const std::vector<std::string>& cells) const;

    private:
        std::vector<std::string> header_;
        std::vector<std::size_t> widths_;
    };

    explicit TextTable(std::vector<std::string> header);

    // A row with as many cells as the header has columns.
    void AddRow(std::vector<std::string> cells);
    void Print(std::ostream& out) const;

private:
    Columns columns_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace corv::corvane
