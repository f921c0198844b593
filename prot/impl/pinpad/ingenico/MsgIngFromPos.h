// A command from the pin pad: the frame's body begins with a command word of
// the command table; the bytes after the word are the command's params.
#pragma once

#include "prot/impl/pinpad/ingenico/IngTables.h"
#include "prot/impl/pinpad/ingenico/MsgIngObj.h"

namespace prot::impl::pinpad::ingenico {

// Bytes of a received frame, seen where they lie (not owned).
struct IngBytesView {
    const unsigned char* data = nullptr;
    int size = 0;
    const unsigned char* getData() const { return data; }
    int getSize() const { return size; }
};

class MsgIngFromPos : public MsgIngObj {
public:
    static constexpr const char CLASS_NAME[] = "MsgIngPosCmdReq";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // An empty command (no row, id 0).
    explicit MsgIngFromPos(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);
    // Keeps a copy of the frame and parses it at once.
    MsgIngFromPos(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const unsigned char* frame,
                  int length);
    // Parses the frame where it lies: the frame must outlive the command.
    MsgIngFromPos(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, IngBytesView frame);
    ~MsgIngFromPos() override;

    String toString() override;
    void accept(MsgIngVisitor& visitor) override;
    // A frame longer than 2 bytes that begins with SOH and whose body (up to
    // its first zero byte) begins with a command word: the first such row in
    // id order becomes the command and the bytes after the word the params
    // (a view into the bytes). Anything else: row 0 and the parse-error flag.
    bool parseMsg(const unsigned char* bytes, int length) override;

    // Room for a received frame of the length, kept by the command: the
    // reader receives into it, then parseFrame() parses it there.
    unsigned char* frameSpace(int length);
    bool parseFrame();

    // The params: within the frame.
    IngBytesView getParams() const { return m_paramsView; }
    IngBytesView getRawFrame() const { return m_frameView; }

    // The row's id; 0 without a row.
    int32_t getCmdId() const { return m_pCmdRow != nullptr ? m_pCmdRow->nId : CmdIdNotDef; }
    const IngCommandRow* getCmdRow() const { return m_pCmdRow; }

private:
    const IngCommandRow* m_pCmdRow = nullptr;
    IngBytesView m_frameView;
    IngBytesView m_paramsView;
};

} // namespace prot::impl::pinpad::ingenico
