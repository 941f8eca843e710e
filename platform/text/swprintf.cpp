/*
 * swprintf for WCHAR with the platform's conventions: in a wide format %s and %ls take
 * WCHAR strings, %hs a char string, %c a WCHAR and %hc a char. Integers, flags, width,
 * precision ('*' too) and the length modifiers h, hh, l, ll, z, j, t and I64 are accepted.
 * The result never overruns the buffer: it returns -1 when the text and its terminator do
 * not fit, after writing as much as fits and terminating it.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

struct sink {
    WCHAR *buf;
    size_t size;
    size_t len = 0;
    bool overflow = false;

    void put(WCHAR c)
    {
        if (len + 1 < size)
            buf[len] = c;
        else
            overflow = true;
        len++;
    }
    void pad(WCHAR c, long n)
    {
        while (n-- > 0)
            put(c);
    }
};

void put_field(sink &out, const WCHAR *w, const char *a, size_t n, bool left, long width)
{
    long padding = width > long(n) ? width - long(n) : 0;
    if (!left)
        out.pad(u' ', padding);
    for (size_t i = 0; i < n; i++)
        out.put(w ? w[i] : WCHAR((unsigned char)a[i]));
    if (left)
        out.pad(u' ', padding);
}

} // namespace

int vswprintf(WCHAR *buffer, size_t size, const WCHAR *format, va_list args)
{
    sink out{buffer, size};
    va_list ap;
    va_copy(ap, args);

    for (const WCHAR *f = format; *f; f++) {
        if (*f != u'%') {
            out.put(*f);
            continue;
        }
        f++;
        if (*f == u'%') {
            out.put(u'%');
            continue;
        }
        /* flags */
        char flags[8];
        int nflags = 0;
        bool left = false;
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') {
            if (*f == u'-')
                left = true;
            if (nflags < 6)
                flags[nflags++] = char(*f);
            f++;
        }
        flags[nflags] = 0;
        /* width */
        long width = 0;
        if (*f == u'*') {
            width = va_arg(ap, int);
            if (width < 0)
                left = true, width = -width;
            f++;
        } else {
            while (*f >= u'0' && *f <= u'9')
                width = width * 10 + (*f++ - u'0'), width = width > 100000 ? 100000 : width;
        }
        /* precision */
        long prec = -1;
        if (*f == u'.') {
            f++;
            prec = 0;
            if (*f == u'*') {
                prec = va_arg(ap, int);
                f++;
            } else {
                while (*f >= u'0' && *f <= u'9')
                    prec = prec * 10 + (*f++ - u'0'), prec = prec > 100000 ? 100000 : prec;
            }
        }
        /* length */
        enum { none, hh, h, l, ll, z } length = none;
        if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
            length = ll, f += 3;
        } else if (*f == u'h') {
            f++;
            length = h;
            if (*f == u'h')
                length = hh, f++;
        } else if (*f == u'l') {
            f++;
            length = l;
            if (*f == u'l')
                length = ll, f++;
        } else if (*f == u'z' || *f == u'j' || *f == u't') {
            length = z, f++;
        }

        WCHAR conv = *f;
        if (!conv)
            break;
        switch (conv) {
        case u's':
        case u'S': {
            /* s: WCHAR unless h; S: the other width (char unless l) */
            bool narrow = (conv == u's') ? (length == h) : (length != l);
            if (narrow) {
                const char *a = va_arg(ap, const char *);
                if (!a)
                    a = "(null)";
                size_t n = strlen(a);
                if (prec >= 0 && size_t(prec) < n)
                    n = size_t(prec);
                put_field(out, nullptr, a, n, left, width);
            } else {
                const WCHAR *w = va_arg(ap, const WCHAR *);
                if (!w)
                    w = u"(null)";
                size_t n = 0;
                while (w[n] && (prec < 0 || n < size_t(prec)))
                    n++;
                put_field(out, w, nullptr, n, left, width);
            }
            break;
        }
        case u'c':
        case u'C': {
            WCHAR c = WCHAR(va_arg(ap, int));
            put_field(out, &c, nullptr, 1, left, width);
            break;
        }
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        case u'p': {
            /* Integers go through snprintf: the digits are ASCII in every case. */
            char conversion[32], digits[128];
            char *p = conversion;
            *p++ = '%';
            strcpy(p, flags);
            p += strlen(flags);
            p += snprintf(p, 24, "%ld", width);
            if (prec >= 0)
                p += snprintf(p, 16, ".%ld", prec);
            int n;
            if (conv == u'p') {
                strcpy(p, "p");
                n = snprintf(digits, sizeof digits, conversion, va_arg(ap, void *));
            } else {
                bool is_signed = conv == u'd' || conv == u'i';
                strcpy(p, "ll");
                p[2] = char(conv == u'i' ? 'd' : conv);
                p[3] = 0;
                long long sv = 0;
                unsigned long long uv = 0;
                switch (length) {
                case ll:
                    if (is_signed) sv = va_arg(ap, long long); else uv = va_arg(ap, unsigned long long);
                    break;
                case l:
                    if (is_signed) sv = va_arg(ap, long); else uv = va_arg(ap, unsigned long);
                    break;
                case z:
                    if (is_signed) sv = va_arg(ap, ptrdiff_t); else uv = va_arg(ap, size_t);
                    break;
                case h:
                    if (is_signed) sv = short(va_arg(ap, int)); else uv = (unsigned short)va_arg(ap, unsigned);
                    break;
                case hh:
                    if (is_signed) sv = (signed char)va_arg(ap, int); else uv = (unsigned char)va_arg(ap, unsigned);
                    break;
                default:
                    if (is_signed) sv = va_arg(ap, int); else uv = va_arg(ap, unsigned);
                    break;
                }
                n = is_signed ? snprintf(digits, sizeof digits, conversion, sv)
                              : snprintf(digits, sizeof digits, conversion, uv);
            }
            if (n < 0)
                n = 0;
            if (size_t(n) >= sizeof digits)
                n = sizeof digits - 1;
            for (int k = 0; k < n; k++)
                out.put(WCHAR((unsigned char)digits[k]));
            break;
        }
        default:
            /* An unknown conversion is copied as it stands. */
            out.put(u'%');
            out.put(conv);
            break;
        }
    }
    va_end(ap);

    if (size)
        buffer[out.len < size ? out.len : size - 1] = 0;
    if (out.overflow || out.len >= size)
        return -1;
    return int(out.len);
}

int swprintf(WCHAR *buffer, size_t size, const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = vswprintf(buffer, size, format, args);
    va_end(args);
    return r;
}
