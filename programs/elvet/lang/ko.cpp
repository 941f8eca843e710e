/* Korean (0x0012). */
#include <quorres.h>
#include "resource.h"

// Provides the complete Korean message set, help included. Whichever text is asked for,
// load_message copies it into the static msg buffer of 2048 WCHARs, so a text can have at most
// 2047 units before its terminator; LoadStringW cuts off a longer one. This matters for the help,
// which is by far the longest entry and must carry the whole option list in one string. Its rows
// end in "\n" alone, which write_file passes on without adding a carriage return.
QUOR_STRINGTABLE_BEGIN(0x0012)
    { MSG_USAGE,
      u"프로그램을 시작하거나, 해당 확장자의 파일에 보통 사용되는 프로그램으로\n"
      u"문서를 엽니다.\n"
      u"사용법:\n"
      u"elvet [옵션] 프로그램_파일_이름 [...]\n"
      u"elvet [옵션] 문서_파일_이름\n"
      u"\n"
      u"옵션:\n"
      u"\"title\"        자식 창의 제목을 지정합니다.\n"
      u"/d directory   지정한 디렉터리에서 프로그램을 시작합니다.\n"
      u"/b             프로그램에 새 콘솔을 만들지 않습니다.\n"
      u"/i             새 환경 변수로 프로그램을 시작합니다.\n"
      u"/min           프로그램을 최소화된 상태로 시작합니다.\n"
      u"/max           프로그램을 최대화된 상태로 시작합니다.\n"
      u"/low           프로그램을 유휴 우선 순위 클래스로 시작합니다.\n"
      u"/normal        프로그램을 보통 우선 순위 클래스로 시작합니다.\n"
      u"/high          프로그램을 높음 우선 순위 클래스로 시작합니다.\n"
      u"/realtime      프로그램을 실시간 우선 순위 클래스로 시작합니다.\n"
      u"/abovenormal   프로그램을 보통 초과 우선 순위 클래스로 시작합니다.\n"
      u"/belownormal   프로그램을 보통 미만 우선 순위 클래스로 시작합니다.\n"
      u"/node n        지정한 NUMA 노드에서 프로그램을 시작합니다.\n"
      u"/affinity mask 지정한 선호도 마스크로 프로그램을 시작합니다.\n"
      u"/machine arch  특정 아키텍처를 사용하도록 강제합니다 (x86,arm,amd64,arm64).\n"
      u"/wait          프로그램이 끝날 때까지 기다린 다음 그 종료 코드로 종료합니다.\n"
      u"/unix          Unix 파일 이름을 사용하여 Windows 탐색기처럼 파일을 시작합니다.\n"
      u"/exec          지정한 파일을 실행합니다 (Quor 내부용).\n"
      u"/ProgIDOpen    지정한 progID를 사용하여 문서를 엽니다.\n"
      u"/?             이 도움말을 표시하고 종료합니다.\n" },
    { MSG_LAUNCH_FAILED,
      u"응용 프로그램을 시작할 수 없거나, 지정한 파일에 연결된 응용 프로그램이 없습니다.\n"
      u"ShellExecuteEx 실패" },
    { MSG_UNIX_NAME_FAILED,
      u"지정한 Unix 파일 이름을 DOS 파일 이름으로 변환할 수 없습니다." },
QUOR_STRINGTABLE_END(0x0012)
