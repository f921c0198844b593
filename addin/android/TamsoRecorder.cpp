/*
 * Binds the Java driver class through JNI and runs commands on its single object. The constructor
 * looks up the class, creates the object and resolves each method in kJavaMethods; m_bReady is set
 * only if all of that worked. Operations then build a Sequence, whose steps do nothing once one
 * has failed, so a chain needs no checks between its links. The ordinary card operations first
 * trim and check their texts in acceptTexts, and a refusal is remembered in m_sRefused for the
 * error query. Output texts overwrite the caller's input buffers, each of which must hold
 * CVariant::kTextSize bytes.
 */
#include "addin/android/TamsoRecorder.h"

#include "addin/android/CVariant.h"
#include "addin/android/jni_support.h"
#include "platform/addin1c/AndroidComponentHelper.h"

#include <cstring>

namespace {

// Written with dots because the platform helper looks the class up; JNI's own FindClass would
// expect slashes.
const WCHAR_T kDriverClass[] = u"com.brightel.tamsoecr1c.Tamso1CDriver";

// JNI finds a method by name and signature together, so a change of either on the Java side makes
// the lookup fail and the recorder unusable.
struct MethodSpec {
  const char* name;
  const char* signature;
};

// Parentheses hold the argument types and the return type follows: "(D)V" takes a double and
// returns nothing. The signature must fit the Sequence step that uses the method: kBool belongs to
// run or getFlag, kInt to getInt, kStr to get.
constexpr const char* kStr = "()Ljava/lang/String;";
constexpr const char* kInt = "()I";
constexpr const char* kBool = "()Z";
constexpr const char* kSetStr = "(Ljava/lang/String;)V";
constexpr const char* kSetDouble = "(D)V";
constexpr const char* kSetInt = "(I)V";
constexpr const char* kSetBool = "(Z)V";

// In the order of JavaMethod.
const MethodSpec kJavaMethods[jmCount] = {
    {"getVersion", kStr},
    {"getDescription", kStr},
    {"getLastErrorDescription", kStr},
    {"getParametersTable", kStr},
    {"getDeviceID", kStr},
    {"getDeviceTestDescription", kStr},
    {"getDeviceTestDemoModeIsActivated", kStr},
    {"getAdditionalActionsTable", kStr},
    {"getTerminalParamters", kStr},
    {"getCardNumber", kStr},
    {"getCardNumberHash", kStr},
    {"getReceiptNumber", kStr},
    {"getRRNCode", kStr},
    {"getAuthorizationCode", kStr},
    {"getSlip", kStr},
    {"getPaymentAccountReference", kStr},
    {"getCardType", kStr},
    {"getBasketID", kStr},
    {"getInterfaceRevision", kInt},
    {"getLastError", kInt},
    {"getOperationStatus", kInt},
    {"getParameters", kBool},
    {"setParameter", kBool},
    {"open", kBool},
    {"close", kBool},
    {"deviceTest", kBool},
    {"getAdditionalActions", kBool},
    {"doAdditionalAction", kBool},
    {"terminalParamters", kBool},
    {"payByPaymentCard", kBool},
    {"returnPaymentByPaymentCard", kBool},
    {"cancelPaymentByPaymentCard", kBool},
    {"authorisationByPaymentCard", kBool},
    {"authConfirmationByPaymentCard", kBool},
    {"cancelAuthorisationByPaymentCard", kBool},
    {"payByPaymentCardWithCashWithdrawal", kBool},
    {"getCardParametrs", kBool},
    {"payElectronicCertificate", kBool},
    {"returnElectronicCertificate", kBool},
    {"emergencyReversal", kBool},
    {"settlement", kBool},
    {"getIsOwnCard", kBool},
    {"setLocale", kSetStr},
    {"setParameterName", kSetStr},
    {"setParameterValue", kSetStr},
    {"setDeviceID", kSetStr},
    {"setAdditionalActionName", kSetStr},
    {"setCardNumber", kSetStr},
    {"setReceiptNumber", kSetStr},
    {"setRRNCode", kSetStr},
    {"setAuthorizationCode", kSetStr},
    {"debugMessage", kSetStr},
    {"setBasketID", kSetStr},
    {"setAmount", kSetDouble},
    {"setAmountPayment", kSetDouble},
    {"setAmountCash", kSetDouble},
    {"setElectronicCertificateAmount", kSetDouble},
    {"setOwnFundsAmount", kSetDouble},
    {"setMerchantNumber", kSetInt},
    {"setFromLastOperation", kSetBool},
};

}  // namespace

