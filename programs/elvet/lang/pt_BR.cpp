/* Portuguese (Brazil) (0x0416). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Serves Brazilian Portuguese only: 0x0416 is primary language 0x16 with sublanguage 1, which
// keeps its wording ("aplicativo", "arquivo") apart from the table for Portugal.
QUOR_STRINGTABLE_BEGIN(0x0416)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Não foi possível iniciar o aplicativo, ou não há nenhum aplicativo associado ao arquivo especificado.\n"
      u"Falha em ShellExecuteEx" },
    { MSG_UNIX_NAME_FAILED,
      u"Não foi possível converter o nome de arquivo Unix especificado em um nome de arquivo DOS." },
QUOR_STRINGTABLE_END(0x0416)
