// One payment request of the cash register: the fields of every request-line
// variant, the operation-name table and the password-dialog parameters.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "prot/impl/ecr/AEcrData.h"

namespace prot::impl::ecr {

// Parameters of the password-entry dialog. In every text form they appear
// as title, format, hash algorithm, minimum length, maximum length, salt.
struct StEcrDlgParams {
    using String = basalt::base::string_new<char>;

    String m_sPwdTitle;
    String m_sHashAlgorithm;
    String m_sPwdLenMax;
    String m_sPwdLenMin;
    String m_sPwdFormat;
    String m_sSalt1;

    void clear();
};

// All fields of a request, handed to the drivers as one record. Amounts are
// in minor units (kopecks).
struct StEcrReqData {
    using String = basalt::base::string_new<char>;

    bool bManualEntry = false;  // declared for manual card entry; never set
    int32_t nReqEcrId = 0;
    int32_t nReqType = 0;
    int32_t nReceiptId = 0;
    String sAmount;
    String sOrigAmount = "0";
    String sEcAmount = "0";
    String sCurrency = "643";
    String sTrack2;  // a value beginning with "n" or "q" is a marker, not a track
    String sPan;
    String sExpData;
    String sCVV2;
    String sRrn;
    String sPinBlock;
    String sCondCode;  // at most two characters
    String sDlgParams;
    String sCDValue;
    String sTrmId;
    String sEcBasketID;
    String sDtTmOrig;
    StEcrDlgParams dlgParams;
    String sOrderId;  // kept with its leading "d"
};

// Name of an operation code, filled with blanks to twelve characters for
// the codes up to 60; "Not Def" for a code without a row.
const char* getEcrOperName(int32_t operCode);
// Whether the operation-name table has a row for the code (row 0, "Not Def",
// names no operation).
bool hasEcrOperName(int32_t operCode);

// A text for the log in which the password-dialog parameters from `from` on
// (after an optional "[", up to its "]") show their salt as "***": the sixth
// field, quoted or not, and any field after it or quoted after the title.
basalt::base::string_new<char> hideDlgSalt(const basalt::base::string_new<char>& text, size_t from = 0);

// Text form '["title" format hash min max "salt"]' of the password-dialog
// parameters. A null title or one over 63 characters becomes "ВВОД ПАРОЛЯ:";
// a null salt or one over 63 characters becomes the configured default salt.
basalt::base::string_new<char> formatDlgParams(const char* title, int format, int hashAlgorithm, int lenMin,
                                               int lenMax, const char* salt);

// Setting that holds the default salt of the password dialog.
inline constexpr const char ECR_DLG_SALT_KEY[] = "ui.dlg.password.salt";
inline constexpr const char ECR_DLG_SALT_DEFAULT[] = "5E3B9D07C1A48F62";

class EcrDataRequest : public AEcrData {
public:
    static constexpr const char CLASS_NAME[] = "EcrDataRequest";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers for "EcrDataRequest", "AEcrData" and "APrData".
    basalt::base::IGUnk* getInterface(const char* name) override;

    EcrDataRequest(int32_t protId, int32_t currIndex);
    ~EcrDataRequest() override;

    // ---- slots
    // Every request answers the empty text.
    String toString() override;
    // Writes the request; card data only in masked form.
    void trace(basalt::logger::ILogger* logger) override;
    using AEcrData::parse;
    // Reads the line with the object's own logger.
    bool parse(const char* text, int length, int extra) override;
    // Reads a request line; here: return code -1 and false.
    virtual bool parse(const char* text, int length, basalt::logger::ILogger* logger);
    // A new object of the same class; empty here.
    virtual basalt::base::GRefPtr<EcrDataRequest> createEmpty();
    // Empty in every request class.
    virtual basalt::base::GRefPtr<EcrDataRequest> createAux();
    // Stores the fields and builds; false but in protocol 17.
    virtual bool setFields(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency,
                           const char* amount, const char* track2, const char* rrnPin, const char* condCode);
    virtual bool setFieldsCd(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* currency,
                             const char* amount, const char* cdValue, const char* track2, const char* rrnPin,
                             const char* condCode);
    // Writes the request line into the data buffer; false here.
    virtual bool buildRequest();
    // Builds, then answers the data buffer's text.
    virtual String getRequestString();

    // ---- fields
    int32_t getProtId() const { return nProtId; }
    int32_t getCurrIndex() const { return nCurrIndex; }

    void setReqEcrId(int32_t id) { m_data.nReqEcrId = id; }
    int32_t getReqEcrId() const { return m_data.nReqEcrId; }
    String getReqEcrIdStr() const;
    void setReqType(int32_t type) { m_data.nReqType = type; }
    int32_t getReqType() const { return m_data.nReqType; }
    String getReqTypeName() const;
    void setReceiptId(int32_t id) { m_data.nReceiptId = id; }
    int32_t getReceiptId() const { return m_data.nReceiptId; }
    String getReceiptIdStr() const;