ADDIN_CALLS_PLATFORM CTamsoRecorder::CTamsoRecorder(IAddInDefBaseEx* connection)
    : m_iConnect(connection) {
  // Each early return below leaves before m_bReady is set, so a partly built recorder can be
  // destroyed but not used.
  if (!m_iConnect) return;
  m_iConnect->SetEventBufferDepth(10);
  m_iAndroid = m_iConnect->GetInterface(eIAndroidComponentHelper);
  if (!m_iAndroid) return;
  auto* helper = static_cast<IAndroidComponentHelper*>(m_iAndroid);
  JNIEnv* env = getJniEnv();
  if (!env) return;

  jclass local = helper->FindClass(kDriverClass);
  // A pending Java exception has to be cleared before the next JNI call, as most JNI functions may
  // not be called while one is pending.
  clearJavaException(env);
  if (!local) return;
  // Local references end with the native call that made them, while the recorder serves many
  // calls. The global reference also keeps the class loaded, which the method IDs stored below
  // depend on.
  m_class = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  if (!m_class) {
    clearJavaException(env);
    return;
  }

  jobject activity = helper->GetActivity();
  jmethodID ctor = env->GetMethodID(m_class, "<init>", "(Landroid/app/Activity;)V");
  // After an exception the returned ID is not used; without a constructor the object stays null
  // and the recorder is not ready.
  if (clearJavaException(env)) ctor = nullptr;
  if (ctor) {
    jobject obj = env->NewObject(m_class, ctor, activity);
    if (clearJavaException(env)) obj = nullptr;
    if (obj) {
      m_object = env->NewGlobalRef(obj);
      env->DeleteLocalRef(obj);
    }
  }
  // Released only here because NewObject above still needs the activity.
  if (activity) env->DeleteLocalRef(activity);

  bool all = true;
  // The loop goes on after a missing method, so one start traces all the gaps and not just the
  // first.
  for (int i = 0; i < jmCount; ++i) {
    m_methods[i] = env->GetMethodID(m_class, kJavaMethods[i].name, kJavaMethods[i].signature);
    if (clearJavaException(env)) m_methods[i] = nullptr;
    if (!m_methods[i]) {
      all = false;
      trace("Tamso1CDriver lacks %s%s", kJavaMethods[i].name, kJavaMethods[i].signature);
    }
  }
  // The Sequence steps pass the stored IDs to JNI without a null check; this condition is what
  // makes that permissible.
  m_bReady = m_object && all;
}

CTamsoRecorder::~CTamsoRecorder() {
  // With nothing bound there is nothing to release, and the JNI environment need not be asked for.
  if (!m_class && !m_object) return;
  JNIEnv* env = getJniEnv();
  if (!env) return;
  if (m_object) env->DeleteGlobalRef(m_object);
  if (m_class) env->DeleteGlobalRef(m_class);
}

// A single string query outside a Sequence, with the capacity chosen by the caller. It refuses a
// missing method, a null buffer or a zero capacity before touching Java.
bool CTamsoRecorder::RunMethodReturnString(jmethodID method, char* out, size_t cap) {
  if (!m_bReady || !method || !out || cap == 0) return false;
  JNIEnv* env = getJniEnv();
  if (!env) return false;
  auto s = static_cast<jstring>(env->CallObjectMethod(m_object, method));
  if (clearJavaException(env)) {
    if (s) env->DeleteLocalRef(s);
    return false;
  }
  javaStringToUtf8(env, s, out, cap);
  if (s) env->DeleteLocalRef(s);
  // The conversion can raise an exception as well, so success is decided only after this second
  // check.
  return !clearJavaException(env);
}

bool CTamsoRecorder::RunMethodReturnString(JavaMethod method, char* out, size_t cap) {
  return RunMethodReturnString(m_methods[method], out, cap);
}

// ---- Sequence

CTamsoRecorder::Sequence::Sequence(CTamsoRecorder& recorder)
    : m_r(recorder), m_env(recorder.m_bReady ? getJniEnv() : nullptr), m_ok(m_env != nullptr) {}

// Clears a pending exception and records it. It only ever lowers m_ok, so one failure ends the
// chain for good.
bool CTamsoRecorder::Sequence::check() {
  if (clearJavaException(m_env)) m_ok = false;
  return m_ok;
}

