// Visitor over the Ingenico messages; each message's accept calls the visit
// of its own class.
#pragma once

namespace prot::impl::pinpad::ingenico {

class MsgIngToPos;
class MsgIngFromPos;
class MsgIngIpp320EcrReq;
class MsgIngI3070EcrReq;

class MsgIngVisitor {
public:
    virtual ~MsgIngVisitor() = default;
    virtual void visit(MsgIngToPos& msg) = 0;
    virtual void visit(MsgIngFromPos& msg) = 0;
    virtual void visit(MsgIngIpp320EcrReq& msg) = 0;
    virtual void visit(MsgIngI3070EcrReq& msg) = 0;
};

} // namespace prot::impl::pinpad::ingenico
