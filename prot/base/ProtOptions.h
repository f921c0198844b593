// The protocol options of one session: the configuration values that the
// protocol objects, drivers and receipts read, taken once when the session
// initialises and kept as texts.
#pragma once

#include "framework/base/string_new.h"
#include "framework/config/IProperties.h"
#include "prot/base/APrData.h"

namespace prot::base {

// A card-name record of "vantor.card.id.<n>": application identifier, card
// name and the name that replaces both on the receipt.
struct StCardIdRec {
    basalt::base::string_new<char> sAppId;
    basalt::base::string_new<char> sCardName;
    basalt::base::string_new<char> sLabel;
};

class ProtOptions : public APrData {
public:
    static constexpr const char CLASS_NAME[] = "ProtOptions";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    static constexpr int TID_COUNT = 10;
    static constexpr int CARD_ID_COUNT = 12;

    ProtOptions();
    ~ProtOptions() override;

    // Reads every member from the store with the table's defaults; false
    // only when reading failed (the members read so far keep their values).
    bool initInstance(basalt::utils::prop::IProperties* props);

    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    bool parse(const char* data, int length, int extra) override;
    bool parseDop(const char* data, int length, int extra) override;

    // Writes the members to the logger at info level (null: nothing).
    void traceData(basalt::logger::ILogger* logger);
    // The stand-alone host mode: "host.prot" "alone", which makes the pin-pad
    // mode "ingalone".
    bool isStandAlone() const { return m_sPosMode == "ingalone"; }

    // The label of the last card-name record whose application identifier
    // equals appId or, failing that, whose card name equals cardName (the
    // texts compared as they stand, empty ones included). False when no
    // record matches; label is then left alone.
    bool findCardLabel(const String& appId, const String& cardName, String& label) const;

    String m_sCfgFileName;
    String m_sHostMode;
    String m_sPosDebug;
    String m_sPosProt;
    String m_sPosType;
    String m_sHostProt;
    String m_sPosMode;
    String m_sPosVers;
    String m_sPosRequestNoDel;
    String m_sHostThread;
    String m_sDbDsn;
    String m_sFlNameTrStorage;
    String m_sFlNameRepSett;
    String m_sFlNmPosJourn;
    String m_sFlNameDbSett;
    String m_sFlNameState;
    String m_sStateFlag;
    String m_sTmOutPinPad;
    String m_sTmOutPinPadForReceive;
    String m_sTmOutHostConnect;
    String m_sTmOutHost;
    String m_sTmOutTms;
    String m_sTmOutTotalSession;
    String m_sPinpadTmOutResp;
    String m_sPinPadTmOutStart;
    String m_sSessTmBtCanceOff;
    String m_sTmOutEchoTest;
    String m_sIsReadTrack1;
    String m_sIsReadTrack2Chip;
    String m_sIsReadTrack2Old;
    String m_sTrack2ChipName;
    String m_sTestId;
    String m_sUiDlgPinpad;
    String m_sUiDlgBtCancel;
    String m_sUiTypeTopmost;
    String m_arrTid[TID_COUNT];
    String m_sIsSerDevNoBlk;
    String m_sOpParWrkKey;
    String m_sOpParVoid;
    String m_sOpParSbpVoid;
    String m_sMfTmDetect;
    String m_sAsyncMsgAngl;
    String m_sProtCout;
    String m_sTymeSync;
    StCardIdRec m_arrCardId[CARD_ID_COUNT];
    String m_sEcrDir;
    String m_sEcrFlCancel;
    String m_sOrvenaPathDll;
    String m_sOrvenaPathCfg;
    String m_sYarusHost;
    String m_sYarusPort;
    String m_sCardReaddMode;
    String m_sDlgMode;
    String m_sDlgErrMsg01;
    String m_sIsAutoSettl;
    String m_sVoidAsRefund;
    String m_sRefundAsVoid;
    String m_sIdAsDepart;
    String m_sRespPrefStrLen;
    String m_sPosProg;
    // Contact data of the nlk purchase request.
    String m_sNlkEmail;
    String m_sNlkMobile;
};

// An option as a number: the member of the session's options, or the key's
// default in the option table when there are no options.
// An option's text, the table's default without options.
basalt::base::string_new<char> optionText(const ProtOptions* opts,
                                          const basalt::base::string_new<char> ProtOptions::*member, const char* key);
int32_t optionInt(const ProtOptions* opts, const basalt::base::string_new<char> ProtOptions::*member, const char* key);
// The same with the reader's own default, taken when the option is empty
// (the key absent) or there are no options.
int32_t optionInt(const ProtOptions* opts, const basalt::base::string_new<char> ProtOptions::*member, const char* key,
                  const char* dflt);

} // namespace prot::base
