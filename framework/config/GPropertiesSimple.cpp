/*
 * Keeps key-value texts in a sorted table with a hashed index beside it, and reads, rewrites and
 * traces them. Texts and files go through a parser that hands each entry to setProperty, which
 * changes table and index together. Look-ups use the index and copy the value out under the
 * object's lock; key walks use the table's order and one cursor shared by all callers. Methods
 * call one another with that lock held, so it must be re-entrant. Storing parses the old file with
 * a PropsWriter listening, which keeps the layout and puts in this store's values.
 */
#include "framework/config/GPropertiesSimple.h"

#include <cstdio>
#include <string>
#include <memory>
#include <sstream>

#include "framework/base/GCardMask.h"
#include "framework/base/GStringUtils.h"
#include "framework/config/PropertiesParser.h"
#include "framework/config/PropsWriter.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/AFile.h"
#include "framework/sys/SysUtils.h"

namespace basalt::impl::simple::utils::prop {

using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::base::GSynchAutoLock;
using basalt::utils::prop::APropertiesParser;
using basalt::utils::prop::createPropertiesParser;
using basalt::utils::prop::shownValue;
using String = GPropertiesSimple::String;

namespace {

// Keys whose entries a trace leaves out altogether; other secret keys show "***".
bool isHiddenFromTrace(const String& key) {
    return key == "ssl.index1" || key == "ssl.index2";
}

}  // namespace

GPropertiesSimple::GPropertiesSimple() : m_cursor(Cursor::Begin) {}

GPropertiesSimple::~GPropertiesSimple() = default;

const char* GPropertiesSimple::getClassName() const {
    return CLASS_NAME;
}

void GPropertiesSimple::clear() {
    GSynchAutoLock guard(getLock());
    // The index goes first because its views and pointers lead into the table's nodes.
    m_index.clear();
    m_table.clear();
    m_changes.fetch_add(1, std::memory_order_acq_rel);
}

int32_t GPropertiesSimple::size() {
    GSynchAutoLock guard(getLock());
    return static_cast<int32_t>(m_table.size());
}

bool GPropertiesSimple::loadFromText(const String& text) {
    try {
        // Cleared before the text is looked at: an empty text, for which the parser answers false,
        // still empties the store.
        clear();
        GRefPtr<APropertiesParser> parser = createPropertiesParser();
        if (parser.isNull())
            return false;
        std::istringstream in(text);
        return parser->parse(in, this);
    } catch (...) {
        return false;
    }
}

namespace {

// The whole file as a stream (read through a descriptor that no started
// program inherits); false when it cannot be read.
bool readWholeFile(const String& path, std::istringstream& out) {
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr)
        return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    // fread gives 0 at the end and on an error alike; this test keeps half a file from passing as
    // a whole one.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    out.str(text);
    return ok;
}

}  // namespace

// The file is read whole before the first entry is set, so an unreadable one changes nothing. No
// lock spans the load: setProperty locks for each entry, and other threads may see the store
// partly loaded.
bool GPropertiesSimple::load(const String& fileName) {
    try {
        GRefPtr<APropertiesParser> parser = createPropertiesParser();
        if (parser.isNull())
            return false;
        std::istringstream in;
        if (!readWholeFile(basalt::utils::normalizePath(fileName.c_str()), in))
            return false;
        return parser->parse(in, this);
    } catch (...) {
        return false;
    }
}

bool GPropertiesSimple::loadLines(const String& fileName, const String&, const String&) {
    try {
        GRefPtr<basalt::io::file::AFile> file = basalt::io::file::createFile();
        if (file.isNull() || file->open(fileName.c_str(), basalt::io::file::IFileConst::enRead, 0) !=
                                 basalt::io::file::IFileConst::enOk)
            return true;
        char buffer[1024];
        while (file->readLine(buffer, sizeof buffer) > 0) {
            String line(buffer);
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                line.resize(line.size() - 2);
        }
        file->close();
    } catch (...) {
    }
    return true;
}

bool GPropertiesSimple::store(const String& fileName, bool appendMissing) {
    try {
        // Held until after the commit, so the values written come from one state of the store.
        GSynchAutoLock guard(getLock());
        const String path = basalt::utils::normalizePath(fileName.c_str());
        PropsWriter writer(path, this, appendMissing);
        // Takes the entries of the old file, whose values must not overwrite this store's.
        GPropertiesSimple scratch;
        GRefPtr<APropertiesParser> parser = createPropertiesParser();
        if (parser.isNull())
            return false;
        parser->setMate(&writer);
        std::istringstream in;
        if (!readWholeFile(path, in))
            return false;
        // For "k = old" CR LF and a store value "new", the writer copies "k = o", steps back over
        // the "o" when told of the key, writes "new", drops "ld" and resumes at the line end.
        const bool parsed = parser->parse(in, &scratch);
        parser->setMate(nullptr);
        if (!parsed || !writer.isGood())
            return false;
        // Only commit replaces the old file. On the returns above, the writer's destructor removes
        // its temporary file and the old one stays as it was.
        return writer.commit();
    } catch (...) {
        return false;
    }
}

bool GPropertiesSimple::copyFrom(IProperties* other) {
    if (other == nullptr)
        return false;
    try {
        GSynchAutoLock guard(getLock());
        // Uses the other store's key cursor, which is left at its end. Entries that only this
        // store has remain.
        for (String key = other->getNextKey(true); !key.empty(); key = other->getNextKey(false))
            setProperty(key, other->getProperty(key));
        return true;
    } catch (...) {
        return false;
    }
}

