/* System messages: a text for every code the layer reports, inserts, buffers. */
#include "host.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

// Checks FormatMessageW on system messages and on format strings. system_text asks for a code's
// text in an allocated buffer with one insert from an array, from_string passes a variable
// argument list, and direct calls cover a caller's own buffer and the requests that must be
// refused. This table drives the first test, which covers only the codes listed here.
const DWORD layer_codes[] = {
    ERROR_SUCCESS,          ERROR_FILE_NOT_FOUND,       ERROR_PATH_NOT_FOUND,
    ERROR_ACCESS_DENIED,    ERROR_INVALID_HANDLE,       ERROR_NOT_ENOUGH_MEMORY,
    ERROR_OUTOFMEMORY,      ERROR_NO_MORE_FILES,        ERROR_BAD_LENGTH,  ERROR_GEN_FAILURE,
    ERROR_NOT_SUPPORTED,    ERROR_INVALID_PARAMETER,    ERROR_INSUFFICIENT_BUFFER,
    ERROR_INVALID_NAME,     ERROR_BAD_EXE_FORMAT,       ERROR_ENVVAR_NOT_FOUND,
    ERROR_FILENAME_EXCED_RANGE, ERROR_DIRECTORY,        ERROR_MR_MID_NOT_FOUND,
    ERROR_NO_ASSOCIATION,   ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_FILE_EXISTS,
    ERROR_MOD_NOT_FOUND,    ERROR_PROC_NOT_FOUND,       ERROR_ALREADY_EXISTS,
};

/* What the launcher does: allocate, system text, one string insert. */
std::u16string system_text(DWORD code, const WCHAR *insert, DWORD *status = nullptr)
{
    DWORD_PTR args[1] = {reinterpret_cast<DWORD_PTR>(insert)};
    WCHAR *text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of the pointer
    // to set, hence the cast; with FORMAT_MESSAGE_ARGUMENT_ARRAY the last argument is a plain
    // array of pointer-sized values.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0,
                             reinterpret_cast<va_list *>(args));
    if (status)
        *status = n;
    // Copied before LocalFree below releases the buffer; n does not count the terminator, which is
    // checked separately.
    std::u16string out = n ? std::u16string(text, n) : std::u16string();
    if (n) {
        EXPECT_EQ(text[n], 0);
    }
    LocalFree(text);
    return out;
}

TEST(Messages, EveryCodeOfTheLayerHasAPlainText)
{
    for (DWORD code : layer_codes) {
        std::u16string text = system_text(code, u"C:\\x\\prog.exe");
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), u'\n') << code;
        EXPECT_EQ(text.find(u'\r'), std::u16string::npos) << code;
        EXPECT_EQ(text.find(u'%'), std::u16string::npos) << code; /* all inserts filled */
        /* The same text, inserts left alone, into a caller's buffer. */
        WCHAR buf[512];
        // Ignoring inserts lets a text with %1 succeed although no arguments are given.
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buf, 512, nullptr);
        EXPECT_GT(n, 0u) << code;
        EXPECT_EQ(buf[n], 0);
    }
}

TEST(Messages, FirstInsertIsTheFileName)
{
    EXPECT_EQ(system_text(ERROR_BAD_EXE_FORMAT, u"C:\\x\\prog.exe"),
              u"C:\\x\\prog.exe is not a program this system can run.");
    EXPECT_NE(system_text(ERROR_FILE_NOT_FOUND, u"notepad").find(u"notepad"),
              std::u16string::npos);
    EXPECT_EQ(system_text(ERROR_BAD_EXE_FORMAT, nullptr),
              u"(null) is not a program this system can run.");
    /* A name full of '%' is inserted as it is, never read as a format. */
    EXPECT_EQ(system_text(ERROR_BAD_EXE_FORMAT, u"%1%n%2!s!"),
              u"%1%n%2!s! is not a program this system can run.");

    WCHAR buf[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_BAD_EXE_FORMAT, 0, buf, 256, nullptr);
    EXPECT_EQ(std::u16string(buf, n), u"%1 is not a program this system can run.");
}

TEST(Messages, UnknownCodeAndBadRequests)
{
    // Starts at 1 so that the 0 expected below must have come from the call.
    DWORD status = 1;
    SetLastError(0);
    EXPECT_EQ(system_text(123456, u"x", &status), u"");
    EXPECT_EQ(status, 0u);
    // system_text calls LocalFree after the failed call, so this holds only while LocalFree leaves
    // the last error alone.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));

    WCHAR buf[16];
    /* Inserts wanted but none given. */
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_BAD_EXE_FORMAT, 0, buf,
                             16, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    /* The caller's buffer too small. */
    SetLastError(0);
    // A text that does not fit in 16 units with its terminator gives 0, not the size needed.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_ACCESS_DENIED, 0, buf, 16, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

std::u16string from_string(const WCHAR *format, ...)
{
    va_list ap;
    va_start(ap, format);
    WCHAR buf[256];
    // Without the array flag the arguments are read from the va_list, each with the type its
    // insert names. On failure n is 0, so the caller sees an empty string.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buf, 256, &ap);
    va_end(ap);
    return std::u16string(buf, n);
}

TEST(Messages, InsertFormatsAndEscapes)
{
    EXPECT_EQ(from_string(u"%1 and %2", u"one", u"two"), u"one and two");
    EXPECT_EQ(from_string(u"%1!d! items, %2!04x!", -3, 0xab), u"-3 items, 00ab");
    EXPECT_EQ(from_string(u"[%1!5s!]", u"ab"), u"[   ab]");
    EXPECT_EQ(from_string(u"%1!hs!", "narrow"), u"narrow");
    // The inserts read 64, 64 and 32 bits in turn, so the values passed must have these widths.
    EXPECT_EQ(from_string(u"%1!I64d! %2!I64x! %3!I32u!", -5LL, 0x123456789ULL, 7u),
              u"-5 123456789 7");
    // %0 ends the text, so the word after it is dropped; %n gives a carriage return and a line
    // feed.
    EXPECT_EQ(from_string(u"100%% sure%.%t|%n|%0 never"), u"100% sure.\t|\r\n|");

    // The third element is the number itself, not a pointer, because %3!u! reads it as an unsigned
    // value.
    DWORD_PTR args[3] = {reinterpret_cast<DWORD_PTR>(u"a"), reinterpret_cast<DWORD_PTR>(u"b"),
                         42};
    WCHAR buf[64];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             u"%2%1%3!u!%1", 0, 0, buf, 64, reinterpret_cast<va_list *>(args));
    EXPECT_EQ(std::u16string(buf, n), u"ba42a"); /* any order from an array */
}

} // namespace
