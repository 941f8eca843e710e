/*
 * The host layer's pure text routines (platform/text/): lossless UTF-8 <-> UTF-16 and
 * simple case folding. They touch no system state, so the recording fake of the tests
 * links them too; it includes this header and nothing else of the layer.
 */
#ifndef QUOR_TEXT_H
#define QUOR_TEXT_H

#include <string>
#include <string_view>

namespace host {

/* Unix bytes to UTF-16, lossless: a byte that is not part of valid UTF-8 becomes the lone
 * surrogate U+DC00 + byte; utf16_to_utf8 turns those back into the byte. */
std::u16string utf8_to_utf16(std::string_view bytes);
/* The same into out, which has room for bytes.size() units (never more are needed); the
 * number of units written. Allocates nothing, for callers that must not throw. */
size_t utf8_to_utf16(std::string_view bytes, char16_t *out);
std::string utf16_to_utf8(std::u16string_view text);
/* Simple case folding of one UTF-16 unit (what NORM_IGNORECASE compares). */
char16_t fold_case(char16_t c);
/* Compare ignoring case by simple folding; <0, 0, >0. */
int compare_folded(std::u16string_view a, std::u16string_view b);

} // namespace host

#endif /* QUOR_TEXT_H */
