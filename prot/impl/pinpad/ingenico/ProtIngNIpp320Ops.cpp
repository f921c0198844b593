// The Ingenico driver's housekeeping commands (TIMESYNC, DEVICEOPEN, PING,
// SPRESULT, MF:START, MF:OK) and its operator commands (STATUS, WARNING,
// MENU, YESNO, DATAENTRY).
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "framework/base/GMutex.h"
#include "framework/base/GStringUtils.h"
#include "framework/base/StrictNumber.h"
#include "framework/base/GThread.h"
#include "framework/sys/ASystemTime.h"
#include "framework/sys/ATimer.h"
#include "framework/sys/IGSystem.h"
#include "framework/base/GTokenizer.h"
#include "platform/pv_conkeys.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GRefPtr;
using prot::base::ProtOptions;

namespace {

constexpr int LV_TRACE = 2;
constexpr int LV_DEBUG = 3;
constexpr int LV_INFO = 4;
constexpr int LV_WARN = 5;
constexpr int LV_ERROR = 6;
constexpr int LV_FATAL = 7;

// Levels of the protocol status.
constexpr int32_t LEV_INITIAL = 0;
// The numbers are compared by order as well as for equality: doCmdStatus asks whether the level is
// below LEV_CARD_INSERT, and doCmdPing whether it is above LEV_PIN_ENTER. A new level must get a
// number that falls on the right side of both limits.
constexpr int32_t LEV_CARD_REMOVE = 3;
constexpr int32_t LEV_CARD_INSERT = 4;
constexpr int32_t LEV_CARD_INSERTED = 10;
constexpr int32_t LEV_CARD_REPEAT = 14;
constexpr int32_t LEV_PIN_ENTER = 17;
constexpr int32_t LEV_PRINT_OK = 21;
constexpr int32_t LEV_KEEP = 39;

// Response code of an ended contactless memory-card session, and the code
// MF:OK records before it.
constexpr int32_t RC_MF_START = 951;
constexpr int32_t RC_MF_OK = 985;

// Kept as a string because doCmdTime passes it to a %s in the format, where it separates the date
// from the time.
constexpr char ESC_TEXT[] = "\x1b";
constexpr char ANSWER_CANCEL[] = "CANCEL";

// Words of the pin pad's display text (cp1251).
constexpr char W_WAIT[] = "ОЖИДАЙТЕ,";
// These words are compared with whole blank-separated tokens of a text already turned to upper
// case. They must therefore be in capitals and keep their punctuation, like the comma of W_WAIT.
constexpr char W_IN_PROGRESS[] = "ИДЕТ";
constexpr char W_INSERT[] = "ВСТАВЬТЕ";
constexpr char W_PRESENT[] = "ПРЕДЪЯВИТЕ";
constexpr char W_AGAIN[] = "ПОВТОРНО";
constexpr char W_KKKK[] = "КККК";
constexpr char W_CARD[] = "КАРТА";
constexpr char W_PIN[] = "ПИН";
constexpr char W_TAKE[] = "ЗАБЕРИТЕ";
constexpr char TEXT_PROCESSING[] = "ОБРАБОТКА ДАННЫХ";

// The answer of a handler that met an unhandled exception: two lines under
// the name the handler logs by (at debug level for the quiet ones), then the
// answer ("ER" unless given).
CmdRespData answerUnhandled(basalt::logger::ALogger* log, CmdRespData resp, const char* handler,
                            bool quiet = false, int32_t answer = enCmdRespEr) {
    if (log != nullptr) {
        log->trace(quiet ? LV_DEBUG : LV_FATAL, "ProtIngNIpp320::%s(),Unhandled exception!", handler);
        log->trace(quiet ? LV_DEBUG : LV_ERROR, "ProtIngNIpp320::%s(),return,error!", handler);
    }
    // This replaces whatever the handler had put into its response before the exception, so a
    // half-built answer does not go out. It is done without a logger too; only the two trace lines
    // depend on one.
    resp.set(answer, nullptr);
    return resp;
}

// Keys of the data-entry answer.
constexpr int KEY_CR = 13;
constexpr int KEY_ESC = 27;
// Pause between two polls that found no key. It bounds the polling to about 50 rounds a second and
// delays the reaction to a key by roughly this long.
constexpr int KEY_POLL_MS = 20;

// Sends the text with its explicit length, so the number of bytes does not depend on a terminating
// zero. The returned reference is the caller's own response, which lets a handler set and return
// it in one statement.
CmdRespData& setData(CmdRespData& resp, const ProtIngNIpp320::String& text) {
    resp.set(enCmdRespData, text.data(), static_cast<int>(text.size()));
    return resp;
}

} // namespace