CTamsoRecorder::Sequence& CTamsoRecorder::Sequence::text(JavaMethod m, const char* value) {
  if (!m_ok) return *this;
  // The Java string is made before the call; if that fails, the setter is not called and the
  // remaining steps are skipped, so a command never runs with an input missing.
  jstring s = newJavaString(m_env, value);
  if (!s) {
    clearJavaException(m_env);
    m_ok = false;
    return *this;
  }
  m_env->CallVoidMethod(m_r.m_object, m_r.m_methods[m], s);
  // Chains set several texts in a row; releasing each one keeps local references from piling up
  // until the native call returns.
  m_env->DeleteLocalRef(s);
  check();
  return *this;
}

CTamsoRecorder::Sequence& CTamsoRecorder::Sequence::number(JavaMethod m, double value) {
  if (!m_ok) return *this;
  // The argument travels through a variable argument list, where nothing converts it to the Java
  // type, so the cast must match the "(D)V" signature.
  m_env->CallVoidMethod(m_r.m_object, m_r.m_methods[m], static_cast<jdouble>(value));
  check();
  return *this;
}

CTamsoRecorder::Sequence& CTamsoRecorder::Sequence::integer(JavaMethod m, int32_t value) {
  if (!m_ok) return *this;
  m_env->CallVoidMethod(m_r.m_object, m_r.m_methods[m], static_cast<jint>(value));
  check();
  return *this;
}

CTamsoRecorder::Sequence& CTamsoRecorder::Sequence::flag(JavaMethod m, bool value) {
  if (!m_ok) return *this;
  m_env->CallVoidMethod(m_r.m_object, m_r.m_methods[m], static_cast<jboolean>(value ? JNI_TRUE : JNI_FALSE));
  check();
  return *this;
}

CTamsoRecorder::Sequence& CTamsoRecorder::Sequence::run(JavaMethod m) {
  if (!m_ok) return *this;
  // From here on Java has a newer command to report on, so an earlier refusal must no longer
  // answer the error query.
  m_r.m_sRefused.clear();
  jboolean r = m_env->CallBooleanMethod(m_r.m_object, m_r.m_methods[m]);
  // A false answer is a result and not a failure: m_value becomes false while m_ok stays true, so
  // the getters after it still run.
  if (check()) m_value = r == JNI_TRUE;
  return *this;
}

CTamsoRecorder::Sequence& CTamsoRecorder::Sequence::getInt(JavaMethod m, int32_t& out) {
  if (!m_ok) return *this;
  jint r = m_env->CallIntMethod(m_r.m_object, m_r.m_methods[m]);
  // After an exception the returned number means nothing, so out keeps its former value.
  if (check()) out = r;
  return *this;
}

CTamsoRecorder::Sequence& CTamsoRecorder::Sequence::getFlag(JavaMethod m, int32_t& out) {
  if (!m_ok) return *this;
  jboolean r = m_env->CallBooleanMethod(m_r.m_object, m_r.m_methods[m]);
  // Gives a Java boolean as 1 or 0, for callers whose parameter is an integer.
  if (check()) out = r == JNI_TRUE ? 1 : 0;
  return *this;
}

CTamsoRecorder::Sequence& CTamsoRecorder::Sequence::get(JavaMethod m, char* out) {
  if (!m_ok) return *this;
  auto s = static_cast<jstring>(m_env->CallObjectMethod(m_r.m_object, m_r.m_methods[m]));
  // If the getter threw, out is left alone and still holds what the caller put there, often the
  // input text.
  if (check()) javaStringToUtf8(m_env, s, out, CVariant::kTextSize);
  if (s) m_env->DeleteLocalRef(s);
  // Catches an exception raised during the conversion, which the check above came too early to
  // see.
  check();
  return *this;
}

// ---- card operations

bool CTamsoRecorder::acceptTexts(std::initializer_list<std::pair<const char*, char*>> texts) {
  static const char kTrimmed[] = " \t\r\n\v\f";
  // Texts are trimmed in place and in list order. When one is refused, those before it and the
  // refused one are already trimmed.
  for (const auto& [name, text] : texts) {
    // A null entry means that the text does not take part in this operation; it is neither trimmed
    // nor checked.
    if (!text) continue;
    size_t b = 0, e = strlen(text);
    while (b < e && strchr(kTrimmed, text[b])) ++b;
    while (e > b && strchr(kTrimmed, text[e - 1])) --e;
    // Source and target overlap, hence memmove. For " 12 " b is 1 and e is 3, so two bytes move to
    // the front and the zero goes to index 2, leaving "12".
    memmove(text, text + b, e - b);
    text[e - b] = 0;
    for (const char* p = text; *p; ++p) {
      // Without the unsigned type, UTF-8 bytes from 0x80 up could count as negative and be refused
      // as control characters.
      const unsigned char c = static_cast<unsigned char>(*p);
      // White space at the ends is gone by now, so this concerns the inside: "12 34" passes, while
      // a tab between the same digits is refused.
      if (c < 0x20 || c == 0x7F) {
        // Keeps the field name; CTamsoControl::GetLastError sees that it is not empty and answers
        // without asking Java.
        m_sRefused = name;
        trace("%s holds a control character: nothing is sent", name);
        return false;
      }
    }
  }
  return true;
}

