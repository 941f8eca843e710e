/*
 * kernel32 modules: GetModuleHandleW, GetProcAddress.
 *
 * A module is a shared object of the dynamic linker and an HMODULE its dlopen handle.
 * GetModuleHandleW(NULL) is the running executable, whose handle finds symbols in the
 * program's global scope. GetModuleHandleW(name) only finds what is already loaded: dlopen
 * with RTLD_NOLOAD matches the soname or the path the object was loaded by; failing that,
 * the file name of every loaded object is compared, so a library preloaded by its path
 * (LD_PRELOAD=/x/ntdll.dll) answers to "ntdll.dll". As on Windows a name without a suffix
 * gets ".dll", and the call takes no reference: the extra count that dlopen adds is
 * dropped again at once, and the handle stays good while the object stays loaded.
 * Failures set ERROR_MOD_NOT_FOUND and ERROR_PROC_NOT_FOUND.
 *
 * The debug runtime binds its entry points through these two calls from inside a debug
 * statement, so their trace would recurse into the binding: a per-thread guard keeps the
 * calls that a trace of this file causes from tracing again.
 */
#include <windows.h>

#include <quor/debug.h>

#include "host.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>

QUOR_DEFAULT_DEBUG_CHANNEL(module);

namespace {

thread_local bool in_module_call = false;

struct guard {
    bool outer;
    guard() : outer(!in_module_call) { in_module_call = true; }
    ~guard()
    {
        if (outer)
            in_module_call = false;
    }
};

void *noload(const char *name)
{
    void *h = dlopen(name, RTLD_NOLOAD | RTLD_LAZY);
    if (h)
        dlclose(h); /* GetModuleHandleW takes no reference */
    return h;
}

struct base_search {
    const std::string *name;
    std::string path;
};

int match_base_name(struct dl_phdr_info *info, size_t, void *data)
{
    base_search *s = static_cast<base_search *>(data);
    const char *path = info->dlpi_name;
    if (!path || !*path)
        return 0;
    const char *slash = strrchr(path, '/');
    if (strcmp(slash ? slash + 1 : path, s->name->c_str()) != 0)
        return 0;
    s->path = path;
    return 1;
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR name)
{
    guard g;
    if (g.outer)
        TRACE("(%s)\n", debugstr_w(name));
    void *h;
    if (!name) {
        h = dlopen(nullptr, RTLD_LAZY);
        if (h)
            dlclose(h);
    } else {
        std::string unix_name = host::utf16_to_utf8(name);
        size_t slash = unix_name.rfind('/');
        if (unix_name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
            unix_name += ".dll";
        h = noload(unix_name.c_str());
        if (!h && unix_name.find('/') == std::string::npos) {
            base_search s = {&unix_name, {}};
            if (dl_iterate_phdr(match_base_name, &s))
                h = noload(s.path.c_str());
        }
    }
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(h);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    guard g;
    if (g.outer)
        TRACE("(%p, %s)\n", static_cast<void *>(module), name ? name : "(null)");
    /* Windows also takes an ordinal (a value below 0x10000); a shared object has none. */
    if (!module || reinterpret_cast<uintptr_t>(name) < 0x10000) {
        SetLastError(module ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void *sym = dlsym(module, name);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}
