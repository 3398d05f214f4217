// The encodings hosts name by code: one row per code, with the engine's
// encoding and the scan's family for it. The host-call interface, the
// search path's choice of check and the character starts all read it.
#ifndef PATLINK_ENCODINGS_H
#define PATLINK_ENCODINGS_H

#include <stddef.h>
#include <stdint.h>

#include <oniguruma.h>

#include "scan/path.h"

namespace patlink {

struct EncodingRow {
  int32_t code;         // what hosts pass; the row's index
  OnigEncoding engine;  // null: the code has no encoding
  scan::Family family;  // kFamilies: characters of one width, nothing to check
};

namespace enc_rows {
using namespace scan;
// Code 12 is a second name for ISO-8859-11; code 27 has no encoding.
constexpr EncodingRow kRows[] = {
    {0, &OnigEncodingASCII, kFamilies},         {1, &OnigEncodingISO_8859_1, kFamilies},
    {2, &OnigEncodingISO_8859_2, kFamilies},    {3, &OnigEncodingISO_8859_3, kFamilies},
    {4, &OnigEncodingISO_8859_4, kFamilies},    {5, &OnigEncodingISO_8859_5, kFamilies},
    {6, &OnigEncodingISO_8859_6, kFamilies},    {7, &OnigEncodingISO_8859_7, kFamilies},
    {8, &OnigEncodingISO_8859_8, kFamilies},    {9, &OnigEncodingISO_8859_9, kFamilies},
    {10, &OnigEncodingISO_8859_10, kFamilies},  {11, &OnigEncodingISO_8859_11, kFamilies},
    {12, &OnigEncodingISO_8859_11, kFamilies},  {13, &OnigEncodingISO_8859_13, kFamilies},
    {14, &OnigEncodingISO_8859_14, kFamilies},  {15, &OnigEncodingISO_8859_15, kFamilies},
    {16, &OnigEncodingISO_8859_16, kFamilies},  {17, &OnigEncodingUTF8, kUtf8},
    {18, &OnigEncodingUTF16_BE, kUtf16Be},      {19, &OnigEncodingUTF16_LE, kUtf16Le},
    {20, &OnigEncodingUTF32_BE, kFamilies},     {21, &OnigEncodingUTF32_LE, kFamilies},
    {22, &OnigEncodingEUC_JP, kEucJp},          {23, &OnigEncodingEUC_TW, kEucTw},
    {24, &OnigEncodingEUC_KR, kEucKr},          {25, &OnigEncodingEUC_CN, kEucKr},
    {26, &OnigEncodingSJIS, kSjis},             {27, nullptr, kFamilies},
    {28, &OnigEncodingKOI8_R, kFamilies},       {29, &OnigEncodingCP1251, kFamilies},
    {30, &OnigEncodingBIG5, kBig5},             {31, &OnigEncodingGB18030, kGb18030},
};
}  // namespace enc_rows

using enc_rows::kRows;
constexpr unsigned kEncodingCount = sizeof kRows / sizeof kRows[0];

// The table's own checks: a row's code is its index, and every family has
// a row (the differential scan tests hold each row's family to the
// engine's check of its encoding).
constexpr bool codes_are_indexes() {
  for (unsigned i = 0; i < kEncodingCount; ++i)
    if (kRows[i].code != static_cast<int32_t>(i)) return false;
  return true;
}
constexpr bool every_family_has_a_row() {
  for (int f = 0; f < scan::kFamilies; ++f) {
    bool found = false;
    for (unsigned i = 0; i < kEncodingCount; ++i) found = found || kRows[i].family == f;
    if (!found) return false;
  }
  return true;
}
static_assert(codes_are_indexes(), "an encoding row out of place");
static_assert(every_family_has_a_row(), "a scan family without an encoding");

// The engine's encoding for a host's code, or null.
inline OnigEncoding encoding_of(int32_t code) {
  const uint32_t index = static_cast<uint32_t>(code);
  return index < kEncodingCount ? kRows[index].engine : nullptr;
}

namespace scan {

// The family of `enc`, from the rows with one, in code order (UTF-8
// first); kFamilies for every other encoding. Unrolled at compile time
// into compares with the rows' addresses: the search path asks on every
// call.
template <unsigned I = 0>
PATLINK_ALWAYS_INLINE Family family(OnigEncoding enc) {
  if constexpr (I == kEncodingCount) {
    return kFamilies;
  } else if constexpr (kRows[I].family == kFamilies) {
    return family<I + 1>(enc);
  } else {
    return enc == kRows[I].engine ? kRows[I].family : family<I + 1>(enc);
  }
}

// The family of a host's code: an index.
inline Family family_of_code(int32_t code) {
  const uint32_t index = static_cast<uint32_t>(code);
  return index < kEncodingCount ? kRows[index].family : kFamilies;
}

}  // namespace scan
}  // namespace patlink

#endif
