/* Romanian (0x0018). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Gives the failure messages in Romanian; letters such as "ț" reach a console as wide text, but a
// file gets only what the OEM code page can represent.
QUOR_STRINGTABLE_BEGIN(0x0018)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Aplicația nu a putut fi pornită sau nicio aplicație nu este asociată cu fișierul specificat.\n"
      u"ShellExecuteEx a eșuat" },
    { MSG_UNIX_NAME_FAILED,
      u"Numele de fișier Unix specificat nu a putut fi convertit într-un nume de fișier DOS." },
QUOR_STRINGTABLE_END(0x0018)
