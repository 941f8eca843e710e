/* Chinese (Traditional, Taiwan) (0x0404). 101 repeats the English text until translated. */
#include <quorres.h>
#include "resource.h"
#include "english.h"

QUOR_STRINGTABLE_BEGIN(0x0404)
    { MSG_USAGE, ENGLISH_USAGE },
    { MSG_LAUNCH_FAILED,
      u"無法啟動應用程式，或沒有與指定檔案相關聯的應用程式。\n"
      u"ShellExecuteEx 失敗" },
    { MSG_UNIX_NAME_FAILED,
      u"無法將指定的 Unix 檔案名稱轉換為 DOS 檔案名稱。" },
QUOR_STRINGTABLE_END(0x0404)