// The source is used by doCmdDataEntry, which takes its own shared pointer at the start of a wait,
// so replacing it here leaves a running wait on the old one. Setting a null pointer brings back
// the console source.
void ProtIngNIpp320::setKeySource(std::shared_ptr<pv::KeySource> keys) {
    m_pKeySource = std::move(keys);
}

// ---- housekeeping

CmdRespData ProtIngNIpp320::doCmdTime(CmdRespData resp) {
    // The session's start time is read once and used for both the pin pad's clock text and the
    // receipt, so the two name the same moment. The receipt is filled even when the option then
    // withholds the time from the pin pad.
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        prot::sess::ASessObj* sess = getSess();
        GRefPtr<basalt::sys::ASystemTime> start =
            sess != nullptr ? sess->startSessTimer(0) : GRefPtr<basalt::sys::ASystemTime>();
        // Thrown to reach the handler's own catch block, which logs at debug level and answers ER.
        // The receipt keeps its date and time untouched in this case.
        if (start.isNull())
            throw std::runtime_error("no session start time");
        // The date has no separators and the time has a colon: day 5, month 3, 14:07 gives 0503,
        // the year, an escape byte and 14:07. The %02d sets only a minimum width, so the year is
        // as long as getYear() makes it.
        const String text = String::format("%02d%02d%02d%s%02d:%02d", start->getDay(), start->getMonth(),
                                           start->getYear(), ESC_TEXT, start->getHour(), start->getMinute());
        if (log != nullptr)
            log->trace(LV_INFO, "TIME TO PP:%s!", text.c_str());
        if (m_pReceipt != nullptr) {
            m_pReceipt->setParam(prot::base::F_DATE, start->format(basalt::sys::TF_DDMMYY));
            m_pReceipt->setParam(prot::base::F_TIME, start->format(basalt::sys::TF_hhmm));
            m_pReceipt->setParam(prot::base::F_DDDMMYY, start->format(basalt::sys::TF_DDMMYY));
            m_pReceipt->setParam(prot::base::F_DHHMMSS, start->format(basalt::sys::TF_hhmmss));
        }
        // The time is sent only if the option is exactly "1"; missing options count as off and
        // answer ER. doCmdSetTags reads the same option to decide whether the full date and time
        // written above stay, but there missing options count as on.
        ProtOptions* opts = getProtOptions();
        if (opts != nullptr && opts->m_sTymeSync == "1")
            return setData(resp, text);
        resp.set(enCmdRespEr, nullptr);
        return resp;
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdTime", true);
    }
}

// Answers OK, a colon and the host channel as a number, so channel value 2 gives OK:2. Unlike the
// other handlers here, an exception still answers OK, only without the channel.
CmdRespData ProtIngNIpp320::doOpen(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        if (log != nullptr)
            log->trace(LV_DEBUG, "ProtIngNIpp320::doOpen(),enter!");
        setData(resp, String::format("%s:%d", "OK", static_cast<int>(getHostChannel())));
        if (log != nullptr)
            log->trace(LV_DEBUG, "ProtIngNIpp320::doOpen(),return,Ok!");
        return resp;
    } catch (...) {
        return answerUnhandled(log, resp, "doOpen", false, enCmdRespOk);
    }
}

