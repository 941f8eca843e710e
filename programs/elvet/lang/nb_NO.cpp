/* Norwegian Bokmål (Norway) (0x0414). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

QUOR_STRINGTABLE_BEGIN(0x0414)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Programmet kunne ikke startes, eller det er ikke knyttet noe program til den angitte filen.\n"
      u"ShellExecuteEx mislyktes" },
    { MSG_UNIX_NAME_FAILED,
      u"Kunne ikke oversette det angitte Unix-filnavnet til et DOS-filnavn." },
QUOR_STRINGTABLE_END(0x0414)
