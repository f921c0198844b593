// The receipt of one payment session: the numbered receipt parameters, the
// receipt image, the result codes the pin pad reported, the flags set from the
// pin pad's tags, the terminal verification results and the settlement
// records. It builds the result-parameter text, the standard image, the
// narrowed and retail-edition images and the settlement report.
// A receipt is used by the thread that runs its session; it has no lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"
#include "prot/base/APrData.h"
#include "prot/base/ReceiptFields.h"

namespace prot::base {

// One row of the parameter descriptor table.
struct StReceiptParamDscr {
    int32_t nId;
    const char* sName;
    int32_t nMaxLen;  // used only by createParamsNew
};

// One settlement record, read from a result-parameter text.
struct StSettlRecord {
    int32_t nOper = 0;  // cash-register operation code (parameter 46)
    basalt::base::string_new<char> sTid;     // parameter 15
    basalt::base::string_new<char> sMid;     // parameter 16
    basalt::base::string_new<char> sDtTm;    // parameters 24 and 25 joined
    basalt::base::string_new<char> sPan;     // parameter 19 as stored
    basalt::base::string_new<char> sAuthId;  // parameter 31
    double dAmount = 0.0;                    // kopecks, parameter 21
    double dFee = 0.0;                       // kopecks, parameter 22
    double dTotal = 0.0;                     // kopecks, parameter 23
};

class AReceipt : public APrData {
public:
    using String = basalt::base::string_new<char>;
    using ILogger = basalt::logger::ILogger;

    static constexpr const char CLASS_NAME[] = "AReceipt";
    static constexpr int32_t PARAM_COUNT = 50;    // ids 0 to 49
    static constexpr int32_t RET_CODE_SLOTS = 10;  // result codes kept
    static constexpr int32_t TVR_SIZE = 5;
    static constexpr int32_t MIN_WIDTH = 24;       // standard image
    static constexpr int32_t MIN_NARROW_WIDTH = 20;

    AReceipt();
    ~AReceipt() override;

    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // ---- APrData
    String toString() override;
    void trace(ILogger* logger) override;

    // ---- receipt operations (virtual, in slot order)
    // Clears the per-request state and records 950 (first form) or the given
    // code and text. Parameters 1 to 13 and the settlement records stay.
    virtual void clearReceipt(ILogger* logger);
    virtual void clearReceipt(ILogger* logger, int32_t code, const char* text);
    // "%03d" of the code to the text form below.
    virtual void setResultCode(int32_t code, const char* text);
    // Parameter 38 as a number (0 when empty or not a whole number that
    // fits).
    virtual int32_t getResultCode();
    // Parameter 29 as a result code: 0 when empty, 957 (answer error) when
    // its text is not a whole number that fits.
    int32_t getResCodeNumber() const;
    // A parameter as a whole decimal number (blanks at either end dropped, an
    // optional '-'); no value when it is empty, not a number or out of range.
    std::optional<int32_t> getParamNumber(int32_t id) const;
    // The image; the first call with a non-empty image traces it.
    virtual String getTracedRecImage(ILogger* logger);
    virtual void traceReceipt(ILogger* logger);
    virtual void setParam(int32_t id, const String& text);
    virtual String getParam(int32_t id, bool masked = false) const;
    virtual String getReceiptParams(ILogger* logger);
    virtual String getSettlImage(ILogger* logger);
    virtual String getResultText(ILogger* logger, int32_t code);
    virtual bool adjustParams(ILogger* logger);
    virtual bool setParamsFromText(const char* text);
    virtual bool reservedCheck1(int32_t value);
    virtual bool reservedCheck2(int32_t value);
    virtual bool createParams(ILogger* logger);
    virtual bool createParamsNew(ILogger* logger);
    virtual bool createRecImgDll(ILogger* logger);
    virtual bool isCancelledImage();
    virtual bool isOfflineImage();
    virtual String narrowRecImg(ILogger* logger, const char* image, int32_t width);
    virtual String createReportSettl(ILogger* logger);
    virtual bool createSettlImage(ILogger* logger);
    virtual bool createFlagsRes(ILogger* logger);