CmdRespData ProtIngNIpp320::doCmdPing(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        // The cancel flags are set by other threads under this lock.
        basalt::base::GSynchAutoLock guard(getProtMutex());
        // The plain OK is set first, so both early returns below answer it: no cancel is pending,
        // or the operation cannot be cancelled this way.
        resp.set(enCmdRespOk, nullptr);
        if (!isCancel())
            return resp;
        // Only these operation types pass a cancel on to the pin pad. The tags code names 1, 3 and
        // 10 OPER_PURCHASE, OPER_REFUND and OPER_COMPLETION.
        if (!prot::impl::ecr::EcrDataRequest::isOperIn(getOper(), {1, 9, 10, 3}))
            return resp;
        setData(resp, String(ANSWER_CANCEL));
        setCancelSent(true);
        // The level is consulted only when there is a state with saving enabled; otherwise CANCEL
        // stands whatever stage was reached.
        if (m_pState.get() != nullptr && m_pState->isSaveEnabled()) {
            // Past the PIN entry the transaction has started: too late.
            if (m_pState->getStateAct() > LEV_PIN_ENTER) {
                // Takes back the CANCEL set above. Level 17, the PIN entry itself, can still be
                // cancelled, while level 21 gets the plain OK.
                resp.set(enCmdRespOk, nullptr);
            } else if (log != nullptr) {
                log->trace(LV_WARN, "Send CANCEL(2)!");
            }
        } else if (log != nullptr) {
            log->trace(LV_WARN, "Send CANCEL(3)!");
        }
        return resp;
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdPing");
    }
}

CmdRespData ProtIngNIpp320::doCmdSPResult(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        if (log != nullptr)
            log->trace(LV_DEBUG, "ProtIngNIpp320::doCmdSPResult(),enter!");
        // The parameters are a word, a colon and a value, split at the first colon. In X:ab:cd the
        // word is X and the value ab:cd, so later colons belong to the value.
        const String text = getParamsText();
        const size_t colon = text.find(':');
        if (colon == String::npos) {
            if (log != nullptr) {
                log->trace(LV_ERROR, "ProtIngNIpp320::doCmdSPResult(),error,nPos!=CHAR_BUF_ERROR!");
                log->trace(LV_ERROR, "ProtIngNIpp320::doCmdSPResult(),return,error!");
            }
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        const String word(text, 0, colon);
        if (findIngSpecialId(word.c_str()) == SpCmdIdPANSHA) {
            if (m_pReceipt != nullptr)
                m_pReceipt->setParam(prot::base::F_CRYPTOGRAM, String(text, colon + 1));
        } else if (log != nullptr) {
            // An unknown word is logged but still answered OK below; only a text without a colon,
            // or an exception, answers ER.
            log->trace(LV_ERROR, "ProtIngNIpp320::doCmdSPResult(),error,Unknown special command");
        }
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdSPResult");
    }
}

CmdRespData ProtIngNIpp320::doCmdMfSession(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        // The code the pin pad sent goes only into the receipt's list of return codes. The
        // driver's own response code is the fixed RC_MF_START, whatever the pin pad reported.
        const String text = getParamsText();
        if (log != nullptr) {
            log->trace(LV_DEBUG, "ProtIngNIpp320::doCmdMfSession(),enter!");
            log->trace(LV_INFO, "sRet=%s!", text.c_str());
        }
        // A code that is no number is stored as "no answer", never as 0.
        if (m_pReceipt != nullptr)
            m_pReceipt->pushRetCode(
                basalt::base::readStrictCount(std::string_view(text.data(), text.size())).value_or(RC_NO_DEV_ANSWER));
        setRespCode(RC_MF_START);
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdStatus");
    }
}

CmdRespData ProtIngNIpp320::doCmdMfOk(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        if (log != nullptr)
            log->trace(LV_DEBUG, "ProtIngNIpp320::doCmdMfOk(),enter!");
        // MF:OK brings no code of its own that is read here, so RC_MF_OK is recorded in its place.
        // The response code then ends as in doCmdMfSession.
        if (m_pReceipt != nullptr)
            m_pReceipt->pushRetCode(RC_MF_OK);
        setRespCode(RC_MF_START);
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdMfOk");
    }
}

// ---- operator

