// A stand-in for the 1C platform: loads an add-in library with dlopen, hands
// its component a counting memory manager and a recording connection, and
// calls methods by name with variants. Variants and the connection are laid
// out by platform_side.h, as the platform lays them out.
#pragma once

#include "platform/addin1c/ComponentBase.h"
#include "platform/addin1c/IMemoryManager.h"
#include "platform/addin1c/addin_types.h"
#include "testing/addin_host/platform_side.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace addinhost {

// Memory manager that keeps every block it gives until it is freed or the
// manager dies, so tests can ask whether a text lies in it.
class CountingMemory : public IMemoryManager {
 public:
  CountingMemory() = default;
  ~CountingMemory() override;
  CountingMemory(const CountingMemory&) = delete;
  CountingMemory& operator=(const CountingMemory&) = delete;

  bool AllocMemory(void** memory, unsigned long countBytes) override;
  void FreeMemory(void** memory) override;

  // Refuses every request while on.
  void refuse(bool on);
  size_t allocations() const;
  size_t frees() const;
  size_t live() const;
  // True when [p, p + bytes) lies inside one live block.
  bool contains(const void* p, size_t bytes) const;

 private:
  mutable std::mutex mu_;
  std::map<const char*, size_t> blocks_;
  size_t allocations_ = 0;
  size_t frees_ = 0;
  bool refuse_ = false;
};

struct ErrorReport {
  unsigned short code;
  std::u16string source;
  std::u16string description;
  long scode;
};

struct ExternalEventRecord {
  std::u16string source;
  std::u16string message;
  std::u16string data;
};

// The platform connection: records what the component reports. Every slot
// also records its name in `slots`, in call order.
class RecordingConnection : public platform::Connection {
 public:
  bool AddError(unsigned short code, const char16_t* source, const char16_t* description,
                long scode) override;
  bool Read(char16_t* propName, platform::Variant* value, long* errCode,
            char16_t** errDescriptor) override;
  bool Write(char16_t* propName, platform::Variant* value) override;
  bool RegisterProfileAs(char16_t* profileName) override;
  bool SetEventBufferDepth(long depth) override;
  long GetEventBufferDepth() override;
  bool ExternalEvent(char16_t* source, char16_t* message, char16_t* data) override;
  void CleanEventBuffer() override;
  bool SetStatusLine(char16_t* text) override;
  void ResetStatusLine() override;
  platform::Interface* GetInterface(int id) override;

  // Offers an interface under its identifier (null withdraws it).
  void offer(int id, platform::Interface* iface);
  // What the component's Init receives.
  void* handle() { return static_cast<platform::Connection*>(this); }

  std::vector<ErrorReport> errors;
  std::vector<ExternalEventRecord> events;
  std::vector<int> interfaceRequests;
  std::vector<std::string> slots;
  long eventBufferDepth = 0;

 private:
  std::map<int, platform::Interface*> interfaces_;
};

// The parameters of one call, in platform form (an array of platform
// variants). Input texts live in the call's own storage, outside the memory
// manager. The tVariant views read the same bytes.
class Args {
 public:
  Args() = default;
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  Args& i4(int32_t v);
  Args& r8(double v);
  Args& boolean(bool v);
  Args& empty();
  // A 2-byte string from UTF-8 text.
  Args& wstr(const std::string& utf8);
  Args& wstr16(const std::u16string& text);
  // A 2-byte string with a null text pointer.
  Args& nullWstr();
  // A narrow string of these bytes.
  Args& str(const std::string& bytes);
  // count empty 2-byte strings.
  Args& texts(int count);

  tVariant* data() { return vars_.empty() ? nullptr : reinterpret_cast<tVariant*>(vars_.data()); }
  long count() const { return static_cast<long>(vars_.size()); }
  tVariant& operator[](size_t i) { return *reinterpret_cast<tVariant*>(&vars_.at(i)); }
  const tVariant& operator[](size_t i) const {
    return *reinterpret_cast<const tVariant*>(&vars_.at(i));
  }
  platform::Variant& raw(size_t i) { return vars_.at(i); }
  const platform::Variant& raw(size_t i) const { return vars_.at(i); }
  // True when v points into this call's own input storage.
  bool ownsText(const tVariant& v) const;

 private:
  platform::Variant& add(uint16_t type);
  std::vector<platform::Variant> vars_;
  std::deque<std::u16string> wide_;
  std::deque<std::string> narrow_;
};

// The text of a string variant as UTF-8 (a 2-byte string converted, a narrow one
// as its bytes); "" for other types.
std::string text(const tVariant& v);
// The UTF-16 units of a 2-byte string variant.
std::u16string text16(const tVariant& v);
std::string utf8(const WCHAR_T* s);
std::u16string u16(const std::string& utf8);

// The platform's bytes of a variant.
const platform::Variant& raw(const tVariant& v);

struct CallResult {
  long index = -1;        // FindMethod's answer
  bool returned = false;  // CallAsFunc's answer
  tVariant value{};       // the method's value
};

// One loaded add-in library and the component it made.
class AddIn {
 public:
  explicit AddIn(const std::string& path);
  ~AddIn();
  AddIn(const AddIn&) = delete;
  AddIn& operator=(const AddIn&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  void* symbol(const char* name) const;

  // The exported functions (null when missing).
  GetClassNamesFn getClassNames = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  DestroyObjectFn destroyObject = nullptr;
  SetPlatformCapabilitiesFn setPlatformCapabilities = nullptr;

  // The platform's start: GetClassObject, Init, setMemManager,
  // RegisterExtensionAs, SetLocale. Null when GetClassObject made nothing.
  IComponentBase* start(const std::u16string& locale = u"C.UTF-8");
  IComponentBase* component() const { return component_; }
  // Done and DestroyObject.
  void stop();
  // The name RegisterExtensionAs gave, and whether it lay in host memory.
  const std::u16string& extensionName() const { return extension_; }
  bool extensionInHostMemory() const { return extensionInMemory_; }

  // FindMethod by name, then CallAsFunc with the arguments.
  CallResult call(const std::string& nameUtf8, Args& args);
  CallResult call(const std::string& nameUtf8);
  // True when every string variant among the arguments and the value is either
  // a caller's input or lies wholly in host memory.
  bool textsInHostMemory(const Args& args, const CallResult& r) const;
  bool inHostMemory(const tVariant& v) const;

  CountingMemory memory;
  RecordingConnection connection;

 private:
  std::string path_;
  std::string error_;
  void* handle_ = nullptr;
  IComponentBase* component_ = nullptr;
  std::u16string extension_;
  bool extensionInMemory_ = false;
};

// Names of the symbols a shared library defines in its dynamic symbol table
// (functions and objects with global or weak binding).
std::vector<std::string> exportedSymbols(const std::string& path);

}  // namespace addinhost
