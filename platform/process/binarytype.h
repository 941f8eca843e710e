/*
 * What a start of a program would fail with, checked before anything is started
 * (process/binarytype.cpp): for the direct start and a new console's window alike.
 */
#ifndef QUOR_PROCESS_BINARYTYPE_H
#define QUOR_PROCESS_BINARYTYPE_H

#include <windows.h>

#include <string>

namespace host {

/* Whether the file at path is an image exec takes: an ELF image or a "#!" script (also
 * when it may be executed but not read: exec needs no read permission for an image). */
bool is_program_image(const std::string &path);
/* Whether the folder that would hold path exists (a missing file in a missing folder is
 * ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND). */
bool parent_dir_exists(const std::string &path);
/* What a start of program would fail with, checked before anything is started:
 * ERROR_SUCCESS, or the code CreateProcessW gives (2, 3, 5, 193). */
DWORD program_start_check(const std::string &program);

} // namespace host

#endif /* QUOR_PROCESS_BINARYTYPE_H */
