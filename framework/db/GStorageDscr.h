// Storage descriptors: the name of a record store and its fields in order,
// each with a kind and a width.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt::db {

class GFieldDscr : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "GFieldDscr";

    // The full name is "<storage>,<field>"; empty when either name is missing.
    GFieldDscr(const String& storageName, const String& fieldName, int32_t kind, int32_t width);
    const char* getClassName() const override;

    // The part of the full name after its first comma (the whole name without one).
    String getName() const;
    // The part before the first comma (the whole name without one).
    String getStorageName() const;
    // True when getName equals the text exactly.
    bool isName(const String& name) const;

    const String& getFullName() const { return m_sFullName; }
    int32_t getKind() const { return m_iKind; }
    int32_t getWidth() const { return m_iWidth; }

private:
    String m_sFullName;
    int32_t m_iKind;
    int32_t m_iWidth;
};

class GStorageDscr : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;
    using FieldRef = basalt::base::GRefPtr<GFieldDscr>;
    static constexpr const char CLASS_NAME[] = "GStorageDscr";

    static constexpr int32_t ERR_ADD = -2;        // adding failed
    static constexpr int32_t ERR_DUPLICATE = -3;  // a field of that name exists

    explicit GStorageDscr(const String& storageName);
    ~GStorageDscr() override;
    const char* getClassName() const override;

    // The new field's index, or ERR_DUPLICATE / ERR_ADD (nothing added).
    int32_t addField(const String& fieldName, int32_t kind, int32_t width);
    bool hasField(const String& name) const;
    // The first field of that name, or null.
    GFieldDscr* findField(const String& name) const;
    GFieldDscr* getField(const String& name) const { return findField(name); }
    // Null when the index is negative or not below the field count.
    GFieldDscr* getFieldAt(int32_t index) const;
    int32_t getFieldCount() const { return static_cast<int32_t>(m_fields.size()); }
    void clearFields();

    const String& getStorageName() const { return m_sName; }

private:
    String m_sName;
    std::vector<FieldRef> m_fields;
};

}  // namespace basalt::db
