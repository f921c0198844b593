/*
 * Plays the 1C platform's side for an add-in library: opens it, creates and starts its component,
 * calls methods by name and shows what the component did. AddIn drives the life cycle and owns the
 * memory manager and connection the component works with; Args builds the parameters in the
 * platform's layout. A call may rewrite those same variants, so results are read back from Args as
 * well as from CallResult. Pointers are then tested against CountingMemory's blocks to tell where
 * a text lies. Separately, exportedSymbols parses a library file without loading it.
 */
#include "testing/addin_host/addin_host.h"

#include "platform/addin1c/wchar_conv.h"

#include <cstddef>

#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace addinhost {

// ---- CountingMemory

CountingMemory::~CountingMemory() {
  // Blocks the component never freed are released here without adding to frees_.
  for (auto& b : blocks_) std::free(const_cast<char*>(b.first));
}

// A refused or failed request returns before *memory is written and before anything is counted, so
// allocations_ holds successes and always equals frees_ plus the live blocks.
bool CountingMemory::AllocMemory(void** memory, unsigned long countBytes) {
  if (!memory) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (refuse_) return false;
  // A zero-byte request still gets a distinct block.
  char* p = static_cast<char*>(std::malloc(countBytes ? countBytes : 1));
  if (!p) return false;
  // The size asked for is recorded, not the size given to malloc: a zero-byte block is stored as
  // 0, so contains finds no byte in it.
  blocks_[p] = countBytes;
  ++allocations_;
  *memory = p;
  return true;
}

void CountingMemory::FreeMemory(void** memory) {
  if (!memory || !*memory) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Only the exact start of a block matches; a pointer into its middle is not found, and then the
  // caller's pointer also keeps its value.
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
  // upper_bound finds the first block starting after c, so the one before it is the only
  // candidate. With an 8-byte block at 100, p = 104 and bytes = 4 end at 108 and fit; bytes = 5 do
  // not.
  auto it = blocks_.upper_bound(c);
  if (it == blocks_.begin()) return false;
  --it;
  return c >= it->first && c + bytes <= it->first + it->second;
}

// ---- layout

// The add-in's view of a variant must be the platform's.
static_assert(sizeof(tVariant) == platform::kVariantSize, "tVariant size");
static_assert(offsetof(tVariant, cbElements) == platform::kElementsAt, "tVariant element count");
static_assert(offsetof(tVariant, vt) == platform::kTypeAt, "tVariant type");
static_assert(offsetof(tVariant, strLen) == platform::kLengthAt, "tVariant string length");
// Both string kinds keep their length at one offset, which lets text, text16 and inHostMemory read
// either through the same length().
static_assert(offsetof(tVariant, wstrLen) == platform::kLengthAt, "tVariant 2-byte length");
static_assert(alignof(tVariant) == alignof(platform::Variant), "tVariant alignment");

// The cast reinterprets the bytes in place, with no copy, and relies on the size, offset and
// alignment checks above.
const platform::Variant& raw(const tVariant& v) {
  return *reinterpret_cast<const platform::Variant*>(&v);
}

// ---- RecordingConnection

namespace {
// A null text becomes an empty one, so the records do not distinguish the two. Copying keeps them
// readable after the component's buffers are gone.
std::u16string copy16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
}  // namespace

bool RecordingConnection::AddError(unsigned short code, const char16_t* source,
                                   const char16_t* description, long scode) {
  slots.push_back("AddError");
  errors.push_back({code, copy16(source), copy16(description), scode});
  return true;
}

// Property reads are noted and declined; the value and error outputs stay untouched.
bool RecordingConnection::Read(char16_t*, platform::Variant*, long*, char16_t**) {
  slots.push_back("Read");
  return false;
}

bool RecordingConnection::Write(char16_t*, platform::Variant*) {
  slots.push_back("Write");
  return false;
}

bool RecordingConnection::RegisterProfileAs(char16_t*) {
  slots.push_back("RegisterProfileAs");
  return false;
}

bool RecordingConnection::SetEventBufferDepth(long depth) {
  slots.push_back("SetEventBufferDepth");
  eventBufferDepth = depth;
  return true;
}

// Gives back the depth last set, or 0 before any was set; events itself is not limited by it.
long RecordingConnection::GetEventBufferDepth() {
  slots.push_back("GetEventBufferDepth");
  return eventBufferDepth;
}

bool RecordingConnection::ExternalEvent(char16_t* source, char16_t* message, char16_t* data) {
  slots.push_back("ExternalEvent");
  events.push_back({copy16(source), copy16(message), copy16(data)});
  return true;
}

// Only the call is noted: the recorded events stay available to the test.
void RecordingConnection::CleanEventBuffer() { slots.push_back("CleanEventBuffer"); }

