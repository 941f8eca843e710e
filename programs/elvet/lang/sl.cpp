/* Slovenian (0x0024). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Gives the failure messages in Slovenian; the newline inside the launch text separates its two
// sentences, and fatal_error continues the second with the system's description.
QUOR_STRINGTABLE_BEGIN(0x0024)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Programa ni bilo mogoče zagnati ali pa z navedeno datoteko ni povezan noben program.\n"
      u"ShellExecuteEx ni uspel" },
    { MSG_UNIX_NAME_FAILED,
      u"Navedenega imena datoteke Unix ni bilo mogoče pretvoriti v ime datoteke DOS." },
QUOR_STRINGTABLE_END(0x0024)
