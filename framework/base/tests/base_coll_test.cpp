/*
 * Checks the reference-counted containers and the two string tokenizers of the base library. The
 * collection, list and map tests fill a container made by its factory function with small counted
 * objects, then check what comes back, the reference counts and the order of a walk. A walk keeps
 * its cursor inside the container: getNext with true restarts it, with false continues it, and a
 * null reference marks the end. The tokenizer tests set two rules side by side, one that skips
 * runs of delimiters and one where two adjacent delimiters enclose an empty token.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/base/ACollection.h"
#include "framework/base/AList.h"
#include "framework/base/AMapStringToObj.h"
#include "framework/base/GTokenizer.h"
#include "framework/base/StrTokenizerSimple.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::utils::ACollection;
using basalt::utils::AList;
using basalt::utils::AMapStringToObj;
using basalt::utils::GTokenizer;

namespace {

// Raised and lowered by Item, so a test can tell when a container has let go of its last
// reference. Compare it with a value read beforehand, not with zero.
std::atomic<int> g_alive{0};

class Item : public GBaseObj {
public:
    explicit Item(int v) : value(v) { ++g_alive; }
    ~Item() override { --g_alive; }
    int value;
};

using Ref = GRefPtr<GBaseObj>;

// The cast is unchecked: r must be non-null and hold an Item.
int valueOf(const Ref& r) { return static_cast<Item*>(r.get())->value; }

// Takes a non-const container because getNext moves the cursor stored in it. Calling this
// therefore disturbs a walk already under way on the same container.
template <class C>
std::vector<int> walk(C& c) {
    std::vector<int> out;
    Ref r;
    for (c.getNext(r, true); !r.isNull(); c.getNext(r, false)) {
        out.push_back(valueOf(r));
    }
    return out;
}

} // namespace

TEST(Collection, RefusesDuplicateAndHoldsOneReference) {
    GRefPtr<ACollection> c = basalt::utils::createCollection();
    EXPECT_STREQ(c->getClassName(), "GCollectionImplSimple");
    EXPECT_EQ(c->getRefCount(), 1);
    Ref a(new Item(1));
    EXPECT_TRUE(c->add(a));
    EXPECT_FALSE(c->add(a));
    EXPECT_FALSE(c->add(Ref()));
    EXPECT_EQ(c->size(), 1);
    // One reference is the test's and one the collection's; the refused second add must not leave
    // a third.
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_TRUE(c->contains(a));
    EXPECT_FALSE(c->contains(Ref()));

    Ref out;
    c->get(out, a.get());
    EXPECT_EQ(out.get(), a.get());
    c->take(out, a.get());
    EXPECT_EQ(out.get(), a.get());
    EXPECT_TRUE(c->isEmpty());
    // The element is already gone, so out, which still holds it from the take before, has to be
    // reset to null rather than left alone.
    c->take(out, a.get());
    EXPECT_TRUE(out.isNull());
    EXPECT_FALSE(c->remove(a));
    EXPECT_FALSE(c->reserved(nullptr));
}

TEST(Collection, WalksInAddressOrderAndBulkOperations) {
    GRefPtr<ACollection> c = basalt::utils::createCollection();
    GRefPtr<ACollection> other = basalt::utils::createCollection();
    std::vector<Ref> items;
    for (int i = 0; i < 5; ++i) {
        items.emplace_back(new Item(i));
        other->add(items.back());
    }
    EXPECT_FALSE(c->addAll(nullptr));
    EXPECT_TRUE(c->addAll(other.get()));
    EXPECT_EQ(c->size(), 5);
    Ref r;
    // Null compares below the address of a real object, so the first comparison holds. The strict
    // comparison also shows that no element is returned twice.
    const GBaseObj* prev = nullptr;
    int n = 0;
    for (c->getNext(r, true); !r.isNull(); c->getNext(r, false), ++n) {
        EXPECT_LT(prev, r.get());
        prev = r.get();
    }
    EXPECT_EQ(n, 5);
    c->getNext(r, false);
    EXPECT_TRUE(r.isNull()) << "stays at the end until restarted";
    EXPECT_TRUE(c->removeAll(other.get()));
    EXPECT_TRUE(c->isEmpty());
    c->getNext(r, true);
    EXPECT_TRUE(r.isNull());
}

TEST(Collection, RemovingTheElementUnderTheCursorKeepsTheWalkGoing) {
    GRefPtr<ACollection> c = basalt::utils::createCollection();
    std::vector<Ref> items;
    for (int i = 0; i < 4; ++i) {
        items.emplace_back(new Item(i));
        c->add(items.back());
    }
    // Elements in the walk order.
    std::vector<Ref> order;
    Ref r;
    for (c->getNext(r, true); !r.isNull(); c->getNext(r, false)) {
        order.push_back(r);
    }
    c->getNext(r, true);  // returns order[0], cursor on order[1]
    ASSERT_EQ(r.get(), order[0].get());
    // The cursor has to move on to order[2] here; left on the removed element, the next getNext
    // would follow an entry that no longer exists.
    EXPECT_TRUE(c->remove(order[1]));  // the element under the cursor
    c->getNext(r, false);
    EXPECT_EQ(r.get(), order[2].get());
    Ref taken;
    // Having returned order[2], the cursor stands on order[3], the last element, so taking it must
    // leave the walk at its end.
    c->take(taken, order[3].get());  // again under the cursor
    c->getNext(r, false);
    EXPECT_TRUE(r.isNull());
    c->clear();
    c->getNext(r, false);
    EXPECT_TRUE(r.isNull());
}

TEST(Collection, ReleasesElementsWhenItDies) {
    const int before = g_alive.load();
    {
        GRefPtr<ACollection> c = basalt::utils::createCollection();
        // The temporary reference dies with the statement, leaving the collection as the only
        // owner; closing the scope must then bring the count back to its start.
        c->add(Ref(new Item(1)));
        c->add(Ref(new Item(2)));
        EXPECT_EQ(g_alive.load(), before + 2);
    }
    EXPECT_EQ(g_alive.load(), before);
}

TEST(List, KeepsDuplicatesAndRemovesTheFirstMatch) {
    GRefPtr<AList> l = basalt::utils::createList();
    EXPECT_STREQ(l->getClassName(), "GListImplSimple");
    Ref a(new Item(1));
    Ref b(new Item(2));
    EXPECT_TRUE(l->add(a));
    EXPECT_TRUE(l->add(b));
    EXPECT_TRUE(l->add(a));
    EXPECT_FALSE(l->add(Ref()));
    EXPECT_EQ(l->size(), 3);
    EXPECT_EQ(walk(*l), (std::vector<int>{1, 2, 1}));
    EXPECT_TRUE(l->remove(b));  // not the first element
    EXPECT_EQ(walk(*l), (std::vector<int>{1, 1}));
    // The list holds the same object twice, and one remove drops one entry: {1, 1} becomes {1}.
    EXPECT_TRUE(l->remove(a));
    EXPECT_EQ(walk(*l), (std::vector<int>{1}));
    EXPECT_FALSE(l->remove(b));
    EXPECT_FALSE(l->remove(Ref()));
    l->clear();
    EXPECT_TRUE(l->isEmpty());
    Ref r;
    l->getNext(r, true);
    EXPECT_TRUE(r.isNull());
}

TEST(List, RemovingTheElementUnderTheCursorKeepsTheWalkGoing) {
    GRefPtr<AList> l = basalt::utils::createList();
    std::vector<Ref> items;
    for (int i = 0; i < 4; ++i) {
        items.emplace_back(new Item(i));
        l->add(items.back());
    }
    Ref r;
    l->getNext(r, true);
    EXPECT_EQ(valueOf(r), 0);
    EXPECT_TRUE(l->remove(items[1]));
    l->getNext(r, false);
    EXPECT_EQ(valueOf(r), 2);
    EXPECT_TRUE(l->remove(items[3]));
    l->getNext(r, false);
    EXPECT_TRUE(r.isNull());
}

TEST(Map, PutReturnsTheOldReferenceWithCaseSensitiveKeys) {
    GRefPtr<AMapStringToObj> m = basalt::utils::createMapStringToObj();
    EXPECT_STREQ(m->getClassName(), "GMapStringToObjImplSimple");
    Ref a(new Item(1));
    Ref b(new Item(2));
    Ref old;
    m->put(old, "key", a);
    EXPECT_TRUE(old.isNull());
    m->put(old, "KEY", b);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(m->size(), 2);
    // Replacing a value moves the map's reference to the old one into old: a stays at two, now
    // held by a and old instead of a and the map.
    m->put(old, "key", b);
    EXPECT_EQ(old.get(), a.get());
    EXPECT_EQ(a->getRefCount(), 2) << "a is held by the test and old only";
    Ref got;
    m->get(got, "key");
    EXPECT_EQ(got.get(), b.get());
    m->get(got, "Key");
    EXPECT_TRUE(got.isNull());
    EXPECT_TRUE(m->containsKey("KEY"));
    EXPECT_FALSE(m->containsKey("kEY"));
    EXPECT_TRUE(m->containsValue(b));
    EXPECT_FALSE(m->containsValue(a));

    // A null value is stored under its key, unlike in the collection and list, which refuse null.
    // As get also gives null for an unknown key, containsKey is what tells the two apart.
    m->put(old, "empty", Ref());
    EXPECT_TRUE(m->containsKey("empty"));
    EXPECT_EQ(m->size(), 3);
    m->put(old, nullptr, a);  // a null key is the empty text
    EXPECT_TRUE(m->containsKey(""));

    m->remove(old, "KEY");
    EXPECT_EQ(old.get(), b.get());
    m->remove(old, "KEY");
    EXPECT_TRUE(old.isNull());
    m->clear();
    EXPECT_TRUE(m->isEmpty());
}

TEST(StrTokenizer, DefaultSetSkipsRunsOfWhiteSpace) {
    basalt::impl::simple::utils::StrTokenizerSimple tok("  \t one \r\n  two   ");
    std::vector<std::string> tokens;
    while (tok.nextToken()) {
        tokens.push_back(tok.getToken());
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(tok.nextToken());
    // Since getToken still answers after the end, a loop must go by the result of nextToken.
    EXPECT_EQ(tok.getToken(), "two") << "the token keeps its last value";
    EXPECT_FALSE(tok.hasMoreTokens());
    EXPECT_EQ(tok.countTokens(), 0);
    EXPECT_FALSE(tok.hasMoreElements());
    tok.resetPosition();
    EXPECT_TRUE(tok.nextToken());
    EXPECT_EQ(tok.getToken(), "one");
}

TEST(StrTokenizer, FactoryUsesItsOwnSet) {
    // Every character of the set delimits by itself, so both ';' and ',' split here, and the
    // leading, doubled and trailing ones yield no empty tokens.
    GRefPtr<basalt::utils::AStringTokenizer> tok = basalt::utils::createStringTokenizer(";a;;b,c;", ";,");
    EXPECT_STREQ(tok->getClassName(), "StrTokenizerSimple");
    std::vector<std::string> tokens;
    while (tok->nextToken(" ", 1)) {  // the arguments are not consulted
        tokens.push_back(tok->getToken());
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    GRefPtr<basalt::utils::AStringTokenizer> blank = basalt::utils::createStringTokenizer(";;;", ";");
    EXPECT_FALSE(blank->nextToken());
}

TEST(GTokenizer, EmptyTokensCountAndCollapse) {
    GTokenizer tok("a,,b", ",");
    // countTokens counts what is left from the current position: 3 here, 0 once the tokens are
    // used up.
    EXPECT_EQ(tok.countTokens(), 3);
    EXPECT_EQ(tok.nextToken(), "a");
    EXPECT_EQ(tok.nextToken(), "");
    EXPECT_EQ(tok.nextToken(), "b");
    EXPECT_FALSE(tok.hasMoreTokens());
    // The same answer as for a real empty token, so only hasMoreTokens shows which it was.
    EXPECT_EQ(tok.nextToken(), "") << "exhausted";
    EXPECT_EQ(tok.countTokens(), 0);
    EXPECT_EQ(tok.nextToken(true), "a") << "restart";

    GTokenizer collapsed("a,,b", ",");
    collapsed.collapseDelimiters();
    EXPECT_EQ(collapsed.getRest(), "a,b");
    EXPECT_EQ(collapsed.countTokens(), 2);
    EXPECT_EQ(collapsed.nextToken(), "a");
    EXPECT_EQ(collapsed.nextToken(), "b");
    EXPECT_FALSE(collapsed.hasMoreTokens());
}

TEST(GTokenizer, TextDelimitersAndConversions) {
    // The delimiter is the whole text "<>", not a set of characters, giving the five tokens 12,
    // -3.5, x7, aXbXc and rest.
    GTokenizer tok("12<>-3.5<>x7<>aXbXc<>rest", "<>");
    EXPECT_EQ(tok.countTokens(), 5);
    EXPECT_EQ(tok.nextTokenAsInt(), 12);
    EXPECT_DOUBLE_EQ(tok.nextTokenAsDouble(), -3.5);
    // The token "x7" is consumed although it does not convert.
    EXPECT_EQ(tok.nextTokenAsInt(), 0) << "not a number";
    // "X" is what gets removed from the token, not a delimiter: "aXbXc" is still cut at "<>" and
    // becomes "abc".
    EXPECT_EQ(tok.nextTokenStripped("X"), "abc");
    EXPECT_EQ(tok.nextToken("<>"), "rest");

    GTokenizer other("k=v;x", ";");
    // The delimiter holds for this call only: "=" cuts off "k" and leaves "v;x", which the next
    // call splits at ";" again.
    EXPECT_EQ(other.nextToken("="), "k") << "a given delimiter, no restart";
    EXPECT_EQ(other.nextToken(), "v");
    EXPECT_EQ(other.getRest(), "x");

    // The four colons in the middle are two delimiters and shrink to one; the single ones at both
    // ends stay until removed explicitly.
    GTokenizer runs("::a::::b::", "::");
    runs.collapseDelimiters();
    EXPECT_EQ(runs.getRest(), "::a::b::");
    runs.removeLeadingDelimiter();
    runs.removeTrailingDelimiter();
    EXPECT_EQ(runs.getRest(), "a::b");
    // With no delimiter left at the end, a further call changes nothing.
    runs.removeTrailingDelimiter();
    EXPECT_EQ(runs.getRest(), "a::b");
}

TEST(GTokenizer, EmptyDelimiterGivesTheWholeText) {
    GTokenizer tok("a,b", "");
    EXPECT_EQ(tok.countTokens(), 1);
    tok.collapseDelimiters();
    EXPECT_EQ(tok.nextToken(), "a,b");
    EXPECT_FALSE(tok.hasMoreTokens());
    // Empty text has no token at all, whereas text without a delimiter in it counts as one.
    GTokenizer empty("", ",");
    EXPECT_EQ(empty.countTokens(), 0);
    EXPECT_EQ(empty.nextToken(), "");
    GTokenizer copy = tok;  // a value class
    EXPECT_EQ(copy.nextToken(true), "a,b");
}
