/*
 * What a debug statement costs: a disabled one on a resolved channel next to an empty
 * loop (it must be one byte test), an enabled one written to /dev/null next to fprintf of
 * the same text, and the conversion of a 100-character wide string.
 */
#include <quor/debug.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(bench);

namespace {

/* Sends standard error to /dev/null for the lifetime of one benchmark. */
struct quiet_stderr {
    int saved;
    quiet_stderr()
    {
        fflush(stderr);
        saved = dup(2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~quiet_stderr()
    {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

void EmptyLoop(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(i);
        i++;
    }
}
BENCHMARK(EmptyLoop);

void DisabledTraceOnResolvedChannel(benchmark::State &state)
{
    quiet_stderr quiet;
    /* The first statement resolves the channel; trace is off by default. */
    ERR("resolve\n");
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(i);
        TRACE("value %d\n", i++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DisabledTraceOnResolvedChannel);

void EnabledErrToDevNull(benchmark::State &state)
{
    quiet_stderr quiet;
    int i = 0;
    for (auto _ : state)
        ERR("value %d of the benchmark run\n", i++);
}
BENCHMARK(EnabledErrToDevNull);

void FprintfStderrToDevNull(benchmark::State &state)
{
    quiet_stderr quiet;
    int i = 0;
    for (auto _ : state)
        fprintf(stderr, "0000:err:bench:EnabledErrToDevNull value %d of the benchmark run\n", i++);
}
BENCHMARK(FprintfStderrToDevNull);

void DbgstrOf100Characters(benchmark::State &state)
{
    std::u16string text;
    for (int i = 0; i < 100; i++)
        text.push_back(static_cast<char16_t>(i % 10 == 9 ? u'\t' : u'a' + i % 26));
    for (auto _ : state)
        benchmark::DoNotOptimize(quor_dbgstr_w(text.c_str()));
}
BENCHMARK(DbgstrOf100Characters);

} // namespace

namespace {
void ProbeOf100Characters(benchmark::State &state)
{
    std::u16string text(100, u'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(IsBadStringPtrW(text.c_str(), static_cast<ULONG_PTR>(-1)));
}
BENCHMARK(ProbeOf100Characters);
} // namespace
