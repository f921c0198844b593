/*
 * Answers the TLS settings (key password, key and certificate file, version, on or off) from the
 * global properties and hands them to a PlusSSL object in applyTo. Values are read through
 * setting, which gets the properties from store; the first read loads "ssl.cfg" if nothing is
 * loaded yet, and a failed loadFile drops the store so that the next read starts over. The
 * password is not itself a setting: markers point at hex pieces inside a mapped file, and these
 * are combined by XOR. One mutex guards the store reference, the module handle and the key
 * material name, and is released before a file is read.
 */
#include "framework/config/SSLConfigImpl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "framework/base/GObjManager.h"
#include "framework/io/tcpip/PlusSSL.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"

namespace basalt::config::ssl {

const char* ASSLConfig::getClassName() const
{
    return CLASS_NAME;
}

int32_t ASSLConfig::addRef()
{
    return GBaseObj::addRef();
}

int32_t ASSLConfig::release()
{
    return GBaseObj::release();
}

basalt::base::GRefPtr<ISSLConfig> getSslConfig()
{
    using basalt::impl::simple::config::ssl::SSLConfigImpl;
    basalt::base::GObjManager* registry = basalt::base::GObjManager::getInstance();
    if (registry == nullptr)
        return basalt::base::GRefPtr<ISSLConfig>();
    // An exception from the constructor becomes a null object here, so it does not travel out
    // through the registry.
    basalt::base::GBaseObj* obj = registry->getOrCreate(SSLConfigImpl::CLASS_NAME, []() -> basalt::base::GBaseObj* {
        try {
            return new SSLConfigImpl();
        } catch (...) {
            return nullptr;
        }
    });
    // The cast gives null when the object found under this name is of another type, so a name
    // clash does not lead to a wrong pointer.
    return basalt::base::GRefPtr<ISSLConfig>(dynamic_cast<SSLConfigImpl*>(obj));
}

}  // namespace basalt::config::ssl

