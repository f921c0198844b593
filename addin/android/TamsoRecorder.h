// The JNI side of the Android add-in: the one Java driver object of
// com.brightel.tamsoecr1c.Tamso1CDriver and the method ids of its contract.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/addin1c/AddInDefBase.h"

#include <jni.h>

#include <cstddef>
#include <cstdint>

// The methods of the Java contract.
enum JavaMethod {
  // ()Ljava/lang/String;
  jmGetVersion,
  jmGetDescription,
  jmGetLastErrorDescription,
  jmGetParametersTable,
  jmGetDeviceID,
  jmGetDeviceTestDescription,
  jmGetDeviceTestDemoModeIsActivated,
  jmGetAdditionalActionsTable,
  jmGetTerminalParamters,
  jmGetCardNumber,
  jmGetCardNumberHash,
  jmGetReceiptNumber,
  jmGetRRNCode,
  jmGetAuthorizationCode,
  jmGetSlip,
  jmGetPaymentAccountReference,
  jmGetCardType,
  jmGetBasketID,
  // ()I
  jmGetInterfaceRevision,
  jmGetLastError,
  jmGetOperationStatus,
  // ()Z
  jmGetParameters,
  jmSetParameter,
  jmOpen,
  jmClose,
  jmDeviceTest,
  jmGetAdditionalActions,
  jmDoAdditionalAction,
  jmTerminalParamters,
  jmPayByPaymentCard,
  jmReturnPaymentByPaymentCard,
  jmCancelPaymentByPaymentCard,
  jmAuthorisationByPaymentCard,
  jmAuthConfirmationByPaymentCard,
  jmCancelAuthorisationByPaymentCard,
  jmPayByPaymentCardWithCashWithdrawal,
  jmGetCardParametrs,
  jmPayElectronicCertificate,
  jmReturnElectronicCertificate,
  jmEmergencyReversal,
  jmSettlement,
  jmGetIsOwnCard,
  // (Ljava/lang/String;)V
  jmSetLocale,
  jmSetParameterName,
  jmSetParameterValue,
  jmSetDeviceID,
  jmSetAdditionalActionName,
  jmSetCardNumber,
  jmSetReceiptNumber,
  jmSetRRNCode,
  jmSetAuthorizationCode,
  jmDebugMessage,
  jmSetBasketID,
  // (D)V
  jmSetAmount,
  jmSetAmountPayment,
  jmSetAmountCash,
  jmSetElectronicCertificateAmount,
  jmSetOwnFundsAmount,
  // (I)V
  jmSetMerchantNumber,
  // (Z)V
  jmSetFromLastOperation,
  jmCount
};

// The six card operations that take one parameter list, in the platform's
// method order (PayByPaymentCard .. CancelAuthorisationByPaymentCard).
enum CardOp {
  coPayByPaymentCard,
  coReturnPaymentByPaymentCard,
  coCancelPaymentByPaymentCard,
  coAuthorisationByPaymentCard,
  coAuthConfirmationByPaymentCard,
  coCancelAuthorisationByPaymentCard,
  coCount
};

class CTamsoRecorder {
 public:
  // Builds the binding: event buffer depth 10, the Android-support interface,
  // the class, the driver object and the method ids.
  explicit CTamsoRecorder(IAddInDefBaseEx* connection);
  // Deletes the global references.
  ~CTamsoRecorder();

  CTamsoRecorder(const CTamsoRecorder&) = delete;
  CTamsoRecorder& operator=(const CTamsoRecorder&) = delete;

  // True when the class, the object and every method of the contract are there.
  bool IsReady() const { return m_bReady; }
  bool HasClass() const { return m_class != nullptr; }
  bool HasObject() const { return m_object != nullptr; }

  // Calls a string method into out (capacity cap): the text as UTF-8, cut at a
  // character boundary; a null string gives empty text. False without a usable
  // binding or when the method threw (the exception is cleared).
  bool RunMethodReturnString(jmethodID method, char* out, size_t cap);
  bool RunMethodReturnString(JavaMethod method, char* out, size_t cap);

