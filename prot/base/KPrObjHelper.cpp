/*
 * Gives a frame receiver its buffer, offset marks, block slots and checksum test. The receiver
 * writes through the raw pointers from getRecvBuf and addBlock, reads lengths with getBlkFieldLen
 * and then has a frame checked. Both isMatchingChecksums overloads end in checkFrame and differ
 * only in how the frame's bound is found. No member takes a lock, so sharing one helper between
 * threads needs locking outside.
 */
#include "prot/base/KPrObjHelper.h"

#include "framework/base/GNumUtils.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/AProtObj.h"
#include "prot/sess/ASessObj.h"

namespace prot::base {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;

namespace {

// One byte into a running CRC register (poly 0x8005, MSB first).
inline uint16_t crcStep(uint16_t reg, unsigned char b) {
    // The byte enters at the top of the register and eight shifts work it in. From register 0,
    // byte 0x01 gives 0x0100, seven shifts make 0x8000, and the eighth drops the top bit and
    // applies the polynomial: 0x8005.
    reg = static_cast<uint16_t>(reg ^ (static_cast<uint16_t>(b) << 8));
    for (int i = 0; i < 8; ++i)
        reg = static_cast<uint16_t>((reg & 0x8000u) != 0 ? (reg << 1) ^ 0x8005u : reg << 1);
    return reg;
}

// The register as crc16MsbFirst returns it (bytes swapped).
inline uint16_t swapped(uint16_t reg) {
    // Swapping twice restores the value, so the same function turns a register into a result and a
    // result back into a register: 0x8005 becomes 0x0580 and back.
    return static_cast<uint16_t>(((reg & 0xFFu) << 8) | (reg >> 8));
}

} // namespace

KPrObjHelper::KPrObjHelper(AProtObj* prot, int32_t tmOut)
    : m_pProt(prot), m_pRecvBuf(new GCharBuffer(RECV_BUF_SIZE, 0)), m_nTmOutOrig(tmOut) {
    // With a null object the system, session and logger stay null, and the methods below test
    // logger and session before using them directly.
    if (m_pProt != nullptr) {
        m_pSystem = m_pProt->getSystem();
        m_pSess = m_pProt->getSess();
        m_pLogger = m_pProt->getLogger();
    }
}

KPrObjHelper::~KPrObjHelper() = default;

int32_t KPrObjHelper::setOffset(int32_t offset) {
    // Only one earlier mark is kept; a second call overwrites it.
    m_nOffsetPrev = m_nOffset;
    m_nOffset = offset;
    return m_nOffset;
}

void KPrObjHelper::setMultiBlock(bool on) {
    m_bMultiBlock = on ? 1 : 0;
    // Only the count restarts. Blocks of the previous message stay in their slots until addBlock
    // replaces them.
    if (on)
        m_nBlockCount = 0;
}

unsigned char* KPrObjHelper::addBlock(int32_t size) {
    // The upper size limit keeps a length taken from a message from causing an allocation larger
    // than the whole receive buffer.
    if (m_nBlockCount < 0 || m_nBlockCount >= MAX_BLOCKS || size < 0 || size > RECV_BUF_SIZE) {
        if (m_pLogger.get() != nullptr)
            m_pLogger->trace(6, "KPrObjHelper::addBlock,refused:nBlockCount=%d,nSize=%d", m_nBlockCount, size);
        return nullptr;
    }
    GRefPtr<GCharBuffer> block(new GCharBuffer(size, 0));
    // The slot's reference keeps the block alive after the local one goes, so the returned pointer
    // holds until this slot is filled again.
    m_arrBlocks[m_nBlockCount] = block;
    ++m_nBlockCount;
    return block->getData();
}

GCharBuffer* KPrObjHelper::getBlock(int32_t index) const {
    if (index < 0 || index >= MAX_BLOCKS)
        return nullptr;
    // The index is checked against the slots, not the block count, so a slot at or beyond
    // getBlockCount() may give null or a block of an earlier message.
    return m_arrBlocks[index].get();
}

uint32_t KPrObjHelper::getBlkFieldLen(const unsigned char* p) {
    LogHelper scope(m_pLogger.get(), "KPrObjHelper::getBlkFieldLen", false, false);
    if (p == nullptr)
        return 0;
    const unsigned char* begin = m_pRecvBuf->getData();
    const unsigned char* end = begin + m_pRecvBuf->getSize();
    // A position taken from the receive buffer needs two bytes left in it.
    // Positions past its end count as taken from it up to a buffer's size
    // further, which covers every offset a length field read from it makes.
    const size_t size = static_cast<size_t>(end - begin);
    // In a buffer of 196607 bytes, offset 196605 is the last readable position and 196606 gives 0.
    // A pointer into other memory is read directly, so its caller must guarantee two bytes.
    if (p >= begin && static_cast<size_t>(p - begin) < 2 * size && (p >= end || end - p < 2)) {
        scope.trace(6, "Error,the length field lies outside the buffer!");
        return 0;
    }
    // The low byte comes first: 0x34 0x12 gives 0x1234.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

bool KPrObjHelper::isMatchingChecksums(const unsigned char* frame, int32_t nMsgLength, int32_t nCrcOffset) {
    const unsigned char* begin = m_pRecvBuf->getData();
    const unsigned char* end = begin + m_pRecvBuf->getSize();
    if (frame == nullptr || frame < begin || frame >= end) {
        if (m_pLogger.get() != nullptr)
            m_pLogger->trace(6, "KPrObjHelper::isMatchingChecksums,Error,the frame is not in the receive buffer!");
        return false;
    }
    // The bound is the end of the buffer, not the end of the received data, which the helper does
    // not know; nMsgLength must come from the receiver.
    return checkFrame(frame, static_cast<int32_t>(end - frame), nMsgLength, nCrcOffset);
}

bool KPrObjHelper::isMatchingChecksums(const unsigned char* frame, int32_t frameSize, int32_t nMsgLength,
                                       int32_t nCrcOffset) {
    return checkFrame(frame, frameSize, nMsgLength, nCrcOffset);
}

bool KPrObjHelper::checkFrame(const unsigned char* frame, int32_t frameSize, int32_t nMsgLength,
                              int32_t nCrcOffset) {
    LogHelper scope(m_pLogger.get(), "KPrObjHelper::isMatchingChecksums", false, false);
    scope.trace(4, "=============>nMsgLength=%d,nCrcOffset=%d", nMsgLength, nCrcOffset);
    // Negative values are refused before the subtraction counts. For a frame shorter than two
    // bytes, frameSize - 2 is negative and every offset fails.
    if (frame == nullptr || frameSize < 0 || nMsgLength < 0 || nMsgLength > frameSize || nCrcOffset < 0 ||
        nCrcOffset > frameSize - 2) {
        scope.setError(-1);
        scope.trace(6, "Error,the length or the check value lies outside the frame (size %d)!", frameSize);
        return false;
    }
    // The diagnostic CRCs over four, three, two and one byte less, then the
    // whole covered length, in one pass.
    uint16_t diag[5] = {0, 0, 0, 0, 0};  // index k: nMsgLength - k bytes
    // For a length of 10 the library covers 6 bytes, and the loop adds the other four, filling
    // diag[4] down to diag[0]. For a length of 2 it starts at 0, and diag[3] and diag[4] stay 0.
    const int32_t head = nMsgLength > 4 ? nMsgLength - 4 : 0;
    // Swapped back, because crcStep continues from the plain register and not from the library's
    // byte order.
    uint16_t reg = swapped(basalt::utils::crc16MsbFirst(frame, head));
    for (int32_t n = head;; ++n) {
        const int32_t k = nMsgLength - n;
        if (k >= 0 && k <= 4)
            diag[k] = swapped(reg);
        // Leaving before the next step keeps frame[nMsgLength] out of the sum; that byte may lie
        // outside the frame.
        if (n >= nMsgLength)
            break;
        reg = crcStep(reg, frame[n]);
    }
    const uint16_t calc = diag[0];
    // With the low byte read first, a register of 0x8005 (result 0x0580) matches stored bytes 0x80
    // 0x05.
    const uint16_t recv = static_cast<uint16_t>(frame[nCrcOffset] | (frame[nCrcOffset + 1] << 8));
    scope.trace(4, "hCRCCalc=%04X,hCRCCalc1=%04X,hCRCCalc2=%04X,hCRCCalc3=%04X,hCRCCalc4=%04X", diag[0], diag[1],
                diag[2], diag[3], diag[4]);
    scope.trace(4, "CRC(CALC)=%04X", calc);
    scope.trace(4, "CRC(RECV)=%04X", recv);
    if (calc == recv) {
        scope.trace(4, "CRC==CALC=>%04X", calc);
        return true;
    }
    scope.trace(6, "CRC!=CALC=>%04X", calc);
    return false;
}

bool KPrObjHelper::handleDevError(basalt::io::IDevice* device) {
    if (device == nullptr)
        return false;
    const int32_t code = device->getError();
    if (code == basalt::io::enDevOk || code == basalt::io::enDevErrTmOut)
        return false;
    // The answer is true even without a session; then there is just no timer to stop.
    if (m_pSess != nullptr)
        m_pSess->stopSessTimer();
    return true;
}

} // namespace prot::base
