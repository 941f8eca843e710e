/*
 * swprintf for WCHAR with the platform's conventions: in a wide format %s and %ls take
 * WCHAR strings, %hs a char string, %c a WCHAR and %hc a char. Integers, flags, width,
 * precision ('*' too) and the length modifiers h, hh, l, ll, z, j, t and I64 are accepted.
 * The result never overruns the buffer: it returns -1 when the text and its terminator do
 * not fit, after writing as much as fits and terminating it. Widths and precisions are
 * capped at 100000; numbers are padded here, not in a fixed buffer, so a wide field is
 * never cut short.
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

/* One conversion as the format gives it: %[flags][width][.precision][length]conversion. */
struct directive {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    long width = 0;
    long prec = -1; /* none */
    enum { none, hh, h, l, ll, z } length = none;
    WCHAR conv = 0;
};

/* A width or precision written out, capped so that no sum of them can overflow. */
long read_number(const WCHAR *&f)
{
    long n = 0;
    while (*f >= u'0' && *f <= u'9') {
        n = n * 10 + (*f++ - u'0');
        if (n > 100000)
            n = 100000;
    }
    return n;
}

void parse_flags(const WCHAR *&f, directive &s)
{
    for (;; f++) {
        switch (*f) {
        case u'-': s.left = true; break;
        case u'+': s.plus = true; break;
        case u' ': s.space = true; break;
        case u'#': s.alt = true; break;
        case u'0': s.zero = true; break;
        default: return;
        }
    }
}

void parse_width_and_precision(const WCHAR *&f, va_list &ap, directive &s)
{
    if (*f == u'*') {
        long w = va_arg(ap, int);
        if (w < 0)
            s.left = true, w = -w;
        s.width = w > 100000 ? 100000 : w;
        f++;
    } else {
        s.width = read_number(f);
    }
    if (*f != u'.')
        return;
    f++;
    if (*f == u'*') {
        long p = va_arg(ap, int);
        s.prec = p < 0 ? -1 : p > 100000 ? 100000 : p; /* a negative one counts as none */
        f++;
    } else {
        s.prec = read_number(f);
    }
}

void parse_length(const WCHAR *&f, directive &s)
{
    if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
        s.length = directive::ll, f += 3;
    } else if (*f == u'h') {
        s.length = (*++f == u'h') ? (f++, directive::hh) : directive::h;
    } else if (*f == u'l') {
        s.length = (*++f == u'l') ? (f++, directive::ll) : directive::l;
    } else if (*f == u'z' || *f == u'j' || *f == u't') {
        s.length = directive::z, f++;
    }
}

/* Reads the conversion after a '%'; f is left on its conversion character. */
directive parse_directive(const WCHAR *&f, va_list &ap)
{
    directive s;
    parse_flags(f, s);
    parse_width_and_precision(f, ap, s);
    parse_length(f, s);
    s.conv = *f;
    return s;
}

void put_string(sink &out, const directive &s, va_list &ap)
{
    /* s: WCHAR unless h; S: the other width (char unless l). */
    bool narrow = (s.conv == u's') ? (s.length == directive::h) : (s.length != directive::l);
    if (narrow) {
        const char *a = va_arg(ap, const char *);
        if (!a)
            a = "(null)";
        size_t n = 0;
        while (a[n] && (s.prec < 0 || n < size_t(s.prec)))
            n++;
        put_field(out, nullptr, a, n, s.left, s.width);
    } else {
        const WCHAR *w = va_arg(ap, const WCHAR *);
        if (!w)
            w = u"(null)";
        size_t n = 0;
        while (w[n] && (s.prec < 0 || n < size_t(s.prec)))
            n++;
        put_field(out, w, nullptr, n, s.left, s.width);
    }
}

void put_char(sink &out, const directive &s, va_list &ap)
{
    WCHAR c = WCHAR(va_arg(ap, int));
    put_field(out, &c, nullptr, 1, s.left, s.width);
}

/* The argument of an integer conversion as its length says, widened; *negative tells
 * the sign of a signed one and the magnitude is returned. */
