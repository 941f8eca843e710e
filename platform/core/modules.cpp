/*
 * kernel32 modules: GetModuleHandleW, GetProcAddress.
 *
 * A module is a shared object of the dynamic linker and an HMODULE its dlopen handle.
 * GetModuleHandleW(NULL) is the running executable, whose handle finds symbols in the
 * program's global scope. GetModuleHandleW(name) only finds what is already loaded: the
 * soname and the file name of every loaded object are compared with the name, so a library
 * preloaded by its path (LD_PRELOAD=/x/ntdll.dll) answers to "ntdll.dll"; a name with a
 * slash is asked of the dynamic linker with RTLD_NOLOAD. As on Windows a bare name matches
 * ignoring case (ASCII letters: "NTDLL.DLL" is ntdll.dll), a name without a suffix
 * gets ".dll", and the call takes no reference: the extra count that dlopen adds is
 * dropped again at once, and the handle stays good while the object stays loaded.
 * Failures set ERROR_MOD_NOT_FOUND and ERROR_PROC_NOT_FOUND.
 *
 * The debug runtime binds its entry points through these two calls from inside a debug
 * statement, so their trace would recurse into the binding: a per-thread guard keeps the
 * calls that a trace of this file causes from tracing again.
 */
#include "core/guard.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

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

/* The soname of a loaded object, from its dynamic section, or null. */
const char *soname_of(const struct dl_phdr_info *info)
{
    const ElfW(Dyn) *dyn = nullptr;
    for (int i = 0; i < info->dlpi_phnum; i++)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dyn = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dyn)
        return nullptr;
    ElfW(Addr) strtab = 0;
    ElfW(Xword) soname = 0;
    bool has_soname = false;
    for (; dyn->d_tag != DT_NULL; dyn++) {
        if (dyn->d_tag == DT_STRTAB)
            strtab = dyn->d_un.d_ptr;
        else if (dyn->d_tag == DT_SONAME)
            soname = dyn->d_un.d_val, has_soname = true;
    }
    if (!strtab || !has_soname)
        return nullptr;
    /* The dynamic linker relocates these addresses in place; an unrelocated one is an
     * offset from the load address. */
    if (strtab < info->dlpi_addr)
        strtab += info->dlpi_addr;
    return reinterpret_cast<const char *>(strtab) + soname;
}

/* Module names compare as Windows compares them, without regard to case. */
bool same_module_name(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

struct loaded_search {
    const std::string *name;
    std::string path;
};

/* Compares in memory only: asking the dynamic linker by a bare name would make it walk
 * the library search path on disk, dozens of system calls at every start. */
int match_loaded(struct dl_phdr_info *info, size_t, void *data)
{
    loaded_search *s = static_cast<loaded_search *>(data);
    const char *path = info->dlpi_name;
    if (!path || !*path)
        return 0; /* the executable itself */
    const char *slash = strrchr(path, '/');
    const char *soname = soname_of(info);
    if (!same_module_name(slash ? slash + 1 : path, s->name->c_str()) &&
        (!soname || !same_module_name(soname, s->name->c_str())))
        return 0;
    s->path = path;
    return 1;
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR name) try {
    guard g;
    if (g.outer)
        HOST_TRACE("(%s)\n", debugstr_w(name));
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
        if (unix_name.find('/') != std::string::npos) {
            h = noload(unix_name.c_str());
        } else {
            loaded_search s = {&unix_name, {}};
            h = dl_iterate_phdr(match_loaded, &s) ? noload(s.path.c_str()) : nullptr;
        }
    }
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(h);
} HOST_GUARD(HMODULE(nullptr))

FARPROC GetProcAddress(HMODULE module, LPCSTR name) try {
    guard g;
    if (g.outer)
        HOST_TRACE("(%p, %s)\n", static_cast<void *>(module), name ? name : "(null)");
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
} HOST_GUARD(FARPROC(nullptr))
