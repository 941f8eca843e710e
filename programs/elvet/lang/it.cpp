/* Italian (0x0010). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Holds the Italian failure texts that load_message copies into msg; when the console write fails,
// write_file converts them, "è" included, to the OEM code page.
QUOR_STRINGTABLE_BEGIN(0x0010)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Impossibile avviare l'applicazione, oppure nessuna applicazione è associata al file specificato.\n"
      u"Chiamata a ShellExecuteEx non riuscita" },
    { MSG_UNIX_NAME_FAILED,
      u"Impossibile convertire il nome di file Unix specificato in un nome di file DOS." },
QUOR_STRINGTABLE_END(0x0010)
