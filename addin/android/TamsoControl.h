// Driver object of the Android add-in: one operation per platform method, each
// forwarded to the Java driver through CTamsoRecorder. Text out parameters are
// character views of CVariant::kTextSize bytes.
#pragma once

#include "addin/android/TamsoRecorder.h"
#include "platform/addin1c/AddInDefBase.h"

#include <cstdint>
#include <memory>
#include <utility>

class CTamsoControl {
 public:
  CTamsoControl();
  ~CTamsoControl();

  CTamsoControl(const CTamsoControl&) = delete;
  CTamsoControl& operator=(const CTamsoControl&) = delete;

  // Keeps the connection and builds the Java binding (a null connection drops it).
  void setIConnect(IAddInDefBaseEx* connection);
  CTamsoRecorder* Recorder() const { return m_recorder.get(); }

  bool SetLocal(const char* locale);
  bool GetVersion(char* version);
  bool debugMessage(const char* text);

  bool GetInterfaceRevision(int32_t& revision);
  bool GetDescription(char* description);
  bool GetLastError(int32_t& code, char* description);
  bool GetParameters(char* table);
  bool SetParameter(const char* name, const char* value);
  bool Open(char* deviceId);
  bool Close(const char* deviceId);
  bool DeviceTest(char* description, char* demoModeIsActivated);
  bool GetAdditionalActions(char* table);
  bool DoAdditionalAction(const char* actionName);
  bool TerminalParamters(const char* deviceId, char* parameters);
  // A card operation of the recorder (RunCardOperation,
  // PayByPaymentCardWithCashWithdrawal, GetCardParametrs,
  // PayElectronicCertificate, ReturnElectronicCertificate) with its
  // arguments; false without calling when the recorder is not usable.
  template <auto Operation, class... Args>
  bool OnRecorder(Args&&... args) const {
    CTamsoRecorder* r = ready();
    return r && (r->*Operation)(std::forward<Args>(args)...);
  }
  bool EmergencyReversal(const char* deviceId);
  bool Settlement(const char* deviceId, char* slip);

 private:
  using Sequence = CTamsoRecorder::Sequence;
  // A usable recorder, or null: then the method answers false without calling.
  CTamsoRecorder* ready() const;

  IAddInDefBaseEx* m_iConnect = nullptr;
  std::unique_ptr<CTamsoRecorder> m_recorder;
};
