// Working storage of a receiver of framed pin-pad messages: one receive
// buffer with two offset marks, the single-frame/multi-block switch, the
// list of received blocks, the 2-byte length fields and the CRC-16 check of
// a frame. The framing rules belong to the receiver.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/io/IDevice.h"
#include "framework/logger/ALogger.h"
#include "framework/sys/IGSystem.h"

namespace prot::sess {
class ASessObj;
}

namespace prot::base {

class AProtObj;

class KPrObjHelper {
public:
    // Size of the receive buffer: a whole multi-block message fits.
    static constexpr int32_t RECV_BUF_SIZE = 0x2FFFF;
    static constexpr int32_t MAX_BLOCKS = 20;

    // Takes the object's system service, session and logger (the object
    // may be null).
    KPrObjHelper(AProtObj* prot, int32_t tmOut);
    virtual ~KPrObjHelper();
    KPrObjHelper(const KPrObjHelper&) = delete;
    KPrObjHelper& operator=(const KPrObjHelper&) = delete;

    AProtObj* getProtObj() const { return m_pProt; }
    unsigned char* getRecvBuf() { return m_pRecvBuf->getData(); }
    int32_t getRecvBufSize() const { return m_pRecvBuf->getSize(); }
    int32_t getTmOutOrig() const { return m_nTmOutOrig; }

    // The current offset becomes the previous one; returns the new one.
    int32_t setOffset(int32_t offset);
    int32_t getOffset() const { return m_nOffset; }
    int32_t getOffsetPrev() const { return m_nOffsetPrev; }

    // Switching it on resets the block count.
    void setMultiBlock(bool on);
    bool isMultiBlock() const { return m_bMultiBlock != 0; }
    int32_t getBlockCount() const { return m_nBlockCount; }
    // A new zero-filled block of the size in the next slot: its bytes, or
    // null when all slots are used or the size is negative or larger than
    // the receive buffer.
    unsigned char* addBlock(int32_t size);
    // The block of a slot, or null.
    basalt::base::GCharBuffer* getBlock(int32_t index) const;

    // The 2-byte little-endian length at the position. A position in the
    // receive buffer with fewer than two bytes left, at its end or past it
    // (up to a buffer's size further) gives 0 without reading.
    uint32_t getBlkFieldLen(const unsigned char* p);

    // CRC-16 over the first nMsgLength bytes of the frame against the value
    // stored little-endian at nCrcOffset. The frame must lie in the receive
    // buffer; the covered bytes and the check value must lie inside it, or
    // the answer is false without reading.
    bool isMatchingChecksums(const unsigned char* frame, int32_t nMsgLength, int32_t nCrcOffset);
    // The same over a frame of frameSize bytes held elsewhere.
    bool isMatchingChecksums(const unsigned char* frame, int32_t frameSize, int32_t nMsgLength, int32_t nCrcOffset);

    // A device error other than time-out stops the session timer: true.
    // No error or a time-out: false, the timer keeps running.
    bool handleDevError(basalt::io::IDevice* device);

private:
    bool checkFrame(const unsigned char* frame, int32_t frameSize, int32_t nMsgLength, int32_t nCrcOffset);

    AProtObj* m_pProt;
    basalt::sys::AGSystem* m_pSystem = nullptr;
    prot::sess::ASessObj* m_pSess = nullptr;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    basalt::base::GRefPtr<basalt::base::GCharBuffer> m_pRecvBuf;
    int32_t m_nTmOutOrig;
    int32_t m_nOffsetPrev = 0;
    int32_t m_nOffset = 0;
    uint8_t m_bMultiBlock = 0;
    int32_t m_nBlockCount = 0;
    basalt::base::GRefPtr<basalt::base::GCharBuffer> m_arrBlocks[MAX_BLOCKS];
};

} // namespace prot::base
