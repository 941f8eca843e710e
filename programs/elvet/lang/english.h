/*
 * The English texts (0x0409), which every language without a translation of an entry
 * repeats unchanged. A translator replaces the name in the language's own file.
 */
#ifndef ELVET_LANG_ENGLISH_H
#define ELVET_LANG_ENGLISH_H

/* Defines the English texts as macros, so that a language table can put a name where its own
   literals would stand and the preprocessor pastes the text in. Adjacent u literals become one
   string, which is why no comma or semicolon stands between them or at the end, and why each line
   of a macro but its last must end in the backslash. */
#define ENGLISH_USAGE \
    u"Start a program, or open a document in the program normally used for files\n" \
    u"with that suffix.\n" \
    u"Usage:\n" \
    u"elvet [options] program_filename [...]\n" \
    u"elvet [options] document_filename\n" \
    u"\n" \
    u"Options:\n" \
    u"\"title\"        Specifies the title of the child windows.\n" \
    u"/d directory   Start the program in the specified directory.\n" \
    u"/b             Don't create a new console for the program.\n" \
    u"/i             Start the program with fresh environment variables.\n" \
    u"/min           Start the program minimized.\n" \
    u"/max           Start the program maximized.\n" \
    u"/low           Start the program in the idle priority class.\n" \
    u"/normal        Start the program in the normal priority class.\n" \
    u"/high          Start the program in the high priority class.\n" \
    u"/realtime      Start the program in the realtime priority class.\n" \
    u"/abovenormal   Start the program in the abovenormal priority class.\n" \
    u"/belownormal   Start the program in the belownormal priority class.\n" \
    u"/node n        Start the program on the specified NUMA node.\n" \
    u"/affinity mask Start the program with the specified affinity mask.\n" \
    u"/machine arch  Force using a specific architecture (x86,arm,amd64,arm64).\n" \
    u"/wait          Wait for the program to finish, then exit with its exit code.\n" \
    u"/unix          Use a Unix filename and start the file like Windows Explorer.\n" \
    u"/exec          Exec the specified file (for internal Quor usage).\n" \
    u"/ProgIDOpen    Open a document using the specified progID.\n" \
    u"/?             Display this help and exit.\n"

/* Both ways of starting, start_direct and start_shell, report failure with this entry and an error
   code beside it. The text stops without a line break, unlike the usage. */
#define ENGLISH_LAUNCH_FAILED \
    u"Application could not be started, or no application associated with the specified file.\n" \
    u"ShellExecuteEx failed"

/* A table chooses between macro and translation entry by entry: the Asturian one translates this
   message but repeats the launch failure. */
#define ENGLISH_UNIX_NAME_FAILED \
    u"Could not translate the specified Unix filename to a DOS filename."

#endif
