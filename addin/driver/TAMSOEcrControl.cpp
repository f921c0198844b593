/*
 * Turns the platform's payment-terminal calls into requests to the client library and judges the
 * answers. Open and DeviceTest write the settings and start the library through PrepareLibrary;
 * card operations and Settlement do not, so one of those two has to run first, and again after a
 * setting changes. A card call builds a request, RunCardOperation sends it, and CheckErrorAnswer
 * decides whether it completed before any result is handed back. The last error and the cached
 * device id are kept in the object, while the library is reached through CLibControl::Instance().
 * The remaining calls answer fixed texts or report that they are not supported.
 */
#include "TAMSOEcrControl.h"

#include <cstdlib>

#include "addin_log.h"

namespace {

struct ErrorRow {
  int code;
  const char* text;
};

// Codes and texts that SetError pairs up. The return code of DoOperation is looked up here as it
// stands, so a new library code needs a row, or it is reported with the text of an earlier call.
const ErrorRow kErrors[] = {
    {0, "Ошибок нет"},
    {1, "Невозможно загрузить библиотеку."},
    {2, "Ошибка при выполнении команды."},
    {3, "Ошибка при получении выходных параметров."},
    {4, "Ошибка при инициализаци библиотеки."},
    {10, "Не поддерживается в данной версии."},
};

// Reached only for an answer whose approval mark is "N". The codes run to seven digits and are
// matched exactly: 1000099 has its own text, while 1000098 falls to the default one.
const char* declineText(long long responseCode) {
  switch (responseCode) {
    case 0:
      return "Успешное завершение операции во внешней системе";
    case 2:
      return "Операция отклонена по решению терминала";
    case 4:
      return "Операция отклонена т. к. предъявленная карта входит в стоп-лист терминала. "
             "Кассовое ПО может предложить клиенту использовать другую карту";
    case 2000:
      return "Операция отклонена в связи с явным отказом пользователя или по причине того, что "
             "пользователь не ввел необходимые данные";
    case 1000005:
      return "Операция, запрошенная в команде 101, выгрузка журнала, не найдена";
    case 1000099:
      return "Ошибка конфигурирования терминала на хосте Сольвии, невозможно выполнить операцию "
             "с данными параметрами";
    case 2000001:
      return "Выполнение операции завершилось ошибкой во внешней системе.";
    default:
      return "Неизвестная ошибка";
  }
}

// Each pair is appended as a tab, the name, " = " and the quoted value, for example Name =
// "TamsoecrAT". Nothing is escaped, so a value must not hold a double quote, an ampersand or a
// less-than sign, or the XML breaks. Both version attributes come from kVersion and change
// together.
std::string driverDescription() {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n\t<DriverDescription";
  const char* attrs[][2] = {
      {"Name", "TamsoecrAT"},
      {"Description", "QUORRA ПС TamsoecrAT"},
      {"EquipmentType", "ЭквайринговыйТерминал"},
      {"IntegrationComponent", "false"},
      {"MainDriverInstalled", "true"},
      {"DriverVersion", CTAMSOEcrControl::kVersion},
      {"IntegrationComponentVersion", CTAMSOEcrControl::kVersion},
      {"DownloadURL", ""},
      {"LogIsEnabled", "true"},
      {"LogPath", addin::kDefaultLogDir},
  };
  for (const auto& a : attrs) s += std::string("\t") + a[0] + " = \"" + a[1] + "\"";
  return s + "/>";
}

// The flags have to agree with what the class can do: CashWithdrawal and ElectronicCertificates
// are "false", and the methods for them answer through Unsupported. Setting a flag to "true" needs
// a working method behind it.
const char* const kTerminalParameters =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<TerminalParameters"
    "\tPrintSlipOnTerminal=\"false\""
    "\tShortSlip=\"false\""
    "\tCashWithdrawal=\"false\""
    "\tElectronicCertificates=\"false\""
    "   ConsumerPresentedQR=\"false\""
    "   PartialCancellation=\"false\""
    "   ListCardTransactions=\"false\""
    "/>";

const char* const kAdditionalActions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Actions></Actions>";

// Secret settings never reach the log.
bool isSecretSetting(const std::string& name) { return name == "Pass" || name == "PassSolvia"; }

}  // namespace

CTAMSOEcrControl::CTAMSOEcrControl() : m_pSetup(std::make_unique<CSetupControl>()) {}

// The library is reached through the shared instance and not through a member, so destroying one
// driver object unloads it for any other user of that instance in the process.
CTAMSOEcrControl::~CTAMSOEcrControl() { CLibControl::Instance().UnloadDLL(); }