bool RecordingConnection::SetStatusLine(char16_t*) {
  slots.push_back("SetStatusLine");
  return true;
}

void RecordingConnection::ResetStatusLine() { slots.push_back("ResetStatusLine"); }

// The identifier is recorded even when nothing was offered under it and the answer is null.
platform::Interface* RecordingConnection::GetInterface(int id) {
  slots.push_back("GetInterface");
  interfaceRequests.push_back(id);
  auto it = interfaces_.find(id);
  return it == interfaces_.end() ? nullptr : it->second;
}

void RecordingConnection::offer(int id, platform::Interface* iface) {
  if (iface)
    interfaces_[id] = iface;
  else
    interfaces_.erase(id);
}

// ---- Args

platform::Variant& Args::add(uint16_t type) {
  // The returned reference lasts only until the next add, since the vector may move its elements;
  // the same goes for pointers from data().
  vars_.push_back(platform::Variant{});
  vars_.back().setType(type);
  return vars_.back();
}

Args& Args::i4(int32_t v) {
  add(VTYPE_I4).put<int32_t>(0, v);
  return *this;
}

Args& Args::r8(double v) {
  add(VTYPE_R8).put<double>(0, v);
  return *this;
}

Args& Args::boolean(bool v) {
  add(VTYPE_BOOL).put<bool>(0, v);
  return *this;
}

Args& Args::empty() {
  add(VTYPE_EMPTY);
  return *this;
}

Args& Args::wstr16(const std::u16string& text) {
  // The variant points into the stored copy, not into the parameter. A deque keeps its elements in
  // place on push_back, so earlier variants stay valid; in a vector, short strings held inside the
  // string object would move.
  wide_.push_back(text);
  platform::Variant& v = add(VTYPE_PWSTR);
  v.put<void*>(0, wide_.back().data());
  // The length counts UTF-16 units without the terminator: a character outside the basic plane
  // counts as 2.
  v.put<uint32_t>(platform::kLengthAt, static_cast<uint32_t>(text.size()));
  return *this;
}

Args& Args::wstr(const std::string& utf8) { return wstr16(u16(utf8)); }

Args& Args::nullWstr() {
  add(VTYPE_PWSTR);
  return *this;
}

Args& Args::str(const std::string& bytes) {
  narrow_.push_back(bytes);
  platform::Variant& v = add(VTYPE_PSTR);
  v.put<void*>(0, narrow_.back().data());
  v.put<uint32_t>(platform::kLengthAt, static_cast<uint32_t>(bytes.size()));
  return *this;
}

Args& Args::texts(int count) {
  for (int i = 0; i < count; ++i) wstr("");
  return *this;
}

// Compares with the start of each stored text, so a variant the component redirected to its own
// block, or into the middle of an input, is not owned.
bool Args::ownsText(const tVariant& tv) const {
  const platform::Variant& v = addinhost::raw(tv);
  if (v.type() == VTYPE_PWSTR) {
    for (const auto& w : wide_)
      if (v.pointer() == w.data()) return true;
  } else if (v.type() == VTYPE_PSTR) {
    for (const auto& n : narrow_)
      if (v.pointer() == n.data()) return true;
  }
  return false;
}

// ---- texts

std::string text(const tVariant& tv) {
  const platform::Variant& v = raw(tv);
  if (v.type() == VTYPE_PWSTR) {
    auto* p = static_cast<const WCHAR_T*>(v.pointer());
    return addin1c::shortWcharToUtf8(p, p ? v.length() : 0);
  }
  if (v.type() == VTYPE_PSTR) {
    auto* p = static_cast<const char*>(v.pointer());
    // The length decides where the bytes end, so zero bytes inside a narrow string are kept.
    return p ? std::string(p, v.length()) : std::string();
  }
  return std::string();
}

std::u16string text16(const tVariant& tv) {
  const platform::Variant& v = raw(tv);
  if (v.type() != VTYPE_PWSTR || !v.pointer()) return std::u16string();
  return std::u16string(static_cast<const char16_t*>(v.pointer()), v.length());
}

std::string utf8(const WCHAR_T* s) { return addin1c::shortWcharToUtf8(s, addin1c::shortWcharLen(s)); }

std::u16string u16(const std::string& s) { return addin1c::utf8ToShortWchar(s); }

// ---- AddIn

