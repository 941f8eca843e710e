/* Japanese (0x0011). */
#include <quorres.h>
#include "resource.h"

// Provides all three messages in Japanese, so nothing here depends on the English macros. The help
// is one string built from adjacent literals, and usage() prints it through fatal_string and exits
// with code 1, even for "/?". Option words stay in ASCII because is_option compares what the user
// types with those spellings; only the descriptions and the operand names are translated.
// "/affinity mask" is 14 characters, so descriptions start after a 15-character field.
QUOR_STRINGTABLE_BEGIN(0x0011)
    { MSG_USAGE,
      u"プログラムを起動するか、文書をその拡張子のファイルに通常使われるプログラムで\n"
      u"開きます。\n"
      u"使い方:\n"
      u"elvet [オプション] プログラムファイル名 [...]\n"
      u"elvet [オプション] 文書ファイル名\n"
      u"\n"
      u"オプション:\n"
      u"\"title\"        子ウィンドウのタイトルを指定します。\n"
      u"/d directory   指定したディレクトリでプログラムを起動します。\n"
      u"/b             プログラム用に新しいコンソールを作成しません。\n"
      u"/i             新しい環境変数でプログラムを起動します。\n"
      u"/min           プログラムを最小化した状態で起動します。\n"
      u"/max           プログラムを最大化した状態で起動します。\n"
      u"/low           プログラムをアイドル優先度クラスで起動します。\n"
      u"/normal        プログラムを通常優先度クラスで起動します。\n"
      u"/high          プログラムを高優先度クラスで起動します。\n"
      u"/realtime      プログラムをリアルタイム優先度クラスで起動します。\n"
      u"/abovenormal   プログラムを通常以上の優先度クラスで起動します。\n"
      u"/belownormal   プログラムを通常以下の優先度クラスで起動します。\n"
      u"/node n        指定した NUMA ノードでプログラムを起動します。\n"
      u"/affinity mask 指定したアフィニティ マスクでプログラムを起動します。\n"
      u"/machine arch  特定のアーキテクチャの使用を強制します (x86,arm,amd64,arm64)。\n"
      u"/wait          プログラムの終了を待ち、その終了コードで終了します。\n"
      u"/unix          Unix ファイル名のファイルをエクスプローラーと同様に起動します。\n"
      u"/exec          指定したファイルを実行します (Quor 内部用)。\n"
      u"/ProgIDOpen    指定した progID を使って文書を開きます。\n"
      u"/?             このヘルプを表示して終了します。\n" },
    { MSG_LAUNCH_FAILED,
      u"アプリケーションを起動できなかったか、指定したファイルに関連付けられたアプリケーションがありません。\n"
      u"ShellExecuteEx が失敗しました" },
    { MSG_UNIX_NAME_FAILED,
      u"指定した Unix ファイル名を DOS ファイル名に変換できませんでした。" },
QUOR_STRINGTABLE_END(0x0011)
