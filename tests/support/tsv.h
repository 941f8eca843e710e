/*
 * The test vector tables in tests/data: tab-separated, a header line first, no quoting
 * (fields may end in blanks on purpose).
 */
#ifndef QUOR_TEST_TSV_H
#define QUOR_TEST_TSV_H

#include <fstream>
#include <string>
#include <vector>

namespace quortest {

struct tsv_row {
    int line;                        /* in the file, counting from 1 */
    std::vector<std::string> fields;
};

inline std::vector<tsv_row> read_tsv(const std::string &path)
{
    std::ifstream in(path);
    std::vector<tsv_row> rows;
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        if (++n == 1 || text.empty())
            continue;
        tsv_row row{n, {}};
        size_t start = 0;
        for (;;) {
            size_t tab = text.find('\t', start);
            row.fields.push_back(text.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace quortest

#endif
