// Interface of a transaction store: connect to a data source, create, open
// and close storages, add records. No store stands behind it in this
// library: every storage operation logs and reports false (the transactions
// live in the transaction-record file). What it does give is the layout of a
// transaction record: the field table, whose ids are the receipt parameter
// ids, and the storage descriptor built from it.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/db/GStorageDscr.h"
#include "framework/logger/ILogger.h"
#include "payvantor/db/ADbEmvData.h"
#include "prot/base/ReceiptFields.h"

namespace vantor::impl::emv::db {

// Error of the store; 0 is none.
using EnEmvDbErr = int32_t;

enum EnEmvStType : int32_t {
    enEmvStTransact = 1,
};

// Kind of a record field.
enum EnFldType : int32_t {
    enFldTypeText = 2,
};

// One row of the field table.
struct StFldTrans {
    int32_t nId;
    int32_t nWidth;
    int32_t nType;
    const char* sName;
};

class EmvDb {
public:
    using String = basalt::base::string_new<char>;
    using StorageRef = basalt::base::GRefPtr<basalt::db::GStorageDscr>;

    // Rows searched by getFldDscr (the 47 fields and the end row).
    static constexpr int32_t FLD_ROWS = 48;
    static constexpr int32_t STORAGE_SLOTS = 2;

    // The field table: the 47 fields in id order, then the end row F_MAX.
    static const StFldTrans m_arrFldData[FLD_ROWS];

    EmvDb();
    EmvDb(const EmvDb& other);
    EmvDb& operator=(const EmvDb& other);
    virtual ~EmvDb();

    // The row of the id, or null (8 and F_MAX have none).
    static const StFldTrans* getFldDscr(int32_t id);
    static const char* getFldName(int32_t id);

    // The stored error; the given one is stored when none was (first wins).
    EnEmvDbErr errorEmvDbHandler(EnEmvDbErr error);
    void clearEmvDbError() { m_nLastError = 0; }
    EnEmvDbErr getEmvDbLastError() const { return m_nLastError; }

    // A storage descriptor of the name; the transaction storage gets its
    // fields from the field table.
    StorageRef createStDescr(EnEmvStType type, const char* name);
    // One field per row before F_MAX, in id order; false when adding throws.
    bool createStDescrTransact(StorageRef& descr);

    bool connect(const char* dsn);
    bool disconnect();
    bool create(EnEmvStType type, const char* name);
    bool open(const char* name);
    bool close(const char* name);
    bool isOpen(const char* name);
    bool add(basalt::base::GRefPtr<ADbEmvData>& record);

private:
    struct StStorage {
        int32_t nNumber = 0;
        String sName;
    };

    void trace(const char* text) const;

    EnEmvDbErr m_nLastError = 0;
    StStorage m_storages[STORAGE_SLOTS];
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
};

} // namespace vantor::impl::emv::db
