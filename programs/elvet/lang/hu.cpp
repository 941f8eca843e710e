/* Hungarian (0x000e). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Maps the three message ids to their text for Hungarian; the adjacent launch literals join into
// one string, so a comma between them would break the row.
QUOR_STRINGTABLE_BEGIN(0x000e)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Az alkalmazást nem sikerült elindítani, vagy nincs alkalmazás társítva a megadott fájlhoz.\n"
      u"A ShellExecuteEx hívás sikertelen" },
    { MSG_UNIX_NAME_FAILED,
      u"A megadott Unix-fájlnevet nem sikerült DOS-fájlnévvé alakítani." },
QUOR_STRINGTABLE_END(0x000e)