// Code 0 is a row too, so a successful call replaces an old failure text with "Ошибок нет".
// CheckErrorAnswer may then replace the text alone: after a decline with response code 2 the
// operation answers false, the code is 0 and the text tells of the terminal's refusal. Callers
// therefore need the boolean and the text, not just the code.
void CTAMSOEcrControl::SetError(int code) {
  m_nLastError = code;
  for (const ErrorRow& r : kErrors)
    if (r.code == code) m_sLastError = r.text;
}

// The text stays as it was, so GetLastError pairs the new code with the older text until SetError
// or CheckErrorAnswer runs.
void CTAMSOEcrControl::SetLastError(int code) { m_nLastError = code; }

int CTAMSOEcrControl::GetInterfaceRevision() {
  addin_outlog(1, "Interface Revision: %d", kInterfaceRevision);
  return kInterfaceRevision;
}

std::string CTAMSOEcrControl::GetVersion() {
  addin_outlog(1, "Version: %s", kVersion);
  return kVersion;
}

// The text is built on the first call and kept for the life of the process; later calls copy it.
bool CTAMSOEcrControl::GetDescription(std::string& description) {
  addin_outlog(3, "CTAMSOEcrControl::GetDescription");
  static const std::string text = driverDescription();
  description = text;
  return true;
}

// Reading does not reset the error, so repeated calls give the same pair until another operation
// sets it.
int CTAMSOEcrControl::GetLastError(std::string& text) {
  addin_outlog(3, "CTAMSOEcrControl::GetLastError");
  text = m_sLastError;
  addin_outlog(3, "Return %d(%s)", static_cast<int>(m_nLastError), m_sLastError.c_str());
  return m_nLastError;
}

bool CTAMSOEcrControl::GetParameters(std::string& settings) {
  addin_outlog(3, "CTAMSOEcrControl::GetParameters");
  return m_pSetup->GetParameters(settings);
}

// The line is logged before the value is checked, so a refused setting shows up in the log as
// well. A new secret setting must be added to isSecretSetting, or its value is logged in full. The
// change reaches the library at the next Open or DeviceTest.
bool CTAMSOEcrControl::SetParameter(const std::string& name, const std::string& value) {
  addin_outlog(3, "CTAMSOEcrControl::SetParameter %s = %s", name.c_str(),
               isSecretSetting(name) ? "***" : value.c_str());
  return m_pSetup->SetParameter(name, value);
}

bool CTAMSOEcrControl::GetAdditionalActions(std::string& actions) {
  addin_outlog(3, "CTAMSOEcrControl::GetAdditionalActions");
  actions = kAdditionalActions;
  return true;
}

// The list of actions is empty, so there is nothing to run; any name is accepted.
bool CTAMSOEcrControl::DoAdditionalAction(const std::string&) {
  addin_outlog(3, "CTAMSOEcrControl::DoAdditionalAction");
  return true;
}

bool CTAMSOEcrControl::GetLocalizationPattern(std::string& pattern) {
  addin_outlog(3, "CTAMSOEcrControl::GetLocalizationPattern");
  pattern.clear();
  return true;
}

bool CTAMSOEcrControl::SetLocalization(const std::string&, const std::string&) {
  addin_outlog(3, "CTAMSOEcrControl::SetLocalization");
  return true;
}

// The device id is ignored: the same fixed capabilities are answered for each terminal.
bool CTAMSOEcrControl::TerminalParamters(const std::string&, std::string& parameters) {
  addin_outlog(3, "CTAMSOEcrControl::TerminalParamters");
  parameters = kTerminalParameters;
  return true;
}

// True means that the settings were in place and Init was called. Whether the library really works
// is learned by Open and DeviceTest from the return code of the request they send next.
bool CTAMSOEcrControl::PrepareLibrary(bool clearDeviceId) {
  CLibControl& lib = CLibControl::Instance();
  // Has to be asked before ToFile, because the changed mark is relative to the last write of the
  // file. Closing the library first lets the Init below start it from the new settings. Open also
  // drops the cached device id, since other settings may lead to another terminal.
  if (m_pSetup->IsChangeParam()) {
    lib.Close();
    if (clearDeviceId) m_sDeviceID.clear();
  }
  // Another process with this library directory writes its settings only
  // once this one's library has read these.
  CSetupLock lock(m_pSetup->GetPath());
  // A failed write is tolerated when the file already holds exactly these settings, for instance
  // in a directory that cannot be written but was set up earlier. Otherwise the library would
  // start from someone else's settings, so the call stops with error 4. ToFile takes the
  // directory's lock itself, which works here because the lock is re-entrant in its thread.
  if (!m_pSetup->ToFile() && !m_pSetup->FileMatches()) {
    addin_outlog(1, "CTAMSOEcrControl: the library is not started from settings other than these (%s)",
                 m_pSetup->WriteError().c_str());
    SetError(4);
    return false;
  }
  // The path goes in before Init. The lock is released only when the function returns, so it still
  // covers Init, during which the library reads the file.
  lib.SetPath(m_pSetup->GetPath());
  lib.Init();
  return true;
}

