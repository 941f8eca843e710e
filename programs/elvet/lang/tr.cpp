/* Turkish (0x001f). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

// Gives the failure messages in Turkish; the u prefix makes each literal UTF-16, matching the
// WCHAR text that LoadStringW returns and output expects.
QUOR_STRINGTABLE_BEGIN(0x001f)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"Uygulama başlatılamadı veya belirtilen dosyayla ilişkilendirilmiş bir uygulama yok.\n"
      u"ShellExecuteEx başarısız oldu" },
    { MSG_UNIX_NAME_FAILED,
      u"Belirtilen Unix dosya adı bir DOS dosya adına dönüştürülemedi." },
QUOR_STRINGTABLE_END(0x001f)