// Shared course of the six card operations. sendRrn decides whether the RRN and authorization code
// are checked and sent, rrnBack whether they are read afterwards.
bool CTamsoRecorder::cardOperation(JavaMethod op, bool sendRrn, bool rrnBack, const char* deviceId,
                                   int32_t merchant, double amount, char* cardNumber,
                                   char* receiptNumber, char* rrn, char* authCode, char* slip) {
  // Cleared before the check, so that a refusal from an earlier operation cannot be taken for one
  // of this call.
  m_sRefused.clear();
  // The caller's device ID is constant and acceptTexts trims in place, so it works on a copy. A
  // null ID becomes an empty text.
  std::string device = deviceId ? deviceId : "";
  if (!acceptTexts({{"DeviceID", device.data()},
                    {"CardNumber", cardNumber},
                    {"ReceiptNumber", receiptNumber},
                    {"RRNCode", sendRrn ? rrn : nullptr},
                    {"AuthorizationCode", sendRrn ? authCode : nullptr}}))
    return false;
  // Trimming moved the terminator but not the string's size: " 7 " still counts 3 characters while
  // its text is "7". The pointer is taken after the resize.
  device.resize(strlen(device.c_str()));
  deviceId = device.c_str();
  Sequence s(*this);
  s.text(jmSetDeviceID, deviceId)
      .integer(jmSetMerchantNumber, merchant)
      .number(jmSetAmount, amount)
      .text(jmSetCardNumber, cardNumber)
      .text(jmSetReceiptNumber, receiptNumber);
  if (sendRrn) s.text(jmSetRRNCode, rrn).text(jmSetAuthorizationCode, authCode);
  // The getters must follow run, since they read what the command left in the Java object. They
  // write over the number texts that were just sent.
  s.run(op).get(jmGetCardNumber, cardNumber).get(jmGetReceiptNumber, receiptNumber);
  // When these are not read back, both buffers keep the trimmed values that were sent, and the
  // caller gets those.
  if (rrnBack) s.get(jmGetRRNCode, rrn).get(jmGetAuthorizationCode, authCode);
  s.get(jmGetSlip, slip);
  return s.value();
}

bool CTamsoRecorder::RunCardOperation(CardOp op, const char* deviceId, int32_t merchant,
                                      double amount, char* cardNumber, char* receiptNumber,
                                      char* rrn, char* authCode, char* slip) {
  // The Java method, whether the RRN is sent, and whether it comes back.
  struct Row {
    JavaMethod method;
    bool sendRrn;
    bool rrnBack;
  };
  // Indexed by the CardOp value, so the row order is binding. Operation 4, from method number 15,
  // confirms an authorisation: the RRN is sent but not fetched again.
  static const Row rows[coCount] = {
      {jmPayByPaymentCard, false, true},
      {jmReturnPaymentByPaymentCard, true, true},
      {jmCancelPaymentByPaymentCard, true, true},
      {jmAuthorisationByPaymentCard, false, true},
      {jmAuthConfirmationByPaymentCard, true, false},
      {jmCancelAuthorisationByPaymentCard, true, false},
  };
  const int i = static_cast<int>(op);
  // The value comes from a cast of a method number, so it is checked before it indexes the table.
  if (i < 0 || i >= coCount) return false;
  const Row& r = rows[i];
  return cardOperation(r.method, r.sendRrn, r.rrnBack, deviceId, merchant, amount, cardNumber,
                       receiptNumber, rrn, authCode, slip);
}

bool CTamsoRecorder::PayByPaymentCardWithCashWithdrawal(const char* deviceId, int32_t merchant,
                                                        double amountPayment, double amountCash,
                                                        char* cardNumber, char* receiptNumber,
                                                        char* rrn, char* authCode, char* slip) {
  // Runs its own chain because it sends two amounts, payment and cash, where cardOperation sends
  // one. The texts go to Java as given, without acceptTexts, and the RRN and authorization code
  // buffers serve only as output.
  Sequence s(*this);
  s.text(jmSetDeviceID, deviceId)
      .integer(jmSetMerchantNumber, merchant)
      .number(jmSetAmountPayment, amountPayment)
      .number(jmSetAmountCash, amountCash)
      .text(jmSetCardNumber, cardNumber)
      .text(jmSetReceiptNumber, receiptNumber)
      .run(jmPayByPaymentCardWithCashWithdrawal)
      .get(jmGetCardNumber, cardNumber)
      .get(jmGetReceiptNumber, receiptNumber)
      .get(jmGetRRNCode, rrn)
      .get(jmGetAuthorizationCode, authCode)
      .get(jmGetSlip, slip);
  return s.value();
}

