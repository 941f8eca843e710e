/* Chinese (Simplified, PRC) (0x0804). */
#include <quorres.h>
#include "resource.h"

// Provides all three messages in Simplified Chinese, help included. The id 0x0804 is primary
// language 0x04 with sublanguage 2, while the Traditional table's 0x0404 has the same primary
// language with sublanguage 1, so the two scripts stay separate. Punctuation is full-width in the
// prose, but option words, quotes around "title" and the architecture names stay ASCII, since the
// parser compares those characters exactly apart from case.
QUOR_STRINGTABLE_BEGIN(0x0804)
    { MSG_USAGE,
      u"启动程序，或者用通常打开此后缀文件的程序\n"
      u"打开文档。\n"
      u"用法：\n"
      u"elvet [选项] 程序文件名 [...]\n"
      u"elvet [选项] 文档文件名\n"
      u"\n"
      u"选项：\n"
      u"\"title\"        指定子窗口的标题。\n"
      u"/d directory   在指定的目录中启动程序。\n"
      u"/b             不为程序创建新的控制台。\n"
      u"/i             使用全新的环境变量启动程序。\n"
      u"/min           以最小化方式启动程序。\n"
      u"/max           以最大化方式启动程序。\n"
      u"/low           以空闲优先级类启动程序。\n"
      u"/normal        以正常优先级类启动程序。\n"
      u"/high          以高优先级类启动程序。\n"
      u"/realtime      以实时优先级类启动程序。\n"
      u"/abovenormal   以高于正常优先级类启动程序。\n"
      u"/belownormal   以低于正常优先级类启动程序。\n"
      u"/node n        在指定的 NUMA 节点上启动程序。\n"
      u"/affinity mask 以指定的处理器关联掩码启动程序。\n"
      u"/machine arch  强制使用特定的架构（x86,arm,amd64,arm64）。\n"
      u"/wait          等待程序结束，然后以其退出代码退出。\n"
      u"/unix          使用 Unix 文件名，并像 Windows 资源管理器那样启动文件。\n"
      u"/exec          执行指定的文件（供 Quor 内部使用）。\n"
      u"/ProgIDOpen    使用指定的 progID 打开文档。\n"
      u"/?             显示此帮助并退出。\n" },
    { MSG_LAUNCH_FAILED,
      u"无法启动应用程序，或者没有与指定文件关联的应用程序。\n"
      u"ShellExecuteEx 失败" },
    { MSG_UNIX_NAME_FAILED,
      u"无法将指定的 Unix 文件名转换为 DOS 文件名。" },
QUOR_STRINGTABLE_END(0x0804)
