/*
 * Holds the field layout of a transaction record and builds storage descriptors from it, while the
 * storage operations themselves only report false. The static table feeds both the lookups by id
 * and createStDescr(), which adds one field per row. Each store keeps its first error until it is
 * cleared, and a logger that may be absent.
 */
#include "payvantor/db/EmvDb.h"

#include "framework/logger/LogManager.h"

namespace vantor::impl::emv::db {

using basalt::base::GRefPtr;
using basalt::db::GStorageDscr;
namespace pb = prot::base;

namespace {

constexpr int LV_DEBUG = 3;

} // namespace

// Row order is the order of the descriptor's fields, and the name column becomes the field name. A
// new row needs FLD_ROWS raised with it: too many rows do not compile, and too few would leave
// zeroed rows with a null name. F_MAX must stay last, since the descriptor loop stops at it.
const StFldTrans EmvDb::m_arrFldData[FLD_ROWS] = {
    {pb::F_WIDTH, 6, enFldTypeText, "F_WIDTH"},
    {pb::F_HDRL1, 40, enFldTypeText, "F_HDRL1"},
    {pb::F_HDRL2, 40, enFldTypeText, "F_HDRL2"},
    {pb::F_HDRL3, 40, enFldTypeText, "F_HDRL3"},
    {pb::F_HDRL4, 40, enFldTypeText, "F_HDRL4"},
    {pb::F_ISORIG, 1, enFldTypeText, "F_ISORIG"},
    {pb::F_IMGBRIEF, 1, enFldTypeText, "F_IMGBRIEF"},
    {pb::F_TITLEFEE, 20, enFldTypeText, "F_TITLEFEE"},
    {pb::F_ISPINENTRYFROMIMG, 1, enFldTypeText, "F_ISPINENTRYFROMIMG"},
    {pb::F_MSGRETCODE, 10, enFldTypeText, "F_MSGRETCODE"},
    {pb::F_ENCODERECIMG, 6, enFldTypeText, "F_ENCODERECIMG"},
    {pb::F_ISTRIMPARAMS, 1, enFldTypeText, "F_ISTRIMPARAMS"},
    {pb::F_OPER, 7, enFldTypeText, "F_OPER"},
    {pb::F_TID, 8, enFldTypeText, "F_TID"},
    {pb::F_MID, 15, enFldTypeText, "F_MID"},
    {pb::F_ECRID, 10, enFldTypeText, "F_ECRID"},
    {pb::F_ECRRNMB, 9, enFldTypeText, "F_ECRRNMB"},
    {pb::F_PAN, 19, enFldTypeText, "F_PAN"},
    {pb::F_EXPDATE, 4, enFldTypeText, "F_EXPDATE"},
    {pb::F_AMOUNT, 12, enFldTypeText, "F_AMOUNT"},
    {pb::F_TRANSACTIONFEE, 8, enFldTypeText, "F_TRANSACTIONFEE"},
    {pb::F_TOTAL, 12, enFldTypeText, "F_TOTAL"},
    {pb::F_DATE, 6, enFldTypeText, "F_DATE"},
    {pb::F_TIME, 6, enFldTypeText, "F_TIME"},
    {pb::F_INVNMB, 6, enFldTypeText, "F_INVNMB"},
    {pb::F_ISNAME, 8, enFldTypeText, "F_ISNAME"},
    {pb::F_CURR, 3, enFldTypeText, "F_CURR"},
    {pb::F_RESCOD, 2, enFldTypeText, "F_RESCOD"},
    {pb::F_VRESCODPINPAD, 2, enFldTypeText, "F_VRESCODPINPAD"},
    {pb::F_AUTHID, 6, enFldTypeText, "F_AUTHID"},
    {pb::F_RRN, 12, enFldTypeText, "F_RRN"},
    {pb::F_APPID, 16, enFldTypeText, "F_APPID"},
    {pb::F_TC, 16, enFldTypeText, "F_TC"},
    {pb::F_APPLAB, 32, enFldTypeText, "F_APPLAB"},
    {pb::F_DDDMMYY, 6, enFldTypeText, "F_DDDMMYY"},
    {pb::F_DHHMMSS, 6, enFldTypeText, "F_DHHMMSS"},
    {pb::F_RESCODTBX, 3, enFldTypeText, "F_RESCODTBX"},
    {pb::F_VRESCODTBX, 40, enFldTypeText, "F_VRESCODTBX"},
    {pb::F_AUTHRESULT, 6, enFldTypeText, "F_AUTHRESULT"},
    {pb::F_VISUALHOSTRES, 40, enFldTypeText, "F_VISUALHOSTRES"},
    {pb::F_APPROVERES, 1, enFldTypeText, "F_APPROVERES"},
    {pb::F_FLAGSRES, 3, enFldTypeText, "F_FLAGSRES"},
    {pb::F_STAN, 6, enFldTypeText, "F_STAN"},
    {pb::F_DTTMLOCALTRANS, 12, enFldTypeText, "F_DTTMLOCALTRANS"},
    {pb::F_REQID, 2, enFldTypeText, "F_REQID"},
    {pb::F_CRYPTOGRAM, 64, enFldTypeText, "F_CRYPTOGRAM"},
    {pb::F_ECAMOUNT, 12, enFldTypeText, "F_ECAMOUNT"},
    {pb::F_MAX, 1, enFldTypeText, "F_MAX"},
};

// The table is in id order and ends with its end row.
static_assert(EmvDb::FLD_ROWS == 48);

EmvDb::EmvDb() {
    try {
        // The logger is taken once, so a default logger set later does not reach this store;
        // copies share the one taken here.
        m_pLogger = basalt::logger::getLogger();
    } catch (...) {
        // Without a logger the store still answers; it only writes nothing.
    }
}

EmvDb::EmvDb(const EmvDb& other) : m_nLastError(other.m_nLastError), m_pLogger(other.m_pLogger) {
    for (int i = 0; i < STORAGE_SLOTS; ++i)
        m_storages[i] = other.m_storages[i];
}

EmvDb& EmvDb::operator=(const EmvDb& other) {
    if (this != &other) {
        m_nLastError = other.m_nLastError;
        for (int i = 0; i < STORAGE_SLOTS; ++i)
            m_storages[i] = other.m_storages[i];
        m_pLogger = other.m_pLogger;
    }
    return *this;
}

EmvDb::~EmvDb() = default;

const StFldTrans* EmvDb::getFldDscr(int32_t id) {
    // The end row is not a field.
    for (int32_t i = 0; i < FLD_ROWS; ++i) {
        // The id cannot serve as an index, because 8 has no row: id 9 sits at index 7 and id 22 at
        // index 20.
        if (m_arrFldData[i].nId == id && id != pb::F_MAX)
            return &m_arrFldData[i];
    }
    return nullptr;
}

const char* EmvDb::getFldName(int32_t id) {
    const StFldTrans* row = getFldDscr(id);
    return row != nullptr ? row->sName : nullptr;
}

EnEmvDbErr EmvDb::errorEmvDbHandler(EnEmvDbErr error) {
    // The return value is the error held before the call. Starting from 0, passing 5 returns 0 and
    // stores 5; passing 7 next returns 5 and changes nothing.
    const EnEmvDbErr stored = m_nLastError;
    if (stored == 0)
        m_nLastError = error;
    return stored;
}

EmvDb::StorageRef EmvDb::createStDescr(EnEmvStType type, const char* name) {
    StorageRef descr(new GStorageDscr(String(name != nullptr ? name : "")));
    // Other types keep a descriptor that has a name but no fields.
    if (type == enEmvStTransact)
        createStDescrTransact(descr);
    return descr;
}

bool EmvDb::createStDescrTransact(StorageRef& descr) {
    try {
        if (descr.isNull())
            return false;
        // The end row stops the loop before it is added, so 48 rows give 47 fields; the bound on i
        // guards the array should that row be missing.
        for (int32_t i = 0; i < FLD_ROWS && m_arrFldData[i].nId != pb::F_MAX; ++i) {
            const StFldTrans& row = m_arrFldData[i];
            descr->addField(String(row.sName), row.nType, row.nWidth);
        }
        return true;
    } catch (...) {
        // Fields added before the exception stay in the descriptor.
        return false;
    }
}

void EmvDb::trace(const char* text) const {
    // The logger is null when the constructor could not get one. Passing the text through "%s"
    // keeps a percent sign in it from being read as a format.
    if (!m_pLogger.isNull())
        m_pLogger->trace(LV_DEBUG, "%s", text);
}

bool EmvDb::connect(const char*) {
    trace("EmvDb::connect(),enter,pzsDSN");
    trace("EmvDb::connect(),exit,false");
    return false;
}

bool EmvDb::disconnect() {
    trace("EmvDb::disconnect(),enter");
    trace("EmvDb::disconnect(),exit,false");
    return false;
}

bool EmvDb::create(EnEmvStType, const char*) {
    trace("EmvDb::create(),enter");
    trace("EmvDb::create(),exit,false");
    return false;
}

bool EmvDb::open(const char*) {
    trace("EmvDb::open(),enter");
    // This is the one storage operation that touches the stored error: it is reset even though the
    // open then reports false.
    clearEmvDbError();
    trace("EmvDb::open(),exit,false");
    return false;
}

bool EmvDb::close(const char*) {
    trace("EmvDb::close(),enter");
    trace("EmvDb::close(),exit,false");
    return false;
}

bool EmvDb::isOpen(const char*) { return false; }

bool EmvDb::add(GRefPtr<ADbEmvData>&) { return false; }

} // namespace vantor::impl::emv::db