CmdRespData ProtIngNIpp320::doCmdStatus(CmdRespData resp) {
    // Turns the pin pad's display text into a protocol level, judged by its first word and, for
    // the PIN, also the second. The branches are tried in order and the first match decides. Each
    // passes a level on to the subject, and some also store it in m_pState, where later STATUS and
    // PING commands read it.
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        // Counted without raising the level, unlike countOperReq. It still matters there: after
        // one STATUS the count is 1, so the next dialog makes it 2 and sets LEV_CARD_INSERTED.
        ++m_nOperReqCount;
        prot::base::ProtIngState* state = m_pState.get();
        // Read before any branch stores a new level, so the decisions below rest on the level left
        // by earlier commands. Without a state it is 0, the same as LEV_INITIAL.
        const int32_t level = state != nullptr ? state->getStateAct() : 0;
        const String text = basalt::base::GStringUtils::toUpper(getParamsText());
        if (m_pReceipt != nullptr)
            m_pReceipt->addStatusText(text.c_str());
        basalt::utils::GTokenizer words(text, String(" "));
        const String w1 = words.nextToken();
        const String w2 = words.nextToken();
        // Storing and announcing are separate steps: setLevel writes the driver's state, while
        // send below reports a level together with the pin pad's text.
        const auto setLevel = [state](int32_t n) {
            if (state != nullptr)
                state->setState(n);
        };
        const auto send = [&](int32_t n) { sendToSubjNewState(n, text.c_str(), nullptr); };

        if (w1 == W_WAIT) {
            // The pin pad's own wording is replaced by a fixed text here; the other branches pass
            // it through.
            sendToSubjNewState(LEV_INITIAL, TEXT_PROCESSING, nullptr);
        } else if (w1 == W_IN_PROGRESS) {
            send(LEV_INITIAL);
        } else if (w1 == W_INSERT || w1 == W_PRESENT) {
            // Levels 0 and 3 count as the first request for a card and give 4; from level 4 on it
            // is a repeated request and gives 14.
            send(level < LEV_CARD_INSERT ? LEV_CARD_INSERT : LEV_CARD_REPEAT);
        } else if (w1 == W_AGAIN || w1 == W_KKKK) {
            send(LEV_CARD_REPEAT);
        } else if (w1 == W_CARD) {
            // From level 0 this gives 10, which is stored; a second such text then finds 10 and
            // gives 14.
            const int32_t n = level < LEV_CARD_INSERT ? LEV_CARD_INSERTED : LEV_CARD_REPEAT;
            send(n);
            setLevel(n);
        } else if (w1 == W_PIN || w2 == W_PIN) {
            // The second word is tested as well, so a verb may stand before the word for PIN. The
            // stored level 17 is the last one at which doCmdPing still passes on a cancel.
            setLevel(LEV_PIN_ENTER);
            send(LEV_PIN_ENTER);
        } else if (w1 == W_TAKE) {
            // The word alone does not say what is to be taken. At LEV_PRINT_OK the receipt image
            // is sent along, and at other levels it means the card.
            if (level == LEV_PRINT_OK) {
                String image;
                if (m_pReceipt != nullptr) {
                    // The narrow form replaces the full image only if a width is set and there is
                    // something to narrow. Without a receipt the image stays empty.
                    image = m_pReceipt->getTracedRecImage(log);
                    if (m_pReceipt->getNarrowWidth() != 0 && !image.empty())
                        image = m_pReceipt->narrowRecImg(log, image.c_str(), m_pReceipt->getNarrowWidth());
                }
                if (!image.empty()) {
                    sendToSubjNewState(LEV_PRINT_OK, text.c_str(), image.c_str());
                    setLevel(LEV_PRINT_OK);
                } else {
                    // With no image the stored level is not set here.
                    send(LEV_KEEP);
                }
            } else {
                setLevel(LEV_CARD_REMOVE);
                send(LEV_CARD_REMOVE);
            }
        } else {
            // An unrecognised text is still shown, under the level already reached, so it does not
            // move the progress forward or back.
            send(level);
        }
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdStatus", true);
    }
}

namespace {

// Every operator dialog counts; from the second on the card counts as in.
void countOperReq(int32_t& count, prot::base::ProtIngState* state) {
    // The count is m_nOperReqCount, passed by reference and shared with doCmdStatus. The first
    // dialog leaves the level alone; the second sets it to 10 even if it stood higher, which lets
    // doCmdPing pass on a cancel again, since 10 is not above LEV_PIN_ENTER.
    ++count;
    if (count > 1 && state != nullptr)
        state->setState(LEV_CARD_INSERTED);
}

} // namespace

CmdRespData ProtIngNIpp320::doCmdWarning(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        countOperReq(m_nOperReqCount, m_pState.get());
        const String text = getParamsText();
        sendToSubjNewState(LEV_CARD_INSERTED, text.c_str(), nullptr);
        // The answer is returned only after this pause, which holds the calling thread and keeps
        // the pin pad waiting while the operator reads.
        basalt::base::sleepMs(WARNING_PAUSE_MS);
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdStatus");
    }
}

