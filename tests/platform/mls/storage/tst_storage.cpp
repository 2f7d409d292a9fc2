// The in-memory stores: replace against insert, all-or-nothing group writes,
// epoch trimming, prefix deletion, and absent records reported as absent.
#include <gtest/gtest.h>

#include "mls/storage/in_memory_storage.h"

#include <string>
#include <thread>

using namespace ZivraMls;

namespace {

Bytes bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

SecretBytes secret(std::string_view text)
{
    return SecretBytes(bytes(text));
}

Bytes plain(const std::optional<SecretBytes> &value)
{
    return value ? Bytes(value->begin(), value->end()) : Bytes();
}

EpochRecord epochRecord(uint64_t id, std::string_view data)
{
    return EpochRecord { id, secret(data) };
}

GroupStateWrite groupWrite(std::string_view group, std::string_view snapshot, std::vector<EpochRecord> inserts,
                           std::vector<EpochRecord> updates = {}, std::vector<uint64_t> deletes = {})
{
    GroupStateWrite write;
    write.group_id = bytes(group);
    write.snapshot = secret(snapshot);
    write.epoch_inserts = std::move(inserts);
    write.epoch_updates = std::move(updates);
    write.epoch_deletes = std::move(deletes);
    return write;
}

std::vector<uint64_t> storedEpochs(const GroupStateStorage &store, std::string_view group, uint64_t upTo)
{
    std::vector<uint64_t> ids;
    for (uint64_t id = 0; id <= upTo; ++id) {
        const auto record = store.epoch(bytes(group), id);
        EXPECT_TRUE(record.has_value());
        if (record && *record)
            ids.push_back(id);
    }
    return ids;
}

} // namespace

TEST(GroupStateStorage, AbsentGroupIsEmptyNotAnError)
{
    const InMemoryGroupStateStorage store;
    const auto state = store.state(bytes("nobody"));
    const auto epoch = store.epoch(bytes("nobody"), 0);
    const auto maxEpoch = store.max_epoch_id(bytes("nobody"));
    ASSERT_TRUE(state && epoch && maxEpoch);
    EXPECT_FALSE(state->has_value());
    EXPECT_FALSE(epoch->has_value());
    EXPECT_FALSE(maxEpoch->has_value());
}

TEST(GroupStateStorage, WriteReplacesSnapshotAndChangesEpochs)
{
    InMemoryGroupStateStorage store(10);
    ASSERT_TRUE(store.write(groupWrite("g", "snapshot 1", { epochRecord(1, "e1"), epochRecord(2, "e2") })));
    ASSERT_TRUE(store.write(groupWrite("g", "snapshot 3", { epochRecord(3, "e3") }, { epochRecord(2, "e2'") }, { 1 })));

    EXPECT_EQ(plain(*store.state(bytes("g"))), bytes("snapshot 3"));
    EXPECT_EQ(storedEpochs(store, "g", 5), (std::vector<uint64_t> { 2, 3 }));
    EXPECT_EQ(plain(*store.epoch(bytes("g"), 2)), bytes("e2'"));
    EXPECT_EQ(*store.max_epoch_id(bytes("g")), std::optional<uint64_t>(3));
}

// A write that contradicts the stored epochs changes nothing, not even the
// snapshot or the parts of the write before the conflict.
TEST(GroupStateStorage, ConflictingWriteLeavesGroupUnchanged)
{
    InMemoryGroupStateStorage store(10);
    ASSERT_TRUE(store.write(groupWrite("g", "old", { epochRecord(1, "e1") })));

    const GroupStateWrite conflicts[] = {
        groupWrite("g", "new", { epochRecord(2, "e2"), epochRecord(1, "again") }), // insert of a stored epoch
        groupWrite("g", "new", { epochRecord(2, "e2") }, { epochRecord(7, "e7") }), // update of a missing one
        groupWrite("g", "new", { epochRecord(2, "e2"), epochRecord(2, "twice") }), // duplicate within the write
        groupWrite("g", "new", {}, { epochRecord(1, "e1'") }, { 1 }), // deleted first, so missing
    };
    for (const GroupStateWrite &conflict : conflicts) {
        const auto result = store.write(conflict);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, StorageError::Kind::Conflict);
        EXPECT_EQ(plain(*store.state(bytes("g"))), bytes("old"));
        EXPECT_EQ(storedEpochs(store, "g", 8), (std::vector<uint64_t> { 1 }));
        EXPECT_EQ(plain(*store.epoch(bytes("g"), 1)), bytes("e1"));
    }
}

