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
/* Simple case folding of one BMP unit. It does not cover the planes above the BMP: a
 * surrogate comes back unchanged, so Deseret or Adlam letters never fold through it. For
 * text, use fold_case_at or compare_folded. */
char16_t fold_case(char16_t c);
/* Simple case folding of one code point, over the whole Unicode range. */
char32_t fold_code_point(char32_t c);
/* The unit at i of s after simple folding of s: a BMP unit folded, half of a surrogate
 * pair the matching half of the folded pair, a lone surrogate itself. Folding never
 * changes the length in UTF-16, so the folded text is these units in order. */
char16_t fold_case_at(std::u16string_view s, size_t i);
/* Compare ignoring case by simple folding (what NORM_IGNORECASE compares), in UTF-16 unit
 * order of the folded texts; <0, 0, >0. */
int compare_folded(std::u16string_view a, std::u16string_view b);

} // namespace host

#endif /* QUOR_TEXT_H */