AddIn::AddIn(const std::string& path) : path_(path) {
  // RTLD_NOW makes unresolved functions fail here, with a message, rather than at their first
  // call; RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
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

// The component goes before its code is unloaded. The memory manager and connection are members,
// destroyed after this body, so both are still alive during Done and DestroyObject.
AddIn::~AddIn() {
  stop();
  if (handle_) dlclose(handle_);
}

void* AddIn::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

IComponentBase* AddIn::start(const std::u16string& locale) {
  // A running component is returned as it is, and the new locale is ignored; stop must come first
  // for a fresh start.
  if (!getClassObject || component_) return component_;
  if (setPlatformCapabilities) setPlatformCapabilities(eAppCapabilities1);
  const WCHAR_T* names = getClassNames ? getClassNames() : u"";
  if (getClassObject(names, &component_) == 0 || !component_) {
    component_ = nullptr;
    return nullptr;
  }
  component_->Init(connection.handle());
  // The memory manager is handed over before RegisterExtensionAs, so the component can allocate
  // the name from it.
  component_->setMemManager(static_cast<IMemoryManager*>(&memory));
  WCHAR_T* ext = nullptr;
  if (component_->RegisterExtensionAs(&ext) && ext) {
    extension_ = ext;
    // The check includes the terminator: a 4-unit name needs (4 + 1) * 2 = 10 bytes within one
    // block.
    extensionInMemory_ = memory.contains(ext, (extension_.size() + 1) * sizeof(WCHAR_T));
  }
  if (!locale.empty()) component_->SetLocale(locale.c_str());
  return component_;
}

void AddIn::stop() {
  if (!component_) return;
  component_->Done();
  if (destroyObject) destroyObject(&component_);
  // Clearing the pointer makes a second stop do nothing and lets start create a new component.
  component_ = nullptr;
}

CallResult AddIn::call(const std::string& nameUtf8, Args& args) {
  CallResult r;
  if (!component_) return r;
  const std::u16string name = u16(nameUtf8);
  r.index = component_->FindMethod(name.c_str());
  // An unknown name leaves returned false and a negative index, which tells it from a method that
  // was found but failed.
  if (r.index < 0) return r;
  r.returned = component_->CallAsFunc(r.index, &r.value, args.data(), args.count());
  return r;
}

CallResult AddIn::call(const std::string& nameUtf8) {
  Args none;
  return call(nameUtf8, none);
}

bool AddIn::inHostMemory(const tVariant& tv) const {
  const platform::Variant& v = raw(tv);
  if (v.type() == VTYPE_PWSTR)
    return memory.contains(v.pointer(), (size_t{v.length()} + 1) * sizeof(char16_t));
  // An empty narrow string must still point at one byte of a live block; a 2-byte string is
  // checked with its terminator. Other types hold no text and pass.
  if (v.type() == VTYPE_PSTR) return memory.contains(v.pointer(), v.length() ? v.length() : 1);
  return true;
}

bool AddIn::textsInHostMemory(const Args& args, const CallResult& r) const {
  for (long i = 0; i < args.count(); ++i) {
    const tVariant& v = args[static_cast<size_t>(i)];
    const uint16_t t = args.raw(static_cast<size_t>(i)).type();
    if ((t == VTYPE_PWSTR || t == VTYPE_PSTR) && !args.ownsText(v) && !inHostMemory(v))
      return false;
  }
  return inHostMemory(r.value);
}

// ---- ELF

std::vector<std::string> exportedSymbols(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A file that cannot be read gives empty data and ends here with an empty list.
  if (data.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, data.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  // Copies out header i and answers false when the index, the header or the section's contents
  // fall outside the file. memcpy avoids reading the structures at unaligned addresses.
  auto section = [&](size_t i, Elf64_Shdr& sh) {
    const size_t off = eh.e_shoff + i * sizeof(Elf64_Shdr);
    if (i >= eh.e_shnum || off + sizeof sh > data.size()) return false;
    std::memcpy(&sh, data.data() + off, sizeof sh);
    return sh.sh_offset + sh.sh_size <= data.size();
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh, strs;
    // For a dynamic symbol table, sh_link is the index of the string table holding its names.
    if (!section(i, sh) || sh.sh_type != SHT_DYNSYM || !section(sh.sh_link, strs)) continue;
    // Entry 0 is the reserved null symbol. With 24-byte entries and a size of 72, k takes 1 and 2.
    for (size_t k = 1; k * sizeof(Elf64_Sym) + sizeof(Elf64_Sym) <= sh.sh_size; ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, data.data() + sh.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      // Undefined symbols are imports, and local ones are not visible to other libraries.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (sym.st_name >= strs.sh_size) continue;
      const char* name = data.data() + strs.sh_offset + sym.st_name;
      // strnlen stops at the end of the string table even if a name lacks its terminator.
      out.emplace_back(name, strnlen(name, strs.sh_size - sym.st_name));
    }
  }
  return out;
}

}  // namespace addinhost
