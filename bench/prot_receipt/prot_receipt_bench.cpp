// Result-parameter text plus standard image of a full receipt, and the
// settlement report of 1000 records.
#include <benchmark/benchmark.h>

#include "framework/base/GBaseObj.h"
#include "framework/config/AProperties.h"
#include "prot/base/AReceipt.h"

using basalt::base::GRefPtr;
using prot::base::AReceipt;
using prot::base::StSettlRecord;
using namespace prot::base;

namespace {

// Times the text output of a receipt in two shapes: one receipt with many fields set, and one that
// carries 1000 settlement records. All data is put in before the timed loops, so they cover the
// output calls and not the filling. Each loop times its calls together, so a result is their sum
// and does not show which of them grew slower. The global log type is set before a receipt is
// created and stays set afterwards.
void quietLogger()
{
    if (auto* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
}

void fillFull(AReceipt& rec)
{
    rec.setParam(F_WIDTH, "37");
    rec.setParam(F_HDRL1, "ТЕСТ-МАГАЗИН");
    rec.setParam(F_HDRL2, "г. Москва, ул. Тверская, 1");
    rec.setParam(F_HDRL3, "ИНН 7700000000");
    rec.setParam(F_HDRL4, "Добро пожаловать!");
    rec.setParam(F_IMGBRIEF, "full");
    rec.setParam(F_TITLEFEE, "КОМИССИЯ БРОВА(АО):");
    rec.setParam(F_OPER, "ОПЛАТА");
    rec.setParam(F_TID, "12345678");
    rec.setParam(F_MID, "000000000012345");
    rec.setParam(F_ECRID, "001");
    rec.setParam(F_ECRRNMB, "42");
    rec.setParam(F_PAN, "4111111111111111");
    rec.setParam(F_EXPDATE, "2512");
    // The three sums agree: 10050 plus the fee of 150 gives the total of 10200. Keep them in step
    // when changing one.
    rec.setParam(F_AMOUNT, "10050");
    rec.setParam(F_TRANSACTIONFEE, "150");
    rec.setParam(F_TOTAL, "10200");
    // One moment, 15 December 2026 at 09:30, is given in several forms: day and month here,
    // day-month-year in F_DDDMMYY, and year first with the time in F_DTTMLOCALTRANS.
    rec.setParam(F_DATE, "1512");
    rec.setParam(F_TIME, "0930");
    rec.setParam(F_INVNMB, "000123");
    rec.setParam(F_ISNAME, "VISA");
    rec.setParam(F_CURR, "643");
    rec.setParam(F_AUTHID, "A1B2C3");
    rec.setParam(F_RRN, "123456789012");
    rec.setParam(F_APPID, "A0000000031010");
    rec.setParam(F_TC, "1122334455667788");
    rec.setParam(F_APPLAB, "VISA CREDIT");
    rec.setParam(F_DDDMMYY, "151226");
    rec.setParam(F_DHHMMSS, "093000");
    rec.setParam(F_STAN, "000777");
    rec.setParam(F_DTTMLOCALTRANS, "261215093000");
    rec.setParam(F_REQID, "1");
    rec.setParam(F_CRYPTOGRAM, "0123456789ABCDEF0123456789ABCDEF");
    rec.setResultCode(0, nullptr);
}

void BM_ReceiptParamsAndImage(benchmark::State& state)
{
    quietLogger();
    GRefPtr<AReceipt> rec(new AReceipt());
    fillFull(*rec);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rec->getReceiptParams(nullptr));
        benchmark::DoNotOptimize(rec->createRecImgDll(nullptr));
    }
}
BENCHMARK(BM_ReceiptParamsAndImage);

void BM_SettlementReport1000(benchmark::State& state)
{
    quietLogger();
    GRefPtr<AReceipt> rec(new AReceipt());
    rec->setParam(F_CURR, "643");
    for (int i = 0; i < 1000; ++i) {
        StSettlRecord r;
        // Every third record, starting with the first, gets operation 3: 334 of the 1000, against
        // 666 with operation 1. The amounts run from 10000 to 10999, so no two records are equal.
        r.nOper = (i % 3 == 0) ? 3 : 1;
        r.sTid = "12345678";
        r.sMid = "000000000012345";
        r.sDtTm = "15120930";
        r.sPan = "411111******1111";
        r.sAuthId = "A1B2C3";
        r.dAmount = 10000 + i;
        r.dTotal = 10000 + i;
        rec->addSettlRecord(r);
    }
    for (auto _ : state) {
        // Sets the image to the same empty state before every report, so that each iteration
        // starts alike; the cost of this call is part of the measured time.
        rec->setRecImage(nullptr, "", false);
        benchmark::DoNotOptimize(rec->getLstSettlTotalAmount(nullptr));
        benchmark::DoNotOptimize(rec->createReportSettl(nullptr));
    }
}
BENCHMARK(BM_SettlementReport1000)->Unit(benchmark::kMicrosecond);

} // namespace
