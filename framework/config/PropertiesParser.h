// The properties text parser and its listener interface.
#pragma once

#include <istream>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt::utils::prop {

class AProperties;

// Told of every character the parser reads and of the entries it finds.
class IPropParserMate {
public:
    using String = basalt::base::string_new<char>;

    // Every character, as it is read, before the parser acts on it.
    virtual void onChar(char c) = 0;
    // The first character of an entry's value has been read (and given to onChar).
    virtual void onKey(const String& key) = 0;
    // An entry has ended.
    virtual void onEntryEnd(const String& key) = 0;
    // A backslash at a line end continues the key or the value on the next
    // line: called once that line end (CR, LF or the CR of a CR LF) is read.
    virtual void onContinued() {}

protected:
    ~IPropParserMate() = default;
};

class IPropertiesParser {
public:
    // Reads the stream to its end and stores every entry in the target.
    virtual bool parse(std::istream& in, AProperties* target) = 0;
    // One character; false at the end of the stream or on a bad stream (c unchanged).
    virtual bool readChar(std::istream& in, char& c) = 0;
    // The listener (not owned, may be null); always true.
    virtual bool setMate(IPropParserMate* mate) = 0;

protected:
    ~IPropertiesParser() = default;
};

class APropertiesParser : public basalt::base::GBaseObj, public IPropertiesParser {
public:
    static constexpr const char CLASS_NAME[] = "APropertiesParser";
    const char* getClassName() const override { return CLASS_NAME; }
};

// A new parser without a listener.
basalt::base::GRefPtr<APropertiesParser> createPropertiesParser();

}  // namespace basalt::utils::prop

namespace basalt::impl::simple::utils::prop {

// The properties syntax: "key = value" lines, '#' and '!' comment lines,
// backslash escapes and line continuation.
class GPropertiesParserSimple : public basalt::utils::prop::APropertiesParser {
public:
    static constexpr const char CLASS_NAME[] = "GPropertiesParserSimple";

    GPropertiesParserSimple() : m_pMate(nullptr) {}
    const char* getClassName() const override { return CLASS_NAME; }

    bool parse(std::istream& in, basalt::utils::prop::AProperties* target) override;
    bool readChar(std::istream& in, char& c) override;
    bool setMate(basalt::utils::prop::IPropParserMate* mate) override;

private:
    basalt::utils::prop::IPropParserMate* m_pMate;
};

}  // namespace basalt::impl::simple::utils::prop
