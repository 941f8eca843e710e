/* Finnish (0x000b). */
#include <quorres.h>
#include "resource.h"

// Lists all three messages in Finnish as plain literals, so an edit in english.h neither reaches
// nor breaks this table, and a changed option must be described here anew. The longest usage lines
// are already full: /abovenormal and /belownormal each take 79 characters, 15 for the option
// column and 64 for the description. Case endings are attached to names that are otherwise left
// alone, as in "progID:llä", "Quorin" and "Windowsin", so replacing such a name means fitting the
// ending again. In "/d hakemisto" only the folder's name is translated; it has 12 characters and
// three blanks, which keeps its description in the common column.
QUOR_STRINGTABLE_BEGIN(0x000b)
    { MSG_USAGE,
      u"Käynnistää ohjelman tai avaa asiakirjan ohjelmassa, jota tavallisesti käytetään\n"
      u"tämän tunnisteen tiedostoille.\n"
      u"Käyttö:\n"
      u"elvet [valitsimet] ohjelmatiedosto [...]\n"
      u"elvet [valitsimet] asiakirjatiedosto\n"
      u"\n"
      u"Valitsimet:\n"
      u"\"title\"        Määrittää aliikkunoiden otsikon.\n"
      u"/d hakemisto   Käynnistää ohjelman määritetyssä hakemistossa.\n"
      u"/b             Ei luo ohjelmalle uutta konsolia.\n"
      u"/i             Käynnistää ohjelman uusilla ympäristömuuttujilla.\n"
      u"/min           Käynnistää ohjelman pienennettynä.\n"
      u"/max           Käynnistää ohjelman suurennettuna.\n"
      u"/low           Käynnistää ohjelman joutoprioriteettiluokassa.\n"
      u"/normal        Käynnistää ohjelman normaalissa prioriteettiluokassa.\n"
      u"/high          Käynnistää ohjelman korkeassa prioriteettiluokassa.\n"
      u"/realtime      Käynnistää ohjelman reaaliaikaisessa prioriteettiluokassa.\n"
      u"/abovenormal   Käynnistää ohjelman normaalia korkeammassa prioriteettiluokassa.\n"
      u"/belownormal   Käynnistää ohjelman normaalia matalammassa prioriteettiluokassa.\n"
      u"/node n        Käynnistää ohjelman määritetyssä NUMA-solmussa.\n"
      u"/affinity mask Käynnistää ohjelman määritetyllä affiniteettimaskilla.\n"
      u"/machine arch  Pakottaa tietyn arkkitehtuurin (x86,arm,amd64,arm64).\n"
      u"/wait          Odottaa ohjelman päättymistä ja palauttaa sen paluuarvon.\n"
      u"/unix          Avaa tiedoston Unix-nimellä kuten Windowsin resurssienhallinta.\n"
      u"/exec          Suorittaa määritetyn tiedoston (Quorin sisäiseen käyttöön).\n"
      u"/ProgIDOpen    Avaa asiakirjan määritetyllä progID:llä.\n"
      u"/?             Näyttää tämän ohjeen ja lopettaa.\n" },
    { MSG_LAUNCH_FAILED,
      u"Sovellusta ei voitu käynnistää, tai määritettyyn tiedostoon ei ole liitetty sovellusta.\n"
      u"ShellExecuteEx epäonnistui" },
    { MSG_UNIX_NAME_FAILED,
      u"Määritettyä Unix-tiedostonimeä ei voitu muuntaa DOS-tiedostonimeksi." },
QUOR_STRINGTABLE_END(0x000b)
