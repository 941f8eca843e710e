/*
 * System messages: FormatMessageW, and LocalFree for the buffers it allocates.
 *
 * Decisions where Windows behaviour cannot carry over:
 *  - The system texts are the layer's own (resources/systexts/, one file per language),
 *    one for every error code the layer reports, without a trailing line break.
 *  - Language id 0 (and the user and system default ids, 0x0400 and 0x0800) is the
 *    user's interface language, chosen exactly as LoadStringW chooses it. An explicit id
 *    takes that language in its nearest form (de_CH 0x0807 takes German); a language the
 *    layer has no texts in gives ERROR_RESOURCE_LANG_NOT_FOUND, as on Windows. A code
 *    that a language lacks is said in English.
 *  - Sources: FORMAT_MESSAGE_FROM_SYSTEM and FORMAT_MESSAGE_FROM_STRING. There are no
 *    message tables in modules (FROM_HMODULE alone finds nothing).
 *  - Inserts %1 to %99, with an optional printf-like format between exclamation marks
 *    (%1!d!, %2!x!); without one an insert is a WCHAR string. Also %0 (stop, no line
 *    break), %n (a line break: "\r\n" as on Windows), %r, %t, %% and "%" before a blank,
 *    '.' or '!'. A null string insert shows as "(null)". The width bits of the flags are
 *    not supported: line breaks in the text are kept.
 *  - Buffers of FORMAT_MESSAGE_ALLOCATE_BUFFER come from malloc; LocalFree releases them.
 */
#include "core/guard.h"
#include "locale/userlocale.h"
#include "resources/systexts/systexts.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <cstdlib>
#include <cstring>
#include <string>

QUOR_DEFAULT_DEBUG_CHANNEL(message);

namespace {

/* The Windows limit for a formatted message, in characters. */
const size_t max_message = 0x10000;

bool user_default_language(DWORD language_id)
{
    return language_id == 0 || language_id == MAKELANGID(0, 1) || language_id == MAKELANGID(0, 2);
}

/* The system text of a code in the language asked for, or null with the reason in
 * *error: ERROR_MR_MID_NOT_FOUND for a code without text, ERROR_RESOURCE_LANG_NOT_FOUND
 * for an explicit language the layer has no texts in. */
const char16_t *find_system_text(DWORD code, DWORD language_id, DWORD *error)
{
    if (!systexts::text(code, systexts::english)) {
        *error = ERROR_MR_MID_NOT_FOUND;
        return nullptr;
    }
    size_t count;
    const WORD *available = systexts::languages(&count);
    WORD lang;
    if (user_default_language(language_id)) {
        lang = host::choose_language(host::ui_language(), available, count);
    } else {
        WORD wanted = WORD(language_id);
        lang = language_id > 0xffff ? 0 : host::choose_language(wanted, available, count);
        /* choose_language ends in English for any language; asked for by id, only the
         * language itself will do. */
        if (!lang || PRIMARYLANGID(lang) != PRIMARYLANGID(wanted)) {
            *error = ERROR_RESOURCE_LANG_NOT_FOUND;
            return nullptr;
        }
    }
    HOST_TRACE("message %u: language %04x\n", (unsigned)code, lang);
    return systexts::text(code, lang);
}

/* The inserts, fetched in order from a va_list or read from an argument array. */
struct inserts {
    va_list *list;
    bool array;
    DWORD_PTR fetched[100];
    int count = 0;