namespace basalt::impl::simple::config::ssl {

namespace {

// Tried from left to right when the setting names no existing file; the closing nullptr is what
// ends the loop in fileSetting.
const char* const kCertDefaults[] = {"ca1_cert.pem", "ca2_cert.pem", nullptr};
const char* const kKeyDefaults[] = {"ck.pem", "srv.pem", nullptr};

// Largest distance from a piece's start to its terminating zero.
constexpr size_t kMaxPiece = 4096;

// A text of white space alone gives "", which the callers of setting treat like a missing entry; "
// a b\r\n" gives "a b", inner blanks stay.
std::string trimWhite(const std::string& s)
{
    const char* ws = " \t\r\n\v\f";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool isLetterOrDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int digitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Letters after F reach this line, because decodePiece takes all letters: they count as the
    // digit 0, so "4g" decodes to 0x40.
    return 0;
}

// Letters and digits of the piece read in pairs, high digit first.
std::vector<unsigned char> decodePiece(const unsigned char* p, size_t len)
{
    std::vector<unsigned char> out;
    // -1 means that no high digit is waiting. Skipped characters do not reset it, so "4-1 42"
    // gives the bytes 0x41 0x42; a single digit left at the end is dropped.
    int high = -1;
    for (size_t i = 0; i < len; ++i) {
        if (!isLetterOrDigit(p[i]))
            continue;
        if (high < 0) {
            high = digitValue(p[i]);
        } else {
            out.push_back(static_cast<unsigned char>((high << 4) | digitValue(p[i])));
            high = -1;
        }
    }
    return out;
}

// Read-only view of a whole file.
class MappedFile {
public:
    // Any failure leaves data() null and size() 0, which assemblePassword answers with "".
    explicit MappedFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        // An empty file is left out because mmap refuses a length of 0; directories and devices
        // have no size to map by.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                m_data = static_cast<const unsigned char*>(p);
                m_size = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    // The mapping outlives the descriptor closed in the constructor and ends here, so pointers
    // from data() must not be kept longer than the object.
    ~MappedFile()
    {
        if (m_data != nullptr)
            ::munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    // Not copyable: two objects with the same pointer would unmap it twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

// The buffer convention of the file queries for a found default path.
int32_t answerDefault(const std::string& path, char* buffer, int32_t length)
{
    if (path.empty())
        return 0;
    // For a path of 20 characters, length 0 gives 21, the size needed with the terminating zero;
    // lengths 1 to 20 give the length back and leave the buffer alone; from 21 on the path is
    // copied and 20 returned.
    const int32_t n = static_cast<int32_t>(path.size());
    if (length == 0)
        return n + 1;
    if (n >= length)
        return length;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return n;
}

}  // namespace

SSLConfigImpl::SSLConfigImpl() : m_pSystem(basalt::sys::getSystem()), m_moduleHandle(0) {}

SSLConfigImpl::~SSLConfigImpl() = default;

const char* SSLConfigImpl::getClassName() const
{
    return CLASS_NAME;
}

SSLConfigImpl::String SSLConfigImpl::findFile(const char* name)
{
    try {
        if (name == nullptr || *name == '\0' || m_pSystem == nullptr)
            return String();
        const std::string exe = basalt::utils::normalizePath(m_pSystem->getModulePath().c_str());
        if (exe.empty())
            return String();
        const std::string base = exe + "/";
        // With the module path "/opt/app/prog" and the name "ssl.cfg" these become
        // "/opt/app/prog/ssl.cfg", "/opt/app/res/ssl.cfg" and "/opt/app/res/ssl/ssl.cfg". The ".."
        // has to be resolved as text, since the system would refuse to step through "prog" when
        // that is a file.
        const std::string candidates[] = {base + name, base + "../res/" + name, base + "../res/ssl/" + name};
        for (const std::string& c : candidates) {
            // "prog/../res" is the directory "res" beside the program.
            const String path = basalt::utils::getFullPathName(c.c_str());
            if (!path.empty() && m_pSystem->isFile(path.c_str()))
                return path;
        }
    } catch (...) {
    }
    return String();
}

void SSLConfigImpl::load()
{
    try {
        basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
        if (props == nullptr)
            return;
        {
            // The store is set before "ssl.cfg" is looked for, so a missing file still leaves a
            // usable store, and store does not search again at each query.
            std::lock_guard<std::mutex> guard(m_lock);
            m_pProperties = props;
        }
        const String path = findFile("ssl.cfg");
        if (!path.empty())
            props->load(path);
    } catch (...) {
    }
}

// Unlike load, a failure has an effect: the store reference is dropped, and the next query falls
// back to load and "ssl.cfg". A null or empty path counts as a failure too.
bool SSLConfigImpl::loadFile(const char* path)
{
    try {
        basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
        if (props != nullptr && path != nullptr && *path != '\0') {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_pProperties = props;
            }
            // Read without holding m_lock, so queries on other threads are not held up by the
            // file.
            if (props->load(path))
                return true;
        }
    } catch (...) {
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_pProperties.reset();
    return false;
}

basalt::base::GRefPtr<basalt::utils::prop::AProperties> SSLConfigImpl::store()
{
    {
        // The lock ends with this block because load takes m_lock itself, and a std::mutex locked
        // twice by one thread deadlocks.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pProperties.isNull())
            return m_pProperties;
    }
    load();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_pProperties.isNull())
        return m_pProperties;
    // A load of another file that failed on another thread in the meantime
    // dropped the store again: this query still reads the properties that
    // load took, as it would have a moment earlier.
    return basalt::base::GRefPtr<basalt::utils::prop::AProperties>(basalt::utils::prop::getGlobalProperties());
}

// An exception gives "", the same as a missing entry, so callers then use their defaults.
SSLConfigImpl::String SSLConfigImpl::setting(const char* name)
{
    try {
        basalt::base::GRefPtr<basalt::utils::prop::AProperties> props = store();
        if (props.isNull())
            return String();
        return String(trimWhite(props->getProperty(String("ssl.") + name)));
    } catch (...) {
        return String();
    }
}

// Returns -1 for a null buffer, -2 for a negative length and 0 when no file is found. A configured
// path counts only if it is an existing file; otherwise the defaults are searched by findFile.
int32_t SSLConfigImpl::fileSetting(const char* name, const char* const* defaults, char* buffer, int32_t length)
{
    if (buffer == nullptr)
        return -1;
    if (length < 0)
        return -2;
    const String value = setting(name);
    if (!value.empty() && m_pSystem != nullptr && m_pSystem->isFile(value.c_str())) {
        const int32_t n = static_cast<int32_t>(value.size());
        if (length < 1)
            return n;
        // Strictly less, to leave room for the zero: 20 characters need a length of 21. A path
        // that does not fit gives the length back with nothing copied, so a caller knows success
        // by a result below its length.
        if (n < length) {
            std::memcpy(buffer, value.c_str(), value.size() + 1);
            return n;
        }
        return length;
    }
    for (const char* const* d = defaults; *d != nullptr; ++d) {
        const String found = findFile(*d);
        if (!found.empty())
            return answerDefault(found, buffer, length);
    }
    return 0;
}

int32_t SSLConfigImpl::getCertFile(char* buffer, int32_t length)
{
    return fileSetting("certfile", kCertDefaults, buffer, length);
}

int32_t SSLConfigImpl::getKeyFile(char* buffer, int32_t length)
{
    return fileSetting("keyfile", kKeyDefaults, buffer, length);
}

int32_t SSLConfigImpl::getVersion()
{
    const String value = setting("version");
    return basalt::io::tcpip::strToSslVer(value.c_str(), basalt::io::tcpip::SSLV_TLSv1_2);
}

// TLS is on unless switched off: a missing or blank entry gives true. Otherwise the match is
// exact, so "True" or "yes" gives false.
bool SSLConfigImpl::isEnabled()
{
    const String value = setting("enable");
    if (value.empty())
        return true;
    return value == "1" || value == "true" || value == "TRUE";
}

// The order is the explicit file name, then the module that contains the handle's address, then
// the program itself. A handle that dladdr cannot place gives "" and does not fall back to the
// program.
std::string SSLConfigImpl::keyMaterialPath()
{
    uintptr_t handle = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_keyMaterialFile.empty())
            return m_keyMaterialFile;
        // Copied under the lock, so the slower lookup below runs without it.
        handle = m_moduleHandle;
    }
    if (handle == 0)
        return m_pSystem != nullptr ? std::string(m_pSystem->getModulePath()) : std::string();
    Dl_info info;
    std::memset(&info, 0, sizeof(info));
    if (dladdr(reinterpret_cast<void*>(handle), &info) != 0 && info.dli_fname != nullptr)
        return info.dli_fname;
    return std::string();
}

