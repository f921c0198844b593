// Common base of the request lines of protocols 16 and 17: the reading of a
// line whose first five pieces are the head (cash-register number,
// operation, amount, receipt number, currency) and whose further pieces each
// protocol places itself.
#pragma once

#include <functional>

#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/ecr/simple/EcrLineHead.h"

namespace prot::impl::ecr::simple {

class AEcrLineRequest : public prot::impl::ecr::EcrDataRequest {
public:
    using EcrDataRequest::EcrDataRequest;

protected:
    // The fields a line sets, as the request holds them before the line.
    struct StLineFields {
        StEcrLineHead head;
        basalt::base::string_new<char> sTrack2;
        basalt::base::string_new<char> sRrn;
        basalt::base::string_new<char> sPinBlock;
    };
    using PieceReader = std::function<int(const basalt::base::string_new<char>& line, StLineFields& fields)>;

    // Logs "<className>::parse(),enter", refuses an empty line, lets the
    // reader take the pieces into the fields, stores them and traces the
    // request: the reader's result. An exception is logged and answers
    // ECR_PARS_ERR_EXCEPTION.
    int parseLineFields(const char* className, basalt::logger::ILogger* logger, const PieceReader& reader);
};

} // namespace prot::impl::ecr::simple
