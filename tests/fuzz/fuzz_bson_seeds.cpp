// Writes the BSON fuzz target's seed corpus into the folder given as
// argument: replies of the shapes the server sends, made with libbson, every
// element type, nesting up to the wrapper's limit, and JSON texts. Each seed
// starts with the target's selector byte.
#include "fuzz_seed_writer.h"

#include <bson/bson.h>

#include <cstdio>
#include <string>

namespace {

bool writeDocument(const std::string &folder, const std::string &name, bson_t *document)
{
    const bool ok = writeSeedFile(folder, name, 0, bson_get_data(document), document->len);
    bson_destroy(document);
    return ok;
}

bool writeJson(const std::string &folder, const std::string &name, const std::string &text)
{
    return writeSeedFile(folder, name, 1, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

bson_t *profile()
{
    bson_t *doc = bson_new();
    const uint8_t jpeg[] = { 0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xff, 0xd9 };
    BSON_APPEND_INT64(doc, "modified", 1765987200);
    BSON_APPEND_BINARY(doc, "profile_image", BSON_SUBTYPE_BINARY, jpeg, sizeof jpeg);
    BSON_APPEND_BOOL(doc, "is_bot", false);
    BSON_APPEND_UTF8(doc, "first_name", "Zoë");
    BSON_APPEND_UTF8(doc, "last_name", "Ødegård");
    BSON_APPEND_UTF8(doc, "phone_number", "+4791234567");
    BSON_APPEND_UTF8(doc, "country_code", "NO");
    return doc;
}

bson_t *networkInfo()
{
    bson_t *doc = bson_new();
    BSON_APPEND_UTF8(doc, "name", "Acme Field Office");
    BSON_APPEND_INT32(doc, "network_version", 12);
    return doc;
}

bson_t *invitations()
{
    bson_t *doc = bson_new();
    for (int i = 0; i < 2; ++i) {
        bson_t entry, admins;
        const std::string key = std::to_string(i);
        bson_append_document_begin(doc, key.c_str(), -1, &entry);
        BSON_APPEND_UTF8(&entry, "network", i ? "n-77aa" : "n-4f1c");
        BSON_APPEND_UTF8(&entry, "name", i ? "Globex" : "Acme");
        BSON_APPEND_INT64(&entry, "modified", 1765900000 + i);
        BSON_APPEND_ARRAY_BEGIN(&entry, "admins", &admins);
        BSON_APPEND_UTF8(&admins, "0", "alice");
        BSON_APPEND_UTF8(&admins, "1", "bob");
        bson_append_array_end(&entry, &admins);
        bson_append_document_end(doc, &entry);
    }
    return doc;
}

bson_t *everyType()
{
    bson_t *doc = bson_new();
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "65f1a2b3c4d5e6f708192a3b");
    bson_decimal128_t dec;
    bson_decimal128_from_string("2.5", &dec);
    bson_t scope, sub, list;
    bson_init(&scope);
    BSON_APPEND_INT32(&scope, "x", 1);
    const uint8_t bytes[] = { 1, 2, 3 };
    BSON_APPEND_DOUBLE(doc, "double", 1.25);
    BSON_APPEND_UTF8(doc, "utf8", "text");
    bson_append_utf8(doc, "nul", -1, "a\0b", 3);
    BSON_APPEND_DOCUMENT_BEGIN(doc, "doc", &sub);
    BSON_APPEND_INT32(&sub, "i", 1);
    bson_append_document_end(doc, &sub);
    BSON_APPEND_ARRAY_BEGIN(doc, "array", &list);
    BSON_APPEND_INT64(&list, "0", 2);
    bson_append_array_end(doc, &list);
    BSON_APPEND_BINARY(doc, "bin", BSON_SUBTYPE_BINARY, bytes, sizeof bytes);
    BSON_APPEND_BINARY(doc, "old", BSON_SUBTYPE_BINARY_DEPRECATED, bytes, sizeof bytes);
    BSON_APPEND_UNDEFINED(doc, "undef");
    BSON_APPEND_OID(doc, "oid", &oid);
    BSON_APPEND_BOOL(doc, "bool", true);
    BSON_APPEND_DATE_TIME(doc, "date", 1700000000000LL);
    BSON_APPEND_NULL(doc, "null");
    BSON_APPEND_REGEX(doc, "regex", "^a.*", "im");
    bson_append_dbpointer(doc, "dbp", -1, "coll", &oid);
    BSON_APPEND_CODE(doc, "code", "f()");
    BSON_APPEND_SYMBOL(doc, "sym", "s");
    BSON_APPEND_CODE_WITH_SCOPE(doc, "cws", "g()", &scope);
    BSON_APPEND_INT32(doc, "int32", -7);
    BSON_APPEND_TIMESTAMP(doc, "ts", 1, 2);
    BSON_APPEND_INT64(doc, "int64", 1LL << 40);
    BSON_APPEND_DECIMAL128(doc, "dec", &dec);
    BSON_APPEND_MAXKEY(doc, "max");
    BSON_APPEND_MINKEY(doc, "min");
    bson_destroy(&scope);
    return doc;
}

// `levels` documents or arrays inside each other.
bson_t *nested(int levels, bool arrays)
{
    bson_t *inner = bson_new();
    BSON_APPEND_INT32(inner, arrays ? "0" : "leaf", 1);
    for (int i = 0; i < levels; ++i) {
        bson_t *outer = bson_new();
        if (arrays)
            BSON_APPEND_ARRAY(outer, "0", inner);
        else
            BSON_APPEND_DOCUMENT(outer, "a", inner);
        bson_destroy(inner);
        inner = outer;
    }
    return inner;
}

} // namespace

int main(int argc, char **argv)
{
    return seedGeneratorMain(argc, argv, "zivra_fuzz_bson_seeds", [](const std::string &folder) {
        bool ok = writeDocument(folder, "profile", profile()) && writeDocument(folder, "network-info", networkInfo())
            && writeDocument(folder, "invitations", invitations()) && writeDocument(folder, "every-type", everyType())
            && writeDocument(folder, "empty", bson_new()) && writeDocument(folder, "nested-documents", nested(99, false))
            && writeDocument(folder, "nested-arrays", nested(99, true));
        // A reply cut short, as a broken transfer would leave it.
        bson_t *cut = profile();
        ok = ok && writeSeedFile(folder, "profile-cut", 0, bson_get_data(cut), cut->len / 2);
        bson_destroy(cut);
        ok = ok && writeJson(folder, "json-info", R"({"name": "Acme", "network_version": 12})")
            && writeJson(folder, "json-array", R"([{"network": "n-1", "admins": ["a", "b"]}, 2, 3.5, null, true])")
            && writeJson(folder, "json-extended",
                         R"({"l": {"$numberLong": "5"}, "b": {"$binary": "/9g=", "$type": "00"},)"
                         R"( "o": {"$oid": "65f1a2b3c4d5e6f708192a3b"}, "d": {"$date": 1700000000000}})")
            && writeJson(folder, "json-broken", R"({"name": )");
        return ok;
    });
}