    String setAmount(const char* v);
    String getAmount() const { return m_data.sAmount; }
    // The amount as a decimal text with the given number of fraction digits.
    String getAmountStr(int fractionDigits) const;
    // getAmountStr(2), a blank and the short name of the request's currency.
    String getAmountWithCurrency() const;
    String setOrigAmount(const char* v);
    String getOrigAmount() const { return m_data.sOrigAmount; }
    String setEcAmount(const char* v);
    String getEcAmount() const { return m_data.sEcAmount; }
    String setEcBasketID(const char* v);
    String getEcBasketID() const { return m_data.sEcBasketID; }
    // Keeps at most the first three characters.
    String setCurrency(const char* v);
    String getCurrency() const { return m_data.sCurrency; }
    String setTrack2(const char* v);
    String getTrack2() const { return m_data.sTrack2; }
    String setPan(const char* v);
    String getPan() const { return m_data.sPan; }
    String setExpData(const char* v);
    String getExpData() const { return m_data.sExpData; }
    String setCVV2(const char* v);
    String getCVV2() const { return m_data.sCVV2; }
    String setRrn(const char* v);
    String getRrn() const { return m_data.sRrn; }
    String setPinBlock(const char* v);
    String getPinBlock() const { return m_data.sPinBlock; }
    // Refuses a text of more than two characters (the old value stays).
    String setCondCode(const char* v);
    String getCondCode() const { return m_data.sCondCode; }
    // Stores the text only when its parameters can be read.
    String setDlgParams(const char* text, basalt::logger::ILogger* logger);
    String getDlgParams() const { return m_data.sDlgParams; }
    // Fills the six dialog parameters from their text form (without brackets).
    bool parseDlgParams(const char* text, basalt::logger::ILogger* logger);
    String setCDValue(const char* v);
    String getCDValue() const { return m_data.sCDValue; }
    String setTrmId(const char* v);
    String getTrmId() const { return m_data.sTrmId; }
    String setDtTmOrig(const char* v);
    String getDtTmOrig() const { return m_data.sDtTmOrig; }
    String setOrderId(const char* v);
    String getOrderId() const { return m_data.sOrderId; }

    // Why a piece of the line cannot go out as it stands (a number that does
    // not fit what it is read into or a register number that is no number, a
    // text longer than the field it goes to or with a byte that is not
    // printable, a currency without a row in the table); null when every
    // piece can. Each reading of a line sets it anew.
    void setPieceRefusal(const char* reason) { m_pszPieceRefusal = reason; }
    const char* getPieceRefusal() const { return m_pszPieceRefusal; }
    // Set when a driver refused the request before any byte went to its pin
    // pad: such a request leaves no transaction record. A line read anew
    // clears it.
    void setRefusedBeforePinPad() { m_bRefusedBeforePinPad = true; }
    bool isRefusedBeforePinPad() const { return m_bRefusedBeforePinPad; }

    StEcrReqData& getRequestData() { return m_data; }
    const StEcrReqData& getRequestData() const { return m_data; }

    // Composes a request from the cash register's values (texts by operation
    // group), then builds the line; true.
    bool setRequest(int32_t ecrId, int32_t operCode, int32_t receiptId, const char* amount,
                    const char* text1 = nullptr, const char* text2 = nullptr, const char* text3 = nullptr);

    // True when the operation code is one of the codes.
    static bool isOperIn(int32_t operCode, std::initializer_list<int32_t> codes) {
        for (int32_t c : codes) {
            if (c == operCode) {
                return true;
            }
        }
        return false;
    }
    // The operations served by the terminal-management host: 28 (software
    // and parameters), 29 (administration menu), 35 (parameters) and 36
    // (software).
    static bool isTmsOper(int32_t operCode) { return isOperIn(operCode, {28, 29, 35, 36}); }

protected:

    void setCurrIndex(int32_t index) { nCurrIndex = index; }
    // Replaces the data buffer with the text.
    void setBufferText(const String& text);
    // The data buffer as text (up to its first zero byte).
    String getBufferText() const;
    // Copies the bytes given to a reader into the data buffer; false for no text.
    bool takeText(const char* text, int length);
    // The frame of every line reader: takes the text, runs the form's own
    // reading (which answers an ECR_PARS_* code) and records the outcome; a
    // failure inside the reading counts as ECR_PARS_ERR_EXCEPTION.
    template <class Reader>
    bool readLine(const char* text, int length, Reader read) {
        int result = ECR_PARS_ERR_EXCEPTION;
        m_pszPieceRefusal = nullptr;
        m_bRefusedBeforePinPad = false;
        try {
            takeText(text, length);
            result = read();
        } catch (...) {
        }
        return setRetCode(result == ECR_PARS_OK ? ECR_RET_OK : ECR_RET_PARSE_ERR);
    }

private:
    int32_t nProtId;
    StEcrReqData m_data;
    int32_t nCurrIndex;
    const char* m_pszPieceRefusal = nullptr;
    bool m_bRefusedBeforePinPad = false;
};

// A cash register's request line as a log shows it before a request object
// reads it: every piece after the first three that has the form of a PIN
// block (16 hexadecimal characters) starred, and the salt of password-dialog
// parameters in brackets hidden as hideDlgSalt does. The logger's masking
// trace and dump hide a track themselves.
basalt::base::string_new<char> hidePinBlockPieces(const basalt::base::string_new<char>& line);

} // namespace prot::impl::ecr
