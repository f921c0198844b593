/*
 * Turns each driver operation into a chain of calls on one Java object. The inputs go in through
 * setters, run starts the command, and getters then fetch its outputs, so the order within a chain
 * matters. Each operation first asks ready for a usable recorder and answers false without one.
 * Plain queries finish with ok, which reports whether the calls went through; commands finish with
 * value, because run stores the boolean that Java answered.
 */
#include "addin/android/TamsoControl.h"

#include "addin/android/CVariant.h"

#include <cstdio>

CTamsoControl::CTamsoControl() = default;

CTamsoControl::~CTamsoControl() = default;

void CTamsoControl::setIConnect(IAddInDefBaseEx* connection) {
  // The old binding goes first, so two never exist together. If the new constructor throws,
  // m_recorder stays null and ready answers null.
  m_recorder.reset();
  m_iConnect = connection;
  if (m_iConnect) m_recorder = std::make_unique<CTamsoRecorder>(m_iConnect);
}

CTamsoRecorder* CTamsoControl::ready() const {
  // A recorder can exist and still be unusable, for instance when the driver class or one of its
  // methods was not found.
  return m_recorder && m_recorder->IsReady() ? m_recorder.get() : nullptr;
}

bool CTamsoControl::SetLocal(const char* locale) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.text(jmSetLocale, locale).ok();
}

bool CTamsoControl::GetVersion(char* version) {
  CTamsoRecorder* r = ready();
  // The buffer must really hold kTextSize bytes, as that size is passed on as its capacity.
  return r && r->RunMethodReturnString(jmGetVersion, version, CVariant::kTextSize);
}

bool CTamsoControl::debugMessage(const char* text) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.text(jmDebugMessage, text).ok();
}

bool CTamsoControl::GetInterfaceRevision(int32_t& revision) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.getInt(jmGetInterfaceRevision, revision).ok();
}

bool CTamsoControl::GetDescription(char* description) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.get(jmGetDescription, description).ok();
}

bool CTamsoControl::GetLastError(int32_t& code, char* description) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  // Repeated queries give the same code 2, because reading the error does not clear the refusal.
  // The next Sequence::run or cardOperation does.
  if (!r->RefusedValue().empty()) {
    // A card operation refused its values before anything reached Java.
    code = 2;
    if (description) snprintf(description, CVariant::kTextSize, "%s", "Ошибка при выполнении команды.");
    return true;
  }
  Sequence s(*r);
  // The code is stored before the description is fetched, so a failure on the text makes the whole
  // query false although code may already have changed.
  s.getInt(jmGetLastError, code);
  if (description) s.get(jmGetLastErrorDescription, description);
  return s.ok();
}

bool CTamsoControl::GetParameters(char* table) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  // The table is fetched even if the command answered false, since only a failed call stops the
  // chain.
  return s.run(jmGetParameters).get(jmGetParametersTable, table).value();
}

bool CTamsoControl::SetParameter(const char* name, const char* value) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  // The Java setParameter takes no arguments; it works on the name and value left by the two
  // setters, which must come first.
  return s.text(jmSetParameterName, name).text(jmSetParameterValue, value).run(jmSetParameter).value();
}

bool CTamsoControl::Open(char* deviceId) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.run(jmOpen).get(jmGetDeviceID, deviceId).value();
}

bool CTamsoControl::Close(const char* deviceId) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  // The device ID has to be set again before the command, since the Java close method takes no
  // arguments either.
  return s.text(jmSetDeviceID, deviceId).run(jmClose).value();
}

bool CTamsoControl::DeviceTest(char* description, char* demoModeIsActivated) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.run(jmDeviceTest)
      .get(jmGetDeviceTestDescription, description)
      .get(jmGetDeviceTestDemoModeIsActivated, demoModeIsActivated)
      .value();
}

bool CTamsoControl::GetAdditionalActions(char* table) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.run(jmGetAdditionalActions).get(jmGetAdditionalActionsTable, table).value();
}

bool CTamsoControl::DoAdditionalAction(const char* actionName) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.text(jmSetAdditionalActionName, actionName).run(jmDoAdditionalAction).value();
}

bool CTamsoControl::TerminalParamters(const char* deviceId, char* parameters) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.text(jmSetDeviceID, deviceId)
      .run(jmTerminalParamters)
      .get(jmGetTerminalParamters, parameters)
      .value();
}

bool CTamsoControl::EmergencyReversal(const char* deviceId) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.text(jmSetDeviceID, deviceId).run(jmEmergencyReversal).value();
}

bool CTamsoControl::Settlement(const char* deviceId, char* slip) {
  CTamsoRecorder* r = ready();
  if (!r) return false;
  Sequence s(*r);
  return s.text(jmSetDeviceID, deviceId).run(jmSettlement).get(jmGetSlip, slip).value();
}
