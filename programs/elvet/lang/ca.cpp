/* Catalan (0x0003). */
#include <quorres.h>
#include "resource.h"

// Holds all three messages in Catalan and does not include english.h, so nothing here follows when
// the English texts change: an option added to ENGLISH_USAGE or dropped from it has to be carried
// over by hand. The id 0x0003 is a primary language without a region, unlike 0x0409, which is
// language 0x09 plus region 1 shifted left by ten bits (0x0400). It stands in both the opening and
// the closing macro, so a change of it is made twice. The usage text ends with a line break, the
// two failure messages do not; the launch failure breaks once, before the sentence that names
// ShellExecuteEx.
QUOR_STRINGTABLE_BEGIN(0x0003)
    { MSG_USAGE,
      u"Inicia un programa o obre un document amb el programa que s'usa normalment per\n"
      u"als fitxers amb aquest sufix.\n"
      u"Ús:\n"
      u"elvet [opcions] nom_del_programa [...]\n"
      u"elvet [opcions] nom_del_document\n"
      u"\n"
      u"Opcions:\n"
      u"\"title\"        Especifica el títol de les finestres filles.\n"
      u"/d directori   Inicia el programa en el directori especificat.\n"
      u"/b             No crea una consola nova per al programa.\n"
      u"/i             Inicia el programa amb variables d'entorn noves.\n"
      u"/min           Inicia el programa minimitzat.\n"
      u"/max           Inicia el programa maximitzat.\n"
      u"/low           Inicia el programa amb prioritat inactiva.\n"
      u"/normal        Inicia el programa amb prioritat normal.\n"
      u"/high          Inicia el programa amb prioritat alta.\n"
      u"/realtime      Inicia el programa amb prioritat de temps real.\n"
      u"/abovenormal   Inicia el programa amb prioritat superior a la normal.\n"
      u"/belownormal   Inicia el programa amb prioritat inferior a la normal.\n"
      u"/node n        Inicia el programa al node NUMA especificat.\n"
      u"/affinity mask Inicia el programa amb la màscara d'afinitat especificada.\n"
      u"/machine arch  Força l'ús d'una arquitectura concreta (x86,arm,amd64,arm64).\n"
      u"/wait          Espera que el programa acabi i surt amb el seu codi de sortida.\n"
      u"/unix          Inicia un fitxer pel seu nom Unix, com l'Explorador del Windows.\n"
      u"/exec          Executa el fitxer especificat (per a ús intern del Quor).\n"
      u"/ProgIDOpen    Obre un document amb el progID especificat.\n"
      u"/?             Mostra aquesta ajuda i surt.\n" },
    { MSG_LAUNCH_FAILED,
      u"No s'ha pogut iniciar l'aplicació, o no hi ha cap aplicació associada al fitxer especificat.\n"
      u"Ha fallat ShellExecuteEx" },
    { MSG_UNIX_NAME_FAILED,
      u"No s'ha pogut convertir el nom de fitxer Unix especificat en un nom de fitxer DOS." },
QUOR_STRINGTABLE_END(0x0003)
