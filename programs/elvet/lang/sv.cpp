/* Swedish (0x001d). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Gives the failure messages in Swedish; each row pairs an id from resource.h with one string, and
// load_message looks it up by that id, not by position.
QUOR_STRINGTABLE_BEGIN(0x001d)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Programmet kunde inte startas, eller så är inget program associerat med den angivna filen.\n"
      u"ShellExecuteEx misslyckades" },
    { MSG_UNIX_NAME_FAILED,
      u"Det angivna Unix-filnamnet kunde inte översättas till ett DOS-filnamn." },
QUOR_STRINGTABLE_END(0x001d)
