// Storage and field descriptors.
#include <gtest/gtest.h>

#include "framework/db/GStorageDscr.h"

using basalt::db::GFieldDscr;
using basalt::db::GStorageDscr;

namespace {

TEST(DbStorage, AddAndFind) {
    GStorageDscr dscr("S");
    EXPECT_EQ(dscr.addField("F_WIDTH", 1, 40), 0);
    EXPECT_EQ(dscr.addField("F_HDRL1", 2, 32), 1);
    // Kind and width differ from the first F_WIDTH, so the name alone decides; the checks for 1
    // and 40 below show that the first field was kept.
    EXPECT_EQ(dscr.addField("F_WIDTH", 3, 10), GStorageDscr::ERR_DUPLICATE);
    EXPECT_EQ(dscr.getFieldCount(), 2);

    GFieldDscr* width = dscr.findField("F_WIDTH");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->getKind(), 1);
    EXPECT_EQ(width->getWidth(), 40);
    EXPECT_EQ(dscr.getField("F_HDRL1"), dscr.getFieldAt(1));
    EXPECT_EQ(dscr.getFieldAt(0), width);
    EXPECT_TRUE(dscr.hasField("F_HDRL1"));

    // Names are compared exactly.
    EXPECT_FALSE(dscr.hasField("f_width"));
    EXPECT_EQ(dscr.findField("f_width"), nullptr);
    EXPECT_FALSE(width->isName("f_width"));
    EXPECT_TRUE(width->isName("F_WIDTH"));

    // With two fields the valid indexes are 0 and 1, so 2 is the nearest one past the end.
    EXPECT_EQ(dscr.getFieldAt(2), nullptr);
    EXPECT_EQ(dscr.getFieldAt(-1), nullptr);

    // The list held the reference behind width, so that pointer must not be used from here on.
    dscr.clearFields();
    EXPECT_EQ(dscr.getFieldCount(), 0);
    EXPECT_EQ(dscr.getFieldAt(0), nullptr);
    // Clearing frees the name for reuse and starts the numbering at 0 again.
    EXPECT_EQ(dscr.addField("F_WIDTH", 1, 40), 0);
}

TEST(DbStorage, SplittingNames) {
    GFieldDscr field("S", "F_WIDTH", 1, 2);
    EXPECT_EQ(field.getFullName(), "S,F_WIDTH");
    EXPECT_EQ(field.getName(), "F_WIDTH");
    EXPECT_EQ(field.getStorageName(), "S");

    // A missing name leaves the full name empty; a full name without a comma
    // is its own name and storage name.
    GFieldDscr noStorage("", "F", 0, 0);
    EXPECT_EQ(noStorage.getFullName(), "");
    // The given "F" is not kept by itself, so the getter has only the empty full name to return.
    EXPECT_EQ(noStorage.getName(), "");
    EXPECT_EQ(noStorage.getStorageName(), "");
}

}  // namespace
