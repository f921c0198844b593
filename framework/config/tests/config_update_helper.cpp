// Changes settings of a configuration file through the configuration
// manager, as the demonstration register does beside the library:
//   config_update_helper <file> <prefix> <count>
// sets "<prefix><n> = <n>" for n from 0 below count, one edit each; exit 1
// when an edit answers false.
//   config_update_helper <file> --die <temporary file>
// takes the file's edit lock, records and makes the temporary file and ends
// holding the lock, as an edit killed inside its work would.
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "framework/base/GMutex.h"
#include "framework/config/GCfgFile.h"
#include "framework/config/GConfigManager.h"
#include "framework/logger/GLoggerNull.h"
#include "framework/logger/LogHelper.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[2]) == "--die") {
        basalt::logger::LogHelper log(nullptr, "die");
        basalt::config::GCfgFile::EditLock lock(argv[1], log);
        if (!lock.isShared() || !lock.recordTemp(argv[3]))
            return 3;
        const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return 4;
        _exit(0);
    }
    if (argc != 4)
        return 2;
    basalt::config::GConfigManager manager(
        basalt::base::GRefPtr<basalt::logger::ALogger>(new basalt::logger::GLoggerNull()));
    const int count = std::atoi(argv[3]);
    for (int n = 0; n < count; ++n) {
        const std::string key = std::string(argv[2]) + std::to_string(n);
        if (!manager.upd(argv[1], key.c_str(), std::to_string(n).c_str()))
            return 1;
    }
    return 0;
}
