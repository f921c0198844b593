// Records of the transaction store: the record base and the transaction
// record, which keeps the record's line.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace vantor::impl::emv::db {

class ADbEmvData : public basalt::base::GBaseObj, public basalt::base::IGUnk {
public:
    static constexpr const char CLASS_NAME[] = "ADbEmvData";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers CLASS_NAME with the object, anything else with null.
    basalt::base::IGUnk* getInterface(const char* name) override;

    ADbEmvData() = default;
    ADbEmvData(const ADbEmvData&) : basalt::base::GBaseObj(), basalt::base::IGUnk() {}
    ADbEmvData& operator=(const ADbEmvData&) { return *this; }
    ~ADbEmvData() override = default;
};

class DbEmvTrans : public ADbEmvData {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "DbEmvTrans";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers CLASS_NAME with the object; other names as ADbEmvData.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // A null text is kept as empty.
    explicit DbEmvTrans(const char* line);
    DbEmvTrans(const DbEmvTrans& other);
    DbEmvTrans& operator=(const DbEmvTrans& other);
    ~DbEmvTrans() override = default;

    const String& getLine() const { return m_sLine; }

private:
    String m_sLine;
};

} // namespace vantor::impl::emv::db
