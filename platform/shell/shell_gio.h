/*
 * GIO for the shell, loaded on first use with dlopen and reached only through a table of
 * pointers. Linking GIO would cost every start of elvet (a direct start included) the
 * loading of GLib, GObject and GIO; only opening a document, a folder or a URL needs it.
 * The GLib headers give the types and the signatures; nothing of GLib is linked.
 */
#ifndef QUOR_SHELL_GIO_H
#define QUOR_SHELL_GIO_H

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <windows.h>

namespace host {

#define QUOR_GIO_FUNCTIONS(X)                                                              \
    X(g_free)                                                                              \
    X(g_error_free)                                                                        \
    X(g_list_append)                                                                       \
    X(g_list_free)                                                                         \
    X(g_spawn_error_quark)                                                                 \
    X(g_io_error_quark)                                                                    \
    X(g_key_file_new)                                                                      \
    X(g_key_file_free)                                                                     \
    X(g_key_file_load_from_file)                                                           \
    X(g_key_file_set_boolean)                                                              \
    X(g_log_set_default_handler)                                                           \
    X(g_log_set_writer_func)                                                               \
    X(g_set_printerr_handler)                                                              \
    X(g_object_unref)                                                                      \
    X(g_type_check_instance_is_a)                                                          \
    X(g_file_new_for_path)                                                                 \
    X(g_file_new_for_uri)                                                                  \
    X(g_file_get_uri)                                                                      \
    X(g_file_get_path)                                                                     \
    X(g_file_query_info)                                                                   \
    X(g_file_info_get_content_type)                                                        \
    X(g_app_info_get_default_for_type)                                                     \
    X(g_app_info_get_default_for_uri_scheme)                                               \
    X(g_app_info_get_id)                                                                   \
    X(g_app_info_supports_uris)                                                            \
    X(g_desktop_app_info_get_type)                                                         \
    X(g_desktop_app_info_new)                                                              \
    X(g_desktop_app_info_new_from_keyfile)                                                 \
    X(g_desktop_app_info_get_boolean)                                                      \
    X(g_desktop_app_info_get_filename)                                                     \
    X(g_desktop_app_info_launch_uris_as_manager)

struct gio_table {
#define QUOR_GIO_SLOT(name) decltype(&::name) name;
    QUOR_GIO_FUNCTIONS(QUOR_GIO_SLOT)
#undef QUOR_GIO_SLOT
};

/* The table with every function resolved, or null when GIO cannot be loaded (a warn line
 * says why) or a fatal GLib message ended one of its calls. Loaded once for the life of
 * the process and never unloaded: GLib cannot be. A call that a fatal message ends
 * returns 0 (null, FALSE); every call after it returns 0 at once. */
const gio_table *gio();
/* Has a fatal GLib message ended a call? GLib is then not entered again. */
bool gio_failed();
/* The system code of the reason that message gave (ERROR_TOO_MANY_OPEN_FILES,
 * ERROR_NOT_ENOUGH_QUOTA, ERROR_NOT_ENOUGH_MEMORY); ERROR_SUCCESS while none ended a call. */
DWORD gio_failure();

} // namespace host

#endif /* QUOR_SHELL_GIO_H */