TEST(GroupStateStorage, KeepsOnlyTheNewestEpochs)
{
    InMemoryGroupStateStorage store(3);
    EXPECT_EQ(store.max_epoch_retention(), 3u);
    for (uint64_t id = 0; id <= 5; ++id)
        ASSERT_TRUE(store.write(groupWrite("g", "s", { epochRecord(id, "e") })));
    EXPECT_EQ(storedEpochs(store, "g", 6), (std::vector<uint64_t> { 3, 4, 5 }));

    // Trimming goes by epoch id, not by the order of insertion.
    InMemoryGroupStateStorage other(2);
    ASSERT_TRUE(other.write(groupWrite("g", "s", { epochRecord(9, "e"), epochRecord(2, "e"), epochRecord(5, "e") })));
    EXPECT_EQ(storedEpochs(other, "g", 10), (std::vector<uint64_t> { 5, 9 }));
}

TEST(GroupStateStorage, DeleteGroupRemovesOnlyThatGroup)
{
    InMemoryGroupStateStorage store;
    ASSERT_TRUE(store.write(groupWrite("a", "sa", { epochRecord(1, "a1") })));
    ASSERT_TRUE(store.write(groupWrite("b", "sb", { epochRecord(1, "b1") })));
    EXPECT_EQ(*store.group_ids(), (std::vector<Bytes> { bytes("a"), bytes("b") }));

    ASSERT_TRUE(store.delete_group(bytes("a")));
    ASSERT_TRUE(store.delete_group(bytes("never stored")));
    EXPECT_FALSE(store.state(bytes("a"))->has_value());
    EXPECT_FALSE(store.epoch(bytes("a"), 1)->has_value());
    EXPECT_EQ(plain(*store.state(bytes("b"))), bytes("sb"));
    EXPECT_EQ(plain(*store.epoch(bytes("b"), 1)), bytes("b1"));
    EXPECT_EQ(*store.group_ids(), (std::vector<Bytes> { bytes("b") }));
}

TEST(KeyPackageStorage, InsertReplacesGetAndRemove)
{
    InMemoryKeyPackageStorage store;
    const Bytes reference = bytes("ref");
    EXPECT_FALSE(store.get(reference)->has_value());
    ASSERT_TRUE(store.remove(reference));

    ASSERT_TRUE(store.insert(reference, KeyPackageData { bytes("kp 1"), secret("init 1"), secret("leaf 1"), 100 }));
    ASSERT_TRUE(store.insert(reference, KeyPackageData { bytes("kp 2"), secret("init 2"), secret("leaf 2"), 200 }));
    ASSERT_TRUE(store.insert(bytes("other"), KeyPackageData { bytes("kp 3"), secret("i"), secret("l"), 300 }));

    const auto stored = store.get(reference);
    ASSERT_TRUE(stored && stored->has_value());
    const KeyPackageData &data = **stored;
    EXPECT_EQ(data.key_package, bytes("kp 2"));
    EXPECT_EQ(Bytes(data.init_private_key.begin(), data.init_private_key.end()), bytes("init 2"));
    EXPECT_EQ(Bytes(data.leaf_private_key.begin(), data.leaf_private_key.end()), bytes("leaf 2"));
    EXPECT_EQ(data.expiration, 200u);

    ASSERT_TRUE(store.remove(reference));
    EXPECT_FALSE(store.get(reference)->has_value());
    EXPECT_TRUE(store.get(bytes("other"))->has_value());
}

// Records expiring before now go; one expiring exactly now stays.
TEST(KeyPackageStorage, DeleteExpiredDropsOnlyPastExpirations)
{
    InMemoryKeyPackageStorage store;
    ASSERT_TRUE(store.insert(bytes("old"), KeyPackageData { bytes("kp 1"), secret("i"), secret("l"), 99 }));
    ASSERT_TRUE(store.insert(bytes("edge"), KeyPackageData { bytes("kp 2"), secret("i"), secret("l"), 100 }));
    ASSERT_TRUE(store.insert(bytes("new"), KeyPackageData { bytes("kp 3"), secret("i"), secret("l"), 500 }));

    const auto deleted = store.delete_expired(100);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, 1u);
    EXPECT_FALSE(store.get(bytes("old"))->has_value());
    EXPECT_TRUE(store.get(bytes("edge"))->has_value());
    EXPECT_TRUE(store.get(bytes("new"))->has_value());

    EXPECT_EQ(*store.delete_expired(1000), 2u);
    EXPECT_FALSE(store.get(bytes("new"))->has_value());
    EXPECT_EQ(*store.delete_expired(1000), 0u);
}

