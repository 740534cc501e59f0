#pragma once
// A plain text table for the shell: a header line, then one line per row,
// columns padded to their widest cell (counted in characters) and two blanks
// apart. Control characters in a cell are shown escaped (\n, \r, \t, \xNN),
// so a row always stays on one line.

#include <iosfwd>
#include <string>
#include <vector>

namespace corv::corvane {

class TextTable {
public:
    explicit TextTable(std::vector<std::string> header);

    // A row with as many cells as the header has columns.
    void AddRow(std::vector<std::string> cells);
    void Print(std::ostream& out) const;

    // The text with its control characters escaped as described above.
    static std::string Printable(const std::string& text);

private:
    std::vector<std::vector<std::string>> rows_;  // the header first
};

}  // namespace corv::corvane
