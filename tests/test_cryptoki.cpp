// Our cryptoki headers against p11-kit's, which real modules are built
// against: a slot out of order or a wrong constant would make the program
// call the wrong function or misread a result, and nothing else would tell.
#include "cryptoki_probe.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

extern "C" unsigned long cryptoki_c_list_size(void);
extern "C" unsigned long cryptoki_c_token_info_size(void);

namespace {

const probe::Side &ours()
{
    static const probe::Side side = probe::ours();
    return side;
}

const probe::Side &theirs()
{
    static const probe::Side side = probe::p11kit();
    return side;
}

constexpr unsigned long kPointer = sizeof(void (*)());

TEST(CryptokiFunctionList, HoldsExactly68PointersAfterTheVersion)
{
    const auto &e = ours().entries;
    ASSERT_EQ(e.size(), 68u);
    EXPECT_GT(e.front().offset, ours().version_offset);
    for (size_t i = 1; i < e.size(); ++i)
        EXPECT_EQ(e[i].offset, e[i - 1].offset + kPointer)
            << e[i - 1].name << " -> " << e[i].name;
    EXPECT_EQ(ours().list_size, e.back().offset + kPointer);

    std::set<std::string> names;
    for (const auto &entry : e)
        EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
}

TEST(CryptokiFunctionList, EveryEntryMatchesP11KitByPositionAndArguments)
{
    ASSERT_EQ(theirs().entries.size(), 68u);
    std::map<std::string, const probe::Entry *> by_name;
    for (const auto &entry : theirs().entries)
        by_name[entry.name] = &entry;
    ASSERT_EQ(by_name.size(), 68u);

    EXPECT_EQ(ours().list_size, theirs().list_size);
    EXPECT_EQ(ours().version_offset, theirs().version_offset);
    for (const auto &mine : ours().entries) {
        SCOPED_TRACE(mine.name);
        auto it = by_name.find(mine.name);
        ASSERT_NE(it, by_name.end()) << "p11-kit has no such entry";
        EXPECT_EQ(mine.offset, it->second->offset);
        EXPECT_EQ(mine.signature, it->second->signature);
    }
}

// Both tables come from one name list in one order, so rows pair up.
// Rows named in `own` are held to the value given there instead.
void expect_same_rows(const std::vector<probe::Value> &mine,
                      const std::vector<probe::Value> &other,
                      const std::map<std::string, std::string> &own = {})
{
    ASSERT_EQ(mine.size(), other.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        ASSERT_EQ(mine[i].name, other[i].name);
        const auto it = own.find(mine[i].name);
        EXPECT_EQ(mine[i].value, it == own.end() ? other[i].value : it->second)
            << mine[i].name;
    }
}

TEST(CryptokiValues, ConstantsEqualP11Kit)
{
    // p11-kit 0.24 numbers these five v2.40 codes 0x1c0..0x1c4; the
    // published value list, and modules built on it, use 0x1b5..0x1b9.
    const std::map<std::string, std::string> p11kit_differs = {
        {"CKR_EXCEEDED_MAX_ITERATIONS", "0x1b5"},
        {"CKR_FIPS_SELF_TEST_FAILED", "0x1b6"},
        {"CKR_LIBRARY_LOAD_FAILED", "0x1b7"},
        {"CKR_PIN_TOO_WEAK", "0x1b8"},
        {"CKR_PUBLIC_KEY_INVALID", "0x1b9"},
    };
    EXPECT_GT(ours().constants.size(), 100u);
    expect_same_rows(ours().constants, theirs().constants, p11kit_differs);
}

TEST(CryptokiValues, TypesAndFieldOffsetsEqualP11Kit)
{
    expect_same_rows(ours().layout, theirs().layout);
}

TEST(CryptokiValues, CompiledAsCTheLayoutIsTheSame)
{
    EXPECT_EQ(cryptoki_c_list_size(), ours().list_size);
    const std::string token_info_shape = "s" + std::to_string(cryptoki_c_token_info_size());
    bool seen = false;
    for (const auto &row : ours().layout)
        if (row.name == "shape of CK_TOKEN_INFO") {
            seen = true;
            EXPECT_EQ(row.value, token_info_shape);
        }
    EXPECT_TRUE(seen);
}

}  // namespace
