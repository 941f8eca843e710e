/* Ukrainian (0x0022). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Gives the failure messages in Ukrainian; the language id is repeated in the closing macro, so a
// table copied for another language needs both changed.
QUOR_STRINGTABLE_BEGIN(0x0022)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Не вдалося запустити програму, або із зазначеним файлом не пов'язано жодної програми.\n"
      u"Помилка ShellExecuteEx" },
    { MSG_UNIX_NAME_FAILED,
      u"Не вдалося перетворити зазначене ім'я файлу Unix на ім'я файлу DOS." },
QUOR_STRINGTABLE_END(0x0022)
