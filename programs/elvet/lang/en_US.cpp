/* English (United States): the text every language without a translation repeats. */
#include <quorres.h>

#include "resource.h"
#include "english.h"

QUOR_STRINGTABLE_BEGIN(0x0409)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED, ENGLISH_LAUNCH_FAILED },
    { MSG_UNIX_NAME_FAILED, ENGLISH_UNIX_NAME_FAILED },
QUOR_STRINGTABLE_END(0x0409)