CmdRespData ProtIngNIpp320::doCmdMenu(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        ProtOptions* opts = getProtOptions();
        // atoi gives 0 for an empty or non-numeric option, the same value as when there are no
        // options at all.
        const int32_t total = opts != nullptr ? static_cast<int32_t>(std::atoi(opts->m_sTmOutTotalSession.c_str())) : 0;
        countOperReq(m_nOperReqCount, m_pState.get());
        const String text = getParamsText();
        if (log != nullptr) {
            log->trace(LV_DEBUG, "ProtIngNIpp320::doCmdMenu(),s=%s!", text.c_str());
            log->dumpText(LV_TRACE, "doCmdMenu():", text.data(), static_cast<int>(text.size()), 0);
        }
        prot::sess::ASessObj* sess = getSess();
        // Without a session the answer is "-1:", in the same form as a real choice; item 2 would
        // be "2:".
        const int item = sess != nullptr ? sess->sessUiMenu(text, total) : -1;
        const String answer = String::format("%d:", item);
        if (log != nullptr)
            log->trace(LV_DEBUG, "ProtIngNIpp320::doCmdDataEntry(),s=%s!", answer.c_str());
        return setData(resp, answer);
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdStatus");
    }
}

CmdRespData ProtIngNIpp320::doCmdYesNo(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        ProtOptions* opts = getProtOptions();
        const int32_t total = opts != nullptr ? static_cast<int32_t>(std::atoi(opts->m_sTmOutTotalSession.c_str())) : 0;
        countOperReq(m_nOperReqCount, m_pState.get());
        const String text = getParamsText();
        if (log != nullptr)
            log->trace(LV_DEBUG, "ProtIngNIpp320::doCmdYesNo(),s=%s!", text.c_str());
        prot::sess::ASessObj* sess = getSess();
        // The result is passed on as the session returned it, and -1 stands for a missing session.
        const int yes = sess != nullptr ? sess->sessUiYesNo(text, total) : -1;
        const String answer = String::format("%d:", yes);
        if (log != nullptr)
            log->trace(LV_DEBUG, "ProtIngNIpp320::doCmdYesNo(),s=%s!", answer.c_str());
        return setData(resp, answer);
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdYesNo");
    }
}

CmdRespData ProtIngNIpp320::doCmdDataEntry(CmdRespData resp) {
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        countOperReq(m_nOperReqCount, m_pState.get());
        // The console keeps its own mode only for the time of the wait.
        std::shared_ptr<pv::KeySource> keys = m_pKeySource;
        // Created for this call and held by the local pointer alone, so the console source goes
        // away when the handler returns, on an exception too.
        if (!keys)
            keys = std::make_shared<pv::ConsoleKeySource>();
        GRefPtr<basalt::sys::ATimer> timer;
        if (getSystem() != nullptr)
            timer = getSystem()->createTimer();
        // The loop below is bounded by this timer alone, so the handler gives up with ER rather
        // than wait without a limit.
        if (timer.isNull())
            throw std::runtime_error("no timer");
        timer->start(DATA_ENTRY_WAIT_MS);
        // A wait that runs out leaves this 0, so silence is answered "0:", exactly like a refusal.
        int result = 0;
        bool done = false;
        while (!done && timer->getTimeLeft() > 0) {
            const int key = keys->pollKey();
            if (key < 0) {
                basalt::base::sleepMs(KEY_POLL_MS);
                continue;
            }
            // Carriage return counts as yes and escape as no. Any other key is dropped and polling
            // goes on at once, without restarting the timer.
            if (key == 'y' || key == 'Y' || key == KEY_CR) {
                result = 1;
                done = true;
            } else if (key == 'n' || key == 'N' || key == KEY_ESC) {
                result = 0;
                done = true;
            }
        }
        const String answer = String::format("%d:", result);
        if (log != nullptr)
            log->trace(LV_DEBUG, "ProtIngNIpp320::doCmdDataEntry(),s=%s!", answer.c_str());
        return setData(resp, answer);
    } catch (...) {
        return answerUnhandled(log, resp, "doCmdStatus");
    }
}

} // namespace prot::impl::pinpad::ingenico