// The terminal is asked for its id only when none is cached. A second Open with unchanged settings
// sends nothing and leaves the last error as it was. An answer with an empty id leaves the cache
// empty, so the next Open asks again.
bool CTAMSOEcrControl::Open(std::string& deviceId) {
  GetVersion();
  addin_outlog(3, "CTAMSOEcrControl::Open");
  if (!PrepareLibrary(true)) return false;
  if (m_sDeviceID.empty()) {
    COutputControl answer;
    int rc = CLibControl::Instance().DoOperation(CInputControl::CreateJRN("0"), answer);
    SetError(rc);
    if (rc != 0) return false;
    m_sDeviceID = answer.GetDeviceId();
  }
  deviceId = m_sDeviceID;
  return true;
}

// The library stays loaded and the device id stays cached, so a later Open with the same settings
// needs no request. Unloading is left to the destructor.
bool CTAMSOEcrControl::Close(const std::string&) {
  addin_outlog(3, "CTAMSOEcrControl::Close");
  return true;
}

// Unlike Open, this sends a request each time, so it shows whether the terminal answers now. It
// keeps the cached device id and does not take the one in the answer. On failure
// demoModeIsActivated is left untouched.
bool CTAMSOEcrControl::DeviceTest(std::string& description, std::string& demoModeIsActivated) {
  addin_outlog(3, "CTAMSOEcrControl::DeviceTest");
  if (!PrepareLibrary(false)) {
    description = "Тест не пройден";
    return false;
  }
  COutputControl answer;
  int rc = CLibControl::Instance().DoOperation(CInputControl::CreateJRN("0"), answer);
  SetError(rc);
  if (rc != 0) {
    description = "Тест не пройден";
    return false;
  }
  description = "Тест пройден";
  demoModeIsActivated.clear();
  return true;
}

namespace {

// The answer's own copies of the request's values agree with the request: the
// message id, the amount asked (the add-in cannot hand another amount back to
// the platform, so an answered amount other than Amount is no completed
// operation), the currency asked.
bool answersRequest(const COutputControl& answer, const CInputControl& request) {
  // A field the answer lacks is not held against it; only a value that is present can disagree.
  // The message id is compared as text, the amount and the currency as numbers.
  if (answer.Has("MessageID") && answer.Get("MessageID") != request.GetMessageID()) return false;
  long long asked = 0, got = 0;
  // The amount is tested only when the request's own amount reads as a number. An answered amount
  // that does not read as one counts as a mismatch: asked 1500, both "1400" and an unreadable text
  // are refused.
  if (answer.Has("TransactionAmount") && ReadDecimal(request.GetAmount(), asked) &&
      (!ReadDecimal(answer.Get("TransactionAmount"), got) || got != asked))
    return false;
  if (answer.Has("Currency") && ReadDecimal(request.GetCurrency(), asked) &&
      (!ReadDecimal(answer.Get("Currency"), got) || got != asked))
    return false;
  return true;
}

}  // namespace

// Tests run from the clearest failure to the finest: no data, an explicit "N", marks that do not
// add up to a completed operation, then values that differ from the request. Only the error text
// is set, never the code. The slip is written only for a decline or a mismatch, and only when the
// answer has one; on success the caller copies it.
bool CTAMSOEcrControl::CheckErrorAnswer(const COutputControl& answer, std::string& slip,
                                        const CInputControl* request) {
  if (answer.IsNull()) {
    m_sLastError = "Транзакция завершилась с ошибкой(нет выходных данных)";
    return false;
  }
  const std::string approve = answer.GetApprove();
  const std::string success = answer.GetSucces();
  const std::string response = answer.GetResponseCode();
  addin_outlog(3,
               "CTAMSOEcrControl::CheckErrorAnswer Approve = %s; ErrorReason = %s; Succes = %s; "
               "ResponseCode = %s",
               approve.c_str(), answer.GetErrorReason().c_str(), success.c_str(), response.c_str());
  if (approve == "N") {
    m_sLastError = declineText(strtoll(response.c_str(), nullptr, 10));
    if (!answer.GetSlip().empty()) slip = answer.GetSlip();
    return false;
  }
  // Completed only when every mark plainly says so: a response code of decimal
  // zeros alone (a missing one is none), no approval mark but "Y", and a
  // Success that does not read as the number 0 ("0", "00", "-0").
  long long code = -1, done = 1;
  // Success can only veto: a value that does not read as a number leaves the decision to the other
  // two marks. With Approve "Y", ResponseCode "00" and Success "1" the operation is completed;
  // with Success "0", or with ResponseCode "5", it is not.
  const bool notCompleted = ReadDecimal(success, done, true) && done == 0;
  const bool approved = !notCompleted && approve == "Y" && answer.Has("ResponseCode") &&
                        ReadDecimal(response, code) && code == 0;
  if (!approved) {
    m_sLastError = "Транзакция не завершена";
    return false;
  }
  if (request && !answersRequest(answer, *request)) {
    // The terminal did something other than asked: its receipt still goes to
    // the platform.
    m_sLastError = "Транзакция не завершена";
    if (!answer.GetSlip().empty()) slip = answer.GetSlip();
    return false;
  }
  m_sLastError = "Транзакция завершена";
  return true;
}

