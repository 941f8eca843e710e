/* Russian (0x0019). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Gives the failure messages in Russian; Cyrillic survives redirection to a file only if the OEM
// code page used by write_file contains those letters.
QUOR_STRINGTABLE_BEGIN(0x0019)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Не удалось запустить приложение, или с указанным файлом не сопоставлено ни одно приложение.\n"
      u"Ошибка ShellExecuteEx" },
    { MSG_UNIX_NAME_FAILED,
      u"Не удалось преобразовать указанное имя файла Unix в имя файла DOS." },
QUOR_STRINGTABLE_END(0x0019)
