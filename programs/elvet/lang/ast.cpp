/* Asturian (0x8018). 103 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Supplies elvet's messages in Asturian, two with text of their own and the launch failure through
// a macro of english.h, so a change of the English wording reaches that entry with the next build
// while the other two have to be edited here. The usage text is one string: the compiler joins
// adjacent literals, and a comma set between two of them would cut it short. Descriptions begin
// after 15 characters, so the word for the folder takes its room from the blanks: "/d direutoriu"
// has 13 and is followed by two. Option words and the placeholders n, mask and arch stay as in
// English.
QUOR_STRINGTABLE_BEGIN(0x8018)
    { MSG_USAGE,
      u"Anicia un programa o abre un documentu nel programa que s'usa davezu pa los\n"
      u"ficheros con esi sufixu.\n"
      u"Usu:\n"
      u"elvet [opciones] nome_del_programa [...]\n"
      u"elvet [opciones] nome_del_documentu\n"
      u"\n"
      u"Opciones:\n"
      u"\"title\"        Especifica'l títulu de les ventanes fíes.\n"
      u"/d direutoriu  Anicia'l programa nel direutoriu especificáu.\n"
      u"/b             Nun crea una consola nueva pal programa.\n"
      u"/i             Anicia'l programa con variables d'entornu nueves.\n"
      u"/min           Anicia'l programa minimizáu.\n"
      u"/max           Anicia'l programa maximizáu.\n"
      u"/low           Anicia'l programa cola clas de prioridá inactiva.\n"
      u"/normal        Anicia'l programa cola clas de prioridá normal.\n"
      u"/high          Anicia'l programa cola clas de prioridá alta.\n"
      u"/realtime      Anicia'l programa cola clas de prioridá de tiempu real.\n"
      u"/abovenormal   Anicia'l programa cola clas de prioridá per enriba de lo normal.\n"
      u"/belownormal   Anicia'l programa cola clas de prioridá per debaxo de lo normal.\n"
      u"/node n        Anicia'l programa nel nodu NUMA especificáu.\n"
      u"/affinity mask Anicia'l programa cola máscara d'afinidá especificada.\n"
      u"/machine arch  Fuercia l'usu d'una arquitectura concreta (x86,arm,amd64,arm64).\n"
      u"/wait          Espera a que'l programa fine y sal col so códigu de salida.\n"
      u"/unix          Anicia un ficheru col nome Unix, como l'Esplorador de Windows.\n"
      u"/exec          Executa'l ficheru especificáu (pa usu internu de Quor).\n"
      u"/ProgIDOpen    Abre un documentu col progID especificáu.\n"
      u"/?             Amuesa esta ayuda y sal.\n" },
    { MSG_LAUNCH_FAILED, ENGLISH_LAUNCH_FAILED },
    { MSG_UNIX_NAME_FAILED,
      u"Nun se pudo convertir el nome de ficheru Unix especificáu nun nome de ficheru DOS." },
QUOR_STRINGTABLE_END(0x8018)
