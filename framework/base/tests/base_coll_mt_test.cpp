/*
 * Runs several threads against one shared map, collection and list, then checks the final sizes
 * once all are joined. Each worker removes only what it added itself, so the expected counts hold
 * for any interleaving.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/base/ACollection.h"
#include "framework/base/AList.h"
#include "framework/base/AMapStringToObj.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using Ref = GRefPtr<GBaseObj>;

namespace {

class Item : public GBaseObj {};

} // namespace

TEST(ContainersMt, MapPutsAndGetsAcrossThreads) {
    GRefPtr<basalt::utils::AMapStringToObj> m = basalt::utils::createMapStringToObj();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&m, t] {
            // The thread number is part of the key, as in k2_17, so no other thread can replace or
            // remove an entry between its put and get.
            for (int i = 0; i < 300; ++i) {
                const std::string key = std::string("k").append(std::to_string(t)).append("_").append(std::to_string(i));
                Ref old;
                m->put(old, key.c_str(), Ref(new Item()));
                Ref got;
                m->get(got, key.c_str());
                EXPECT_FALSE(got.isNull());
                (void)m->size();
                (void)m->isEmpty();
                if (i % 3 == 0) m->remove(old, key.c_str());
            }
        });
    }
    for (auto& th : threads) th.join();
    // Of 300 keys per thread, the 100 with i divisible by 3 are removed, leaving 200.
    EXPECT_EQ(m->size(), 4 * 200);
}

TEST(ContainersMt, CollectionAndListAcrossThreads) {
    GRefPtr<basalt::utils::ACollection> c = basalt::utils::createCollection();
    GRefPtr<basalt::utils::AList> l = basalt::utils::createList();
    GRefPtr<basalt::utils::ACollection> bulk = basalt::utils::createCollection();
    // Filled before any thread starts and only read afterwards.
    for (int i = 0; i < 50; ++i) bulk->add(Ref(new Item()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                Ref r(new Item());
                EXPECT_TRUE(c->add(r));
                EXPECT_TRUE(l->add(r));
                (void)c->size();
                Ref walk;
                c->getNext(walk, i % 10 == 0);  // shared cursor: any element or none
                if (i % 2 == 0) {
                    EXPECT_TRUE(c->remove(r));
                    EXPECT_TRUE(l->remove(r));
                }
            }
        });
    }
    // Each round takes out the 50 items it put in, so this thread adds nothing to the final size.
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
            c->addAll(bulk.get());
            c->removeAll(bulk.get());
        }
    });
    for (auto& th : threads) th.join();
    // Each worker adds 500 items and removes those with even i, leaving 250.
    EXPECT_EQ(c->size(), 4 * 250);
    EXPECT_EQ(l->size(), 4 * 250);
}
