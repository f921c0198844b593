#include "testing/addin_host/addin_host.h"

#include "platform/addin1c/wchar_conv.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace addinhost {

// ---- CountingMemory

CountingMemory::~CountingMemory() {
  for (auto& b : blocks_) std::free(const_cast<char*>(b.first));
}

bool CountingMemory::AllocMemory(void** memory, unsigned long countBytes) {
  if (!memory) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (refuse_) return false;
  // A zero-byte request still gets a distinct block.
  char* p = static_cast<char*>(std::malloc(countBytes ? countBytes : 1));
  if (!p) return false;
  blocks_[p] = countBytes;
  ++allocations_;
  *memory = p;
  return true;
}

void CountingMemory::FreeMemory(void** memory) {
  if (!memory || !*memory) return;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = blocks_.find(static_cast<const char*>(*memory));
  if (it == blocks_.end()) return;  // not ours: left alone
  std::free(const_cast<char*>(it->first));
  blocks_.erase(it);
  ++frees_;
  *memory = nullptr;
}

void CountingMemory::refuse(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  refuse_ = on;
}

size_t CountingMemory::allocations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return allocations_;
}

size_t CountingMemory::frees() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frees_;
}

size_t CountingMemory::live() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.size();
}

bool CountingMemory::contains(const void* p, size_t bytes) const {
  if (!p) return false;
  const char* c = static_cast<const char*>(p);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = blocks_.upper_bound(c);
  if (it == blocks_.begin()) return false;
  --it;
  return c >= it->first && c + bytes <= it->first + it->second;
}

// ---- RecordingConnection

namespace {
std::u16string copy16(const WCHAR_T* s) { return s ? std::u16string(s) : std::u16string(); }
}  // namespace

bool RecordingConnection::AddError(unsigned short code, const WCHAR_T* source,
                                   const WCHAR_T* description, long scode) {
  errors.push_back({code, copy16(source), copy16(description), scode});
  return true;
}

bool RecordingConnection::SetEventBufferDepth(long depth) {
  eventBufferDepth = depth;
  return true;
}

long RecordingConnection::GetEventBufferDepth() { return eventBufferDepth; }

bool RecordingConnection::ExternalEvent(const WCHAR_T* source, const WCHAR_T* message,
                                        const WCHAR_T* data) {
  events.push_back({copy16(source), copy16(message), copy16(data)});
  return true;
}

IInterface* RecordingConnection::GetInterface(Interfaces id) {
  interfaceRequests.push_back(static_cast<int>(id));
  auto it = interfaces_.find(static_cast<int>(id));
  return it == interfaces_.end() ? nullptr : it->second;
}

void RecordingConnection::offer(Interfaces id, IInterface* iface) {
  if (iface)
    interfaces_[static_cast<int>(id)] = iface;
  else
    interfaces_.erase(static_cast<int>(id));
}

// ---- Args

Args& Args::i4(int32_t v) {
  tVariant t{};
  t.vt = VTYPE_I4;
  t.lVal = v;
  vars_.push_back(t);
  return *this;
}

Args& Args::r8(double v) {
  tVariant t{};
  t.vt = VTYPE_R8;
  t.dblVal = v;
  vars_.push_back(t);
  return *this;
}

Args& Args::boolean(bool v) {
  tVariant t{};
  t.vt = VTYPE_BOOL;
  t.bVal = v;
  vars_.push_back(t);
  return *this;
}

Args& Args::empty() {
  vars_.push_back(tVariant{});
  return *this;
}

Args& Args::wstr16(const std::u16string& text) {
  wide_.push_back(text);
  tVariant t{};
  t.vt = VTYPE_PWSTR;
  t.pwstrVal = wide_.back().data();
  t.wstrLen = static_cast<uint32_t>(text.size());
  vars_.push_back(t);
  return *this;
}

Args& Args::wstr(const std::string& utf8) { return wstr16(u16(utf8)); }

Args& Args::nullWstr() {
  tVariant t{};
  t.vt = VTYPE_PWSTR;
  vars_.push_back(t);
  return *this;
}

Args& Args::str(const std::string& bytes) {
  narrow_.push_back(bytes);
  tVariant t{};
  t.vt = VTYPE_PSTR;
  t.pstrVal = narrow_.back().data();
  t.strLen = static_cast<uint32_t>(bytes.size());
  vars_.push_back(t);
  return *this;
}

Args& Args::texts(int count) {
  for (int i = 0; i < count; ++i) wstr("");
  return *this;
}

bool Args::ownsText(const tVariant& v) const {
  if (v.vt == VTYPE_PWSTR) {
    for (const auto& w : wide_)
      if (v.pwstrVal == w.data()) return true;
  } else if (v.vt == VTYPE_PSTR) {
    for (const auto& n : narrow_)
      if (v.pstrVal == n.data()) return true;
  }
  return false;
}

