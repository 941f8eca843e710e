/*
 * String resources: LoadStringW, and the user's interface language, which FormatMessageW
 * takes for its system texts by the same two routines (ui_language, choose_language).
 *
 * A program's string tables (quorres.h) are gathered by the linker into the section
 * "quor_strtab" of the executable; the weak bounds __start_/__stop_quor_strtab are null in
 * a program without tables, which then finds nothing.
 *
 * Decisions where Windows behaviour cannot carry over:
 *  - The interface language is chosen as gettext chooses it: LANGUAGE first (ignored
 *    when the messages locale is exactly C or POSIX, where output must not depend on it),
 *    else the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty. Of the
 *    entries of LANGUAGE the first that names a language this layer knows is taken, as
 *    gettext passes over languages it has no catalogue for. C and POSIX are English (US).
 *  - A locale name maps to a real Windows LANGID (de_AT 0x0c07); a language given
 *    without a country maps to its usual form (de 0x0407, pt 0x0816, zh 0x0804).
 *    Asturian is 0x8018 in this platform's catalogues: a private sublanguage of the
 *    Romanian primary id. Private sublanguages (0x20 and up) never take a text of
 *    another language that merely shares the primary id, in either direction.
 *  - Per entry, the text comes from the first language that has it of: the exact
 *    language, its neutral form, another of the same primary language (for Chinese one
 *    of the same script; otherwise the lowest id), then English (US).
 *  - Module: null or the running executable; any other module has no tables here.
 */
#include "core/environment.h"
#include "core/guard.h"
#include "locale/userlocale.h"

#include <windows.h>

#include <quor/debug.h>
#include <quorres.h>

#include <cstring>
#include <string>
#include <vector>

QUOR_DEFAULT_DEBUG_CHANNEL(resource);

extern "C" {
extern const struct quor_string_table __start_quor_strtab[] __attribute__((weak));
extern const struct quor_string_table __stop_quor_strtab[] __attribute__((weak));
}

