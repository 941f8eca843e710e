/* The launcher's string-table entries (one file per language in lang/). */
#ifndef ELVET_RESOURCE_H
#define ELVET_RESOURCE_H

#define MSG_USAGE 101
#define MSG_LAUNCH_FAILED 103
#define MSG_UNIX_NAME_FAILED 104

#endif
