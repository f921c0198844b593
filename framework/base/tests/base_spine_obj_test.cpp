// Counted objects, the counted pointer, interface queries and the registry.
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/GObjManager.h"
#include "platform/pv_named_mutex.h"

using namespace basalt::base;

namespace {

// Counts its destructions in a counter the test owns.
class Tracked : public GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "Tracked";
    explicit Tracked(int* deaths = nullptr) : m_deaths(deaths) {}
    Tracked(const Tracked& o) : GBaseObj(o), m_deaths(o.m_deaths) {}
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() override {
        if (m_deaths)
            ++*m_deaths;
    }
    const char* getClassName() const override { return CLASS_NAME; }

    GRefPtr<Tracked> child;

private:
    int* m_deaths;
};

// Does not override the class name: answers its base's.
class Silent : public Tracked {
public:
    using Tracked::Tracked;
};

class Unk : public GBaseObj, public IGUnk {
public:
    static constexpr const char CLASS_NAME[] = "Unk";
    const char* getClassName() const override { return CLASS_NAME; }
    IGUnk* getInterface(const char* name) override {
        if (name != nullptr && std::string(name) == CLASS_NAME)
            return static_cast<IGUnk*>(this);
        return IGUnk::getInterface(name);
    }
};

class UnkChild : public Unk {
public:
    static constexpr const char CLASS_NAME[] = "UnkChild";
    const char* getClassName() const override { return CLASS_NAME; }
    IGUnk* getInterface(const char* name) override {
        if (name != nullptr && std::string(name) == CLASS_NAME)
            return static_cast<IGUnk*>(this);
        return Unk::getInterface(name);
    }
};

}  // namespace

TEST(SpineObj, CountsAndDestroysOnce) {
    int deaths = 0;
    Tracked* t = new Tracked(&deaths);
    EXPECT_EQ(t->getRefCount(), 0);
    GRefPtr<Tracked> p(t);
    EXPECT_EQ(t->getRefCount(), 1);
    {
        GRefPtr<Tracked> q(p);
        EXPECT_EQ(t->getRefCount(), 2);
        EXPECT_TRUE(q == p);
        EXPECT_TRUE(q == t);
    }
    EXPECT_EQ(t->getRefCount(), 1);
    p = t;  // the pointer it holds: nothing changes
    EXPECT_EQ(t->getRefCount(), 1);
    p = p;
    EXPECT_EQ(t->getRefCount(), 1);
    p.reset();
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(p.isNull());
    p.reset();  // empty: nothing happens
    EXPECT_EQ(deaths, 1);
}

TEST(SpineObj, ReassignKeepsObjectReachableOnlyThroughOld) {
    int deaths = 0;
    GRefPtr<Tracked> p(new Tracked(&deaths));
    p->child = new Tracked(&deaths);
    Tracked* inner = p->child.get();
    EXPECT_EQ(inner->getRefCount(), 1);
    p = inner;  // adds the new reference before the old object dies
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(p.get(), inner);
    EXPECT_EQ(inner->getRefCount(), 1);
    GRefPtr<Tracked> moved(std::move(p));
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(inner->getRefCount(), 1);
    GRefPtr<GBaseObj> base(moved);  // converting copy
    EXPECT_EQ(inner->getRefCount(), 2);
    moved = GRefPtr<Tracked>();
    base.reset();
    EXPECT_EQ(deaths, 2);
}

TEST(SpineObj, CopyIsANewObjectWithItsOwnLock) {
    GRefPtr<Tracked> a(new Tracked);
    Tracked b(*a);
    EXPECT_NE(a->getObjectNumber(), b.getObjectNumber());
    EXPECT_EQ(b.getRefCount(), 0);
    EXPECT_EQ(a->getRefCount(), 1);
    b = *a;  // copies nothing of the base
    EXPECT_EQ(b.getRefCount(), 0);

    // a's lock is held here; b's lock is free for another thread.
    GSynchronized held(a.get());
    auto f = std::async(std::launch::async, [&b] {
        b.lock();
        b.unlock();
        return true;
    });
    EXPECT_EQ(f.wait_for(std::chrono::seconds(2)), std::future_status::ready);
}

// Every object (in every build) takes the creation counter's value after
// adding itself; the counter never goes back, so an object made after
// another one died does not get that one's number.
TEST(SpineObj, ObjectNumbersFollowTheCounter) {
    auto first = std::make_unique<Tracked>();
    auto second = std::make_unique<Tracked>();
    EXPECT_GT(first->getObjectNumber(), 0);
    EXPECT_EQ(second->getObjectNumber(), first->getObjectNumber() + 1);

    const int32_t secondNumber = second->getObjectNumber();
    second.reset();
    Tracked third;
    EXPECT_EQ(third.getObjectNumber(), secondNumber + 1);
    EXPECT_NE(third.getObjectNumber(), first->getObjectNumber());
}