  // The calls of one platform method, in order. The environment is fetched once;
  // after the first failure every later step is skipped.
  class Sequence {
   public:
    explicit Sequence(CTamsoRecorder& recorder);
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    Sequence& text(JavaMethod m, const char* value);
    Sequence& number(JavaMethod m, double value);
    Sequence& integer(JavaMethod m, int32_t value);
    Sequence& flag(JavaMethod m, bool value);
    // A boolean operation; its answer becomes the sequence's value.
    Sequence& run(JavaMethod m);
    // An integer method into out.
    Sequence& getInt(JavaMethod m, int32_t& out);
    // A boolean method into out as 0 or 1.
    Sequence& getFlag(JavaMethod m, int32_t& out);
    // A string method into out (kTextSize bytes).
    Sequence& get(JavaMethod m, char* out);

    // Every call ran without an exception.
    bool ok() const { return m_ok; }
    // ok() and the operation's answer (true when no operation ran).
    bool value() const { return m_ok && m_value; }

   private:
    bool check();

    CTamsoRecorder& m_r;
    JNIEnv* m_env;
    bool m_ok;
    bool m_value = true;
  };

  // The card operations of one parameter list; text out parameters hold
  // kTextSize bytes.
  bool RunCardOperation(CardOp op, const char* deviceId, int32_t merchant, double amount,
                        char* cardNumber, char* receiptNumber, char* rrn, char* authCode,
                        char* slip);
  bool PayByPaymentCardWithCashWithdrawal(const char* deviceId, int32_t merchant,
                                          double amountPayment, double amountCash,
                                          char* cardNumber, char* receiptNumber, char* rrn,
                                          char* authCode, char* slip);
  bool GetCardParametrs(const char* deviceId, bool fromLastOperation, char* cardNumber,
                        char* cardNumberHash, char* paymentAccountReference, char* cardType,
                        int32_t& isOwnCard);
  bool PayElectronicCertificate(const char* deviceId, int32_t merchant, char* basketId,
                                double certificateAmount, double ownFundsAmount,
                                char* cardNumber, char* receiptNumber, char* rrn, char* authCode,
                                int32_t& operationStatus, char* slip);
  bool ReturnElectronicCertificate(const char* deviceId, int32_t merchant, char* basketId,
                                   double certificateAmount, double ownFundsAmount,
                                   char* cardNumber, char* receiptNumber, char* rrn,
                                   char* authCode, int32_t& operationStatus, char* slip);

  jmethodID Method(JavaMethod m) const { return m_methods[m]; }

  // The value a card operation refused before anything reached Java ("" none);
  // the next Java operation forgets it.
  const std::string& RefusedValue() const { return m_sRefused; }

 private:
  // Trims the card operation's texts of blanks and control white space at
  // both ends; false (the value named in RefusedValue) when one keeps a
  // control byte inside, which nothing is sent with.
  bool acceptTexts(std::initializer_list<std::pair<const char*, char*>> texts);

  bool cardOperation(JavaMethod op, bool sendRrn, bool rrnBack, const char* deviceId,
                     int32_t merchant, double amount, char* cardNumber, char* receiptNumber,
                     char* rrn, char* authCode, char* slip);
  bool certificateOperation(JavaMethod op, bool sendRrn, const char* deviceId, int32_t merchant,
                            char* basketId, double certificateAmount, double ownFundsAmount,
                            char* cardNumber, char* receiptNumber, char* rrn, char* authCode,
                            int32_t& operationStatus, char* slip);

  IInterface* m_iAndroid = nullptr;
  jclass m_class = nullptr;    // global reference
  jobject m_object = nullptr;  // global reference
  IAddInDefBaseEx* m_iConnect;
  jmethodID m_methods[jmCount] = {};
  bool m_bReady = false;
  std::string m_sRefused;
};
