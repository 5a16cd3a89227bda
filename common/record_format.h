// Internal to the record library: the digits and field layouts behind write_free and write_fixed.
//
// Making correctly rounded digits (std::to_chars on the exact stored 32-bit value) is kept apart
// from laying them out. Every function appends to `out` and never fails: a number too wide for
// its field becomes w asterisks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace records::detail {

// The 12-column free-format integer field (I12).
void append_free_int(std::string& out, std::int32_t v);
// The 15-column free-format real field.
void append_free_real(std::string& out, float v);

// Iw and Iw.m (m < 0: no minimum digit count).
void append_iw(std::string& out, std::int32_t v, int w, int m);
// Fw.d.
void append_fw(std::string& out, float v, int w, int d);
// ESw.d.
void append_esw(std::string& out, float v, int w, int d);
// Aw (w < 0: plain A, the text as it is).
void append_aw(std::string& out, std::string_view s, int w);

}  // namespace records::detail
