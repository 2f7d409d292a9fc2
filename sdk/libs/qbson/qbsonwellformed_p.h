#pragma once

#include <bson/bson.h>

namespace QbsonPrivate {

// Nesting levels below the root that a document may have.
constexpr int MaxNesting = 100;

// Whether libbson-accepted bytes hold a document that is well formed all the
// way down: every element readable and of a known type, every nested document
// openable, names and every string (values, code,
// symbols, regular expressions, DBPointer collections) UTF-8 (NULs inside strings allowed), and
// no deeper than MaxNesting. libbson alone recurses without a bound, passes
// over a nested document it cannot open, and lets string values that are not
// UTF-8 through.
bool wellFormed(const bson_t *document);

} // namespace QbsonPrivate
