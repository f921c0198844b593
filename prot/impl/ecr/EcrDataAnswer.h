// The answer-data object that a session makes for the cash register after a
// run. It keeps an empty request of the class of the request it answers.
#pragma once

#include "prot/impl/ecr/EcrDataRequest.h"

namespace prot::impl::ecr {

class EcrDataAnswer : public AEcrData {
public:
    static constexpr const char CLASS_NAME[] = "EcrDataAnswer";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers for "AEcrData" and "APrData" only.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Keeps the request's createEmpty (nothing for a null request).
    explicit EcrDataAnswer(EcrDataRequest* request);
    ~EcrDataAnswer() override;

    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    // The answer line goes to the cash register through the runtime: this
    // sends nothing and answers false.
    virtual bool sendAnswerToEcr(const char* answer);

    EcrDataRequest* getRequest() const { return m_pRequest.get(); }

private:
    basalt::base::GRefPtr<EcrDataRequest> m_pRequest;
};

} // namespace prot::impl::ecr
