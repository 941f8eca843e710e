/*
 * Command lines by the Windows rules (process/cmdline.cpp).
 */
#ifndef QUOR_PROCESS_CMDLINE_H
#define QUOR_PROCESS_CMDLINE_H

#include <string>
#include <string_view>
#include <vector>

namespace host {

/* Splits a command line by the standard Windows rules (what CreateProcessW's child sees). */
std::vector<std::u16string> split_command_line(std::u16string_view cmdline);

} // namespace host

#endif /* QUOR_PROCESS_CMDLINE_H */
