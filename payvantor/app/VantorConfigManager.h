// The configuration-constant class of the library and its start entry,
// which does nothing; the constant holder IEmvConst.
#pragma once

namespace vantor::config {

// Marks the configuration side of the library.
class IVantorConfigConst {
public:
    virtual ~IVantorConfigConst() = default;
};

} // namespace vantor::config

namespace vantor::impl::emv::app {

class IEmvConst {
public:
    // The default configuration name of vaInitInstance.
    static constexpr const char PAYVANTOR_PRVALUE_CFG_FILE_NAME_DEF[] = "payvantor.cfg";
    static constexpr const char PAYVANTOR_PRVALUE_LOG_FILE_NAME_DEF[] = "payvantor.log";
};

class VantorConfigManager : public vantor::config::IVantorConfigConst {
public:
    VantorConfigManager();
    ~VantorConfigManager() override;

    // Does nothing; -1 for any arguments.
    int initInstance(int argc, char** argv, char** envp, char** texts);
};

} // namespace vantor::impl::emv::app