// After 2^31 - 1 objects the numbers start again at 1: every number made
// at the edge (and at the end of the counter itself) is above 0, and no
// signed sum overflows on the way.
TEST(SpineObj, ObjectNumbersStayAboveZeroPastTwoToThe31) {
    struct Edge {
        uint64_t made;
        std::vector<int32_t> numbers;
    };
    const Edge edges[] = {
        {0x7FFFFFFDu, {0x7FFFFFFE, 0x7FFFFFFF, 1, 2}},
        {0xFFFFFFFDu, {0x7FFFFFFF, 1, 2, 3}},
        {UINT64_MAX - 1, {3, 4, 1, 2}},
    };
    const uint64_t kept = GBaseObj::setCreationCountForTest(0);
    for (const Edge& e : edges) {
        GBaseObj::setCreationCountForTest(e.made);
        std::vector<std::unique_ptr<Tracked>> objects;
        for (size_t k = 0; k < e.numbers.size(); ++k)
            objects.push_back(std::make_unique<Tracked>());
        for (size_t k = 0; k < e.numbers.size(); ++k)
            EXPECT_EQ(objects[k]->getObjectNumber(), e.numbers[k]) << e.made << " + " << k + 1;
    }
    GBaseObj::setCreationCountForTest(kept);
    Tracked after;
    EXPECT_EQ(static_cast<uint64_t>(after.getObjectNumber()), kept + 1);
}

TEST(SpineObj, LiveCountFollowsTheObjectsWhereItIsKept) {
    if (!GBaseObj::kCountsLive) {
        EXPECT_EQ(GBaseObj::getObjectCount(), -1);
        return;
    }
    const int32_t live = GBaseObj::getObjectCount();
    auto first = std::make_unique<Tracked>();
    Tracked second(*first);
    EXPECT_EQ(GBaseObj::getObjectCount(), live + 2);
    first.reset();
    EXPECT_EQ(GBaseObj::getObjectCount(), live + 1);
}

TEST(SpineObj, ClassNamesAndInterfaces) {
    Tracked t;
    Silent s;
    GBaseObj o;
    EXPECT_STREQ(o.getClassName(), "GBaseObj");
    EXPECT_STREQ(t.getClassName(), "Tracked");
    EXPECT_STREQ(s.getClassName(), "Tracked");

    UnkChild c;
    IGUnk* part = static_cast<IGUnk*>(&c);
    EXPECT_EQ(c.getInterface("UnkChild"), part);
    EXPECT_EQ(c.getInterface("Unk"), part);  // found through the base
    EXPECT_EQ(c.getInterface("unkchild"), nullptr);
    EXPECT_EQ(c.getInterface("UnkChil"), nullptr);
    EXPECT_EQ(c.getInterface("GBaseObj"), nullptr);
    EXPECT_EQ(c.getInterface(nullptr), nullptr);
    EXPECT_NE(static_cast<void*>(c.getInterface("Unk")), c.getThis());
}

TEST(SpineRegistry, LookupByClassName) {
    int deaths = 0;
    GObjManager reg(nullptr);
    Tracked* first = new Tracked(&deaths);
    Tracked* second = new Tracked(&deaths);
    reg.addObject(first);
    reg.addObject(second);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(reg.getObject("Tracked", true), first);
    // The cursor stays on the match.
    EXPECT_EQ(reg.getObject("Tracked", false), first);
    EXPECT_EQ(reg.getObject("GBaseObj", true), nullptr);
    EXPECT_EQ(reg.getObject(nullptr, true), nullptr);
    EXPECT_EQ(reg.getObject("tracked", true), nullptr);

    reg.removeObject(first);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(reg.getObject("Tracked", true), second);
    reg.releaseAll();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(reg.getObject("Tracked", true), nullptr);
}

TEST(SpineRegistry, GetOrCreateMakesOneObject) {
    GObjManager reg("spine_reg_goc");
    int made = 0;
    auto make = [&made]() -> GBaseObj* {
        ++made;
        return new Tracked;
    };
    GBaseObj* a = reg.getOrCreate("Tracked", make);
    GBaseObj* b = reg.getOrCreate("Tracked", make);
    EXPECT_EQ(a, b);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(reg.getOrCreate("Other", [] { return static_cast<GBaseObj*>(nullptr); }), nullptr);
}

namespace {
GObjManager* g_seenInDestructor = reinterpret_cast<GObjManager*>(1);

class AsksRegistry : public GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "AsksRegistry";
    const char* getClassName() const override { return CLASS_NAME; }
    ~AsksRegistry() override { g_seenInDestructor = GObjManager::getInstance(); }
};
}  // namespace

namespace {
// The steps of ReleaseInstanceIsFinal: 0 when all hold, else the number of the
// first one that does not.
int releaseIsFinal() {
    GObjManager* reg = GObjManager::getInstance();
    if (reg == nullptr)
        return 1;
    if (GObjManager::getInstance() != reg)
        return 2;
    // Its mutex carries the process id: private to the process, nothing of it
    // in shared memory.
    std::string name = "GObjManager_" + std::to_string(getpid());
    struct stat st;
    if (stat(pv::namedMutexPath(name.c_str()).c_str(), &st) == 0)
        return 3;

    int deaths = 0;
    reg->addObject(new Tracked(&deaths));
    reg->addObject(new AsksRegistry);
    GObjManager::releaseInstance();
    if (deaths != 1)
        return 4;
    // A destructor running during the release gets null, and no new registry.
    if (g_seenInDestructor != nullptr)
        return 5;
    if (GObjManager::getInstance() != nullptr || GObjManager::getInstance() != nullptr)
        return 6;
    GObjManager::releaseInstance();  // a second call is harmless
    if (GObjManager::getInstance() != nullptr)
        return 7;
    return 0;
}
}  // namespace

// The release is final for the process, so it runs in a process of its own
// (started afresh: the registry of this one stays for the other tests).
TEST(SpineRegistry, ReleaseInstanceIsFinal) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(releaseIsFinal()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
