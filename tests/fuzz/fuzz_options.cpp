// The command line on the recording fake: the option loop alone and then both stages,
// for any argument vector (the input split at NUL bytes, UTF-8 with any bytes). Each run
// ends in a target, the usage text or a fatal message (ExitProcess returns control here),
// never in a crash or an overrun, and the target's index stays inside the vector.
#include "elvet.h"
#include "fake/fake.h"
#include "keeps_memory.h"
#include "text/text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (setenv("QUORDEBUG", "-all", 1), true);
    (void)quiet;
    if (size > 4096)
        return 0;
    std::vector<std::u16string> args{u"elvet"};
    std::string in(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; at <= in.size() && args.size() < 64;) {
        size_t end = in.find('\0', at);
        if (end == std::string::npos)
            end = in.size();
        args.push_back(host::utf8_to_utf16(in.substr(at, end - at)));
        at = end + 1;
    }
    std::vector<WCHAR *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = int(args.size());

    fake::reset();
    fake::files[u"C:\\cwd\\prog.exe"] = FILE_ATTRIBUTE_NORMAL;
    fake::env[u"PATH"] = u"C:\\bin;C:\\cwd";
    int first = 0;
    const WCHAR *file = nullptr;
    BOOL unix_mode = FALSE, progid_open = FALSE;
    int code = fake::run(
        [&] { first = parse_command_line(argc, argv.data(), &file, &unix_mode, &progid_open); });
    if (code == -1 && (first < 1 || first > argc))
        abort();

    fake::reset();
    fake::files[u"C:\\cwd\\prog.exe"] = FILE_ATTRIBUTE_NORMAL;
    fake::run([&] {
        first = parse_command_line(argc, argv.data(), &file, &unix_mode, &progid_open);
        resolve_target(file, argv.data() + first, unix_mode, progid_open);
    });
    return 0;
}
