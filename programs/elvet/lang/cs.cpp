/* Czech (0x0005). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Translates the two failure messages into Czech; the usage entry expands a macro of english.h, so
// that include must stay until the entry has its own text.
QUOR_STRINGTABLE_BEGIN(0x0005)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Aplikaci nelze spustit nebo k zadanému souboru není přidružena žádná aplikace.\n"
      u"Volání ShellExecuteEx selhalo" },
    { MSG_UNIX_NAME_FAILED,
      u"Zadaný unixový název souboru nelze převést na název souboru DOS." },
QUOR_STRINGTABLE_END(0x0005)
