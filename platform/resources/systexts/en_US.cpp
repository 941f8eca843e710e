/*
 * English (United States): the system texts every other language falls back to. Each
 * text says what is wrong with what was given; %1 is the file or program the caller
 * names. No text ends with a line break.
 */
#include "resources/systexts/systexts.h"

// Builds the English rows into one packed block at compile time and exposes it through the
// function quor_systexts_0x0409, which the closing macro defines. The rows sit in an unnamed
// namespace, so the accessor is the one way in from other sources; table() calls it for 0x0409.
// text() makes its second and last lookup here, so a code without a row here, and without one in
// the language asked for, yields null. A code used by any other language therefore needs its row
// here too.
QUOR_SYSTEXTS_BEGIN(0x0409)
    { ERROR_SUCCESS, u"The operation completed successfully." },
    { ERROR_FILE_NOT_FOUND, u"The file %1 was not found." },
    { ERROR_PATH_NOT_FOUND, u"A folder in the path of %1 does not exist." },
    { ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open to complete the operation." },
    { ERROR_ACCESS_DENIED, u"Access to %1 was denied." },
    { ERROR_INVALID_HANDLE, u"The handle given is not valid." },
    { ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory to complete this operation." },
    { ERROR_OUTOFMEMORY, u"The system ran out of memory before the operation could finish." },
    { ERROR_NO_MORE_FILES, u"No more files match." },
    { ERROR_BAD_LENGTH, u"The size given for the information does not match its kind." },
    { ERROR_GEN_FAILURE, u"The operation failed for a reason the system could not identify." },
    { ERROR_SHARING_VIOLATION, u"The file %1 is in use by another process." },
    { ERROR_NOT_SUPPORTED, u"The request is not supported on this system." },
    { ERROR_FILE_EXISTS, u"The file %1 exists already." },
    { ERROR_INVALID_PARAMETER, u"A parameter given to the system is not valid." },
    { ERROR_INSUFFICIENT_BUFFER, u"The buffer given is too small for the data." },
    { ERROR_INVALID_NAME, u"%1 is not a valid file or folder name." },
    { ERROR_MOD_NOT_FOUND, u"The module named is not loaded." },
    { ERROR_PROC_NOT_FOUND, u"The module has no entry point of that name." },
    { ERROR_ALREADY_EXISTS, u"%1 exists already." },
    { ERROR_BAD_EXE_FORMAT, u"%1 is not a program this system can run." },
    { ERROR_ENVVAR_NOT_FOUND, u"The environment variable was not found." },
    { ERROR_FILENAME_EXCED_RANGE, u"A file or folder name, or the command line, is too long." },
    { ERROR_DIRECTORY, u"The working folder given for %1 does not exist or is not a folder." },
    { ERROR_MR_MID_NOT_FOUND, u"The system has no text for this message number." },
    { ERROR_NO_ASSOCIATION, u"No application is associated with the specified file for this operation." },
    { ERROR_DDE_FAIL, u"The request could not be passed on to the application." },
    { ERROR_DLL_NOT_FOUND, u"A library that %1 needs in order to run was not found." },
    { ERROR_RESOURCE_NAME_NOT_FOUND, u"The resource asked for is not in the program file." },
    { ERROR_NOT_ENOUGH_QUOTA, u"The limit on processes or threads for this user has been reached." },
    { ERROR_RESOURCE_LANG_NOT_FOUND, u"The system has no texts in the language asked for." },
QUOR_SYSTEXTS_END(0x0409)

/* English without a country: the same texts (no spelling in them differs), the same
 * table. */
const quor_packed_strings_header *quor_systexts_0x0009();
// The language list in catalogue.cpp holds 0x0009, so table() calls this function and the link
// fails without it. It serves English locales that have no table of their own: en_GB gives 0x0809,
// which is not listed, so choose_language takes the neutral form 0x0009 and the lookup ends in the
// 0x0409 rows. A row added or changed above thus shows under both ids.
const quor_packed_strings_header *quor_systexts_0x0009() { return quor_systexts_0x0409(); }
