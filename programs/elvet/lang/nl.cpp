/* Dutch (0x0013). */
#include <quorres.h>
#include "resource.h"

// Provides the complete Dutch message set, help included. The help appears both on request and on
// error: parse_command_line calls usage() for "/?", for an unknown option, for "/d" without a
// directory and for "/progIDOpen" without a document, while parse_machine does so for an
// architecture it does not know. The list in the "/machine" row must therefore keep the exact
// names x86, arm, amd64 and arm64 that parse_machine accepts. Case is free, because is_option
// ignores it: the "/ProgIDOpen" printed here matches the parser's "/progIDOpen". "/d map" is 6
// characters, so 9 spaces bring its description to the common column.
QUOR_STRINGTABLE_BEGIN(0x0013)
    { MSG_USAGE,
      u"Start een programma, of open een document in het programma dat gewoonlijk\n"
      u"voor bestanden met die extensie wordt gebruikt.\n"
      u"Gebruik:\n"
      u"elvet [opties] programmabestandsnaam [...]\n"
      u"elvet [opties] documentbestandsnaam\n"
      u"\n"
      u"Opties:\n"
      u"\"title\"        Stel de titel van de kindvensters in.\n"
      u"/d map         Start het programma in de opgegeven map.\n"
      u"/b             Maak geen nieuwe console voor het programma aan.\n"
      u"/i             Start het programma met nieuwe omgevingsvariabelen.\n"
      u"/min           Start het programma geminimaliseerd.\n"
      u"/max           Start het programma gemaximaliseerd.\n"
      u"/low           Start het programma in de prioriteitsklasse inactief.\n"
      u"/normal        Start het programma in de prioriteitsklasse normaal.\n"
      u"/high          Start het programma in de prioriteitsklasse hoog.\n"
      u"/realtime      Start het programma in de prioriteitsklasse realtime.\n"
      u"/abovenormal   Start het programma in de prioriteitsklasse hoger dan normaal.\n"
      u"/belownormal   Start het programma in de prioriteitsklasse lager dan normaal.\n"
      u"/node n        Start het programma op de opgegeven NUMA-node.\n"
      u"/affinity mask Start het programma met het opgegeven affiniteitsmasker.\n"
      u"/machine arch  Dwing een bepaalde architectuur af (x86,arm,amd64,arm64).\n"
      u"/wait          Wacht op het programma en sluit af met zijn afsluitcode.\n"
      u"/unix          Start een bestand via zijn Unix-naam, zoals Windows Verkenner.\n"
      u"/exec          Voer het opgegeven bestand uit (voor intern gebruik door Quor).\n"
      u"/ProgIDOpen    Open een document met de opgegeven progID.\n"
      u"/?             Toon deze hulp en sluit af.\n" },
    { MSG_LAUNCH_FAILED,
      u"De toepassing kon niet worden gestart, of er is geen toepassing aan het opgegeven bestand gekoppeld.\n"
      u"ShellExecuteEx is mislukt" },
    { MSG_UNIX_NAME_FAILED,
      u"De opgegeven Unix-bestandsnaam kon niet naar een DOS-bestandsnaam worden vertaald." },
QUOR_STRINGTABLE_END(0x0013)
