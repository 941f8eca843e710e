/*
 * Reading a small file whole, with a bound on its size, for the layer's own files (kept
 * answers) and the desktop's (desktop entries): a file larger than the bound is refused
 * rather than read in part, since half a file would be taken for all of it.
 */
#pragma once

#include <cstddef>
#include <string>

namespace host {

/* Reads fd to its end into data, from a buffer of first bytes that doubles as it fills;
 * FALSE on a read error or when fd holds more than most bytes. */
bool read_whole_file(int fd, size_t most, size_t first, std::string &data);

} // namespace host