    /* Insert n (1-based) as a pointer-sized value; `kind` says how a va_list passes it
     * ('p' a pointer or pointer-sized, 'i' an int), since a va_list must be read with
     * the type it was given. */
    DWORD_PTR get(int n, char kind)
    {
        if (array)
            return reinterpret_cast<const DWORD_PTR *>(list)[n - 1];
        /* A va_list can only be read forward: earlier inserts that the text skipped are
         * taken as pointer-sized. */
        while (count < n) {
            char k = count == n - 1 ? kind : 'p';
            fetched[count] = k == 'i' ? DWORD_PTR(unsigned(va_arg(*list, int)))
                                      : DWORD_PTR(va_arg(*list, DWORD_PTR));
            count++;
        }
        return fetched[n - 1];
    }
};

void append_ascii(std::u16string &out, const char *s)
{
    while (*s)
        out.push_back(char16_t(static_cast<unsigned char>(*s++)));
}

/* Formats one insert by a printf-like conversion ("s", "ls", "d", "x", "08X", ...). */
bool format_insert(std::u16string &out, const std::string &insert_format, inserts &args, int n)
{
    std::string flags_width;
    size_t i = 0;
    while (i < insert_format.size() && std::strchr("-+ #0123456789.", insert_format[i]))
        flags_width.push_back(insert_format[i++]);
    std::string length, conv;
    /* The size prefixes of the Windows printf, I64 and I32, carry digits. */
    if (insert_format.compare(i, 3, "I64") == 0 || insert_format.compare(i, 3, "I32") == 0) {
        length = insert_format.substr(i, 3);
        i += 3;
    } else {
        while (i < insert_format.size() && std::strchr("hlLwIz", insert_format[i]))
            length.push_back(insert_format[i++]);
    }
    conv = insert_format.substr(i);
    if (conv.size() != 1 || flags_width.find('*') != std::string::npos)
        return false;
    char c = conv[0];
    if (c == 's' || c == 'S') {
        bool narrow = length == "h" || length == "hs" || (c == 'S' && length.empty());
        DWORD_PTR v = args.get(n, 'p');
        std::u16string text;
        if (!v)
            append_ascii(text, "(null)");
        else if (narrow)
            text = host::utf8_to_utf16(reinterpret_cast<const char *>(v));
        else
            text = reinterpret_cast<const WCHAR *>(v);
        if (flags_width.empty()) {
            out += text;
            return true;
        }
        /* Width and precision apply to the string as characters. */
        std::string fmt = "%" + flags_width + "ls";
        std::u16string wfmt(fmt.begin(), fmt.end());
        WCHAR buf[1024];
        if (swprintf(buf, sizeof(buf) / sizeof(buf[0]), wfmt.c_str(), text.c_str()) >= 0)
            out += buf;
        else
            out += text; /* too long to pad: the text alone */
        return true;
    }
    if (!std::strchr("diuxXoc", c))
        return false;
    bool wide_value = length == "I64" || length == "ll" || length == "I" || length == "z";
    DWORD_PTR v = args.get(n, wide_value ? 'p' : 'i');
    std::string fmt = "%" + flags_width;
    char buf[128];
    if (c == 'c') {
        out.push_back(char16_t(v));
        return true;
    }
    fmt += wide_value ? "ll" : "";
    fmt.push_back(c);
    auto print = [&](char *dst, size_t cap) {
        if (wide_value)
            return (c == 'd' || c == 'i') ? std::snprintf(dst, cap, fmt.c_str(), (long long)v)
                                          : std::snprintf(dst, cap, fmt.c_str(), (unsigned long long)v);
        return (c == 'd' || c == 'i') ? std::snprintf(dst, cap, fmt.c_str(), int(v))
                                      : std::snprintf(dst, cap, fmt.c_str(), unsigned(v));
    };
    int r = print(buf, sizeof(buf));
    if (r < 0)
        return false;
    if (size_t(r) < sizeof(buf)) {
        append_ascii(out, buf);
        return true;
    }
    /* A wide field: formatted again in full, up to the limit of a whole message (a
     * longer one fails the call for that limit). */
    std::string field(size_t(r) < max_message ? size_t(r) + 1 : max_message + 1, '\0');
    print(&field[0], field.size());
    append_ascii(out, field.c_str());
    return true;
}

/* Expands a message text; FALSE (ERROR_INVALID_PARAMETER) for a malformed insert or
 * inserts asked for without arguments. */
bool expand(const char16_t *text, bool ignore_inserts, inserts &args, std::u16string &out)
{
    for (const char16_t *p = text; *p; p++) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        char16_t c = p[1];
        if (c == 0) {
            /* A lone '%' at the end stays as it is. */
            out.push_back(u'%');
            break;
        }
        if (ignore_inserts) {
            out.push_back(u'%');
            continue;
        }
        p++;
        if (c >= u'1' && c <= u'9') {
            int n = c - u'0';
            if (p[1] >= u'0' && p[1] <= u'9')
                n = n * 10 + (*++p - u'0');
            if (!args.list)
                return false;
            std::string insert_format = "s";
            if (p[1] == u'!') {
                const char16_t *close = p + 2;
                while (*close && *close != u'!')
                    close++;
                if (!*close)
                    return false;
                insert_format.clear();
                for (const char16_t *q = p + 2; q < close; q++)
                    insert_format.push_back(char(*q < 0x80 ? *q : '?'));
                p = close;
            }
            if (!format_insert(out, insert_format, args, n))
                return false;
            continue;
        }
        switch (c) {
        case u'0': return true;
        case u'n': out += u"\r\n"; break;
        case u'r': out.push_back(u'\r'); break;
        case u't': out.push_back(u'\t'); break;
        default: out.push_back(c); break; /* %%, "% ", "%.", "%!" and the like */
        }
    }
    return true;
}

} // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                     LPWSTR buffer, DWORD size, va_list *args) try
{
    HOST_TRACE("(0x%x, %p, %u, 0x%x, %p, %u, %p)\n", (unsigned)flags, source, (unsigned)message_id,
          (unsigned)language_id, (void *)buffer, (unsigned)size, (void *)args);
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char16_t *text = nullptr;
    DWORD error = ERROR_MR_MID_NOT_FOUND;
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        text = static_cast<const char16_t *>(source);
        if (!text) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        text = find_system_text(message_id, language_id, &error);
    }
    if (!text) {
        HOST_TRACE("no text for message %u in language %04x\n", (unsigned)message_id,
                   (unsigned)language_id);
        SetLastError(error);
        return 0;
    }

    inserts ins{args, (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0, {}};
    std::u16string out;
    if (!expand(text, (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0, ins, out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (out.size() >= max_message) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }

    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        size_t units = out.size() + 1 > size ? out.size() + 1 : size;
        auto *mem = static_cast<WCHAR *>(std::malloc(units * sizeof(WCHAR)));
        if (!mem) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(mem, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
        std::memcpy(buffer, &mem, sizeof(mem));
        return DWORD(out.size());
    }
    if (out.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
    return DWORD(out.size());
}
HOST_GUARD(0)

HLOCAL LocalFree(HLOCAL mem) try
{
    std::free(mem);
    return nullptr;
}
HOST_GUARD(mem)
