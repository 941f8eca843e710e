/*
 * What the file calls and the find calls share.
 */
#ifndef QUOR_FILES_H
#define QUOR_FILES_H

#include "files/names.h"

#include <string_view>
#include <sys/stat.h>

namespace host {

/* The Windows attributes of a file that stats as st, whose Unix name ends in name. */
DWORD attributes_of(const struct stat &st, bool may_write, std::string_view name);

} // namespace host

#endif /* QUOR_FILES_H */