// Shared path of payment, return and cancellation. The out parameters are filled only after the
// answer has passed the checks, so on failure they keep the caller's values, except slip, which
// may receive the receipt of a declined or mismatched operation.
bool CTAMSOEcrControl::RunCardOperation(const CInputControl& request, std::string& cardNumber,
                                        std::string& receiptNumber, std::string& rrnCode,
                                        std::string& authorizationCode, std::string& slip) {
  COutputControl answer;
  int rc = CLibControl::Instance().DoOperation(request, answer);
  SetError(rc);
  if (rc != 0) return false;
  if (!CheckErrorAnswer(answer, slip, &request)) return false;
  // receiptNumber and rrnCode may also have supplied values for the request, so they are
  // overwritten only here, after the last use of the request.
  cardNumber = answer.GetCardNumber();
  receiptNumber = answer.GetInvoiceNumber();
  rrnCode = answer.GetRRN();
  authorizationCode = answer.GetAuthorizationCode();
  slip = answer.GetSlip();
  // Refreshes the cache, so a later Open with unchanged settings answers the id of the terminal
  // that handled this operation.
  m_sDeviceID = answer.GetDeviceId();
  return true;
}

// Only the amount and the incoming receipt number go into the request; the device id, merchant
// number and QR text are just logged. The card number is masked before it reaches the log.
bool CTAMSOEcrControl::PayByPaymentCard(const std::string& deviceId, int merchantNumber,
                                        const std::string& consumerPresentedQR, double amount,
                                        std::string& cardNumber, std::string& receiptNumber,
                                        std::string& rrnCode, std::string& authorizationCode,
                                        std::string& slip) {
  addin_outlog(3, "CTAMSOEcrControl::PayByPaymentCard");
  addin_outlog(
      3, "DeviceID %s; MerchantNumber %d; ConsumerPresentedQR %s; Amount %.02lf; CardNumber %s",
      deviceId.c_str(), merchantNumber, consumerPresentedQR.c_str(), amount,
      MaskCardNumber(cardNumber).c_str());
  return RunCardOperation(CInputControl::CreatePUR(amount, receiptNumber), cardNumber,
                          receiptNumber, rrnCode, authorizationCode, slip);
}

// The request carries the amount, the receipt number and the RRN given by the platform. Both
// numbers are replaced by those of the return itself once it completes, so a caller that still
// needs the original ones must keep a copy.
bool CTAMSOEcrControl::ReturnPaymentByPaymentCard(const std::string& deviceId, int merchantNumber,
                                                  const std::string& consumerPresentedQR,
                                                  double amount, std::string& cardNumber,
                                                  std::string& receiptNumber, std::string& rrnCode,
                                                  std::string& authorizationCode,
                                                  std::string& slip) {
  addin_outlog(3, "CTAMSOEcrControl::ReturnPaymentByPaymentCard");
  addin_outlog(3,
               "DeviceID %s; MerchantNumber %d; ConsumerPresentedQR %s; Amount %.02lf; CardNumber "
               "%s; ReceiptNumber %s; RRNCode %s; AuthorizationCode %s",
               deviceId.c_str(), merchantNumber, consumerPresentedQR.c_str(), amount,
               MaskCardNumber(cardNumber).c_str(), receiptNumber.c_str(), rrnCode.c_str(),
               authorizationCode.c_str());
  return RunCardOperation(CInputControl::CreateREF(amount, receiptNumber, rrnCode), cardNumber,
                          receiptNumber, rrnCode, authorizationCode, slip);
}

