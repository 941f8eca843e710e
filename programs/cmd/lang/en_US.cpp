/* English (United States): cmd.exe's texts, which every language falls back to. "%1"
 * is where the switch, the word or the shell goes. */
#include <quorres.h>

#include "resource.h"

QUOR_STRINGTABLE_BEGIN(0x0409)
    { MSG_CMD_USAGE,
      u"Open the user's own shell: the command interpreter of this platform.\n"
      u"\n"
      u"Usage:\n"
      u"cmd              Start the shell, interactive.\n"
      u"cmd /c words...  Run the words, joined by blanks, as one command line of the\n"
      u"                 shell, and exit with its status.\n"
      u"cmd /k words...  Run the words, then stay in the interactive shell.\n"
      u"cmd /?           Display this help and exit.\n"
      u"\n"
      u"The shell is the one SHELL names when that is a program, else the login shell\n"
      u"of the password database, else /bin/sh. The words are that shell's language.\n" },
    { MSG_CMD_BAD_SWITCH,
      u"cmd: unknown switch %1 (cmd knows /c, /k and /?)\n" },
    { MSG_CMD_NOT_A_SWITCH,
      u"cmd: %1 is no switch: a command line follows /c or /k\n" },
    { MSG_CMD_SHELL_FAILED,
      u"cmd: the shell %1 could not be started: " },
QUOR_STRINGTABLE_END(0x0409)
