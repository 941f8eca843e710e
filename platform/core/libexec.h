/*
 * Where the programs and folders that the layer itself uses are installed: beside the
 * running program (the build tree), else in the prefix's libexec/elvet (an installed
 * prefix, a DESTDIR staging tree, the Debian package), both found from /proc/self/exe so
 * that no installed path is compiled in. Private to the host layer.
 */
#ifndef QUOR_LIBEXEC_H
#define QUOR_LIBEXEC_H

#include <string>

namespace host {

/* The first of <program's folder>/name and <program's folder>/<libexec>/elvet/name that
 * is a program (want_folder false: executable by the caller) or a folder (true); empty
 * when neither is. */
std::string libexec_entry(const char *name, bool want_folder);

} // namespace host

#endif /* QUOR_LIBEXEC_H */