bool CTamsoRecorder::GetCardParametrs(const char* deviceId, bool fromLastOperation,
                                      char* cardNumber, char* cardNumberHash,
                                      char* paymentAccountReference, char* cardType,
                                      int32_t& isOwnCard) {
  // The flag has to be set before run, as the Java command takes no arguments. The four texts and
  // the own-card flag are read afterwards; if a step throws, the later outputs keep their old
  // values.
  Sequence s(*this);
  s.text(jmSetDeviceID, deviceId)
      .flag(jmSetFromLastOperation, fromLastOperation)
      .run(jmGetCardParametrs)
      .get(jmGetCardNumber, cardNumber)
      .get(jmGetCardNumberHash, cardNumberHash)
      .get(jmGetPaymentAccountReference, paymentAccountReference)
      .get(jmGetCardType, cardType)
      .getFlag(jmGetIsOwnCard, isOwnCard);
  return s.value();
}

// Shared course of the certificate payment and return. sendRrn also tells the two apart: true
// means the return, which sends the RRN and authorization code and uses the other setter order.
bool CTamsoRecorder::certificateOperation(JavaMethod op, bool sendRrn, const char* deviceId,
                                          int32_t merchant, char* basketId,
                                          double certificateAmount, double ownFundsAmount,
                                          char* cardNumber, char* receiptNumber, char* rrn,
                                          char* authCode, int32_t& operationStatus, char* slip) {
  Sequence s(*this);
  s.text(jmSetDeviceID, deviceId);
  // The payment sends the basket before the merchant number, the return after it.
  if (sendRrn)
    s.integer(jmSetMerchantNumber, merchant).text(jmSetBasketID, basketId);
  else
    s.text(jmSetBasketID, basketId).integer(jmSetMerchantNumber, merchant);
  s.number(jmSetElectronicCertificateAmount, certificateAmount)
      .number(jmSetOwnFundsAmount, ownFundsAmount)
      .text(jmSetCardNumber, cardNumber)
      .text(jmSetReceiptNumber, receiptNumber);
  // A payment has no RRN to send; its buffers are filled by the getters below, which read the RRN
  // and code for both operations.
  if (sendRrn) s.text(jmSetRRNCode, rrn).text(jmSetAuthorizationCode, authCode);
  // The status comes last, so it is updated only if the command and all the text getters went
  // through without an exception.
  s.run(op)
      .get(jmGetBasketID, basketId)
      .get(jmGetCardNumber, cardNumber)
      .get(jmGetReceiptNumber, receiptNumber)
      .get(jmGetRRNCode, rrn)
      .get(jmGetAuthorizationCode, authCode)
      .get(jmGetSlip, slip)
      .getInt(jmGetOperationStatus, operationStatus);
  return s.value();
}

bool CTamsoRecorder::PayElectronicCertificate(const char* deviceId, int32_t merchant,
                                              char* basketId, double certificateAmount,
                                              double ownFundsAmount, char* cardNumber,
                                              char* receiptNumber, char* rrn, char* authCode,
                                              int32_t& operationStatus, char* slip) {
  // false: the RRN and authorization code passed in are not sent, only overwritten with the
  // driver's answer.
  return certificateOperation(jmPayElectronicCertificate, false, deviceId, merchant, basketId,
                              certificateAmount, ownFundsAmount, cardNumber, receiptNumber, rrn,
                              authCode, operationStatus, slip);
}

bool CTamsoRecorder::ReturnElectronicCertificate(const char* deviceId, int32_t merchant,
                                                 char* basketId, double certificateAmount,
                                                 double ownFundsAmount, char* cardNumber,
                                                 char* receiptNumber, char* rrn, char* authCode,
                                                 int32_t& operationStatus, char* slip) {
  // true: the RRN and authorization code passed in go to the driver before the command and are
  // replaced by its answer afterwards.
  return certificateOperation(jmReturnElectronicCertificate, true, deviceId, merchant, basketId,
                              certificateAmount, ownFundsAmount, cardNumber, receiptNumber, rrn,
                              authCode, operationStatus, slip);
}
