/* Georgian (0x0037). 101 and 103 repeat the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

QUOR_STRINGTABLE_BEGIN(0x0037)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED, ENGLISH_LAUNCH_FAILED },
    { MSG_UNIX_NAME_FAILED,
      u"მითითებული Unix ფაილის სახელის DOS ფაილის სახელად გარდაქმნა ვერ მოხერხდა." },
QUOR_STRINGTABLE_END(0x0037)
