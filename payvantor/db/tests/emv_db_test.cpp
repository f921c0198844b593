// The transaction store: its field table, the transaction descriptor, the
// first-error rule and the storage operations that all report false.
#include <gtest/gtest.h>

#include <string>

#include "payvantor/db/ADbEmvData.h"
#include "payvantor/db/EmvDb.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace {

using basalt::base::GRefPtr;
using vantor::impl::emv::db::ADbEmvData;
using vantor::impl::emv::db::DbEmvTrans;
using vantor::impl::emv::db::EmvDb;

// A store takes the default logger when it is made: the capture logger is
// that logger before the first test makes a store.
class CaptureLoggerFirst : public ::testing::Environment {
    // Environments are set up before the first test runs, which is early enough for every store
    // made in a test body.
    void SetUp() override { pvtest::captureDefaultLogger(); }
};
// The variable exists only for its initializer, which registers the environment before main()
// runs. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_captureLoggerFirst =
    ::testing::AddGlobalTestEnvironment(new CaptureLoggerFirst);

TEST(EmvDbFields, NamesWidthsAndGaps) {
    EXPECT_STREQ(EmvDb::getFldName(38), "F_RESCODTBX");
    EXPECT_EQ(EmvDb::getFldName(8), nullptr);
    EXPECT_EQ(EmvDb::getFldName(49), nullptr);
    EXPECT_EQ(EmvDb::getFldName(0), nullptr);
    EXPECT_EQ(EmvDb::getFldDscr(8), nullptr);
    // The lines below dereference the row, so the test must stop here if it is missing.
    ASSERT_NE(EmvDb::getFldDscr(22), nullptr);
    EXPECT_EQ(EmvDb::getFldDscr(22)->nWidth, 8);
    EXPECT_STREQ(EmvDb::getFldDscr(22)->sName, "F_TRANSACTIONFEE");
    struct Case {
        int id;
        const char* name;
        int width;
    };
    const Case cases[] = {{1, "F_WIDTH", 6},   {9, "F_TITLEFEE", 20},       {19, "F_PAN", 19},
                          {29, "F_RESCOD", 2}, {39, "F_VRESCODTBX", 40},   {47, "F_CRYPTOGRAM", 64},
                          {48, "F_ECAMOUNT", 12}};
    for (const Case& c : cases) {
        const auto* row = EmvDb::getFldDscr(c.id);
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_STREQ(row->sName, c.name);
        EXPECT_EQ(row->nWidth, c.width) << c.id;
        EXPECT_EQ(row->nType, 2) << c.id;
    }
    // Every id from 1 to 48 but 8 has a row.
    for (int id = 1; id < 49; ++id)
        EXPECT_EQ(EmvDb::getFldDscr(id) == nullptr, id == 8) << id;
}

TEST(EmvDbFields, TransactionDescriptorHoldsTheFieldsInOrder) {
    EmvDb db;
    EmvDb::StorageRef descr = db.createStDescr(vantor::impl::emv::db::enEmvStTransact, "trans");
    ASSERT_FALSE(descr.isNull());
    EXPECT_EQ(descr->getStorageName(), "trans");
    // The table has 48 rows and its end row is not a field.
    ASSERT_EQ(descr->getFieldCount(), 47);
    EXPECT_EQ(descr->getFieldAt(0)->getName(), "F_WIDTH");
    // Position 7 holds id 9, because id 8 has no row; from there on the position is the id less
    // two, up to id 48 at 46.
    EXPECT_EQ(descr->getFieldAt(7)->getName(), "F_TITLEFEE");
    EXPECT_EQ(descr->getFieldAt(46)->getName(), "F_ECAMOUNT");
    EXPECT_EQ(descr->getFieldAt(46)->getWidth(), 12);
    EXPECT_EQ(descr->getFieldAt(46)->getKind(), 2);

    // Another storage type gets no fields.
    EmvDb::StorageRef other = db.createStDescr(static_cast<vantor::impl::emv::db::EnEmvStType>(2), "x");
    // The value 2 has no name in EnEmvStType, but the enum's fixed int32_t type makes the cast
    // valid.
    EXPECT_EQ(other->getFieldCount(), 0);
}

