/*
 * Unix bytes <-> UTF-16, lossless in the direction that matters: any byte string survives
 * utf8_to_utf16 followed by utf16_to_utf8. Bytes that are not part of valid UTF-8 (stray
 * continuation bytes, overlong forms, encoded surrogates, values past U+10FFFF, truncated
 * sequences) become the lone surrogates U+DC80..U+DCFF, which map back to the byte.
 */
#include "text/text.h"

namespace host {

size_t utf8_to_utf16(std::string_view in, char16_t *out)
{
    const auto *s = reinterpret_cast<const unsigned char *>(in.data());
    size_t n = in.size(), i = 0, o = 0;

    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            out[o++] = char16_t(c);
            i++;
            continue;
        }
        size_t len;
        unsigned cp, min;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2, cp = c & 0x1f, min = 0x80;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3, cp = c & 0x0f, min = 0x800;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            out[o++] = char16_t(0xdc00 + c);
            i++;
            continue;
        }
        bool ok = i + len <= n;
        for (size_t k = 1; ok && k < len; k++) {
            if ((s[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        if (!ok || cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            out[o++] = char16_t(0xdc00 + c);
            i++;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[o++] = char16_t(0xd800 + (cp >> 10));
            out[o++] = char16_t(0xdc00 + (cp & 0x3ff));
        } else {
            out[o++] = char16_t(cp);
        }
        i += len;
    }
    return o;
}

std::u16string utf8_to_utf16(std::string_view in)
{
    std::u16string out(in.size(), u'\0');
    out.resize(utf8_to_utf16(in, &out[0]));
    return out;
}

static void put_utf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xc0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xe0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(char(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(char(0x80 | (cp & 0x3f)));
    }
}

std::string utf16_to_utf8(std::u16string_view in)
{
    std::string out;
    out.reserve(in.size());
    size_t n = in.size();

    for (size_t i = 0; i < n; i++) {
        unsigned c = in[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && in[i + 1] >= 0xdc00 && in[i + 1] <= 0xdfff) {
            put_utf8(out, 0x10000 + ((c - 0xd800) << 10) + (in[i + 1] - 0xdc00));
            i++;
        } else if (c >= 0xdc80 && c <= 0xdcff) {
            out.push_back(char(c - 0xdc00)); /* a byte that was not valid UTF-8 */
        } else {
            /* Other lone surrogates cannot come from Unix text; keep them visible. */
            put_utf8(out, c);
        }
    }
    return out;
}

} // namespace host
