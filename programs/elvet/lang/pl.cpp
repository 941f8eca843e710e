/* Polish (0x0015). */
#include <quorres.h>
#include "resource.h"

// Provides the complete Polish message set, help included. A launch failure is printed in pieces:
// fatal_string_error loads the text into msg, then fatal_error writes it, ": ", the system's
// description of the error code and a newline. The second sentence, naming ShellExecuteEx, is thus
// the lead-in to that description and has no full stop. No text here has a placeholder for the
// file name; the name is handed to FormatMessageW, which inserts it only where the system text
// asks for it. In the help, "/d katalog" is 10 characters and takes 5 spaces, keeping the
// descriptions aligned at 15.
QUOR_STRINGTABLE_BEGIN(0x0015)
    { MSG_USAGE,
      u"Uruchamia program lub otwiera dokument w programie zwykle używanym dla plików\n"
      u"o tym rozszerzeniu.\n"
      u"Użycie:\n"
      u"elvet [opcje] nazwa_pliku_programu [...]\n"
      u"elvet [opcje] nazwa_pliku_dokumentu\n"
      u"\n"
      u"Opcje:\n"
      u"\"title\"        Określa tytuł okien potomnych.\n"
      u"/d katalog     Uruchamia program w podanym katalogu.\n"
      u"/b             Nie tworzy nowej konsoli dla programu.\n"
      u"/i             Uruchamia program z nowymi zmiennymi środowiskowymi.\n"
      u"/min           Uruchamia program zminimalizowany.\n"
      u"/max           Uruchamia program zmaksymalizowany.\n"
      u"/low           Uruchamia program w klasie priorytetu bezczynności.\n"
      u"/normal        Uruchamia program w normalnej klasie priorytetu.\n"
      u"/high          Uruchamia program w wysokiej klasie priorytetu.\n"
      u"/realtime      Uruchamia program w klasie priorytetu czasu rzeczywistego.\n"
      u"/abovenormal   Uruchamia program w klasie priorytetu powyżej normalnego.\n"
      u"/belownormal   Uruchamia program w klasie priorytetu poniżej normalnego.\n"
      u"/node n        Uruchamia program w podanym węźle NUMA.\n"
      u"/affinity mask Uruchamia program z podaną maską koligacji.\n"
      u"/machine arch  Wymusza użycie określonej architektury (x86,arm,amd64,arm64).\n"
      u"/wait          Czeka na koniec programu i kończy pracę z jego kodem wyjścia.\n"
      u"/unix          Uruchamia plik o uniksowej nazwie tak jak Eksplorator Windows.\n"
      u"/exec          Wykonuje podany plik (do wewnętrznego użytku Quor).\n"
      u"/ProgIDOpen    Otwiera dokument przy użyciu podanego identyfikatora progID.\n"
      u"/?             Wyświetla tę pomoc i kończy działanie.\n" },
    { MSG_LAUNCH_FAILED,
      u"Nie można uruchomić aplikacji lub z podanym plikiem nie jest skojarzona żadna aplikacja.\n"
      u"Wywołanie ShellExecuteEx nie powiodło się" },
    { MSG_UNIX_NAME_FAILED,
      u"Nie można przekształcić podanej uniksowej nazwy pliku na nazwę pliku DOS." },
QUOR_STRINGTABLE_END(0x0015)