// The request is built from amount and the receipt number. amountOriginalTransaction is only
// logged, and the answer's amount is compared with the amount sent.
bool CTAMSOEcrControl::CancelPaymentByPaymentCard(const std::string& deviceId, int merchantNumber,
                                                  const std::string& consumerPresentedQR,
                                                  double amount, double amountOriginalTransaction,
                                                  std::string& cardNumber,
                                                  std::string& receiptNumber, std::string& rrnCode,
                                                  std::string& authorizationCode,
                                                  std::string& slip) {
  addin_outlog(3, "CTAMSOEcrControl::CancelPaymentByPaymentCard");
  addin_outlog(3,
               "DeviceID %s; MerchantNumber %d; ConsumerPresentedQR %s; Amount %.02lf; "
               "AmountOriginalTransaction %.02f; CardNumber %s; ReceiptNumber %s; RRNCode %s; "
               "AuthorizationCode %s",
               deviceId.c_str(), merchantNumber, consumerPresentedQR.c_str(), amount,
               amountOriginalTransaction, MaskCardNumber(cardNumber).c_str(), receiptNumber.c_str(),
               rrnCode.c_str(), authorizationCode.c_str());
  return RunCardOperation(CInputControl::CreateVOI(amount, receiptNumber), cardNumber,
                          receiptNumber, rrnCode, authorizationCode, slip);
}

// Follows the steps of RunCardOperation but hands back only the slip and leaves the cached device
// id alone. The request goes to CheckErrorAnswer as well, so an answer carrying another message id
// is refused.
bool CTAMSOEcrControl::Settlement(const std::string&, std::string& slip) {
  addin_outlog(3, "CTAMSOEcrControl::Settlement");
  COutputControl answer;
  const CInputControl request = CInputControl::CreateSTL("1");
  int rc = CLibControl::Instance().DoOperation(request, answer);
  SetError(rc);
  if (rc != 0) return false;
  if (!CheckErrorAnswer(answer, slip, &request)) return false;
  slip = answer.GetSlip();
  return true;
}

// The name serves only the log line. Nothing is sent to the terminal, and the out parameters of
// the calling method keep what the caller put in them.
bool CTAMSOEcrControl::Unsupported(const char* name) {
  addin_outlog(3, "CTAMSOEcrControl::%s", name);
  SetError(10);
  return false;
}

// This method and the ones below leave their parameters unnamed because none is read. To support
// one of them, replace its body and check the matching flag in kTerminalParameters.
bool CTAMSOEcrControl::AuthorisationByPaymentCard(const std::string&, int, const std::string&,
                                                  double, std::string&, std::string&, std::string&,
                                                  std::string&, std::string&) {
  return Unsupported("AuthorisationByPaymentCard");
}

bool CTAMSOEcrControl::AuthConfirmationByPaymentCard(const std::string&, int, const std::string&,
                                                     double, std::string&, std::string&,
                                                     std::string&, std::string&, std::string&) {
  return Unsupported("AuthConfirmationByPaymentCard");
}

bool CTAMSOEcrControl::CancelAuthorisationByPaymentCard(const std::string&, int, const std::string&,
                                                        double, std::string&, std::string&,
                                                        std::string&, std::string&, std::string&) {
  return Unsupported("CancelAuthorisationByPaymentCard");
}

bool CTAMSOEcrControl::PayByPaymentCardWithCashWithdrawal(const std::string&, int,
                                                          const std::string&, double, double,
                                                          std::string&, std::string&, std::string&,
                                                          std::string&, std::string&) {
  return Unsupported("PayByPaymentCardWithCashWithdrawal");
}

bool CTAMSOEcrControl::GetCardParametrs(const std::string&, const std::string&, bool, std::string&,
                                        std::string&, std::string&, std::string&, int&) {
  return Unsupported("GetCardParametrs");
}

bool CTAMSOEcrControl::PayElectronicCertificate(const std::string&, int, const std::string&,
                                                const std::string&, double, double, std::string&,
                                                std::string&, std::string&, std::string&, int&,
                                                std::string&) {
  return Unsupported("PayElectronicCertificate");
}

bool CTAMSOEcrControl::ReturnElectronicCertificate(const std::string&, int, const std::string&,
                                                   const std::string&, double, double, std::string&,
                                                   std::string&, std::string&, std::string&, int&,
                                                   std::string&) {
  return Unsupported("ReturnElectronicCertificate");
}

bool CTAMSOEcrControl::EmergencyReversal(const std::string&) {
  return Unsupported("EmergencyReversal");
}

bool CTAMSOEcrControl::GetOperationByCards(const std::string&, std::string&) {
  return Unsupported("GetOperationByCards");
}