// The record as it is carried outside the store: four opaque<V> fields and
// a big-endian uint64, written by hand here from RFC 9420 §2.1.2.
TEST(KeyPackageStorage, EntryEncodingRoundTrips)
{
    const KeyPackageData data { Bytes(100, 0xab), secret("init"), secret("leaf"), 0x0102030405060708 };
    const auto encoded = encode_key_package_entry(bytes("ref"), data);
    ASSERT_TRUE(encoded.has_value());

    Bytes expected = { 0x03, 'r', 'e', 'f', 0x40, 100 };
    expected.insert(expected.end(), 100, 0xab);
    for (const char *field : { "init", "leaf" }) {
        expected.push_back(4);
        expected.insert(expected.end(), field, field + 4);
    }
    for (uint8_t byte = 1; byte <= 8; ++byte)
        expected.push_back(byte);
    EXPECT_EQ(Bytes(encoded->begin(), encoded->end()), expected);

    const auto decoded = decode_key_package_entry(*encoded);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->reference, bytes("ref"));
    EXPECT_EQ(decoded->data.key_package, data.key_package);
    EXPECT_EQ(Bytes(decoded->data.init_private_key.begin(), decoded->data.init_private_key.end()), bytes("init"));
    EXPECT_EQ(Bytes(decoded->data.leaf_private_key.begin(), decoded->data.leaf_private_key.end()), bytes("leaf"));
    EXPECT_EQ(decoded->data.expiration, data.expiration);

    Bytes trailing = expected;
    trailing.push_back(0);
    EXPECT_FALSE(decode_key_package_entry(trailing).has_value());
    EXPECT_FALSE(decode_key_package_entry(ByteView(expected).first(expected.size() - 1)).has_value());
}

TEST(PreSharedKeyStorage, InsertReplacesGetAndRemove)
{
    InMemoryPreSharedKeyStorage store;
    EXPECT_FALSE(store.get(bytes("id"))->has_value());
    ASSERT_TRUE(store.insert(bytes("id"), secret("first")));
    ASSERT_TRUE(store.insert(bytes("id"), secret("second")));
    EXPECT_EQ(plain(*store.get(bytes("id"))), bytes("second"));
    ASSERT_TRUE(store.remove(bytes("id")));
    ASSERT_TRUE(store.remove(bytes("id")));
    EXPECT_FALSE(store.get(bytes("id"))->has_value());
}

TEST(KeyValueStorage, InsertReplacesAndAbsentKeysAreNotErrors)
{
    InMemoryKeyValueStorage store;
    const auto missing = store.get("SWITCHBOARD_CURSOR");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    ASSERT_TRUE(store.remove("SWITCHBOARD_CURSOR"));

    ASSERT_TRUE(store.insert("k", bytes("one")));
    ASSERT_TRUE(store.insert("k", bytes("two")));
    EXPECT_EQ(plain(*store.get("k")), bytes("two"));
    ASSERT_TRUE(store.insert("empty", {}));
    ASSERT_TRUE(store.get("empty")->has_value()); // an empty value is still a value
    ASSERT_TRUE(store.remove("k"));
    EXPECT_FALSE(store.get("k")->has_value());
}

// Prefixes match byte for byte: no wildcards, no case folding.
TEST(KeyValueStorage, PrefixOperationsMatchExactly)
{
    InMemoryKeyValueStorage store;
    std::vector<KeyValueEntry> entries;
    for (const char *key : { "A_B", "A_B#1", "A_B#2", "AxB#1", "a_b#1", "A_", "B" })
        entries.push_back(KeyValueEntry { key, secret(key) });
    ASSERT_TRUE(store.insert_all(std::move(entries)));

    const auto matched = store.get_prefix("A_B");
    ASSERT_TRUE(matched.has_value());
    std::vector<std::string> keys;
    for (const KeyValueEntry &entry : *matched) {
        keys.push_back(entry.key);
        EXPECT_EQ(Bytes(entry.value.begin(), entry.value.end()), bytes(entry.key));
    }
    EXPECT_EQ(keys, (std::vector<std::string> { "A_B", "A_B#1", "A_B#2" }));

    ASSERT_TRUE(store.remove_prefix("A_B"));
    for (const char *gone : { "A_B", "A_B#1", "A_B#2" })
        EXPECT_FALSE(store.get(gone)->has_value()) << gone;
    for (const char *kept : { "AxB#1", "a_b#1", "A_", "B" })
        EXPECT_TRUE(store.get(kept)->has_value()) << kept;
    ASSERT_TRUE(store.remove_prefix("nothing"));
    EXPECT_EQ(store.get_prefix("")->size(), 4u);
}

TEST(KeyValueStorage, ConcurrentWritersLoseNothing)
{
    InMemoryKeyValueStorage store;
    constexpr int kThreads = 4;
    constexpr int kKeysPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < kKeysPerThread; ++i) {
                const std::string key = "t" + std::to_string(t) + "#" + std::to_string(i);
                EXPECT_TRUE(store.insert(key, bytes(key)));
                if (i % 2 == 1) {
                    EXPECT_TRUE(store.remove(key));
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(store.get_prefix("t" + std::to_string(t) + "#")->size(), size_t(kKeysPerThread / 2));
}
