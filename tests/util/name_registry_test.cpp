/*
 * Tests NameRegistry, which keeps records in a list in registration order and answers Find by name
 * under an exact or a case-ignoring rule. When several records share a name, the earliest
 * registered one answers. Records are Named structs local to each test, and NameOf supplies their
 * names. Listed reads the underlying Vector so that list order can be compared with what Find
 * reports. Cases cover duplicate and differently cased names, the order of removal, AddUnique
 * refusing a taken name, nameless records, Clear and Forget, and concurrent add, find and remove.
 */
#include "util/name_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using fw::util::Added;
using fw::util::NameCase;
using fw::util::NameRegistry;

struct Named {
    const char *name;
};

const char *NameOf(const Named *record) {
    return record->name;
}

// Walks the registry's Vector from head and casts each element back to Named, giving the
// registration order.
std::vector<const Named *> Listed(NameRegistry<Named> &registry) {
    std::vector<const Named *> listed;
    for (VectorNode *node = registry.List()->head; node != nullptr; node = node->next) {
        listed.push_back(static_cast<const Named *>(node->element));
    }
    return listed;
}

TEST(NameRegistryTest, TheFirstRecordOfANameAnswersUnderEachCaseRule) {
    // orders and same share a name, so only the one registered first may answer; upper and items
    // differ only in case from some of the names asked.
    Named orders{"Orders"}, upper{"ORDERS"}, same{"Orders"}, items{"items"};
    struct Case {
        NameCase nameCase;
        const char *asked;
        const Named *expected;
    };
    // Each row builds a fresh registry, so rows share no state. For example, ignoring case,
    // "ORDERS" matches orders, upper and same, and orders answers because it was added first.
    const Case cases[] = {
        {NameCase::kExact, "Orders", &orders},       {NameCase::kExact, "ORDERS", &upper},
        {NameCase::kExact, "orders", nullptr},       {NameCase::kExact, "Items", nullptr},
        {NameCase::kIgnoreCase, "orders", &orders},  {NameCase::kIgnoreCase, "ORDERS", &orders},
        {NameCase::kIgnoreCase, "ITEMS", &items},    {NameCase::kIgnoreCase, "Order", nullptr},
        {NameCase::kIgnoreCase, "Orders_", nullptr}, {NameCase::kIgnoreCase, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // Labels failures with the rule and the name asked, writing (null) for the null row.
        SCOPED_TRACE(std::string(c.nameCase == NameCase::kExact ? "exact " : "ignoring case ") +
                     (c.asked != nullptr ? c.asked : "(null)"));
        NameRegistry<Named> registry(c.nameCase, NameOf);
        ASSERT_TRUE(registry.Add(&orders));
        ASSERT_TRUE(registry.Add(&upper));
        // Add accepts a repeated name: the list keeps all four records, and only Find prefers the
        // first.
        ASSERT_TRUE(registry.Add(&same));
        ASSERT_TRUE(registry.Add(&items));
        EXPECT_EQ(c.expected, registry.Find(c.asked));
        EXPECT_EQ((std::vector<const Named *>{&orders, &upper, &same, &items}), Listed(registry));
        EXPECT_EQ(4, registry.Count());
        // First gives the head of the list, the earliest registered record, whatever name was
        // asked.
        EXPECT_EQ(&orders, registry.First());
    }
}

TEST(NameRegistryTest, RemovingTheFirstOfANameLetsTheNextAnswer) {
    Named a{"T"}, b{"t"}, c{"T"}, other{"U"};
    NameRegistry<Named> registry(NameCase::kIgnoreCase, NameOf);
    // Registration order is a, other, b, c; ignoring case, a, b and c share one name.
    for (Named *record : {&a, &other, &b, &c}) {
        ASSERT_TRUE(registry.Add(record));
    }
    EXPECT_FALSE(registry.Remove(nullptr));
    Named stranger{"T"};
    EXPECT_FALSE(registry.Remove(&stranger));  // same name, not listed: nothing changes
    EXPECT_EQ(&a, registry.Find("t"));

    EXPECT_TRUE(registry.Remove(&b));  // not the first: the first still answers
    EXPECT_EQ(&a, registry.Find("t"));
    EXPECT_TRUE(registry.Remove(&a));
    // With b already gone, removing a lets c, the next in registration order, answer.
    EXPECT_EQ(&c, registry.Find("t"));
    // RemoveNamed removes and returns the record that Find would have given.
    EXPECT_EQ(&c, registry.RemoveNamed("T"));
    EXPECT_EQ(nullptr, registry.Find("T"));
    // With no record of the name left, it returns null.
    EXPECT_EQ(nullptr, registry.RemoveNamed("T"));
    EXPECT_EQ(&other, registry.Find("u"));
    EXPECT_EQ((std::vector<const Named *>{&other}), Listed(registry));

    // A record registered again comes back as the first of its name.
    ASSERT_TRUE(registry.Add(&a));
    EXPECT_EQ(&a, registry.Find("T"));
}

TEST(NameRegistryTest, AddUniqueRefusesATakenNameAndNamelessRecordsAreListedOnly) {
    Named first{"Listener"}, clash{"LISTENER"}, nameless{nullptr};
    NameRegistry<Named> registry(NameCase::kIgnoreCase, NameOf);
    // Ignoring case, LISTENER clashes with Listener; a record with a null name is listed but never
    // clashes.
    EXPECT_EQ(Added::kAdded, registry.AddUnique(&first));
    EXPECT_EQ(Added::kNameTaken, registry.AddUnique(&clash));
    EXPECT_EQ(Added::kAdded, registry.AddUnique(&nameless));
    EXPECT_EQ((std::vector<const Named *>{&first, &nameless}), Listed(registry));
    EXPECT_EQ(&first, registry.Find("listener"));
    EXPECT_TRUE(registry.Remove(&nameless));
    EXPECT_TRUE(registry.Remove(&first));
    EXPECT_EQ(Added::kAdded, registry.AddUnique(&clash));  // the name is free again
}

TEST(NameRegistryTest, ClearReleasesInRegistrationOrderAndForgetReleasesNothing) {
    Named a{"a"}, b{"b"}, c{"c"};
    NameRegistry<Named> registry(NameCase::kExact, NameOf);
    // Registering c, a, b shows that Clear follows registration order, not name order.
    for (Named *record : {&c, &a, &b}) {
        registry.Add(record);
    }
    std::vector<const Named *> released;
    // Clear hands each record to the callback, then resets head, tail and count.
    registry.Clear([&](Named *record) { released.push_back(record); });
    EXPECT_EQ((std::vector<const Named *>{&c, &a, &b}), released);
    EXPECT_EQ(nullptr, registry.Find("a"));
    EXPECT_EQ(0, registry.Count());
    EXPECT_EQ(nullptr, registry.List()->head);
    EXPECT_EQ(nullptr, registry.List()->tail);

    registry.Add(&a);
    // Forget empties the registry without calling anything for the records.
    registry.Forget();
    EXPECT_EQ(nullptr, registry.Find("a"));
    EXPECT_EQ(nullptr, registry.First());
    registry.Add(&b);  // usable again after either
    EXPECT_EQ(&b, registry.Find("b"));
}

// Threads adding, finding and removing records of shared names keep the list
// and the index in agreement (run under the sanitizers).
TEST(NameRegistryTest, ConcurrentChangesKeepTheIndexAndTheListInAgreement) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // Each thread owns eight records, so no two threads add the same record; only names are
    // shared, and n0 and N0 are equal under the case rule.
    std::vector<std::vector<Named>> records(kThreads, std::vector<Named>(8));
    const char *names[] = {"n0", "N0", "n1", "N1", "n2", "N2", "n3", "N3"};
    NameRegistry<Named> registry(NameCase::kIgnoreCase, NameOf);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                records[t][i].name = names[i];
            }
            for (int round = 0; round < kRounds; ++round) {
                // round % 8 cycles through the thread's records, so 2000 rounds use each record
                // 250 times.
                Named *mine = &records[t][round % 8];
                ASSERT_TRUE(registry.Add(mine));
                // Find may return another thread's record of the same name, so the test checks
                // only that the result is non-null.
                ASSERT_NE(nullptr, registry.Find(mine->name));
                ASSERT_TRUE(registry.Remove(mine));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // Every add was matched by a remove, so the registry must end empty.
    EXPECT_EQ(0, registry.Count());
    for (const char *name : names) {
        EXPECT_EQ(nullptr, registry.Find(name));
    }
}

}  // namespace
