// Temporary directories and whole-file reads and writes for the config tests.
#pragma once

#include "testing/support/TempFiles.h"

namespace cfgtest {

struct TempDir : pvtest::TempDir {
    TempDir() : pvtest::TempDir("pv_config") {}
};
using pvtest::CwdGuard;
using pvtest::exists;
using pvtest::getFile;
using pvtest::modeOf;
using pvtest::putFile;

}  // namespace cfgtest