// Looks for each marker followed by a zero byte; the text after that zero, up to the next zero, is
// the marker's piece. The decoded pieces are XORed together: "4142" and "0103" give 0x40 0x41, the
// password "@A".
std::string SSLConfigImpl::assemblePassword(const unsigned char* data, size_t size, const std::string& markers,
                                            char separator)
{
    if (data == nullptr || size < 2)
        return std::string();
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = markers.find(separator, from);
        if (at == std::string::npos) {
            parts.push_back(markers.substr(from));
            break;
        }
        parts.push_back(markers.substr(from, at - from));
        from = at + 1;
    }
    // An empty part after the last separator is no marker.
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    if (parts.empty())
        return std::string();

    const size_t none = static_cast<size_t>(-1);
    std::vector<size_t> matched(parts.size(), 0);
    std::vector<size_t> start(parts.size(), none);
    size_t found = 0;
    // Stops one byte before the end because a completed marker looks at data[i + 1]; it also ends
    // early once all markers are located.
    for (size_t i = 0; i + 1 < size && found < parts.size(); ++i) {
        for (size_t k = 0; k < parts.size(); ++k) {
            const std::string& m = parts[k];
            if (start[k] != none || m.empty())
                continue;
            if (data[i] == static_cast<unsigned char>(m[matched[k]])) {
                if (++matched[k] == m.size()) {
                    if (data[i + 1] == 0) {
                        // i is the marker's last byte and i + 1 the zero, so the piece starts at i
                        // + 2: a marker "AB" at offset 10 has its zero at 12 and its piece at 13.
                        // Only the first such place counts, as start is then set.
                        start[k] = i + 2;
                        ++found;
                    } else {
                        matched[k] = 0;
                    }
                }
            } else {
                matched[k] = 0;
            }
        }
    }
    if (found != parts.size())
        return std::string();

    std::vector<size_t> order(parts.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // The order in the file decides, not the order of the markers, because the first piece fixes
    // the length of the result.
    std::sort(order.begin(), order.end(), [&start](size_t a, size_t b) { return start[a] < start[b]; });

    std::vector<unsigned char> first;
    for (size_t n = 0; n < order.size(); ++n) {
        const size_t s = start[order[n]];
        // A marker whose zero is the last byte of the data has its piece start at size, where
        // nothing may be read.
        if (s >= size)
            return std::string();
        // Keeps memchr inside the data; the closing zero must be among the first 4096 bytes of the
        // piece.
        const size_t span = std::min(kMaxPiece, size - s);
        const void* end = std::memchr(data + s, 0, span);
        if (end == nullptr)
            return std::string();
        const size_t len = static_cast<size_t>(static_cast<const unsigned char*>(end) - (data + s));
        std::vector<unsigned char> bytes = decodePiece(data + s, len);
        if (n == 0) {
            first.swap(bytes);
        } else {
            // A shorter piece changes just the leading bytes, and bytes beyond the first piece's
            // length are ignored.
            const size_t common = std::min(first.size(), bytes.size());
            for (size_t j = 0; j < common; ++j)
                first[j] ^= bytes[j];
            OPENSSL_cleanse(bytes.data(), bytes.size());
        }
    }
    std::string password;
    for (unsigned char b : first) {
        // A zero byte in the combined result ends the password, as it would in a C string.
        if (b == 0)
            break;
        password += static_cast<char>(b);
    }
    OPENSSL_cleanse(first.data(), first.size());
    return password;
}

