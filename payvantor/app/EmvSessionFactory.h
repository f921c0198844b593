// Chooses and creates the session class of the configured pin-pad type.
#pragma once

#include "framework/app/ARtInst.h"
#include "framework/base/GBaseObj.h"
#include "prot/sess/ASessObj.h"

namespace vantor::impl {

class EmvSessionFactory {
public:
    // One row of the type table: the pin-pad type and how its session is
    // made.
    using Maker = basalt::base::GRefPtr<prot::sess::ASessObj> (*)(prot::sess::ISessRuntime* runtime);
    struct TypeRow {
        const char* sPosType;
        Maker maker;
    };

    EmvSessionFactory() = default;
    EmvSessionFactory(const EmvSessionFactory&) = default;
    // Copies nothing (the factory has no state).
    EmvSessionFactory& operator=(const EmvSessionFactory&) { return *this; }

    // A new session (neither initialised nor registered) for the value of
    // "vantor.pinpad.type" (default "hypercom"; exact, case-sensitive) in
    // the runtime's properties; a type outside the table gets the Ingenico
    // session. Empty for a null runtime. A failing session constructor
    // throws to the caller.
    static basalt::base::GRefPtr<prot::sess::ASessObj> createMainSession(basalt::app::ARtInst* runtime);

    // The row of a type, or null for a type outside the table.
    static const TypeRow* findType(const char* posType);
};

} // namespace vantor::impl
