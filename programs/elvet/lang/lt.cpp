/* Lithuanian (0x0027). */
#include <quorres.h>
#include "resource.h"

// Provides the complete Lithuanian message set, help included. The three texts end differently
// because of how they are printed. The help closes with its own "\n", since fatal_string outputs
// the loaded text and exits without adding anything. The launch failure has a newline between its
// two sentences but none at the end, since fatal_error continues the same line with ": " and the
// system's description. In the option list the argument placeholder may be translated, as in "/d
// aplankas", because the parser never compares it; the option word before it must stay as typed.
// That row pads 11 characters with 4 spaces to reach the 15-character field.
QUOR_STRINGTABLE_BEGIN(0x0027)
    { MSG_USAGE,
      u"Paleidžia programą arba atveria dokumentą programa, kuri įprastai naudojama\n"
      u"tokio prievardžio failams.\n"
      u"Naudojimas:\n"
      u"elvet [parinktys] programos_failas [...]\n"
      u"elvet [parinktys] dokumento_failas\n"
      u"\n"
      u"Parinktys:\n"
      u"\"title\"        Nurodo antrinių langų pavadinimą.\n"
      u"/d aplankas    Paleidžia programą nurodytame aplanke.\n"
      u"/b             Nesukuria programai naujos konsolės.\n"
      u"/i             Paleidžia programą su naujais aplinkos kintamaisiais.\n"
      u"/min           Paleidžia programą sumažintame lange.\n"
      u"/max           Paleidžia programą išdidintame lange.\n"
      u"/low           Paleidžia programą neveikos prioriteto klasėje.\n"
      u"/normal        Paleidžia programą normalaus prioriteto klasėje.\n"
      u"/high          Paleidžia programą aukšto prioriteto klasėje.\n"
      u"/realtime      Paleidžia programą realaus laiko prioriteto klasėje.\n"
      u"/abovenormal   Paleidžia programą aukštesnio nei normalus prioriteto klasėje.\n"
      u"/belownormal   Paleidžia programą žemesnio nei normalus prioriteto klasėje.\n"
      u"/node n        Paleidžia programą nurodytame NUMA mazge.\n"
      u"/affinity mask Paleidžia programą su nurodyta giminingumo kauke.\n"
      u"/machine arch  Verčia naudoti nurodytą architektūrą (x86,arm,amd64,arm64).\n"
      u"/wait          Laukia, kol programa baigs darbą, ir išeina su jos išėjimo kodu.\n"
      u"/unix          Paleidžia failą pagal Unix vardą kaip Windows failų naršyklė.\n"
      u"/exec          Vykdo nurodytą failą (vidiniam Quor naudojimui).\n"
      u"/ProgIDOpen    Atveria dokumentą naudojant nurodytą progID.\n"
      u"/?             Parodo šį žinyną ir išeina.\n" },
    { MSG_LAUNCH_FAILED,
      u"Nepavyko paleisti programos arba su nurodytu failu nesusieta jokia programa.\n"
      u"ShellExecuteEx nepavyko" },
    { MSG_UNIX_NAME_FAILED,
      u"Nepavyko nurodyto Unix failo vardo paversti DOS failo vardu." },
QUOR_STRINGTABLE_END(0x0027)
