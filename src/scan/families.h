// What each family's check is written for: the type its scanners take,
// one per family, so that every path's table is made in family order from
// the same list (table.inc) and no table can list them out of order.
#ifndef PATLINK_SCAN_FAMILIES_H
#define PATLINK_SCAN_FAMILIES_H

#include <utility>

#include "legacy.h"
#include "path.h"

namespace patlink {
namespace scan {

struct Utf8 {};
template <bool BigEndian>
struct Utf16 {};

template <Family F>
struct FormOf;
template <> struct FormOf<kUtf8> { typedef Utf8 type; };
template <> struct FormOf<kUtf16Le> { typedef Utf16<false> type; };
template <> struct FormOf<kUtf16Be> { typedef Utf16<true> type; };
template <> struct FormOf<kEucJp> { typedef legacy::EucJp type; };
template <> struct FormOf<kEucKr> { typedef legacy::EucKr type; };
template <> struct FormOf<kEucTw> { typedef legacy::EucTw type; };
template <> struct FormOf<kSjis> { typedef legacy::Sjis type; };
template <> struct FormOf<kBig5> { typedef legacy::Big5 type; };
template <> struct FormOf<kGb18030> { typedef legacy::Gb18030 type; };

}  // namespace scan
}  // namespace patlink

#endif
