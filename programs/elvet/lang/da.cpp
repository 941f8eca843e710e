/* Danish (0x0006). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Gives the launch and Unix name failures in Danish and pastes in the English usage, so a new
// option shows up there without an edit here.
QUOR_STRINGTABLE_BEGIN(0x0006)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Programmet kunne ikke startes, eller der er ikke knyttet noget program til den angivne fil.\n"
      u"ShellExecuteEx mislykkedes" },
    { MSG_UNIX_NAME_FAILED,
      u"Det angivne Unix-filnavn kunne ikke oversættes til et DOS-filnavn." },
QUOR_STRINGTABLE_END(0x0006)
