/* Arabic (0x0001). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

QUOR_STRINGTABLE_BEGIN(0x0001)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"تعذر تشغيل التطبيق، أو لا يوجد تطبيق مقترن بالملف المحدد.\n"
      u"فشل ShellExecuteEx" },
    { MSG_UNIX_NAME_FAILED,
      u"تعذر تحويل اسم ملف Unix المحدد إلى اسم ملف DOS." },
QUOR_STRINGTABLE_END(0x0001)
