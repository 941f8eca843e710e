/* Portuguese (Portugal) (0x0816). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Serves European Portuguese: 0x0816 is primary language 0x16 with sublanguage 2 (2 << 10 is
// 0x0800), so "aplicação" and "ficheiro" can differ from the Brazilian texts.
QUOR_STRINGTABLE_BEGIN(0x0816)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Não foi possível iniciar a aplicação, ou não existe nenhuma aplicação associada ao ficheiro especificado.\n"
      u"Falha de ShellExecuteEx" },
    { MSG_UNIX_NAME_FAILED,
      u"Não foi possível converter o nome de ficheiro Unix especificado num nome de ficheiro DOS." },
QUOR_STRINGTABLE_END(0x0816)