unsigned long long integer_argument(const directive &s, va_list &ap, bool *negative)
{
    bool is_signed = s.conv == u'd' || s.conv == u'i';
    long long v;
    unsigned long long u;
    switch (s.length) {
    case directive::ll: v = is_signed ? va_arg(ap, long long) : 0; u = is_signed ? 0 : va_arg(ap, unsigned long long); break;
    case directive::l: v = is_signed ? va_arg(ap, long) : 0; u = is_signed ? 0 : va_arg(ap, unsigned long); break;
    case directive::z: v = is_signed ? va_arg(ap, ptrdiff_t) : 0; u = is_signed ? 0 : va_arg(ap, size_t); break;
    case directive::h: v = is_signed ? short(va_arg(ap, int)) : 0; u = is_signed ? 0 : (unsigned short)va_arg(ap, unsigned); break;
    case directive::hh: v = is_signed ? (signed char)va_arg(ap, int) : 0; u = is_signed ? 0 : (unsigned char)va_arg(ap, unsigned); break;
    default: v = is_signed ? va_arg(ap, int) : 0; u = is_signed ? 0 : va_arg(ap, unsigned); break;
    }
    *negative = is_signed && v < 0;
    if (!is_signed)
        return u;
    /* The magnitude in unsigned arithmetic, so that the most negative value has one. */
    return *negative ? 0ull - (unsigned long long)v : (unsigned long long)v;
}

/* Pads a formatted number (prefix, then digits) to the width: blanks before it, blanks
 * after it when left-aligned, or zeros between the two with '0' and no precision. */
void put_number(sink &out, const directive &s, const char *prefix, const char *digits, long zeros)
{
    long len = long(strlen(prefix)) + zeros + long(strlen(digits));
    long padding = s.width > len ? s.width - len : 0;
    bool zero_pad = s.zero && !s.left && s.prec < 0;
    if (!s.left && !zero_pad)
        out.pad(u' ', padding);
    for (const char *p = prefix; *p; p++)
        out.put(WCHAR(*p));
    out.pad(u'0', zeros + (zero_pad ? padding : 0));
    for (const char *d = digits; *d; d++)
        out.put(WCHAR(*d));
    if (s.left)
        out.pad(u' ', padding);
}

void put_integer(sink &out, const directive &s, va_list &ap)
{
    bool negative;
    unsigned long long v = integer_argument(s, ap, &negative);
    char digits[32]; /* 22 octal digits at most */
    const char *conversion = s.conv == u'x' ? "%llx" : s.conv == u'X' ? "%llX" : s.conv == u'o' ? "%llo" : "%llu";
    snprintf(digits, sizeof digits, conversion, v);
    if (s.prec == 0 && v == 0)
        digits[0] = 0; /* as in C: no digits for zero at precision 0 */
    long n = long(strlen(digits));
    long zeros = s.prec > n ? s.prec - n : 0;

    const char *prefix = "";
    if (negative)
        prefix = "-";
    else if ((s.conv == u'd' || s.conv == u'i') && (s.plus || s.space))
        prefix = s.plus ? "+" : " ";
    else if (s.alt && v != 0 && (s.conv == u'x' || s.conv == u'X'))
        prefix = s.conv == u'x' ? "0x" : "0X";
    else if (s.alt && s.conv == u'o' && zeros == 0 && digits[0] != '0')
        prefix = "0";
    put_number(out, s, prefix, digits, zeros);
}

void put_pointer(sink &out, const directive &s, va_list &ap)
{
    char text[32];
    snprintf(text, sizeof text, "%p", va_arg(ap, void *));
    directive blanks = s;
    blanks.zero = false;
    put_number(out, blanks, "", text, 0);
}

/* Writes one conversion; an unknown one is copied as it stands. */
void put_conversion(sink &out, const directive &s, va_list &ap)
{
    switch (s.conv) {
    case u's':
    case u'S': put_string(out, s, ap); break;
    case u'c':
    case u'C': put_char(out, s, ap); break;
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o': put_integer(out, s, ap); break;
    case u'p': put_pointer(out, s, ap); break;
    default:
        out.put(u'%');
        out.put(s.conv);
        break;
    }
}

/* Terminates what fits; -1 when the text and its terminator did not. */
int finish(sink &out)
{
    if (out.size)
        out.buf[out.len < out.size ? out.len : out.size - 1] = 0;
    if (out.overflow || out.len >= out.size)
        return -1;
    return int(out.len);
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
        if (*++f == u'%') {
            out.put(u'%');
            continue;
        }
        directive s = parse_directive(f, ap);
        if (!s.conv)
            break; /* a format cut off after '%' */
        put_conversion(out, s, ap);
    }
    va_end(ap);
    return finish(out);
}

int swprintf(WCHAR *buffer, size_t size, const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = vswprintf(buffer, size, format, args);
    va_end(args);
    return r;
}