    // ---- result codes
    // Text form: the code text to parameters 29 and 38; the text, or the
    // code's description when the text is empty, to parameter 39.
    void setResultCode(const char* codeText, const char* text);
    void pushRetCode(int32_t code);
    // The i-th recorded code for i 0..9, -1 otherwise.
    int32_t getRetCode(int32_t index) const;
    using APrData::getRetCode;
    int32_t getRetCodeCount() const { return m_nRetCodeCount; }
    bool isTrEnded() const;
    // Code getLastRetCode reports when no usable code was recorded.
    static constexpr int32_t CODE_NO_RET_CODE = 996;
    // The last code recorded with pushRetCode; 996 when none was recorded,
    // when it lies beyond the ten kept, or when it is -1.
    int32_t getLastRetCode() const;
    // True for the success codes 0, 3, 20 and 959.
    static bool isCodeSuccessful(int32_t code);

    // ---- parameters
    static const StReceiptParamDscr* getParamDscr(int32_t id);
    static const char* getParamName(int32_t id);
    bool isImgBrief() const;
    bool isEncodeRecImgOem() const;
    bool isSettlAmountOrig() const;
    bool hasAuthId() const;
    // The fee (parameter 22) as a number text: a text longer than one
    // character loses a leading 'C'.
    static String feeWithoutMark(const String& fee);

    // ---- image
    const char* getRecImage() const { return m_sRecImage.c_str(); }
    void setRecImage(ILogger* logger, const char* text, bool append);
    String appendRecImageLine(const char* text, bool clear);
    void setAddLineFeed(bool on) { m_bAddLf = on; }
    bool isAddLineFeed() const { return m_bAddLf; }

    // Retail-edition rework of the image; returns an empty text.
    String createRecImageRovesta(ILogger* logger, int32_t operation);
    // Replaces a full report printed by the pin pad with the summary.
    bool createRovestaRepFull(ILogger* logger);

    // ---- status texts shown by the pin pad during the request
    void addStatusText(const char* text);
    const std::vector<String>& getStatusTexts() const { return m_statusTexts; }

    // ---- terminal data and flags
    // Copies up to 5 bytes; the rest of the 5 becomes 0. Nothing for null.
    void setTvr(ILogger* logger, const unsigned char* bytes, int32_t count);
    const unsigned char* getTvr() const { return m_tvr.data(); }
    void setProcFlag0(bool on) { m_bProcFlag0 = on; }
    void setProcFlag1(bool on) { m_bProcFlag1 = on; }
    // 2 when both processing flags are set, 1 when only flag 1 is, else 0.
    int32_t getProcFlags() const;
    void setQrOperation(bool on) { m_bQrOperation = on; }
    bool isQrOperation() const { return m_bQrOperation; }
    void setCardTypePurchase(bool on) { m_bCardTypePurchase = on; }
    bool isCardTypePurchase() const { return m_bCardTypePurchase; }
    void setOnlineMode(int32_t mode) { m_nOnlineMode = mode; }
    int32_t getOnlineMode() const { return m_nOnlineMode; }
    void setEmvDataCode(int32_t code) { m_nEmvDataCode = code; }
    int32_t getEmvDataCode() const { return m_nEmvDataCode; }
    void setEndTrFlag(bool on) { m_bEndTr = on; }
    bool isEndTrFlag() const { return m_bEndTr; }
    void setCryptogramFull(bool on) { m_bCryptogramFull = on; }
    bool isCryptogramFull() const { return m_bCryptogramFull; }
    void setPrintCount(int32_t count) { m_nPrintCount = count; }
    int32_t getPrintCount() const { return m_nPrintCount; }
    void setNarrowWidth(int32_t width) { m_nNarrowWidth = width; }
    int32_t getNarrowWidth() const { return m_nNarrowWidth; }
    int32_t setEditionFlag(int32_t flag) { return m_nEditionFlag = flag; }
    int32_t getEditionFlag() const { return m_nEditionFlag; }

