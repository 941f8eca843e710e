/* Spanish (0x000a). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Holds Spanish text for both failures, each without a closing line break, as in the English
// macros, while the usage entry pastes in ENGLISH_USAGE whole.
QUOR_STRINGTABLE_BEGIN(0x000a)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"No se pudo iniciar la aplicación, o no hay ninguna aplicación asociada al archivo especificado.\n"
      u"Falló ShellExecuteEx" },
    { MSG_UNIX_NAME_FAILED,
      u"No se pudo convertir el nombre de archivo Unix especificado en un nombre de archivo DOS." },
QUOR_STRINGTABLE_END(0x000a)
