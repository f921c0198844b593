// Version of the console bridge: 4.1.0.2, letter "b".
#pragma once

class TillbridgeVersion {
public:
    virtual ~TillbridgeVersion() = default;
    // The packed version, one byte a part, the first part in the highest byte.
    virtual int getVersion() const;
    // Part n (1 to 4) counted from the top byte; 0 for any other n.
    virtual int getVersionPart(int n) const;
    // "4.1.0.2b"
    virtual const char* getVersionText() const;
    // The title, repeated.
    virtual const char* getDescription() const;
    // "tillbridge ver.4.1.0.2b"
    virtual const char* getTitle() const;
};
