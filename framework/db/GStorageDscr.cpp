/*
 * Keeps a storage's fields in insertion order, so that a field's position is its index. Adding,
 * testing and finding by name share one linear scan, which splits each field's joined full name to
 * compare it. Pointers handed out are borrowed and need a reference elsewhere to outlive the
 * list's own.
 */
#include "framework/db/GStorageDscr.h"

namespace basalt::db {

using String = GFieldDscr::String;

// ---- GFieldDscr

GFieldDscr::GFieldDscr(const String& storageName, const String& fieldName, int32_t kind, int32_t width)
    : m_iKind(kind), m_iWidth(width) {
    if (!storageName.empty() && !fieldName.empty())
        m_sFullName = storageName + "," + fieldName;
}

const char* GFieldDscr::getClassName() const {
    return CLASS_NAME;
}

String GFieldDscr::getName() const {
    // Splitting at the first comma lets a field name hold commas: "S,A,B" gives "A,B", with "S" as
    // storage.
    const size_t comma = m_sFullName.find(',');
    return comma == String::npos ? m_sFullName : String(m_sFullName.substr(comma + 1));
}

String GFieldDscr::getStorageName() const {
    const size_t comma = m_sFullName.find(',');
    return comma == String::npos ? m_sFullName : String(m_sFullName.substr(0, comma));
}

bool GFieldDscr::isName(const String& name) const {
    return getName() == name;
}

// ---- GStorageDscr

GStorageDscr::GStorageDscr(const String& storageName) : m_sName(storageName) {}

GStorageDscr::~GStorageDscr() = default;

const char* GStorageDscr::getClassName() const {
    return CLASS_NAME;
}

int32_t GStorageDscr::addField(const String& fieldName, int32_t kind, int32_t width) {
    try {
        if (hasField(fieldName))
            return ERR_DUPLICATE;
        FieldRef field(new GFieldDscr(m_sName, fieldName, kind, width));
        // Taken before the push, the count is the new field's index: with two fields present it is
        // 2.
        const int32_t index = getFieldCount();
        m_fields.push_back(field);
        return index;
    } catch (...) {
        return ERR_ADD;
    }
}

bool GStorageDscr::hasField(const String& name) const {
    return findField(name) != nullptr;
}

GFieldDscr* GStorageDscr::findField(const String& name) const {
    for (const FieldRef& field : m_fields)
        if (!field.isNull() && field->isName(name))
            return field.get();
    return nullptr;
}

GFieldDscr* GStorageDscr::getFieldAt(int32_t index) const {
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || index >= getFieldCount())
        return nullptr;
    return m_fields[static_cast<size_t>(index)].get();
}

void GStorageDscr::clearFields() {
    m_fields.clear();
}

}  // namespace basalt::db
