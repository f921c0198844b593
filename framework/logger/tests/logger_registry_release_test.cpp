// What a thread has found once (the property store, the default logger) is
// looked up anew after the object registry has released its objects: after
// releaseAll the registry makes fresh ones, after releaseInstance there are
// none. Run in a child process, since the release takes every registered
// object of the process with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/base/GObjManager.h"
#include "framework/config/AProperties.h"
#include "framework/config/GPropertiesSimple.h"
#include "framework/logger/LogManager.h"

namespace {

using basalt::base::GObjManager;
using basalt::base::GRefPtr;
using basalt::logger::ALogger;
using basalt::utils::prop::AProperties;
using basalt::utils::prop::getGlobalProperties;

int releaseCheckFailed(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

// The store and the default logger, found on this thread before and after
// the registry lets go of them; 0 when every answer is right.
int askAroundTheRelease() {
    AProperties* store = getGlobalProperties();
    if (store == nullptr)
        return releaseCheckFailed("no store");
    // The default logger follows the module and writes to the console.
    store->setProperty("log.type", "cons");
    store->setProperty("log.file.name", "");
    const std::string moduleLog = basalt::logger::buildLogFileName(nullptr).c_str();
    const bool hadModuleLog = std::filesystem::exists(moduleLog);
    ALogger* logger = basalt::logger::getLogger(nullptr).get();
    if (logger == nullptr || basalt::logger::getLogger(nullptr).get() != logger)
        return releaseCheckFailed("no default logger kept");

    GObjManager* registry = GObjManager::getInstance();
    registry->releaseAll();
    AProperties* fresh = getGlobalProperties();
    if (fresh == nullptr)
        return releaseCheckFailed("no store after releaseAll");
    // A fresh store, holding nothing of what the released one held.
    if (!fresh->getProperty("log.type").empty())
        return releaseCheckFailed("the store after releaseAll is the old one");
    if (registry->getObject(basalt::impl::simple::utils::prop::GPropertiesSimple::CLASS_NAME) != fresh)
        return releaseCheckFailed("the store after releaseAll is not the registered one");
    fresh->setProperty("log.type", "cons");
    GRefPtr<ALogger> again = basalt::logger::getLogger(nullptr);
    basalt::logger::LogManager* manager = basalt::logger::getLogManager();
    if (again.isNull() || manager == nullptr || manager->find(again->getName().c_str()) != again.get())
        return releaseCheckFailed("the default logger after releaseAll is not the registered one");
    again.reset();

    GObjManager::releaseInstance();
    if (getGlobalProperties() != nullptr)
        return releaseCheckFailed("a store after releaseInstance");
    if (!basalt::logger::getLogger(nullptr).isNull())
        return releaseCheckFailed("a default logger after releaseInstance");
    // The file that the default logger opened goes again.
    if (!hadModuleLog)
        std::filesystem::remove(moduleLog);
    return 0;
}

TEST(RegistryRelease, ThreadsFindFreshObjectsAfterReleaseAllAndNoneAfterReleaseInstance) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(askAroundTheRelease()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
