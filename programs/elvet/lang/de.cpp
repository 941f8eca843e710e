/* German (0x0007). */
#include <quorres.h>
#include "resource.h"

// Gives elvet its complete German text, usage and failures alike, with no entry left to the
// English macros. The usage lines are broken by hand and stay under 80 characters: the /unix line
// has 79, 15 for the option column and 64 for the description, so a longer wording there needs a
// shorter phrase elsewhere in the line. "/d Verzeichnis" fills 14 of the 15 characters and leaves
// a single blank; a longer word for the folder would push its description out of line. The launch
// failure is not held to that width. Umlauts are typed as themselves, so the file must keep the
// encoding the compiler reads.
QUOR_STRINGTABLE_BEGIN(0x0007)
    { MSG_USAGE,
      u"Startet ein Programm oder öffnet ein Dokument in dem Programm, das für Dateien\n"
      u"mit dieser Endung üblicherweise verwendet wird.\n"
      u"Aufruf:\n"
      u"elvet [Optionen] Programmdateiname [...]\n"
      u"elvet [Optionen] Dokumentdateiname\n"
      u"\n"
      u"Optionen:\n"
      u"\"title\"        Legt den Titel der Kindfenster fest.\n"
      u"/d Verzeichnis Startet das Programm im angegebenen Verzeichnis.\n"
      u"/b             Erstellt keine neue Konsole für das Programm.\n"
      u"/i             Startet das Programm mit neuen Umgebungsvariablen.\n"
      u"/min           Startet das Programm minimiert.\n"
      u"/max           Startet das Programm maximiert.\n"
      u"/low           Startet das Programm mit Leerlaufpriorität.\n"
      u"/normal        Startet das Programm mit normaler Priorität.\n"
      u"/high          Startet das Programm mit hoher Priorität.\n"
      u"/realtime      Startet das Programm mit Echtzeitpriorität.\n"
      u"/abovenormal   Startet das Programm mit höherer als normaler Priorität.\n"
      u"/belownormal   Startet das Programm mit niedrigerer als normaler Priorität.\n"
      u"/node n        Startet das Programm auf dem angegebenen NUMA-Knoten.\n"
      u"/affinity mask Startet das Programm mit der angegebenen Affinitätsmaske.\n"
      u"/machine arch  Erzwingt eine bestimmte Architektur (x86,arm,amd64,arm64).\n"
      u"/wait          Wartet auf das Programmende und endet mit dessen Exitcode.\n"
      u"/unix          Startet eine Datei mit Unix-Dateinamen wie der Windows-Explorer.\n"
      u"/exec          Führt die angegebene Datei aus (intern von Quor verwendet).\n"
      u"/ProgIDOpen    Öffnet ein Dokument mit der angegebenen ProgID.\n"
      u"/?             Zeigt diese Hilfe an und beendet das Programm.\n" },
    { MSG_LAUNCH_FAILED,
      u"Die Anwendung konnte nicht gestartet werden, oder der angegebenen Datei ist keine Anwendung zugeordnet.\n"
      u"ShellExecuteEx fehlgeschlagen" },
    { MSG_UNIX_NAME_FAILED,
      u"Der angegebene Unix-Dateiname konnte nicht in einen DOS-Dateinamen umgewandelt werden." },
QUOR_STRINGTABLE_END(0x0007)
