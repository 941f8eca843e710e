/*
 * Graphical or console program: what a Unix program would be on a platform whose images
 * carry a subsystem. A program carries none here, so the desktop and the program itself
 * say it, by three rules in this order:
 *   1. a desktop entry whose Exec program is this program (by the name it is started by,
 *      resolved along PATH but not through a symbolic link) decides: Terminal=true makes
 *      it a console program, anything else a graphical one;
 *   2. else an ELF program whose own DT_NEEDED names a display client library is
 *      graphical;
 *   3. anything else is a console program.
 * The answer is kept between runs under the listings' trust rule (see program_kind.cpp);
 * only a new console on a desktop asks, because nowhere else does the answer change what
 * happens.
 */
#ifndef QUOR_PROGRAM_KIND_H
#define QUOR_PROGRAM_KIND_H

#include <string>

namespace host {

enum class program_kind { console, graphical };

struct program_verdict {
    program_kind kind = program_kind::console;
    /* The rule that decided, as the trace line names it: "desktop entry
     * org.example.Viewer.desktop: graphical", "links libgtk-3.so.0: graphical",
     * "console program". */
    std::string rule;
};

/* The rules for the program (an absolute Unix name), from the kept answer when it still
 * holds, else afresh (and then kept). */
program_verdict classify_program(const std::string &unix_program);
/* The rules afresh, nothing kept. */
program_verdict classify_program_afresh(const std::string &unix_program);

} // namespace host

#endif /* QUOR_PROGRAM_KIND_H */
