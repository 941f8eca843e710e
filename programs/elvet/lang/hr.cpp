/* Croatian (0x001a). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Gives the two failure messages in Croatian and takes the help from the ENGLISH_USAGE macro, so
// an edit to that macro changes this table too.
QUOR_STRINGTABLE_BEGIN(0x001a)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Aplikaciju nije moguće pokrenuti ili nijedna aplikacija nije pridružena navedenoj datoteci.\n"
      u"ShellExecuteEx nije uspio" },
    { MSG_UNIX_NAME_FAILED,
      u"Navedeni Unix naziv datoteke nije moguće pretvoriti u DOS naziv datoteke." },
QUOR_STRINGTABLE_END(0x001a)
