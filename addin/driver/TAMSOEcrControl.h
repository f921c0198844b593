// Payment-terminal driver operations over the Tamso client library.
//
// Text parameters are narrow strings; out parameters receive what the component
// frame hands back to the platform. Every operation answers a boolean unless
// noted; failures are kept as the last error (code and text).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "LibControl.h"
#include "SetupControl.h"

class CTAMSOEcrControl {
 public:
  CTAMSOEcrControl();
  // Unloads the client library.
  virtual ~CTAMSOEcrControl();

  CTAMSOEcrControl(const CTAMSOEcrControl&) = delete;
  CTAMSOEcrControl& operator=(const CTAMSOEcrControl&) = delete;

  static constexpr const char* kVersion = "1.0.33";
  static constexpr int kInterfaceRevision = 4001;

  // Descriptive and settings operations.
  int GetInterfaceRevision();
  std::string GetVersion();
  bool GetDescription(std::string& description);
  // The last error code; text receives its text.
  int GetLastError(std::string& text);
  bool GetParameters(std::string& settings);
  bool SetParameter(const std::string& name, const std::string& value);
  bool GetAdditionalActions(std::string& actions);
  bool DoAdditionalAction(const std::string& actionName);
  bool GetLocalizationPattern(std::string& pattern);
  bool SetLocalization(const std::string& languageCode, const std::string& pattern);
  bool TerminalParamters(const std::string& deviceId, std::string& parameters);

  // Device operations.
  bool Open(std::string& deviceId);
  bool Close(const std::string& deviceId);
  bool DeviceTest(std::string& description, std::string& demoModeIsActivated);

  // Card operations.
  bool PayByPaymentCard(const std::string& deviceId, int merchantNumber,
                        const std::string& consumerPresentedQR, double amount,
                        std::string& cardNumber, std::string& receiptNumber, std::string& rrnCode,
                        std::string& authorizationCode, std::string& slip);
  bool ReturnPaymentByPaymentCard(const std::string& deviceId, int merchantNumber,
                                  const std::string& consumerPresentedQR, double amount,
                                  std::string& cardNumber, std::string& receiptNumber,
                                  std::string& rrnCode, std::string& authorizationCode,
                                  std::string& slip);
  bool CancelPaymentByPaymentCard(const std::string& deviceId, int merchantNumber,
                                  const std::string& consumerPresentedQR, double amount,
                                  double amountOriginalTransaction, std::string& cardNumber,
                                  std::string& receiptNumber, std::string& rrnCode,
                                  std::string& authorizationCode, std::string& slip);
  bool Settlement(const std::string& deviceId, std::string& slip);

  // Not supported: each sets the last error 10 and answers false.
  bool AuthorisationByPaymentCard(const std::string& deviceId, int merchantNumber,
                                  const std::string& consumerPresentedQR, double amount,
                                  std::string& cardNumber, std::string& receiptNumber,
                                  std::string& rrnCode, std::string& authorizationCode,
                                  std::string& slip);
  bool AuthConfirmationByPaymentCard(const std::string& deviceId, int merchantNumber,
                                     const std::string& consumerPresentedQR, double amount,
                                     std::string& cardNumber, std::string& receiptNumber,
                                     std::string& rrnCode, std::string& authorizationCode,
                                     std::string& slip);
  bool CancelAuthorisationByPaymentCard(const std::string& deviceId, int merchantNumber,
                                        const std::string& consumerPresentedQR, double amount,
                                        std::string& cardNumber, std::string& receiptNumber,
                                        std::string& rrnCode, std::string& authorizationCode,
                                        std::string& slip);
  bool PayByPaymentCardWithCashWithdrawal(const std::string& deviceId, int merchantNumber,
                                          const std::string& consumerPresentedQR, double amount,
                                          double amountCash, std::string& cardNumber,
                                          std::string& receiptNumber, std::string& rrnCode,
                                          std::string& authorizationCode, std::string& slip);
  bool GetCardParametrs(const std::string& deviceId, const std::string& consumerPresentedQR,
                        bool isCardPresented, std::string& cardNumber, std::string& cardNumberHash,
                        std::string& paymentSystem, std::string& cardType, int& cardAttribute);
  bool PayElectronicCertificate(const std::string& deviceId, int merchantNumber,
                                const std::string& consumerPresentedQR, const std::string& basketId,
                                double amount, double amountCard, std::string& cardNumber,
                                std::string& receiptNumber, std::string& rrnCode,
                                std::string& authorizationCode, int& operationStatus,
                                std::string& slip);
  bool ReturnElectronicCertificate(const std::string& deviceId, int merchantNumber,
                                   const std::string& consumerPresentedQR,
                                   const std::string& basketId, double amount, double amountCard,
                                   std::string& cardNumber, std::string& receiptNumber,
                                   std::string& rrnCode, std::string& authorizationCode,
                                   int& operationStatus, std::string& slip);
  bool EmergencyReversal(const std::string& deviceId);
  bool GetOperationByCards(const std::string& deviceId, std::string& operations);

  // Internal operations (public for the tests).
  // Sets code and text from the table; an unknown code keeps the previous text.
  void SetError(int code);
  // Sets the code alone.
  void SetLastError(int code);
  // Judges an answer; true when the operation completed. A declined answer's
  // receipt goes to slip. With the request, the answer's copies of its message
  // id, amount and currency must agree with it.
  bool CheckErrorAnswer(const COutputControl& answer, std::string& slip,
                        const CInputControl* request = nullptr);

  int GetLastErrorCode() const { return m_nLastError; }
  const std::string& GetLastErrorText() const { return m_sLastError; }
  const std::string& GetDeviceID() const { return m_sDeviceID; }
  CSetupControl& Setup() { return *m_pSetup; }

 private:
  // Writes the settings, binds and starts the library; clearDeviceId for Open.
  // Writes the settings and starts the library from them; false (last error
  // 4) when the settings file cannot be written and holds other settings.
  bool PrepareLibrary(bool clearDeviceId);
  bool Unsupported(const char* name);
  // Runs a card request; a completed answer fills the out parameters.
  bool RunCardOperation(const CInputControl& request, std::string& cardNumber,
                        std::string& receiptNumber, std::string& rrnCode,
                        std::string& authorizationCode, std::string& slip);

  int32_t m_nLastError = 0;
  std::string m_sLastError;
  std::unique_ptr<CSetupControl> m_pSetup;
  std::string m_sDeviceID;
};
