/* cmd.exe's string-table entries (one file per language in lang/). */
#ifndef CMD_RESOURCE_H
#define CMD_RESOURCE_H

#define MSG_CMD_USAGE 101
#define MSG_CMD_BAD_SWITCH 102
#define MSG_CMD_NOT_A_SWITCH 103
#define MSG_CMD_SHELL_FAILED 104

#endif