TEST(EmvDbErrors, FirstErrorWinsUntilCleared) {
    EmvDb db;
    // The call returns the error held before it, so the first one gives 0 although 5 is now
    // stored.
    EXPECT_EQ(db.errorEmvDbHandler(5), 0);
    EXPECT_EQ(db.errorEmvDbHandler(7), 5);
    EXPECT_EQ(db.getEmvDbLastError(), 5);
    // The copy takes the stored 5 as its own value, so clearing db does not clear it, and the open
    // below has something to reset.
    EmvDb copy(db);
    EXPECT_EQ(copy.getEmvDbLastError(), 5);
    db.clearEmvDbError();
    EXPECT_EQ(db.getEmvDbLastError(), 0);
    copy.open("trans");  // open clears the error too
    EXPECT_EQ(copy.getEmvDbLastError(), 0);
}

TEST(EmvDbStorage, EveryOperationReportsFalseAndLogs) {
    // The capture must be in place before db is made, since a store takes its logger in the
    // constructor.
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    EmvDb db;
    // The pointer is declared with the base type because add() takes a non-const reference to
    // exactly that type.
    GRefPtr<ADbEmvData> rec(new DbEmvTrans("line"));
    EXPECT_FALSE(db.connect("dsn"));
    EXPECT_FALSE(db.disconnect());
    EXPECT_FALSE(db.create(vantor::impl::emv::db::enEmvStTransact, "trans"));
    EXPECT_FALSE(db.open("trans"));
    EXPECT_FALSE(db.isOpen("trans"));
    EXPECT_FALSE(db.add(rec));
    EXPECT_FALSE(db.close("trans"));
    // Five operations log an entry and an exit line each; isOpen() and add() log nothing, so no
    // line is expected for them.
    for (const char* line : {"EmvDb::connect(),enter,pzsDSN", "EmvDb::connect(),exit,false", "EmvDb::disconnect(),enter",
                             "EmvDb::disconnect(),exit,false", "EmvDb::create(),enter", "EmvDb::create(),exit,false",
                             "EmvDb::open(),enter", "EmvDb::open(),exit,false", "EmvDb::close(),enter",
                             "EmvDb::close(),exit,false"})
        EXPECT_TRUE(log->contains(line)) << line;
}

TEST(EmvDbRecords, NamesInterfacesAndCopies) {
    GRefPtr<DbEmvTrans> rec(new DbEmvTrans("1;2;3"));
    EXPECT_STREQ(rec->getClassName(), "DbEmvTrans");
    // The record has two base classes, so the cast picks the IGUnk part, which is what
    // getInterface() returns.
    EXPECT_EQ(rec->getInterface("DbEmvTrans"), static_cast<basalt::base::IGUnk*>(rec.get()));
    EXPECT_EQ(rec->getInterface("ADbEmvData"), static_cast<basalt::base::IGUnk*>(rec.get()));
    // GBaseObj is a base class in C++, yet its name is not one the record answers to.
    EXPECT_EQ(rec->getInterface("GBaseObj"), nullptr);
    GRefPtr<DbEmvTrans> copy(new DbEmvTrans(*rec));
    EXPECT_EQ(copy->getLine(), "1;2;3");
    // A null text is stored as an empty line, and the assignment below then replaces it.
    DbEmvTrans assigned(nullptr);
    EXPECT_EQ(assigned.getLine(), "");
    assigned = *rec;
    EXPECT_EQ(assigned.getLine(), "1;2;3");
    GRefPtr<ADbEmvData> base(new ADbEmvData());
    EXPECT_STREQ(base->getClassName(), "ADbEmvData");
    // The base record knows only its own name, so a query for the derived one gives null.
    EXPECT_EQ(base->getInterface("DbEmvTrans"), nullptr);
}

} // namespace
