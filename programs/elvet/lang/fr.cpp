/* French (0x000c). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Supplies the French failure messages for elvet. The launch text ends without a newline because
// fatal_error prints ": " and the system's error description after it.
QUOR_STRINGTABLE_BEGIN(0x000c)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Impossible de démarrer l'application, ou aucune application n'est associée au fichier spécifié.\n"
      u"Échec de ShellExecuteEx" },
    { MSG_UNIX_NAME_FAILED,
      u"Impossible de convertir le nom de fichier Unix spécifié en nom de fichier DOS." },
QUOR_STRINGTABLE_END(0x000c)
