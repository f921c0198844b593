// The frame that the result commands of the session families share:
//   CmdSessNamed<Cmd>  the command's class name (getClassName, getInterface)
//                      and its copy, which copies the logger reference;
//   CmdSessStep<Cmd>   execute: the session's logger taken, a scope logger
//                      named Cmd::SCOPE opened, Cmd::run called, a failure
//                      caught and logged "Unhandled exception!" (false).
// A command gives CLASS_NAME, and SCOPE and run when it uses CmdSessStep.
#pragma once

#include <cstring>

#include "framework/base/string_new.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ACmdObj.h"
#include "prot/base/AReceipt.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/sess/ASessObj.h"

namespace vantor::impl::emv::sess {

template <class Cmd>
class CmdSessNamed : public prot::base::ACmdObj {
public:
    const char* getClassName() const override { return Cmd::CLASS_NAME; }
    // The class name with the object; other names as ACmdObj answers them.
    basalt::base::IGUnk* getInterface(const char* name) override {
        if (name != nullptr && std::strcmp(name, Cmd::CLASS_NAME) == 0)
            return this;
        return ACmdObj::getInterface(name);
    }

protected:
    CmdSessNamed() = default;
    CmdSessNamed(const CmdSessNamed& other) : prot::base::ACmdObj() { m_pLogger = other.m_pLogger; }
    CmdSessNamed& operator=(const CmdSessNamed& other) {
        m_pLogger = other.m_pLogger;
        return *this;
    }
};

template <class Cmd>
class CmdSessStep : public CmdSessNamed<Cmd> {
public:
    // False for a null session or a caught failure; otherwise what run answers.
    virtual bool execute(prot::sess::ASessObj* session) {
        if (session == nullptr)
            return false;
        this->m_pLogger = session->getLogger();
        basalt::logger::LogHelper lh(this->m_pLogger.get(), Cmd::SCOPE);
        try {
            return static_cast<Cmd*>(this)->run(session, lh);
        } catch (...) {
            lh.trace(7, "Unhandled exception!");
            return false;
        }
    }
};

// The request object of the session's current request; null for a request
// the session refused (sessions built on EmvSessIng) or without one.
prot::impl::ecr::EcrDataRequest* getSessRequest(prot::sess::ASessObj* session,
                                                basalt::base::GRefPtr<basalt::base::GBaseObj>& keep);

// The runtime's result text replaced by the line (nothing without a runtime).
void setRtResultLine(prot::sess::ASessObj* session, const basalt::base::string_new<char>& line);

// The receipt's result line (code 0), a blank and the text.
basalt::base::string_new<char> receiptLineWith(prot::base::AReceipt* receipt, basalt::logger::ILogger* logger,
                                               const basalt::base::string_new<char>& text);

// The operation code of the session's current request; false without a
// request object (or for a request the session refused).
bool findSessOperation(prot::sess::ASessObj* session, int& operation);

// Operation code of the session's current request; 0 without one (or for a
// request the session refused).
int sessOperation(prot::sess::ASessObj* session);

} // namespace vantor::impl::emv::sess
