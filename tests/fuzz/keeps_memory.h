// For targets whose code keeps memory on purpose from one input to the next (the
// launcher's blocks until the process ends, the host layer's kept listings and
// environment): libFuzzer's leak check after every input with more allocations than
// frees would scan the whole heap each time and slow the run a hundredfold. Nothing is
// lost, so that check goes; the address and undefined-behaviour checks stay.
#ifndef QUOR_FUZZ_KEEPS_MEMORY_H
#define QUOR_FUZZ_KEEPS_MEMORY_H

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    static char no_leak_check[] = "-detect_leaks=0";
    args.insert(args.begin() + 1, no_leak_check);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}

#endif