    // ---- settlement report
    bool addSettlRecord(const StSettlRecord& record);
    const std::vector<StSettlRecord>& getSettlList() const { return m_settlRecords; }
    // Empties the list before a new settlement is collected.
    void clearSettlList() { m_settlRecords.clear(); }
    // Computes the total (kopecks), stores its text and returns it.
    double getLstSettlTotalAmount(ILogger* logger);
    const String& getSettlTotalText() const { return m_sSettlTotal; }
    const String& getSettlMid() const { return m_sSettlMid; }
    const String& getSettlTid() const { return m_sSettlTid; }
    String createSettlImageHeader(ILogger* logger);
    String createSettlRepBody(ILogger* logger);
    String createSettlImageTrailer(ILogger* logger);

protected:
    // Calls fn(number, line) for each piece of the text between line feeds,
    // numbered from 0 (a final line feed ends the last piece; it does not
    // start an empty one).
    template <class Fn>
    static void forEachImageLine(const String& text, Fn fn) {
        size_t pos = 0;
        int line = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == String::npos)
                end = text.size();
            fn(line++, String(text, pos, end - pos));
            pos = end + 1;
        }
    }
    // Logs each line of the text as "L=%03d,%s" (level info) with its number
    // from 0, card data masked; log is a logger or a scope logger.
    template <class Log>
    static void traceImageLines(Log& log, const String& text) {
        forEachImageLine(text, [&log](int n, const String& line) {
            log.trace(4, "L=%03d,%s", n, maskedForLog(line).c_str());
        });
    }
    // A copy of the text with card data masked (basalt::base::maskCardData).
    static String maskedForLog(const String& text);
    // Adds "ВВЕДЕН ПИН" after the "Дата:" line of a purchase image (operation
    // 1) for the card kinds that print no PIN line, when pinMode (parameter
    // 10) is "img_img". Answers whether the image was eligible (a purchase,
    // not empty, without "AID:"); added tells whether the line went in.
    static bool insertPinEntryLine(String& image, int32_t operation, const String& pinMode, bool* added);

    // The logger for operations that are given none.
    ILogger* ownLogger() const;
    void logUnhandled(ILogger* logger, const char* operation) const;
    // Parameter as a whole decimal number (blanks at either end dropped, an
    // optional '-'): 0 when the parameter is empty, is not such a number or
    // does not fit 32 bits (never read as a part of it).
    int32_t getParamInt(int32_t id) const;

    // Value of a result parameter after the common clean-up of createParams.
    String cleanParam(int32_t id) const;
    // Currency name of parameter 28.
    String getCurrencyName() const;
    // The per-request state cleared by clearReceipt.
    void clearRequestState();

    String m_sRecImage;
    String m_sResParams;

private:
    const String& paramRef(int32_t id) const;

    bool m_bAddLf = true;
    std::array<unsigned char, TVR_SIZE> m_tvr{};
    std::vector<StSettlRecord> m_settlRecords;
    int32_t m_nNarrowWidth = 0;
    int32_t m_nPrintCount = 0;
    int32_t m_nEditionFlag = 0;
    std::array<String, PARAM_COUNT> m_params;
    std::map<int32_t, String> m_extraParams;  // ids outside 0..49
    String m_sSettlMid;
    String m_sSettlTid;
    String m_sSettlTotal;
    String m_sSettlImage;
    bool m_bEndTr = false;
    bool m_bCryptogramFull = false;
    int32_t m_nRetCodeCount = 0;
    std::array<int32_t, RET_CODE_SLOTS> m_retCodes{};
    bool m_bProcFlag0 = false;
    bool m_bProcFlag1 = false;
    bool m_bQrOperation = false;
    bool m_bCardTypePurchase = false;
    int32_t m_nOnlineMode = 0;
    int32_t m_nEmvDataCode = 0;
    bool m_bImageTraced = false;
    std::vector<String> m_statusTexts;
};

} // namespace prot::base
