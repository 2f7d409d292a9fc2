#include "libs/qbson/qbsonwellformed_p.h"

#include <cstring>

namespace {

struct Checker
{
    int depth = 0;
    bool failed = false;
};

bool checkDocument(const bson_t *document, Checker *checker);

// Visitors return true to stop the walk.
bool fail(Checker *checker)
{
    checker->failed = true;
    return true;
}

bool textIsUtf8(const char *text, size_t length)
{
    // A NUL inside a string is fine: strings are read by their stored length.
    return text && bson_utf8_validate(text, length, true);
}

// Sees every element before libbson dispatches it by type, which matters:
// libbson skips without a word a string that is not UTF-8 and a nested
// document it cannot open.
bool check_before(const bson_iter_t *iter, const char *key, void *data)
{
    auto *checker = static_cast<Checker *>(data);
    if (!bson_utf8_validate(key, strlen(key), false))
        return fail(checker);
    uint32_t length = 0;
    const uint8_t *bytes = nullptr;
    switch (bson_iter_type(iter)) {
    case BSON_TYPE_UTF8: {
        const char *text = bson_iter_utf8(iter, &length);
        return textIsUtf8(text, length) ? false : fail(checker);
    }
    case BSON_TYPE_CODE: {
        const char *text = bson_iter_code(iter, &length);
        return textIsUtf8(text, length) ? false : fail(checker);
    }
    case BSON_TYPE_SYMBOL: {
        const char *text = bson_iter_symbol(iter, &length);
        return textIsUtf8(text, length) ? false : fail(checker);
    }
    case BSON_TYPE_REGEX: {
        const char *options = nullptr;
        const char *pattern = bson_iter_regex(iter, &options);
        return pattern && options && textIsUtf8(pattern, strlen(pattern)) && textIsUtf8(options, strlen(options))
            ? false
            : fail(checker);
    }
    case BSON_TYPE_DBPOINTER: {
        const char *collection = nullptr;
        const bson_oid_t *oid = nullptr;
        bson_iter_dbpointer(iter, &length, &collection, &oid);
        return textIsUtf8(collection, length) ? false : fail(checker);
    }
    case BSON_TYPE_DOCUMENT:
        bson_iter_document(iter, &length, &bytes);
        break;
    case BSON_TYPE_ARRAY:
        bson_iter_array(iter, &length, &bytes);
        break;
    case BSON_TYPE_CODEWSCOPE: {
        uint32_t codeLength = 0;
        const char *code = bson_iter_codewscope(iter, &codeLength, &length, &bytes);
        if (!textIsUtf8(code, codeLength))
            return fail(checker);
        break;
    }
    default:
        return false;
    }
    bson_t child;
    if (!bytes || !bson_init_static(&child, bytes, length))
        return fail(checker);
    return false;
}

void check_corrupt(const bson_iter_t *, void *data)
{
    fail(static_cast<Checker *>(data));
}

void check_unsupported(const bson_iter_t *, const char *, uint32_t, void *data)
{
    fail(static_cast<Checker *>(data));
}

bool check_nested(const bson_iter_t *, const char *, const bson_t *value, void *data)
{
    return !checkDocument(value, static_cast<Checker *>(data));
}

bool check_codewscope(const bson_iter_t *, const char *, size_t, const char *, const bson_t *scope, void *data)
{
    return !checkDocument(scope, static_cast<Checker *>(data));
}

bson_visitor_t makeCheckVisitors()
{
    bson_visitor_t v = {};
    v.visit_before = check_before;
    v.visit_corrupt = check_corrupt;
    v.visit_unsupported_type = check_unsupported;
    v.visit_document = check_nested;
    v.visit_array = check_nested;
    v.visit_codewscope = check_codewscope;
    return v;
}

const bson_visitor_t checkVisitors = makeCheckVisitors();

// True when the document and everything inside it is well formed.
bool checkDocument(const bson_t *document, Checker *checker)
{
    if (checker->depth > QbsonPrivate::MaxNesting)
        return !fail(checker);
    bson_iter_t iter;
    if (!bson_iter_init(&iter, document))
        return !fail(checker);
    ++checker->depth;
    bson_iter_visit_all(&iter, &checkVisitors, checker);
    --checker->depth;
    return !checker->failed;
}

} // namespace

bool QbsonPrivate::wellFormed(const bson_t *document)
{
    Checker checker;
    if (!checkDocument(document, &checker))
        return false;
    // Now that the depth is bounded, libbson's own checks too. Strings are
    // read by their stored length, so a NUL inside one is no harm.
    size_t errorOffset = 0;
    return bson_validate(document, bson_validate_flags_t(BSON_VALIDATE_UTF8 | BSON_VALIDATE_UTF8_ALLOW_NULL),
                         &errorOffset);
}