bool GPropertiesSimple::addFrom(IProperties* other) {
    return copyFrom(other);
}

String GPropertiesSimple::setProperty(const String& key, const String& value) {
    if (key.empty())
        return String();
    String trimmed = GStringUtils::trim(value.c_str(), ' ');
    GSynchAutoLock guard(getLock());
    // Counted before the change: a reader that sees the old count again
    // after reading reads again.
    m_changes.fetch_add(1, std::memory_order_acq_rel);
    if (String* value = lookUp(key)) {
        String previous = std::move(*value);
        *value = std::move(trimmed);
        return previous;
    }
    const auto added = m_table.emplace(key, std::move(trimmed)).first;
    try {
        // The view must be of the table's own key, not of the argument, whose text may be gone
        // after the call.
        m_index.emplace(std::string_view(added->first), &added->second);
    } catch (...) {
        // Without this an entry missing from the index would turn up in key walks but never in a
        // look-up.
        m_table.erase(added);
        throw;
    }
    return String();
}

// The pointer leads into a table node, so it is good only while the caller keeps the lock: a clear
// on another thread frees the node.
String* GPropertiesSimple::lookUp(const String& key) {
    const auto it = m_index.find(std::string_view(key));
    return it == m_index.end() ? nullptr : it->second;
}

// Hands out the key at the cursor and remembers the following one by its text. With "a" and "c" in
// the table, the first call gives "a" and keeps "c"; a "b" set now is passed over, since
// lower_bound("c") finds "c".
String GPropertiesSimple::getNextKey(bool fromStart) {
    GSynchAutoLock guard(getLock());
    if (fromStart)
        m_cursor = Cursor::Begin;
    Table::iterator it;
    switch (m_cursor) {
    case Cursor::Begin: it = m_table.begin(); break;
    case Cursor::At: it = m_table.lower_bound(m_cursorKey); break;
    case Cursor::End: it = m_table.end(); break;
    }
    if (it == m_table.end()) {
        // Once here the cursor stays at the end, even if keys are added, until a call with
        // fromStart.
        m_cursor = Cursor::End;
        m_cursorKey.clear();
        return String();
    }
    String key = it->first;
    ++it;
    if (it == m_table.end()) {
        m_cursor = Cursor::End;
        m_cursorKey.clear();
    } else {
        m_cursor = Cursor::At;
        m_cursorKey = it->first;
    }
    return key;
}

String GPropertiesSimple::getProperty(const String& key) {
    GSynchAutoLock guard(getLock());
    const String* value = lookUp(key);
    return value == nullptr ? String() : *value;
}

String GPropertiesSimple::getProperty(const String& key, const String& defaultValue) {
    GSynchAutoLock guard(getLock());
    const String* value = lookUp(key);
    return value == nullptr ? defaultValue : *value;
}

// Unlike the one-argument getProperty, tells an empty value from an absent key; a null target just
// asks whether the key is there.
bool GPropertiesSimple::findValue(const String& key, String* found) {
    GSynchAutoLock guard(getLock());
    const String* value = lookUp(key);
    if (value == nullptr)
        return false;
    if (found != nullptr)
        *found = *value;
    return true;
}

std::vector<std::pair<String, String>> GPropertiesSimple::entries() {
    GSynchAutoLock guard(getLock());
    return std::vector<std::pair<String, String>>(m_table.begin(), m_table.end());
}

std::vector<std::pair<String, String>> GPropertiesSimple::traceEntries() {
    // Collected under the lock and written after it, so that no logger lock is
    // ever waited for while the store's lock is held.
    std::vector<std::pair<String, String>> shown;
    GSynchAutoLock guard(getLock());
    for (String key = getNextKey(true); !key.empty(); key = getNextKey(false)) {
        if (isHiddenFromTrace(key))
            continue;
        const String value = getProperty(key);
        // Secrets as "***", card data masked.
        shown.emplace_back(key, String(basalt::base::maskNamedValue(key, shownValue(key.c_str(), value.c_str()))));
    }
    return shown;
}

void GPropertiesSimple::trace(basalt::logger::ILogger* logger) {
    if (logger == nullptr)
        return;
    try {
        const auto shown = traceEntries();
        logger->trace(3, "GPropertiesSimple::trace.enter------------------------------");
        for (const auto& entry : shown)
            logger->trace(4, "key=%s, value=%s", entry.first.c_str(), entry.second.c_str());
        logger->trace(3, "GPropertiesSimple::trace.exit-------------------------------");
    } catch (...) {
        // The logger itself may be what threw, so the error line has a guard of its own.
        try {
            logger->trace(7, "GPropertiesSimple::trace.exit,error,unhandled exception!!!");
        } catch (...) {
        }
    }
}

void GPropertiesSimple::trace(basalt::logger::ILogger* logger, const String& scopeName) {
    if (logger == nullptr)
        return;
    // Made outside the try block so that the handler can still report through it.
    basalt::logger::LogHelper log(logger, scopeName.c_str());
    try {
        const auto shown = traceEntries();
        const String dashes(38, '-');
        log.trace(4, "%s", dashes.c_str());
        for (const auto& entry : shown)
            log.trace(4, "key=%s, value=%s", entry.first.c_str(), entry.second.c_str());
        log.trace(4, "%s", dashes.c_str());
    } catch (...) {
        log.setError(-1);
        log.trace(7, "Unhandled exception!");
    }
}

}  // namespace basalt::impl::simple::utils::prop
