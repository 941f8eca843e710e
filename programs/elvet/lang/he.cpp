/* Hebrew (0x000d). 101, 103 and 104 repeat the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

QUOR_STRINGTABLE_BEGIN(0x000d)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED, ENGLISH_LAUNCH_FAILED },
    { MSG_UNIX_NAME_FAILED, ENGLISH_UNIX_NAME_FAILED },
QUOR_STRINGTABLE_END(0x000d)