namespace host {

namespace {

/* Names held in the rows, not pointed to: nothing for the loader to relocate. */
struct locale_language {
    char language[4];
    char country[3]; /* empty: the language given alone, or with another country */
    WORD langid;
};

const locale_language language_table[] = {
    {"ar", "", 0x0401}, {"ar", "EG", 0x0c01}, {"ar", "AE", 0x3801},
    {"ast", "", 0x8018},
    {"ca", "", 0x0403},
    {"cs", "", 0x0405},
    {"da", "", 0x0406},
    {"de", "", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0c07},
    {"de", "LU", 0x1007}, {"de", "LI", 0x1407},
    {"en", "", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0c09},
    {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809},
    {"en", "ZA", 0x1c09}, {"en", "IN", 0x4009},
    {"es", "", 0x0c0a}, {"es", "MX", 0x080a}, {"es", "AR", 0x2c0a},
    {"fi", "", 0x040b},
    {"fr", "", 0x040c}, {"fr", "BE", 0x080c}, {"fr", "CA", 0x0c0c},
    {"fr", "CH", 0x100c}, {"fr", "LU", 0x140c},
    {"he", "", 0x040d}, {"iw", "", 0x040d},
    {"hr", "", 0x041a}, {"hr", "BA", 0x101a},
    {"hu", "", 0x040e},
    {"it", "", 0x0410}, {"it", "CH", 0x0810},
    {"ja", "", 0x0411},
    {"ka", "", 0x0437},
    {"ko", "", 0x0412},
    {"lt", "", 0x0427},
    {"nb", "", 0x0414}, {"no", "", 0x0414}, {"nn", "", 0x0814},
    {"nl", "", 0x0413}, {"nl", "BE", 0x0813},
    {"pl", "", 0x0415},
    {"pt", "", 0x0816}, {"pt", "BR", 0x0416},
    {"ro", "", 0x0418}, {"ro", "MD", 0x0818},
    {"ru", "", 0x0419},
    {"sl", "", 0x0424},
    {"sv", "", 0x041d}, {"sv", "FI", 0x081d},
    {"tr", "", 0x041f},
    {"uk", "", 0x0422},
    {"zh", "", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0c04},
    {"zh", "SG", 0x1004}, {"zh", "MO", 0x1404},
};

bool same_ignoring_case(std::string_view a, const char *b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool private_sublanguage(WORD langid)
{
    return SUBLANGID(langid) >= 0x20;
}

/* Traditional Chinese: Taiwan, Hong Kong, Macao. */
bool traditional_chinese(WORD langid)
{
    WORD sub = SUBLANGID(langid);
    return sub == 0x01 || sub == 0x03 || sub == 0x05;
}

std::string first_set(std::initializer_list<const char *> vars)
{
    for (const char *var : vars) {
        std::optional<std::string> value = unix_getenv(var);
        if (value && !value->empty())
            return *value;
    }
    return "C";
}

} // namespace

WORD langid_from_locale(std::string_view name)
{
    size_t end = name.find_first_of("_.@");
    std::string_view lang = name.substr(0, end);
    std::string_view country;
    if (end != std::string_view::npos && name[end] == '_') {
        country = name.substr(end + 1);
        country = country.substr(0, country.find_first_of(".@"));
    }
    if (lang == "C" || lang == "POSIX")
        return 0x0409;
    WORD found = 0;
    for (const auto &entry : language_table) {
        if (!same_ignoring_case(lang, entry.language))
            continue;
        if (!entry.country[0]) {
            if (!found)
                found = entry.langid;
        } else if (same_ignoring_case(country, entry.country)) {
            return entry.langid;
        }
    }
    return found;
}

WORD ui_language()
{
    std::string messages = first_set({"LC_ALL", "LC_MESSAGES", "LANG"});
    if (messages != "C" && messages != "POSIX") {
        std::string list = unix_getenv("LANGUAGE").value_or("");
        std::string_view rest = list;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (entry.empty())
                continue;
            if (WORD id = langid_from_locale(entry))
                return id;
        }
    }
    return langid_from_locale(messages);
}

WORD choose_language(WORD wanted, const WORD *available, size_t count)
{
    auto has = [&](WORD id) {
        for (size_t i = 0; i < count; i++)
            if (available[i] == id)
                return true;
        return false;
    };
    if (wanted && has(wanted))
        return wanted;
    if (wanted && !private_sublanguage(wanted)) {
        WORD primary = PRIMARYLANGID(wanted);
        if (has(MAKELANGID(primary, 0)))
            return MAKELANGID(primary, 0);
        WORD best = 0;
        bool best_same_script = false;
        for (size_t i = 0; i < count; i++) {
            WORD id = available[i];
            if (PRIMARYLANGID(id) != primary || private_sublanguage(id))
                continue;
            bool same_script =
                primary != 0x04 || traditional_chinese(id) == traditional_chinese(wanted);
            if (!best || (same_script && !best_same_script) ||
                (same_script == best_same_script && id < best)) {
                best = id;
                best_same_script = same_script;
            }
        }
        if (best)
            return best;
    }
    return has(0x0409) ? 0x0409 : 0;
}

} // namespace host

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) try
{
    HOST_TRACE("(%p, %u, %p, %d)\n", (void *)instance, id, (void *)buffer, size);
    if (!buffer || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const quor_string_table *begin = __start_quor_strtab, *end = __stop_quor_strtab;
    if (instance && instance != GetModuleHandleW(nullptr))
        begin = end = nullptr;

    /* The languages that have this entry, and where its text is. */
    std::vector<WORD> languages;
    std::vector<const char16_t *> texts;
    for (const quor_string_table *t = begin; t && t < end; t++) {
        if (const char16_t *found = t->strings()->find(id)) {
            languages.push_back(t->language);
            texts.push_back(found);
        }
    }
    WORD wanted = host::ui_language();
    WORD lang = host::choose_language(wanted, languages.data(), languages.size());
    const char16_t *text = nullptr;
    for (size_t i = 0; i < languages.size() && !text; i++)
        if (languages[i] == lang)
            text = texts[i];
    if (!text) {
        HOST_TRACE("no string %u for language %04x\n", id, wanted);
        if (size > 0)
            buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    size_t len = wcslen(text);
    HOST_TRACE("string %u: language %04x (asked %04x), %zu characters\n", id, lang, wanted, len);
    if (size == 0) {
        /* As on Windows: the buffer receives a pointer to the read-only text itself. */
        const WCHAR *ro = text;
        std::memcpy(buffer, &ro, sizeof(ro));
        return int(len);
    }
    if (len > size_t(size - 1))
        len = size_t(size - 1);
    std::memcpy(buffer, text, len * sizeof(WCHAR));
    buffer[len] = 0;
    return int(len);
}
HOST_GUARD(0)
