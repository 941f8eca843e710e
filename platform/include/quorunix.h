/*
 * What the platform tells its own programs about the Unix host beneath it, where the
 * Windows API has no word for it: the user's login shell.
 *
 *     WCHAR shell[MAX_PATH];
 *     DWORD len = QuorGetLoginShellW(shell, MAX_PATH);   // u"/bin/bash", a Unix name
 */
#ifndef QUOR_QUORUNIX_H
#define QUOR_QUORUNIX_H

#include <windows.h>

extern "C++" {

/* The login shell of the calling user from the password database, as a Unix name: its
 * length without the terminator; the size needed (terminator included) when buffer is
 * too small; 0 with ERROR_FILE_NOT_FOUND when the database has no entry for the user or the
 * entry names no shell. */
DWORD QuorGetLoginShellW(LPWSTR buffer, DWORD size);

} /* extern "C++" */

#endif /* QUOR_QUORUNIX_H */
