// Base of the command objects that copy a finished operation's results into
// a session; it may carry further commands.
#pragma once

#include "framework/base/AList.h"
#include "framework/base/GBaseObj.h"
#include "framework/logger/ILogger.h"

namespace prot::base {

class ACmdObj : public basalt::base::GBaseObj, public basalt::base::IGUnk {
public:
    static constexpr const char CLASS_NAME[] = "ACmdObj";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    ACmdObj();
    ~ACmdObj() override;
    ACmdObj(const ACmdObj&) = delete;
    ACmdObj& operator=(const ACmdObj&) = delete;

    // True when further commands are queued.
    bool hasCommands();
    // Appends a non-null command; a null one is refused with false.
    bool addCommand(ACmdObj* command);
    // The list of further commands, in the order they were added.
    basalt::utils::AList* getCommands() const { return m_pCommands.get(); }

    basalt::logger::ALogger* getLogger() const { return m_pLogger.get(); }

protected:
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    basalt::base::GRefPtr<basalt::utils::AList> m_pCommands;
};

} // namespace prot::base
