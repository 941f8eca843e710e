/*
 * host::split_command_line: one Windows command line into the argument vector a
 * freshly started program would see, so that CreateProcessW can hand a Unix program the
 * same words a Windows program would have parsed for itself.
 *
 * The program name (first word) follows the simpler rule of the runtime start-up code:
 * double quotes toggle grouping and are dropped, backslashes are plain characters, and
 * the word ends at a blank or tab outside quotes (so a line that begins with one has an
 * empty program name).
 *
 * The arguments follow the standard rules:
 *  - blanks and tabs outside quotes separate arguments; runs of them count as one, and
 *    leading or trailing ones make no empty argument;
 *  - 2n backslashes before a double quote give n backslashes and a grouping quote,
 *    2n + 1 give n backslashes and a literal quote; other backslashes are literal;
 *  - inside a quoted part, two double quotes in a row give one literal quote and the part
 *    stays quoted (the behaviour of the current runtime, so a"b"" c d gives ab" c d);
 *  - "" outside quotes is an empty argument.
 */
#include "process/cmdline.h"

#include <windows.h>

namespace host {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

} // namespace

std::vector<std::u16string> split_command_line(std::u16string_view cmdline) {
    std::vector<std::u16string> words;
    size_t i = 0;
    const size_t n = cmdline.size();

    // Nothing but blanks: no program name either.
    size_t first = 0;
    while (first < n && is_blank(cmdline[first]))
        ++first;
    if (first == n)
        return words;

    // The program name. A leading blank ends it at once, as in the runtime: the name is
    // empty and the first word is already an argument (skipping the blank would lose it).
    std::u16string word;
    bool in_quotes = false;
    for (i = 0; i < n; ++i) {
        char16_t c = cmdline[i];
        if (c == u'"')
            in_quotes = !in_quotes;
        else if (!in_quotes && is_blank(c))
            break;
        else
            word.push_back(c);
    }
    words.push_back(std::move(word));

    for (;;) {
        while (i < n && is_blank(cmdline[i]))
            ++i;
        if (i >= n)
            break;

        std::u16string arg;
        in_quotes = false;
        while (i < n) {
            char16_t c = cmdline[i];
            if (c == u'\\') {
                size_t backslashes = 0;
                while (i < n && cmdline[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && cmdline[i] == u'"') {
                    arg.append(backslashes / 2, u'\\');
                    if (backslashes % 2) {
                        arg.push_back(u'"');
                        ++i;
                    }
                    // An even run leaves the quote to be read as a grouping quote.
                } else {
                    arg.append(backslashes, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                if (in_quotes && i + 1 < n && cmdline[i + 1] == u'"') {
                    arg.push_back(u'"');
                    i += 2;
                    continue;
                }
                in_quotes = !in_quotes;
                ++i;
                continue;
            }
            if (!in_quotes && is_blank(c))
                break;
            arg.push_back(c);
            ++i;
        }
        words.push_back(std::move(arg));
    }
    return words;
}

} // namespace host