// The buffer is input and output: it may bring the markers, joined by separator, and receives the
// password. With an empty buffer the markers come from "ssl.index1" to "ssl.index9".
int32_t SSLConfigImpl::getKeyPassword(char* buffer, int32_t length, char separator)
{
    if (buffer == nullptr)
        return -1;
    if (length < 0)
        return -2;
    try {
        std::string markers;
        // strnlen keeps the read inside the buffer when the caller's text has no zero.
        if (length > 0)
            markers.assign(buffer, strnlen(buffer, static_cast<size_t>(length)));
        if (markers.empty()) {
            for (int i = 1; i <= 9; ++i) {
                const String value = setting(("index" + std::to_string(i)).c_str());
                // The first gap ends the list: with index1 and index3 set, only index1 is used.
                if (value.empty())
                    break;
                if (!markers.empty())
                    markers += separator;
                markers += value;
            }
        }
        if (markers.empty()) {
            if (length > 0) {
                // No markers means no password: the buffer gets up to 16 stars, 7 for a length of
                // 8, and the result 0 tells the caller not to use them.
                const int32_t n = std::min<int32_t>(16, length - 1);
                std::memset(buffer, '*', static_cast<size_t>(n));
                buffer[n] = '\0';
            }
            return 0;
        }
        std::string password;
        {
            MappedFile file(keyMaterialPath());
            password = assemblePassword(file.data(), file.size(), markers, separator);
        }
        OPENSSL_cleanse(markers.data(), markers.size());
        const int32_t n = static_cast<int32_t>(password.size());
        int32_t result = length;
        if (length == 0) {
            // Counts the terminating zero, here and after a copy: a password of 5 characters gives
            // 6. One that does not fit gives the length back.
            result = n + 1;
        } else if (n < length) {
            std::memcpy(buffer, password.c_str(), password.size() + 1);
            result = n + 1;
        }
        OPENSSL_cleanse(password.data(), password.size());
        return result;
    } catch (...) {
        return 0;
    }
}

// The settings are loaded first because the calls below read them. When TLS is off, only the
// enabled flag is set and the other parameters keep their values.
void SSLConfigImpl::applyTo(basalt::io::tcpip::PlusSSL* params, const char* path)
{
    if (params == nullptr)
        return;
    try {
        if (path != nullptr && *path != '\0')
            loadFile(path);
        else
            load();
        const bool on = isEnabled();
        params->setSslEnabled(on ? 1 : 0);
        if (!on)
            return;
        // Must be all zero: getKeyPassword would take leftover text as a list of markers.
        std::vector<char> buf(1024, 0);
        const int32_t pw = getKeyPassword(buf.data(), 1024, ',');
        // Only a copied password; never the placeholder of a missing one.
        params->setSslPassword(pw > 0 && pw < 1024 ? buf.data() : "");
        // The password text handed over above is gone after this, so params has to hold its own
        // copy by now.
        OPENSSL_cleanse(buf.data(), buf.size());
        std::fill(buf.begin(), buf.end(), 0);
        const int32_t kf = getKeyFile(buf.data(), 1024);
        // 0 means that no file was found and 1024 that the path did not fit; both set an empty
        // name.
        params->setSslKeyFile(kf > 0 && kf < 1024 ? buf.data() : "");
        std::fill(buf.begin(), buf.end(), 0);
        const int32_t cf = getCertFile(buf.data(), 1024);
        params->setSslCertFile(cf > 0 && cf < 1024 ? buf.data() : "");
    } catch (...) {
    }
}

void SSLConfigImpl::setModuleHandle(uintptr_t handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_moduleHandle = handle;
}

// Takes precedence over the module handle; an empty name gives the choice back to the handle or
// the program.
void SSLConfigImpl::setKeyMaterialFile(const char* name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_keyMaterialFile = name;
}

}  // namespace basalt::impl::simple::config::ssl