// ---- texts

std::string text(const tVariant& v) {
  if (v.vt == VTYPE_PWSTR) return addin1c::shortWcharToUtf8(v.pwstrVal, v.pwstrVal ? v.wstrLen : 0);
  if (v.vt == VTYPE_PSTR) return v.pstrVal ? std::string(v.pstrVal, v.strLen) : std::string();
  return std::string();
}

std::u16string text16(const tVariant& v) {
  if (v.vt != VTYPE_PWSTR || !v.pwstrVal) return std::u16string();
  return std::u16string(v.pwstrVal, v.wstrLen);
}

std::string utf8(const WCHAR_T* s) { return addin1c::shortWcharToUtf8(s, addin1c::shortWcharLen(s)); }

std::u16string u16(const std::string& s) { return addin1c::utf8ToShortWchar(s); }

// ---- AddIn

AddIn::AddIn(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "dlopen failed";
    return;
  }
  getClassNames = reinterpret_cast<GetClassNamesFn>(symbol("GetClassNames"));
  getClassObject = reinterpret_cast<GetClassObjectFn>(symbol("GetClassObject"));
  destroyObject = reinterpret_cast<DestroyObjectFn>(symbol("DestroyObject"));
  setPlatformCapabilities =
      reinterpret_cast<SetPlatformCapabilitiesFn>(symbol("SetPlatformCapabilities"));
}

AddIn::~AddIn() {
  stop();
  if (handle_) dlclose(handle_);
}

void* AddIn::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

IComponentBase* AddIn::start(const std::u16string& locale) {
  if (!getClassObject || component_) return component_;
  if (setPlatformCapabilities) setPlatformCapabilities(eAppCapabilities1);
  const WCHAR_T* names = getClassNames ? getClassNames() : u"";
  if (getClassObject(names, &component_) == 0 || !component_) {
    component_ = nullptr;
    return nullptr;
  }
  component_->Init(static_cast<IAddInDefBaseEx*>(&connection));
  component_->setMemManager(static_cast<IMemoryManager*>(&memory));
  WCHAR_T* ext = nullptr;
  if (component_->RegisterExtensionAs(&ext) && ext) {
    extension_ = ext;
    extensionInMemory_ = memory.contains(ext, (extension_.size() + 1) * sizeof(WCHAR_T));
  }
  if (!locale.empty()) component_->SetLocale(locale.c_str());
  return component_;
}

void AddIn::stop() {
  if (!component_) return;
  component_->Done();
  if (destroyObject) destroyObject(&component_);
  component_ = nullptr;
}

CallResult AddIn::call(const std::string& nameUtf8, Args& args) {
  CallResult r;
  if (!component_) return r;
  const std::u16string name = u16(nameUtf8);
  r.index = component_->FindMethod(name.c_str());
  if (r.index < 0) return r;
  r.returned = component_->CallAsFunc(r.index, &r.value, args.data(), args.count());
  return r;
}

CallResult AddIn::call(const std::string& nameUtf8) {
  Args none;
  return call(nameUtf8, none);
}

bool AddIn::inHostMemory(const tVariant& v) const {
  if (v.vt == VTYPE_PWSTR) return memory.contains(v.pwstrVal, (size_t{v.wstrLen} + 1) * sizeof(WCHAR_T));
  if (v.vt == VTYPE_PSTR) return memory.contains(v.pstrVal, v.strLen ? v.strLen : 1);
  return true;
}

bool AddIn::textsInHostMemory(const Args& args, const CallResult& r) const {
  for (long i = 0; i < args.count(); ++i) {
    const tVariant& v = args[static_cast<size_t>(i)];
    if ((v.vt == VTYPE_PWSTR || v.vt == VTYPE_PSTR) && !args.ownsText(v) && !inHostMemory(v))
      return false;
  }
  return inHostMemory(r.value);
}

// ---- ELF

std::vector<std::string> exportedSymbols(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (data.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, data.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  auto section = [&](size_t i, Elf64_Shdr& sh) {
    const size_t off = eh.e_shoff + i * sizeof(Elf64_Shdr);
    if (i >= eh.e_shnum || off + sizeof sh > data.size()) return false;
    std::memcpy(&sh, data.data() + off, sizeof sh);
    return sh.sh_offset + sh.sh_size <= data.size();
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh, strs;
    if (!section(i, sh) || sh.sh_type != SHT_DYNSYM || !section(sh.sh_link, strs)) continue;
    for (size_t k = 1; k * sizeof(Elf64_Sym) + sizeof(Elf64_Sym) <= sh.sh_size; ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, data.data() + sh.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (sym.st_name >= strs.sh_size) continue;
      const char* name = data.data() + strs.sh_offset + sym.st_name;
      out.emplace_back(name, strnlen(name, strs.sh_size - sym.st_name));
    }
  }
  return out;
}

}  // namespace addinhost
